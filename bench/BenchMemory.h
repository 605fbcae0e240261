#pragma once
// The peak resident memory of the benchmark's own process.
#include <cstdio>

namespace qb::bench {

// VmHWM in KiB, 0 when it cannot be read.
inline long PeakResidentKiB() {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  long kib = 0;
  while (std::fgets(line, sizeof line, f))
    if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
  std::fclose(f);
  return kib;
}

}  // namespace qb::bench
