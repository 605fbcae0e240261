#include <gtest/gtest.h>

#include "AppServicesTestUtil.h"
#include "core/InterfaceFactory.h"
#include "core/Plugins.h"
#include "streams/services/ApplicationInfo.h"
#include "streams/services/ProgramFolders.h"
#include "streams/services/TempDirIntf.h"

namespace test_program_folders {

using namespace qb;
using namespace qbtest;

namespace {

TEST(ProgramFolders, FolderValuesLiveWithTheUnit) {
  AppEnvironment env;
  const std::string user = env.Scratch().Dir("data") + "Kelvaron/Quillborne4/";
  {
    UnitScope units{&InterfaceFactoryUnit, &ApplicationInfoUnit, &ProgramFoldersUnit};
    const struct {
      std::string actual, expected;
    } values[] = {
        {ProgramDir(), env.ProgramDir()},
        {UserDataDir(), user},
        {ProgramPresetsDir(), env.ProgramDir() + "Presets/"},
        {UserPresetsDir(), user + "Presets/"},
        {ProgramStylesDir(), env.ProgramDir() + "Presets/Styles/"},
        {UserStylesDir(), user + "Presets/Styles/"},
    };
    for (const auto& v : values) EXPECT_EQ(v.actual, v.expected);
    EXPECT_FALSE(fs::exists(user));  // not created by the unit
    EXPECT_EQ(GetUserAppDataDir(true), user);
    EXPECT_TRUE(fs::is_directory(user));
    EXPECT_NE(Plugins(), nullptr);
    EXPECT_EQ(NewUniqueID(), 1);
    EXPECT_EQ(NewUniqueID(), 2);
    EXPECT_EQ(NewUniqueID(), 3);
  }
  EXPECT_EQ(ProgramDir(), "");
  EXPECT_EQ(UserStylesDir(), "");
  EXPECT_EQ(Plugins(), nullptr);
}

class TNoTemp : public Implements<TInterfacedObject, ITempDir> {
 public:
  std::string GetTempDir(const std::string&, bool) override { return {}; }
  std::string GetNotExistingTempDir(const std::string&, bool) override { return {}; }
};

TEST(ProgramFolders, FinalisationUnregistersTheTempService) {
  UnitScope factory{&InterfaceFactoryUnit};
  {
    UnitScope units{&ProgramFoldersUnit};
    RegisterSingletonByTypeInfo<ITempDir>(static_cast<ITempDir*>(New<TNoTemp>()), HInstance());
    EXPECT_TRUE(IsInterfaceRegistered(ITempDir::IID));
  }
  EXPECT_FALSE(IsInterfaceRegistered(ITempDir::IID));
}

}  // namespace

namespace {

TEST(ProgramFolders, ResolveMediaFilename) {
  AppEnvironment env;
  UnitScope units{&InterfaceFactoryUnit, &ProgramFoldersUnit};
  const std::string doc = env.Scratch().Dir("docs");
  WriteText(doc + "pic.jpg", "document's");
  WriteText(env.ProgramDir() + "pic.jpg", "program's");
  WriteText(env.ProgramDir() + "Data/only.jpg", "program's");
  const struct {
    std::string name, base, expected;
  } cases[] = {
      {"", doc + "show.kfd", ""},
      {"?container?3?jpg", doc + "show.kfd", "?container?3?jpg"},  // untouched
      {"pic.jpg", doc + "show.kfd", doc + "pic.jpg"},               // beside the document first
      {"pic.jpg", "", env.ProgramDir() + "pic.jpg"},                // no document: the program folder
      {"C:\\Old\\pic.jpg", doc + "show.kfd", doc + "pic.jpg"},       // moved: the document's folder first
      {"C:\\Old\\pic.jpg", "", env.ProgramDir() + "pic.jpg"},
      {"Data\\only.jpg", doc + "show.kfd", env.ProgramDir() + "Data/only.jpg"},
      {"missing.jpg", doc + "show.kfd", ""},
      {"pic.jpg", env.Scratch().Dir("gone") + "show.kfd", env.ProgramDir() + "pic.jpg"},  // folder vanished
  };
  for (const auto& c : cases) EXPECT_EQ(ResolveMediaFilename(c.name, c.base), c.expected) << c.name;
}

}  // namespace

}  // namespace test_program_folders
