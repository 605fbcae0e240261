#pragma once
// The program's surroundings for a test, all inside one fresh test folder: the program folder
// (QB_PROGRAM_DIR), the temp base ($TMPDIR), both registry roots and the user's data and
// settings folders (XDG).
#include <unistd.h>

#include <filesystem>
#include <string>

#include "common/TempFolders.h"

namespace qb::test {

class AppEnvironment {
 public:
  AppEnvironment()
      : FProgram("QB_PROGRAM_DIR", FScratch.Dir("program")),
        FTmp("TMPDIR", FScratch.Dir("tmp")),
        FHkcu("QB_REGISTRY_HKCU", FScratch.Dir("hkcu")),
        FHklm("QB_REGISTRY_HKLM", FScratch.Dir("hklm")),
        FData("XDG_DATA_HOME", FScratch.Dir("data")),
        FConfig("XDG_CONFIG_HOME", FScratch.Dir("config")) {
    for (const char* sub : {"program", "tmp", "hkcu", "hklm", "data", "config"})
      std::filesystem::create_directories(FScratch.Path() / sub);
  }
  const TempDir& Scratch() const { return FScratch; }
  // A folder inside, as the program writes folders: with "/".
  std::string Dir(const std::string& Sub) const { return FScratch.Dir(Sub); }
  std::string ProgramDir() const { return FScratch.Dir("program"); }
  // The per-user temp base the program makes under $TMPDIR.
  std::string TempBase() const { return FScratch.Dir("tmp") + "quillborne-" + std::to_string(::getuid()) + "/"; }

 private:
  TempDir FScratch{"app"};
  EnvScope FProgram, FTmp, FHkcu, FHklm, FData, FConfig;
};

}  // namespace qb::test
