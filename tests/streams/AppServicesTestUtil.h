#pragma once
// A scratch folder per test with the program folder, the temp base and the registry inside it,
// and small file helpers.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace qbtest {

namespace fs = std::filesystem;

// Sets an environment variable for the scope and restores the earlier state.
class EnvScope {
 public:
  EnvScope(const char* name, const char* value) : FName(name) {
    if (const char* old = std::getenv(name)) FOld = old;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~EnvScope() {
    if (FOld)
      ::setenv(FName, FOld->c_str(), 1);
    else
      ::unsetenv(FName);
  }
  EnvScope(const EnvScope&) = delete;
  EnvScope& operator=(const EnvScope&) = delete;

 private:
  const char* FName;
  std::optional<std::string> FOld;
};

// A fresh folder removed at the end (write bits restored first so that nothing stays).
class ScratchDir {
 public:
  ScratchDir() {
    const char* base = std::getenv("QB_TEST_TMP");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/appsvc-XXXXXX";
    FPath = ::mkdtemp(tmpl.data());
  }
  ~ScratchDir() {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(FPath, ec); it != fs::recursive_directory_iterator();
         it.increment(ec))
      if (!it->is_symlink()) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(FPath, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const fs::path& Path() const { return FPath; }
  // The folder as the program writes folders: with a trailing "/".
  std::string Dir(const std::string& sub = {}) const {
    std::string s = (sub.empty() ? FPath : FPath / sub).string();
    return s.back() == '/' ? s : s + "/";
  }

 private:
  fs::path FPath;
};

inline void WriteText(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

inline std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Program folder, temp base ($TMPDIR), registry and user folders of a test, all in a scratch
// folder.
class AppEnvironment {
 public:
  AppEnvironment()
      : FProgram("QB_PROGRAM_DIR", FScratch.Dir("program").c_str()),
        FTmp("TMPDIR", FScratch.Dir("tmp").c_str()),
        FHkcu("QB_REGISTRY_HKCU", FScratch.Dir("hkcu").c_str()),
        FHklm("QB_REGISTRY_HKLM", FScratch.Dir("hklm").c_str()),
        FData("XDG_DATA_HOME", FScratch.Dir("data").c_str()),
        FConfig("XDG_CONFIG_HOME", FScratch.Dir("config").c_str()) {
    fs::create_directories(FScratch.Path() / "program");
    fs::create_directories(FScratch.Path() / "tmp");
  }
  const ScratchDir& Scratch() const { return FScratch; }
  std::string ProgramDir() const { return FScratch.Dir("program"); }
  // The per-user temp base the program makes under $TMPDIR.
  std::string TempBase() const { return FScratch.Dir("tmp") + "quillborne-" + std::to_string(::getuid()) + "/"; }

 private:
  ScratchDir FScratch;
  EnvScope FProgram, FTmp, FHkcu, FHklm, FData, FConfig;
};

}  // namespace qbtest
