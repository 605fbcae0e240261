#pragma once
// Readers that take a file name get the fuzz input written to a file of their own: one folder
// per process (under QB_TEST_TMP when the tests set it, else the system's temp folder).
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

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

// Points every folder the program reads or writes (home, XDG folders, temp base, both registry
// roots, program folder) into the process's fuzz folder, and sound and windows at their headless
// drivers. Fuzz targets call it once before they start units; the replay tests have their own
// test environment instead.
inline void UsePrivateEnvironment() {
  const std::filesystem::path env = FuzzFolder() / "env";
  const struct {
    const char* Name;
    const char* Sub;
  } folders[] = {{"HOME", "home"},         {"XDG_CONFIG_HOME", "config"},  {"XDG_DATA_HOME", "data"},
                 {"XDG_CACHE_HOME", "cache"}, {"XDG_RUNTIME_DIR", "run"},     {"TMPDIR", "tmp"},
                 {"QB_REGISTRY_HKCU", "hkcu"}, {"QB_REGISTRY_HKLM", "hklm"}, {"QB_PROGRAM_DIR", "program"}};
  for (const auto& f : folders) {
    const std::filesystem::path p = env / f.Sub;
    std::filesystem::create_directories(p);
    std::filesystem::permissions(p, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
    ::setenv(f.Name, p.c_str(), 1);
  }
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

// The input cut at every "\n@@\n" into at most MaxParts parts (the last one keeps the rest);
// missing parts are empty. Lets one input carry several files, and stays readable in text seeds.
inline std::vector<std::string_view> SplitFuzzInput(const uint8_t* data, std::size_t size, std::size_t MaxParts) {
  static constexpr std::string_view kMark = "\n@@\n";
  std::vector<std::string_view> parts;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  while (parts.size() + 1 < MaxParts) {
    const std::size_t at = rest.find(kMark);
    if (at == std::string_view::npos) break;
    parts.push_back(rest.substr(0, at));
    rest.remove_prefix(at + kMark.size());
  }
  parts.push_back(rest);
  parts.resize(MaxParts);
  return parts;
}

inline std::string WriteFuzzFile(const std::string& Name, std::string_view Bytes) {
  return WriteFuzzFile(Name, reinterpret_cast<const uint8_t*>(Bytes.data()), Bytes.size());
}

}  // namespace qb::fuzz
