// Service look-up cost: a singleton request through the interface factory against a plain
// counted-reference copy (the floor any look-up must pay).
#include <benchmark/benchmark.h>

#include "core/InterfaceFactory.h"

using namespace qb;

namespace {
struct IBenchService : IInterface {
  QB_INTERFACE(IBenchService, IInterface, "{A7E0A1B2-6C1D-4F7E-9A10-3B2C4D5E6F70}")
  virtual int Value() = 0;
};
class TBenchService : public Implements<TInterfacedObject, IBenchService> {
 public:
  int Value() override { return 1; }
};

void BM_RefCopy(benchmark::State& state) {
  Ref<IBenchService> s(New<TBenchService>());
  for (auto _ : state) {
    Ref<IBenchService> copy = s;
    benchmark::DoNotOptimize(copy.get());
  }
}
BENCHMARK(BM_RefCopy);

void BM_SingletonLookUp(benchmark::State& state) {
  UnitScope units{&InterfaceFactoryUnit};
  // Other services registered before it, as in a running program.
  for (int i = 0; i < state.range(0); ++i) {
    Guid g = IBenchService::IID;
    g.D1 ^= static_cast<uint32_t>(i + 1);
    GetInterfaceFactory()->RegisterSingleton(g, New<TBenchService>()->AsIInterface(), HInstance());
  }
  GetInterfaceFactory()->RegisterSingleton(IBenchService::IID, New<TBenchService>()->AsIInterface(), HInstance());
  for (auto _ : state) {
    Ref<IBenchService> s = TryCreateInterfaceOf<IBenchService>();
    benchmark::DoNotOptimize(s.get());
  }
}
BENCHMARK(BM_SingletonLookUp)->Arg(0)->Arg(100)->Arg(1000);
}  // namespace

BENCHMARK_MAIN();
