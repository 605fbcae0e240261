#pragma once
// The main program of the benchmarks that compare against libvips: libvips is started with one
// thread and no operation cache (the reference runs on one thread and computes every time), the
// benchmarks run, libvips is shut down. Without libvips only the benchmarks run.
#include <benchmark/benchmark.h>

#ifdef QB_HAVE_VIPS
#include <vips/vips.h>
#endif

namespace qb::bench {

inline int RunWithVipsReference(int argc, char** argv) {
#ifdef QB_HAVE_VIPS
  if (VIPS_INIT(argv[0])) return 1;
  vips_concurrency_set(1);
  vips_cache_set_max(0);
#endif
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
#ifdef QB_HAVE_VIPS
  vips_shutdown();
#endif
  return 0;
}

}  // namespace qb::bench
