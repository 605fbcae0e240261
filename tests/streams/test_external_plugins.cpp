/*
 * Exercises the plugin manager with real shared modules and with plain files that merely carry a
 * plugin's name. The fixture registers a log object in the interface factory; the test module
 * writes its life-cycle calls there, so load and unload order can be compared as one list of
 * strings. The later tests need no working module: they create files in a temporary folder, set
 * sizes and times, and watch the exclude list and package list react. Registrations are counted by
 * owner handle to show that nothing of a module outlives its unloading.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/TempFolders.h"
#include "plugin_module/TestPluginIntf.h"
#include "streams/plugins/ExternalPlugins.h"

namespace test_external_plugins {

using namespace qb;
using namespace qb::testplugin;
namespace fs = std::filesystem;

namespace {

const std::string kModuleDir = QB_TEST_PLUGIN_DIR;
// The number picks a module built for one case: 2 gives "qb_test_plugin_v2.plg", the one that
// loads, while 0 and 1 are refused.
std::string ModulePath(int Version) { return kModuleDir + "/qb_test_plugin_v" + std::to_string(Version) + ".plg"; }

// Collects the module's calls as text. It also serves as a plain object to register under other
// interface ids, where just its identity or presence is tested.
class TTestLog : public Implements<TInterfacedObject, ITestPluginLog> {
 public:
  void Add(const char* Event) override { Events.emplace_back(Event); }
  std::vector<std::string> Events;
};

void WriteFile(const std::string& Name, const std::string& Content) {
  // The temporary stream is flushed and closed when this statement ends; a write still pending
  // would overwrite a time set afterwards.
  std::ofstream(Name, std::ios::binary) << Content;
}

// Sets the file's last-write time to a local calendar time.
void SetLocalMTime(const std::string& Name, int Y, int Mo, int D, int H, int Mi, int S) {
  std::tm tm{};
  // The structure counts years from 1900 and months from 0, so March 2021 is stored as 121 and 2.
  tm.tm_year = Y - 1900;
  tm.tm_mon = Mo - 1;
  tm.tm_mday = D;
  tm.tm_hour = H;
  tm.tm_min = Mi;
  tm.tm_sec = S;
  // A negative value lets mktime find out whether daylight saving applies, which keeps the given
  // hour as the local clock shows it.
  tm.tm_isdst = -1;
  const time_t t = mktime(&tm);
  // The first entry is the access time and the second the write time; both get whole seconds.
  struct timeval tv[2] = {{t, 0}, {t, 0}};
  ASSERT_EQ(utimes(Name.c_str(), tv), 0);
}

class ExternalPlugins : public ::testing::Test {
 protected:
  void SetUp() override {
    // The member is a plain pointer without ownership; the tests read through it while the object
    // stays registered.
    Log = New<TTestLog>();
    GetInterfaceFactory()->RegisterSingleton(ITestPluginLog::IID, static_cast<ITestPluginLog*>(Log), HInstance());
  }
  std::string File(const std::string& Name) const { return Dir + "/" + Name; }

  // Adds both factories: one if the interface factory can create the service for this owner, plus
  // the owner's entries in the plugin factory. A module that is fully set up gives 1 + 1 = 2, an
  // unloaded one 0.
  int32_t ServiceCount(TModuleHandle Owner) {
    int32_t n = GetInterfaceFactory()->TryCreateInterface(ITestPluginService::IID, Owner) ? 1 : 0;
    return n + GetPluginInterfaceFactory()->GetSingletonPlugins(ITestPluginService::IID, Owner)->GetCount();
  }
  Ref<IInterface> ModuleService() {
    auto list = GetPluginInterfaceFactory()->GetSingletonPlugins(ITestPluginService::IID);
    // No owner is given here, so the first entry of whichever owner is returned, or null when the
    // list is empty.
    return list->GetCount() ? list->Get(0) : nullptr;
  }

  // Members are destroyed in reverse order, so the unit declared first outlives the folder and the
  // strings below it.
  UnitScope Units{&InterfaceFactoryUnit};
  test::TempDir Temp{"plugins"};
  // Initialised from Temp, so it has to stay declared after it.
  std::string Dir = Temp.Path().string();
  TTestLog* Log = nullptr;
};

using Events = std::vector<std::string>;

}  // namespace

TEST_F(ExternalPlugins, ModuleIsSetUpInOrderServedAndUnloadedWithItsRegistrations) {
  // The main program's own entries: one that unloading removes by name, two that stay.
  auto* keptPlugin = New<TTestLog>();
  // The object is a log registered under the service's id. It is compared by identity and must not
  // be called as a service.
  GetPluginInterfaceFactory()->RegisterSingleton(ITestPluginService::IID, static_cast<ITestPluginLog*>(keptPlugin), HInstance());
  GetInterfaceFactory()->RegisterSingleton(IID_IVariableList, static_cast<ITestPluginLog*>(New<TTestLog>()), HInstance());

  TExternalPluginManager manager(nullptr);
  manager.FPluginLocale = 1031;
  ASSERT_TRUE(manager.AddPluginPackage(ModulePath(2), true));
  TPluginPackageListItem* item = manager.PackageList().GetItem(0);
  EXPECT_FALSE(item->FError);
  EXPECT_EQ(item->PluginType(), ptDLL);
  const TModuleHandle handle = item->FPackageHandle;
  EXPECT_NE(handle, 0u);
  EXPECT_NE(handle, HInstance());
  // Comparing the whole vector fixes the order and also rules out further calls, so a new set-up
  // step has to be entered here too.
  EXPECT_EQ(Log->Events, (Events{"SetInterfaceFactory", "SetPluginFactory", "SetLanguage 1031",
                                 "GetAfterInitialization", "RunList free"}));

  // Its services, owned by its handle.
  auto service = Query<ITestPluginService>(GetInterfaceFactory()->CreateInterface(ITestPluginService::IID, HInstance()));
  ASSERT_TRUE(service);
  EXPECT_EQ(service->Answer(), 42);
  // The reference must go before the module is unloaded: the object's code lives in the module,
  // and releasing it later would jump into unmapped memory.
  service = nullptr;
  EXPECT_EQ(ServiceCount(handle), 2);

  // The command line goes to the module named by the switch's first parameter.
  EXPECT_FALSE(manager.AssignPluginCommandLine("-p\"/elsewhere/other.plg\" x"));
  EXPECT_EQ(manager.FAutoLoadPlugin, -1);
  ASSERT_TRUE(manager.AssignPluginCommandLine("-p\"" + ModulePath(2) + "\" --go"));
  // The value is the position in the package list; the refused command line before left it at -1.
  EXPECT_EQ(manager.FAutoLoadPlugin, 0);
  item->Execute();
  // The module receives the quoted path and the rest of the line, but not the "-p" in front.
  EXPECT_EQ(Log->Events.back(), "ProcessCommandLine \"" + ModulePath(2) + "\" --go");

  Log->Events.clear();
  manager.UnloadPlugins();
  // The services are freed between the module's own shutdown and the withdrawal of the factories,
  // while its code is still mapped and the factories are still set.
  EXPECT_EQ(Log->Events, (Events{"DeinitPlugin", "freed service", "freed plugin", "SetInterfaceFactory nil",
                                 "SetPluginFactory nil"}));
  EXPECT_EQ(manager.PackageList().Count(), 0);
  // The handle is used here just as a number to look up entries by; the module behind it is gone.
  EXPECT_EQ(ServiceCount(handle), 0);
  // The main program's entries stay, except the named shared service.
  auto kept = GetPluginInterfaceFactory()->GetSingletonPlugins(ITestPluginService::IID, HInstance());
  ASSERT_EQ(kept->GetCount(), 1);
  EXPECT_TRUE(SameInterfaceObject(kept->Get(0).get(), static_cast<ITestPluginLog*>(keptPlugin)));
  EXPECT_TRUE(GetInterfaceFactory()->TryCreateInterface(ITestPluginLog::IID, HInstance()));
  EXPECT_FALSE(GetInterfaceFactory()->TryCreateInterface(IID_IVariableList, HInstance()));
}

TEST_F(ExternalPlugins, FailedSetUpLeavesNoRegistrationOfTheModule) {
  TExternalPluginManager manager(nullptr);
  manager.FPluginLocale = kRefusedLocale;
  EXPECT_FALSE(manager.AddPluginPackage(ModulePath(2), true));
  // A package that fails to load stays in the list, which is how its error can be read afterwards.
  TPluginPackageListItem* item = manager.PackageList().GetItem(0);
  EXPECT_TRUE(item->FError);
  EXPECT_FALSE(item->Loaded());
  EXPECT_EQ(item->FErrorMessage, "language refused");
  EXPECT_TRUE(manager.HasErrors());
  EXPECT_EQ(manager.FailedPackages(), ModulePath(2));
  // Set-up stopped at the language, so there is neither a run list nor a DeinitPlugin call; just
  // the two factories are taken back.
  EXPECT_EQ(Log->Events, (Events{"SetInterfaceFactory", "SetPluginFactory", "SetLanguage 2989",
                                 "SetInterfaceFactory nil", "SetPluginFactory nil"}));
  // Nothing of the module is left in either factory (an entry left behind would point into
  // unmapped code once the factories release it).
  EXPECT_FALSE(GetInterfaceFactory()->TryCreateInterface(ITestPluginService::IID, HInstance()));
  EXPECT_EQ(GetPluginInterfaceFactory()->GetSingletonPlugins(ITestPluginService::IID)->GetCount(), 0);

  // The same item loads once the cause is gone.
  manager.FPluginLocale = 0;
  // The item is reused as it stands, so a successful load has to clear the earlier error for
  // HasErrors to turn false.
  EXPECT_TRUE(item->LoadPluginPackage(false));
  EXPECT_FALSE(item->FError);
  EXPECT_FALSE(manager.HasErrors());
  EXPECT_EQ(ServiceCount(item->FPackageHandle), 2);
}

TEST_F(ExternalPlugins, ReloadAndDestructionOfAnItemTakeItsRegistrationsAlong) {
  TExternalPluginManager manager(nullptr);
  ASSERT_TRUE(manager.AddPluginPackage(ModulePath(2), true));
  TPluginPackageListItem* item = manager.PackageList().GetItem(0);
  ASSERT_TRUE(item->LoadPluginPackage(true));  // unloads and loads again
  // Still 2 and not 4: the first load's registrations went with it.
  EXPECT_EQ(ServiceCount(item->FPackageHandle), 2);
  // Counted over all owners on purpose. An entry left under a previous handle would escape the
  // count by the current handle but would make this 2.
  EXPECT_EQ(GetPluginInterfaceFactory()->GetSingletonPlugins(ITestPluginService::IID)->GetCount(), 1);
  // Both references are temporaries that end with this statement, so none of them is held when the
  // item is deleted below.
  EXPECT_EQ(Query<ITestPluginService>(ModuleService())->Answer(), 42);

  manager.PackageList().Delete(0);  // the item owns its module
  EXPECT_FALSE(GetInterfaceFactory()->TryCreateInterface(ITestPluginService::IID, HInstance()));
  EXPECT_EQ(GetPluginInterfaceFactory()->GetSingletonPlugins(ITestPluginService::IID)->GetCount(), 0);
}

TEST_F(ExternalPlugins, ModulesThatCannotBeUsedFailWithoutRaising) {
  WriteFile(File("garbage.plg"), "not a shared object");
  WriteFile(File("classes.bpl"), "a class package");
  const std::string packageMessage = "Can't load package " + File("classes.bpl") +
                                     ".\r\nKlassenpakete werden auf diesem System nicht unterstützt.";
  struct Case {
    std::string File;
    std::string Message;
  };
  const Case cases[] = {
      {ModulePath(1), ""},            // version below 2: refused, message not kept
      {ModulePath(0), ""},            // no version entry
      {File("garbage.plg"), ""},      // the loader refuses it
      {File("classes.bpl"), packageMessage},
  };
  TExternalPluginManager manager(nullptr);
  std::string failed;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.File);
    EXPECT_FALSE(manager.AddPluginPackage(c.File, true));
    // A refused package is appended all the same, so the newest item is the one at Count() - 1.
    TPluginPackageListItem* item = manager.PackageList().GetItem(manager.PackageList().Count() - 1);
    EXPECT_TRUE(item->FError);
    EXPECT_FALSE(item->Loaded());
    EXPECT_EQ(item->FErrorMessage, c.Message);
    // Builds the expected text in the order of adding, with a line break between names and none at
    // the end.
    failed += (failed.empty() ? "" : "\r\n") + c.File;
  }
  EXPECT_EQ(manager.FailedPackages(), failed);
  EXPECT_TRUE(Log->Events.empty());  // no set-up call reached any of them
  EXPECT_EQ(GetPluginInterfaceFactory()->GetSingletonPlugins(ITestPluginService::IID)->GetCount(), 0);

  // AddPackage lets the error out as an exception where AddPluginPackage returned false for the
  // same file.
  EXPECT_THROW(manager.AddPackage(File("classes.bpl")), EPackageError);
  manager.ExcludePackage(File("classes.bpl"));
  // Once excluded, the same file gives false instead of the exception, so the exclusion is decided
  // before any attempt to load.
  EXPECT_FALSE(manager.AddPackage(File("classes.bpl")));
}

TEST_F(ExternalPlugins, KindFollowsTheExtension) {
  // The last extension decides, in either letter case: "a.plg.bak" and the folder in "x.plg/mod"
  // do not make a file a ptDLL.
  const std::pair<const char*, TPluginType> cases[] = {
      {"/p/a.plg", ptDLL}, {"/p/B.PLG", ptDLL},       {"/p/c.Plg", ptDLL},
      {"/p/a.plg.bak", ptPackage}, {"/p/x.plg/mod", ptPackage}, {"/p/mod", ptPackage}, {"/p/a.bpl", ptPackage},
  };
  for (const auto& [name, kind] : cases) {
    // None of these files needs to exist, because the kind comes from the name and nothing is
    // loaded.
    Owned<TPluginPackageListItem> item(New<TPluginPackageListItem>(name, true));
    EXPECT_EQ(item->PluginType(), kind) << name;
  }
}

TEST_F(ExternalPlugins, AddRefusesEmptyMissingAndExcludedFiles) {
  WriteFile(File("m.plg"), "x");
  TExternalPluginManager manager(nullptr);
  // The file exists, so the refusal of its exact name below can come from the exclusion alone.
  manager.ExcludePackage(File("m.plg"));
  EXPECT_FALSE(manager.AddPluginPackage("", false));
  EXPECT_FALSE(manager.AddPluginPackage(File("missing.plg"), false));
  // The substr call leaves just Dir, so the name asked for is Dir + "/M.PLG".
  EXPECT_FALSE(manager.AddPluginPackage(File("M.PLG").substr(0, Dir.size()) + "/M.PLG", false));  // same item, other case
  EXPECT_FALSE(manager.AddPluginPackage(File("m.plg"), false));
  EXPECT_EQ(manager.PackageList().Count(), 0);
  // Without loading an accepted file is only listed.
  manager.ExcludeList().Clear();
  // The content is a single "x" that could not be loaded as a module, and this still succeeds
  // because loading was not asked for.
  EXPECT_TRUE(manager.AddPluginPackage(File("m.plg"), false));
  EXPECT_FALSE(manager.PackageList().GetItem(0)->Loaded());
  EXPECT_FALSE(manager.HasErrors());
}

TEST_F(ExternalPlugins, ExcludeItemHoldsNameDosTimeAndSize) {
  const std::string f = File("mod.plg");
  WriteFile(f, "12345");
  // DOS times count in steps of two seconds, so an even second is used to lose nothing.
  SetLocalMTime(f, 2021, 3, 4, 5, 6, 8);
  TExternalPluginManager manager(nullptr);
  // 2021-03-04 05:06:08: date (41 << 9 | 3 << 5 | 4), time (5 << 11 | 6 << 5 | 8 / 2).
  EXPECT_EQ(manager.CreateExcludeListItem(f), f + "\t1382295748\t5");
  // A missing file gets the time -1 and the size 0.
  EXPECT_EQ(manager.CreateExcludeListItem(File("none.plg")), File("none.plg") + "\t-1\t0");

  manager.ExcludePackage(f);
  manager.ExcludePackage(File("MOD.PLG").substr(0, Dir.size()) + "/MOD.PLG");  // replaces, same name ignoring case
  EXPECT_EQ(manager.ExcludeList().Count(), 1);
  EXPECT_EQ(manager.PackageExcluded(f), 0);
  EXPECT_EQ(manager.PackageExcluded(File("other.plg")), -1);
}

TEST_F(ExternalPlugins, ChangedModulesAreIncludedAgainAndCheckingCleansTheList) {
  const std::string same = File("same.plg"), grown = File("grown.plg"), touched = File("touched.plg"),
                    gone = File("gone.plg"), odd = File("odd.plg");
  // All five files start with the same size and time, so whatever is changed further down is the
  // one difference the check can find.
  for (const auto& f : {same, grown, touched, gone, odd}) {
    WriteFile(f, "abc");
    SetLocalMTime(f, 2020, 1, 2, 3, 4, 6);
  }
  TExternalPluginManager manager(nullptr);
  for (const auto& f : {same, grown, touched, gone}) manager.ExcludePackage(f);
  manager.ExcludeList().Add(odd + "\tnot a time\tnor a size");  // unreadable fields: unchanged
  WriteFile(grown, "abcdef");
  // The time is put back after the rewrite, leaving the size, 6 instead of 3, as the single
  // change.
  SetLocalMTime(grown, 2020, 1, 2, 3, 4, 6);
  // Two seconds is the smallest difference the recorded time can show; the size stays at 3.
  SetLocalMTime(touched, 2020, 1, 2, 3, 4, 8);
  fs::remove(gone);

  struct Case {
    std::string File;
    bool Included;
  };
  // A vanished file stays excluded because there is no newer version to accept, while a name
  // without an entry is included.
  for (const Case& c : {Case{same, false}, Case{grown, true}, Case{touched, true}, Case{gone, false},
                        Case{odd, false}, Case{File("never.plg"), true}})
    EXPECT_EQ(manager.PackageIncluded(c.File), c.Included) << c.File;

  manager.FLoadUpdatedPackages = false;
  // With the switch off, a changed size no longer lifts the exclusion.
  EXPECT_FALSE(manager.PackageIncluded(grown));
  manager.CheckExcludeList();  // only the missing file goes
  // Five entries minus the missing file; grown and touched stay, because changes are not looked at
  // now.
  EXPECT_EQ(manager.ExcludeList().Count(), 4);

  manager.FLoadUpdatedPackages = true;
  EXPECT_TRUE(manager.AddPluginPackage(grown, false));
  manager.CheckExcludeList();
  // Now the two changed files are dropped as well, leaving same at 0 and odd at 1.
  ASSERT_EQ(manager.ExcludeList().Count(), 2);
  EXPECT_EQ(manager.PackageExcluded(same), 0);
  EXPECT_EQ(manager.PackageExcluded(odd), 1);
}

TEST_F(ExternalPlugins, ListFindsTheSameFileAndItemsReachTheirManager) {
  WriteFile(File("a.plg"), "a");
  WriteFile(File("b.plg"), "b");
  ASSERT_EQ(symlink(File("a.plg").c_str(), File("link.plg").c_str()), 0);
  TExternalPluginManager manager(nullptr);
  ASSERT_TRUE(manager.AddPluginPackage(File("a.plg"), false));
  ASSERT_TRUE(manager.AddPluginPackage(File("b.plg"), false));
  TPluginPackageList& list = manager.PackageList();
  EXPECT_EQ(list.Find(File("b.plg")), 1);
  // No file is stored under this spelling; the match comes from comparing names without regard to
  // case.
  EXPECT_EQ(list.Find(Dir + "/A.PLG"), 0);
  // The names differ here, so the match shows that the link is followed to the file it points to.
  EXPECT_EQ(list.Find(File("link.plg")), 0);
  EXPECT_EQ(list.Find(File("c.plg")), -1);

  TPluginPackageListItem* item = list.GetItem(1);
  EXPECT_EQ(item->PluginManager, &manager);
  auto owner = Query<IPluginPackageList>(item->GetOwner());
  ASSERT_TRUE(owner);
  // An item reaches its list through its owner's interface, and from the list the manager; both
  // ways must end at the same objects.
  EXPECT_EQ(owner->GetPluginPackageList(), &list);
  EXPECT_EQ(owner->GetPluginPackageList()->PluginManager, &manager);
}

}  // namespace test_external_plugins
