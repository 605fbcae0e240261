#pragma once
// Folders and environment of a test: a fresh folder per test object, unique across processes
// and tests run in parallel, below the test temp root; environment variables set for a scope.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qb::test {

namespace fs = std::filesystem;

// Where tests make their folders: $QB_TEST_TMP (scripts/test and ctest set it), else the
// system's temp folder.
inline fs::path TestTempRoot() {
  const char* base = std::getenv("QB_TEST_TMP");
  return base && *base ? fs::path(base) : fs::temp_directory_path();
}

// A new empty folder "<root>/<prefix>-<pid>-<test>-XXXXXX", removed with everything in it at the
// end (write bits restored first, so that a test that took them leaves nothing behind).
class TempDir {
 public:
  explicit TempDir(std::string_view Prefix = "qb") {
    std::string test = "no-test";
    if (const auto* info = ::testing::UnitTest::GetInstance()->current_test_info())
      test = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : test)
      if (c == '/') c = '_';  // parameterised names
    fs::create_directories(TestTempRoot());
    std::string tmpl =
        (TestTempRoot() / (std::string(Prefix) + "-" + std::to_string(::getpid()) + "-" + test + "-XXXXXX")).string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("cannot make a test folder " + tmpl);
    FPath = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(FPath, ec); it != fs::recursive_directory_iterator(); it.increment(ec))
      if (!it->is_symlink()) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::permissions(FPath, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(FPath, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const fs::path& Path() const noexcept { return FPath; }
  // A name inside the folder.
  std::string operator/(const std::string& Name) const { return (FPath / Name).string(); }
  // The folder (or one inside it) as the program writes folders: with a trailing "/".
  std::string Dir(const std::string& Sub = {}) const {
    std::string s = (Sub.empty() ? FPath : FPath / Sub).string();
    return s.back() == '/' ? s : s + "/";
  }

 private:
  fs::path FPath;
};

// Sets an environment variable (nullptr: removes it) for the scope and restores the earlier state.
class EnvScope {
 public:
  EnvScope(const char* Name, const char* Value) : FName(Name) {
    if (const char* old = std::getenv(Name)) FOld = old;
    if (Value)
      ::setenv(Name, Value, 1);
    else
      ::unsetenv(Name);
  }
  EnvScope(const char* Name, const std::string& Value) : EnvScope(Name, Value.c_str()) {}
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

}  // namespace qb::test
