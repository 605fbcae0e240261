// Growth of three look-up paths that run once per stored item: decoding a registry key file
// (every value's name checked against the names before it), finding every entry of a package
// by name, and registering services with the interface factory. Each benchmark times n and
// 10 n items in one run (medians of nine runs) and reports "ratio" = time(10 n) / time(n):
// linear growth gives about 10, a quadratic path about 100. A working set that outgrows a cache
// level between n and 10 n adds to the ratio of any path; the package look-up has a reference that
// shows how much on this machine.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/InterfaceFactory.h"
#include "platform/detail/RegistryStore.h"
#include "streams/files/Packager.h"

using namespace qb;

namespace {

// Thread CPU time: other processes on the machine do not count.
double Now() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double MedianTime(int Runs, const std::function<void()>& Run) {
  std::vector<double> t;
  for (int r = 0; r < Runs; ++r) {
    const double t0 = Now();
    Run();
    t.push_back(Now() - t0);
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

// Runs Make(n) and Make(10 n) and reports their ratio; Make answers the timed work for a size.
void Growth(benchmark::State& state, const std::function<std::function<void()>(int)>& Make) {
  const int n = static_cast<int>(state.range(0));
  double small = 0, large = 0;
  for (auto _ : state) {
    const std::function<void()> runSmall = Make(n), runLarge = Make(10 * n);
    small = MedianTime(9, runSmall);
    large = MedianTime(9, runLarge);
  }
  state.counters["n_ms"] = small * 1e3;
  state.counters["10n_ms"] = large * 1e3;
  state.counters["ratio"] = large / small;
}

std::string ValueName(int i) { return "Wert " + std::to_string(i) + " Größe"; }

void BM_RegistryKeyFileDecoding(benchmark::State& state) {
  Growth(state, [](int n) {
    platform::detail::TRegValues values;
    for (int i = 0; i < n; ++i) values.push_back({ValueName(i), 4, {1, 2, 3, 4}});
    auto bytes = std::make_shared<std::vector<uint8_t>>(platform::detail::EncodeKeyFile(values));
    return std::function<void()>([bytes, n] {
      const auto decoded = platform::detail::DecodeKeyFile(*bytes, "bench");
      if (static_cast<int>(decoded.size()) != n) std::abort();
    });
  });
}
BENCHMARK(BM_RegistryKeyFileDecoding)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);

// As a user looks names up: every entry once and a quarter as many absent names, in an order
// unrelated to the list's, a third of them in other case. Answers the names to add and the queries.
struct TNameLookUps {
  std::vector<std::string> Names, Queries;
};
// The names are numbered from First on.
std::shared_ptr<const TNameLookUps> MakeNameLookUps(int n, int First = 0) {
  auto l = std::make_shared<TNameLookUps>();
  for (int i = First; i < First + n; ++i) {
    const std::string name = "Bilder/Reise " + std::to_string(i) + ".JPG";
    l->Names.push_back(name);
    l->Queries.push_back(i % 3 == 0 ? "bilder/reise " + std::to_string(i) + ".jpg" : name);
  }
  for (int i = First; i < First + n / 4; ++i) l->Queries.push_back("Bilder/Reise " + std::to_string(i) + ".PNG");
  std::shuffle(l->Queries.begin(), l->Queries.end(), std::mt19937(static_cast<uint32_t>(n)));
  // The names held in the order they are asked for, as a reader of a document would hold them.
  l->Queries = std::vector<std::string>(l->Queries.begin(), l->Queries.end());
  return l;
}

std::string UpperCased(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}

void BM_PackageNameLookUp(benchmark::State& state) {
  Growth(state, [](int n) {
    auto list = std::make_shared<Owned<TFileList>>(New<TFileList>(true));
    const auto lookUps = MakeNameLookUps(n);
    for (const std::string& name : lookUps->Names) (*list)->Add(New<TPackageFileListItem>(name));
    // Ten passes a run, so that a run of the smaller list lasts long enough to time well.
    return std::function<void()>([list, lookUps, n] {
      for (int pass = 0; pass < 10; ++pass) {
        int found = 0;
        for (const std::string& name : lookUps->Queries) found += (*list)->FindFilename(name) != nullptr;
        if (found != n) std::abort();
      }
    });
  });
}
BENCHMARK(BM_PackageNameLookUp)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);

// The growth above with the caches controlled: the n side looks names up in ten lists of n entries
// at once (each query goes to its own list, the lists' queries mixed), so that both sides hold
// 10 n entries and ask 10 n names; "ratio" is then the time of the 10 n list over a tenth of the
// ten lists' time. A look-up whose cost grew with its list's length would show it here, while the
// processor's caches, which see the same memory on both sides, add nothing.
void BM_PackageNameLookUpSameMemory(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  struct TLookUps {
    std::vector<Owned<TFileList>> Lists;
    std::vector<std::string> Queries;
    std::vector<uint8_t> ListOf;  // per query, the list it goes to
  };
  const auto make = [](int Lists, int PerList) {
    auto l = std::make_shared<TLookUps>();
    std::vector<std::pair<uint8_t, std::string>> queries;
    for (int k = 0; k < Lists; ++k) {
      l->Lists.emplace_back(New<TFileList>(true));
      const auto lookUps = MakeNameLookUps(PerList, k * PerList);
      for (const std::string& name : lookUps->Names) l->Lists.back()->Add(New<TPackageFileListItem>(name));
      for (const std::string& q : lookUps->Queries) queries.emplace_back(static_cast<uint8_t>(k), q);
    }
    std::shuffle(queries.begin(), queries.end(), std::mt19937(static_cast<uint32_t>(PerList)));
    for (auto& [k, q] : queries) {
      l->ListOf.push_back(k);
      l->Queries.push_back(std::move(q));
    }
    return l;
  };
  const auto run = [n](const std::shared_ptr<TLookUps>& l) {
    return [l, n] {
      for (int pass = 0; pass < 10; ++pass) {
        int found = 0;
        for (std::size_t i = 0; i < l->Queries.size(); ++i)
          found += l->Lists[l->ListOf[i]]->FindFilename(l->Queries[i]) != nullptr;
        if (found != 10 * n) std::abort();
      }
    };
  };
  double small = 0, large = 0;
  for (auto _ : state) {
    const auto tenLists = make(10, n), oneList = make(1, 10 * n);
    small = MedianTime(9, run(tenLists)) / 10;
    large = MedianTime(9, run(oneList));
  }
  state.counters["n_ms"] = small * 1e3;
  state.counters["10n_ms"] = large * 1e3;
  state.counters["ratio"] = large / small;
}
BENCHMARK(BM_PackageNameLookUpSameMemory)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);

