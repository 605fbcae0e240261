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

// A show moved or copied together with its pictures (another home, another mount point, its
// folder renamed): a stored name that is missing is looked for below the show's folder by its
// trailing folders, the shortest first, and below a folder above the show's whose name the stored
// name holds; then below the three folders nearest above the show's of names the stored name does
// not hold (a tree renamed above the show), the nearest first, by one to three trailing folders.
// The file beside the show by its name still comes first, a stored name that is there is taken as
// it is, and the program folder comes after the show's own.
TEST(ProgramFolders, ResolveMediaFilenameOfAShowMovedWithItsPictures) {
  AppEnvironment env;
  UnitScope units{&InterfaceFactoryUnit, &ProgramFoldersUnit};
  const std::string root = env.Scratch().Dir("moved");
  const std::string gone = "/home/qb-gone-ann/trip/pics/";  // where the show was made
  const char* const files[] = {
      "stick/x/trip/pics/a.jpg", "stick/x/trip/pics/pic.jpg", "bob/Urlaub/pics/a.jpg", "bob/trip/pics/a.jpg",
      "sib/trip/pics/a.jpg", "sib/trip/b.jpg", "lone/pics/a.jpg", "both/b.jpg", "both/pics/b.jpg", "both/pics/c.jpg",
      "both/trip/pics/c.jpg", "both/pics/d.jpg", "orig/pics/d.jpg",
      // Trees renamed above the show.
      "near/x/y/pics/e.jpg", "near/x/pics/e.jpg", "near/x/y/trip/pics/e.jpg", "far/pics/f.jpg",
      "deep/j/trip/2024/summer/pics/g.jpg", "named/trip/pics/h.jpg", "named/trip/show/pics/h.jpg"};
  for (const char* file : files) WriteText(root + file, file);
  WriteText(env.ProgramDir() + "pic.jpg", "program's");
  const struct {
    const char* what;
    std::string name, show, expected;
  } cases[] = {
      {"subfolder, other mount point", gone + "a.jpg", root + "stick/x/trip/trip.kfd",
       root + "stick/x/trip/pics/a.jpg"},
      {"other home, folder renamed", gone + "a.jpg", root + "bob/Urlaub/trip.kfd", root + "bob/Urlaub/pics/a.jpg"},
      {"show above the pictures' folders", gone + "a.jpg", root + "bob/show.kfd", root + "bob/trip/pics/a.jpg"},
      {"sibling folder", gone + "a.jpg", root + "sib/trip/show/trip.kfd", root + "sib/trip/pics/a.jpg"},
      {"sibling, file at the top", "/home/qb-gone-ann/trip/b.jpg", root + "sib/trip/show/trip.kfd",
       root + "sib/trip/b.jpg"},
      {"made on Windows", "C:\\Users\\Ann\\Trip\\Pics\\a.jpg", root + "stick/x/trip/trip.kfd",
       root + "stick/x/trip/pics/a.jpg"},
      {"before the program folder", gone + "pic.jpg", root + "stick/x/trip/trip.kfd",
       root + "stick/x/trip/pics/pic.jpg"},
      {"beside the show by name first", gone + "b.jpg", root + "both/trip.kfd", root + "both/b.jpg"},
      {"shortest tail first", gone + "c.jpg", root + "both/trip.kfd", root + "both/pics/c.jpg"},
      {"a stored name that is there", root + "orig/pics/d.jpg", root + "both/trip.kfd", root + "orig/pics/d.jpg"},
      {"tree renamed above the show", gone + "a.jpg", root + "lone/show/trip.kfd", root + "lone/pics/a.jpg"},
      {"renamed tree, the nearest folder and shortest tail first", gone + "e.jpg", root + "near/x/y/show/trip.kfd",
       root + "near/x/y/pics/e.jpg"},
      {"renamed tree, at most three folders up", gone + "f.jpg", root + "far/a/b/c/show/trip.kfd", ""},
      {"renamed tree, at most three trailing folders", "/home/qb-gone-ann/trip/2024/summer/pics/g.jpg",
       root + "deep/j/show/trip.kfd", ""},
      {"a folder of the stored name before a renamed one", gone + "h.jpg", root + "named/trip/show/x/trip.kfd",
       root + "named/trip/pics/h.jpg"},
      {"nothing there", gone + "none.jpg", root + "stick/x/trip/trip.kfd", ""},
      {"no show", gone + "a.jpg", "", ""},
  };
  for (const auto& c : cases) {
    if (!c.show.empty()) WriteText(c.show, "show");
    EXPECT_EQ(ResolveMediaFilename(c.name, c.show), c.expected) << c.what;
  }
}

}  // namespace

}  // namespace test_program_folders
