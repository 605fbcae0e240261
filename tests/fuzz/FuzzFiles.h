#pragma once
// Readers that take a file name get the fuzz input written to a file of their own: one folder
// per process (under QB_TEST_TMP when the tests set it, else the system's temp folder).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace qb::fuzz {

inline const std::filesystem::path& FuzzFolder() {
  static const std::filesystem::path folder = [] {
    const char* base = std::getenv("QB_TEST_TMP");
    std::filesystem::path p = base && *base ? std::filesystem::path(base) : std::filesystem::temp_directory_path();
    p /= "qb_fuzz_" + std::to_string(::getpid());
    std::filesystem::create_directories(p);
    return p;
  }();
  return folder;
}

// Writes the bytes to Name in the process's fuzz folder; answers the file's path.
inline std::string WriteFuzzFile(const std::string& Name, const uint8_t* data, std::size_t size) {
  const std::filesystem::path p = FuzzFolder() / Name;
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  if (size > 0) out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  out.close();
  if (!out) std::abort();
  return p.string();
}

}  // namespace qb::fuzz
