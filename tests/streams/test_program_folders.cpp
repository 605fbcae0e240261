#include <gtest/gtest.h>

#include "AppServicesTestUtil.h"
#include "core/InterfaceFactory.h"
#include "core/Plugins.h"
#include "streams/ApplicationInfo.h"
#include "streams/ProgramFolders.h"
#include "streams/TempDirIntf.h"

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