// Reference for the growth above: the standard hash map over the same names upper-cased, asked
// with queries upper-cased beforehand (less work per look-up: no case folding). Its cost per
// look-up rises with the working set too, from the processor's caches alone; the ratio shows how
// much of a ratio above 10 the memory hierarchy gives a constant-time look-up on this machine.
void BM_PackageNameLookUpReferenceMap(benchmark::State& state) {
  Growth(state, [](int n) {
    auto map = std::make_shared<std::unordered_map<std::string, int>>();
    const auto lookUps = MakeNameLookUps(n);
    for (const std::string& name : lookUps->Names) map->emplace(UpperCased(name), 0);
    auto queries = std::make_shared<std::vector<std::string>>();
    for (const std::string& q : lookUps->Queries) queries->push_back(UpperCased(q));
    return std::function<void()>([map, queries, n] {
      for (int pass = 0; pass < 10; ++pass) {
        int found = 0;
        for (const std::string& name : *queries) found += map->find(name) != map->end();
        if (found != n) std::abort();
      }
    });
  });
}
BENCHMARK(BM_PackageNameLookUpReferenceMap)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);

struct IBenchLookUpService : IInterface {
  QB_INTERFACE(IBenchLookUpService, IInterface, "{3F0C2A61-9B7D-4E25-8C14-D2A6E0B57F93}")
};
class TBenchLookUpService : public Implements<TInterfacedObject, IBenchLookUpService> {};

void BM_InterfaceFactoryRegistration(benchmark::State& state) {
  Growth(state, [](int n) {
    return std::function<void()>([n] {
      Ref<IInterfaceFactory> factory(New<TInterfaceFactory>());
      for (int i = 0; i < n; ++i) {
        Guid g = IBenchLookUpService::IID;
        g.D1 ^= static_cast<uint32_t>(i + 1);
        if (!factory->RegisterSingleton(g, New<TBenchLookUpService>()->AsIInterface(), HInstance())) std::abort();
      }
    });
  });
}
BENCHMARK(BM_InterfaceFactoryRegistration)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
