/*
 * Brings the environment and temp-folder helpers into one namespace and adds text file reads and
 * writes in binary mode, so that line ends and bytes come back unchanged.
 */
#pragma once
// The program's surroundings of a test (common/AppEnvironment.h) and small file helpers.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "common/AppEnvironment.h"

namespace qbtest {

namespace fs = std::filesystem;

using qb::test::AppEnvironment;
using qb::test::EnvScope;
using ScratchDir = qb::test::TempDir;

inline void WriteText(const fs::path& p, const std::string& text) {
  // An ofstream does not create folders, so the parents have to exist before it opens the file.
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

inline std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace qbtest
