#pragma once
// Helpers of the file tests: whole-file reads and writes; temp folders and environment
// variables come from common/TempFolders.h.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "common/TempFolders.h"

namespace qb::test {

namespace fs = std::filesystem;

inline std::vector<uint8_t> ReadWholeFile(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteWholeFile(const std::string& p, const std::vector<uint8_t>& b) {
  fs::create_directories(fs::path(p).parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

inline void WriteWholeFile(const std::string& p, const std::string& s) {
  WriteWholeFile(p, std::vector<uint8_t>(s.begin(), s.end()));
}

}  // namespace qb::test
