#pragma once
// The kernel's figures of this process's resident set, for tests that bound what a load may
// allocate: a field of /proc/self/status in kB ("VmHWM:", the high-water mark; "VmRSS:"), and the
// reset of the high-water mark (writing 5 to /proc/self/clear_refs).
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

namespace qb::test {

// The field's value in kB; -1 when the file or the field is missing.
inline int64_t StatusKb(const char* Field) {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind(Field, 0) == 0) return std::stoll(line.substr(std::strlen(Field)));
  return -1;
}

// False when the kernel keeps no resettable peak.
inline bool ResetPeakResident() {
  std::ofstream f("/proc/self/clear_refs");
  f << "5";
  f.flush();
  return static_cast<bool>(f);
}

}  // namespace qb::test
