/*
 * GoogleTest cases that check what start-up leaves behind: which interfaces can be created, how
 * the file access handlers are ordered, and which folder variables point where. Each test builds
 * its surroundings first, with scratch folders and registry keys, and only then starts units or
 * calls the folder search directly, because both take in what they find at that moment. Where an
 * environment and a unit scope are both used, the environment is declared first and so outlives
 * the units, since locals are destroyed in reverse order. The last test runs the whole start and
 * stop sequence twice to show that no state is carried over.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ProgramUnits.h"
#include "document/Variables.h"
#include "media/sound/SoundSystem.h"
#include "common/AppEnvironment.h"
#include "app/RegisterQuillborneBaseInterfaces.h"
#include "bitmap/Bitmap32.h"
#include "core/AfterInitialization.h"
#include "core/ChangeNotifier.h"
#include "core/InterfaceFactory.h"
#include "core/NotificationBroker.h"
#include "core/ServiceFactory.h"
#include "core/StringLists.h"
#include "platform/Registry.h"
#include "player/SingleFrameSlideShowPlayer.h"
#include "streams/chunked/KVFStream.h"
#include "streams/chunked/Streams.h"
#include "streams/files/FileAccess.h"
#include "streams/files/Packager.h"
#include "streams/pictures/Bitmap32Cache.h"
#include "streams/pictures/ImageList.h"
#include "streams/plugins/MainApplication.h"
#include "streams/services/DirManager.h"
#include "streams/services/NotifyHintIntf.h"
#include "streams/services/DontShowAgainDialog.h"
#include "streams/services/ErrorCounter.h"
#include "streams/services/FileCloner.h"
#include "streams/services/FolderManager.h"
#include "streams/services/Progress.h"
#include "streams/services/TempDir.h"
#include "streams/services/TemporaryClipboard.h"
#include "streams/services/TimerManager.h"
#include "streams/settings/ProgramProperties.h"

using namespace qb;
namespace fs = std::filesystem;

namespace {

// The program's surroundings, and installations of the sibling product.
class AppEnvironment : public test::AppEnvironment {
 public:
  // Registers an installation of the sibling product under "\Software\Kelvaron\<App>\<Version>"
  // whose install folder is made in the scratch folder; answers its effect-preset folder.
  std::string AddInstallation(const std::string& App, const std::string& Version, bool WithPresets) {
    // The path has to end in "/", because names are appended to it directly and the last character
    // is cut off for the registry. "Fennick 2" with "8.0" gives a returned path ending in
    // "install/Fennick 2/8.0/Presets/BitmapFX".
    const std::string install = Dir("install/" + App + "/" + Version);
    fs::create_directories(install);
    // Without presets the registry key is still written and the same path returned, so a test can
    // offer an installation that is registered but lacks the folder.
    if (WithPresets) fs::create_directories(install + "Presets/BitmapFX");
    platform::TRegistry reg(platform::HKEY_CURRENT_USER, platform::KEY_ALL_ACCESS);
    // An EXPECT is used since the ASSERT macros return without a value and cannot stand in a
    // function that returns a string.
    EXPECT_TRUE(reg.OpenKey("\\Software\\Kelvaron\\" + App + "\\" + Version, true));
    reg.WriteString("InstallDir", install.substr(0, install.size() - 1));  // stored without "/"
    return install + "Presets/BitmapFX";
  }
};

// ---- the registrations ------------------------------------------------------------------------

TEST(BaseServices, EveryTableServiceResolvesAfterStartUp) {
  AppEnvironment env;
  TProgramUnitScope program;
  const struct {
    const char* name;
    Guid iid;
    // True if two requests must give the same object, false if each request must give a new one.
    bool singleton;
  } rows[] = {
      {"IDirManager", IDirManager::IID, true},
      {"IDontShowAgainDialog", IDontShowAgainDialog::IID, true},
      {"ITempDir", ITempDir::IID, true},
      {"IBaseImageList", IBaseImageList::IID, true},
      {"ITimerManager", ITimerManager::IID, true},
      {"ITemporaryClipboard", ITemporaryClipboard::IID, true},
      {"IFileAccess", IFileAccess::IID, true},
      {"IMemoryStream", IMemoryStream::IID, false},
      {"IResourceStream", IResourceStream::IID, false},
      {"IKVFStream", IKVFStream::IID, false},
      {"IChangeNotifier", IChangeNotifier::IID, false},
      {"IGUIDList", IGUIDList::IID, false},
      {"IErrorCounter", IErrorCounter::IID, false},
      {"IProgress", IProgress::IID, false},
      {"IBitmap32", IBitmap32::IID, false},
      {"INotifyHint", INotifyHint::IID, false},
      {"ISingleFrameStreamingSlideShowPlayer", ISingleFrameStreamingSlideShowPlayer::IID, false},
      {"IBitmap32Cache", IBitmap32Cache::IID, true},
      {"INotificationBroker", INotificationBroker::IID, true},
      {"IServiceFactory", IServiceFactory::IID, true},
      {"IFolderManager", IFolderManager::IID, true},
      {"IFileCloner", IFileCloner::IID, true},
      {"IFileClonerCreator", IFileClonerCreator::IID, true},
  };
  Ref<IInterfaceFactory> factory = GetInterfaceFactory();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Ref<IInterface> first, second;
    // The object must answer the interface itself, not only be registered under its GUID.
    ASSERT_TRUE(factory->TryCreateInterface(row.iid, reinterpret_cast<void**>(first.ReleaseAndGetAddressOf()), HInstance()));
    // Both creations are asserted because the comparison needs two real objects; the first failure
    // ends the test, so later rows are then not tried.
    ASSERT_TRUE(factory->TryCreateInterface(row.iid, reinterpret_cast<void**>(second.ReleaseAndGetAddressOf()), HInstance()));
    // This works in both directions: a shared service that is created twice fails, and so does a
    // per-request object that is handed out twice.
    EXPECT_EQ(SameInterfaceObject(first, second), row.singleton);
  }
  // The don't-show-again service is the program-wide store, and the temp service is the
  // table's own object, not a second one offered by the temp-folder settings unit.
  EXPECT_TRUE(SameInterfaceObject(CreateInterfaceOf<IDontShowAgainDialog>().get(),
                                  static_cast<IDontShowAgainDialog*>(GetDontShowAgainDialogProperties())));
  Ref<ITempDir> temp = CreateInterfaceOf<ITempDir>();
  EXPECT_TRUE(Query<ITempDirChoice>(temp));  // the table's service follows the settings
  // The settings object is converted to ITempDir* first, so that two pointers to the same
  // interface are compared.
  EXPECT_NE(static_cast<ITempDir*>(GetTempProperties()), temp.get());
}

TEST(BaseServices, FileAccessHandlersInOrder) {
  const std::vector<std::string> expected{"TPackageFileAccessHandler", "TFileSystemFileAccessHandler",
                                          "TEncryptedFileAccessHandler", "TResourceFileAccessHandler"};
  // The same handler list is expected whether registration has to create the file access or finds
  // one already set.
  for (const bool accessRegisteredBefore : {false, true}) {
    SCOPED_TRACE(accessRegisteredBefore ? "file access registered before" : "no file access before");
    // Only these two units are started, so the test itself decides what exists before
    // RegisterBaseInterfaces runs. The scope lies inside the loop to start them anew for each
    // pass.
    UnitScope units{&InterfaceFactoryUnit, &PackagerUnit};
    Ref<IFileAccess> before;
    if (accessRegisteredBefore) {
      // This reference is held until the end of the pass, which keeps the object valid for the
      // identity check below.
      before = Ref<IFileAccess>(static_cast<IFileAccess*>(New<TFileAccess>()));
      SetGlobalFileAccess(before.get());
    }
    RegisterBaseInterfaces();
    Ref<IExtendableFileAccess> access = GetExtendableFileAccess();
    // HandlerClassNames is called on the concrete class, so the cast must succeed first; another
    // implementation would give null and stop at the assertion.
    auto* impl = dynamic_cast<TFileAccess*>(access.get());
    ASSERT_NE(impl, nullptr);
    // Comparing whole vectors checks order and count, so a handler that is missing, doubled or
    // moved fails.
    EXPECT_EQ(impl->HandlerClassNames(), expected);
    // An existing file access is kept and extended, not replaced.
    if (before) {
      EXPECT_TRUE(SameInterfaceObject(before, access));
    }
  }
}

// ---- the folder variables ---------------------------------------------------------------------

TEST(BaseServices, FolderVariablesWithoutSiblingProduct) {
  AppEnvironment env;
  // The maker's folder exists in the user's data but no installation is registered; the folder
  // alone must not set any of the effect variables.
  fs::create_directories(env.Dir("data") + "Kelvaron");
  TProgramUnitScope program;
  Ref<IDirManager> dirs = GetDirManager();
  EXPECT_EQ(dirs->GetDir("HomeDir", 0), env.Dir("program"));
  EXPECT_EQ(dirs->GetDir("DataDir", 0), env.Dir("program") + "Data/");
  EXPECT_EQ(dirs->GetDir("PresetsDir", 0), env.Dir("program") + "Presets/");
  // A variable without a folder reads as an empty string.
  for (const char* unset : {"APP_BITMAPFX", "USER_BITMAPFX", "GLOBAL_BITMAPFX"}) EXPECT_EQ(dirs->GetDir(unset, 0), "") << unset;
}

TEST(BaseServices, FolderVariablesOfAnInstalledSiblingProduct) {
  AppEnvironment env;
  env.AddInstallation("Fennick 2", "7.0", true);
  const std::string v8 = env.AddInstallation("Fennick 2", "8.0", true);
  // The user folder's name joins the product name with the major version only: "Fennick 2" at
  // "8.0" becomes "Fennick8".
  const std::string user = env.Dir("data") + "Kelvaron/Fennick8/Presets/BitmapFX";
  fs::create_directories(user);
  TProgramUnitScope program;
  Ref<IDirManager> dirs = GetDirManager();
  // The folder variables end in "/", while the paths built here do not, hence the added separator.
  EXPECT_EQ(dirs->GetDir("APP_BITMAPFX", 0), v8 + "/");
  EXPECT_EQ(dirs->GetDir("USER_BITMAPFX", 0), user + "/");
  EXPECT_EQ(dirs->GetDir("HomeDir", 0), env.Dir("program"));
}

TEST(BaseServices, MissingFolderVariableServiceRaises) {
  // Only the interface factory runs, so the folder variable service cannot be created.
  UnitScope units{&InterfaceFactoryUnit};
  try {
    SetBaseFolderVariables();
    // Without this line the test would pass silently if nothing were thrown.
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    // Searching for a part of the message leaves room for further text around it.
    EXPECT_NE(std::string(e.what()).find("Interface konnte nicht erstellt werden."), std::string::npos) << e.what();
  }
}

// One set of arguments for AddInstallation.
struct Installation {
  const char* app;
  const char* version;
  bool presets;
};

TEST(BaseServices, TheBestInstallationWins) {
  // Later words rank higher: with these, "Fennick Pro" 5.0 beats "Fennick Home" 9.0.
  static constexpr std::string_view kEditions[] = {"Home", "Pro"};
  // Versions must be compared as numbers: "10.1" wins over "9.0" because 10 > 9, although as text
  // "9.0" would sort higher.
  const struct {
    const char* name;
    std::vector<Installation> installs;
    bool editions;  // rank by kEditions instead of no words
    int winner;     // index into installs; -1: none found
    // Expected major version of the winner, such as 10 for "10.1"; it is not checked in rows
    // without a winner.
    int32_t ver;
  } cases[] = {
      {"nothing registered", {}, false, -1, 0},
      {"higher major version", {{"Fennick 2", "7.0", true}, {"Fennick 2", "8.0", true}}, false, 1, 8},
      {"a two-digit major version", {{"Fennick 2", "10.1", true}, {"Fennick 2", "9.0", true}}, false, 0, 10},
      {"no effect-preset folder", {{"Fennick 2", "7.0", true}, {"Fennick 2", "8.0", false}}, false, 0, 7},
      {"version key without a dot", {{"Fennick 2", "7.1", true}, {"Fennick 2", "8", true}}, false, 0, 7},
      {"version keys that are no numbers", {{"Fennick 2", "beta.1", true}, {"Fennick 2", "-3.0", true}}, false, -1, 0},
      {"names of other products",
       {{"Fennickx", "9.0", true}, {"fennick 2", "9.0", true}, {"Other", "9.0", true}, {"Fennick", "3.0", true}},
       false, 3, 3},
      {"a name that contains the product",
       {{"My Fennick Studio", "6.0", true}, {"Fennick 2", "5.0", true}}, false, 0, 6},
      {"without edition words the version decides",
       {{"Fennick Home", "9.0", true}, {"Fennick Pro", "5.0", true}}, false, 0, 9},
      {"a higher edition beats a higher version",
       {{"Fennick Home", "9.0", true}, {"Fennick Pro", "5.0", true}}, true, 1, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new environment per row keeps the installations of earlier rows out of the search.
    AppEnvironment env;
    std::vector<std::string> presets;
    // The paths are stored in the order of installs, so winner can index both lists.
    for (const Installation& i : c.installs) presets.push_back(env.AddInstallation(i.app, i.version, i.presets));
    TEffectFolderSearch where = DefaultEffectFolderSearch();
    where.CommonFilesDir = env.Dir("common");
    if (c.editions) where.EditionWords = kEditions;
    // The outputs start with a dummy text to prove that the search overwrites all three, even when
    // it finds nothing and must leave them empty.
    std::string app = "x", user = "x", global = "x";
    const bool found = FindInstalledEffectFolders(where, app, user, global);
    EXPECT_EQ(found, c.winner >= 0);
    EXPECT_EQ(app, c.winner >= 0 ? presets[static_cast<std::size_t>(c.winner)] : "");
    EXPECT_EQ(user, "");  // the maker's user folder does not exist
    EXPECT_EQ(global, "");
    if (c.winner >= 0) {
      const auto entries = FindInstalledApps(where);
      // Calling front() on an empty vector is undefined, so the test must stop here in that case.
      ASSERT_FALSE(entries.empty());
      EXPECT_EQ(entries.front().Ver, c.ver);
      EXPECT_EQ(entries.front().App, c.installs[static_cast<std::size_t>(c.winner)].app);
    }
  }
}

TEST(BaseServices, UserAndSharedEffectFolders) {
  // State of the user's data folder: no maker folder, one for another version only, or the one
  // matching the installed version.
  enum UserFolders { None, MakerOnly, Versioned };
  const struct {
    const char* name;
    UserFolders folders;
    bool shared;
  } cases[] = {
      {"no maker folder of the user", None, false},
      {"maker folder without the version's folder", MakerOnly, true},
      {"the version's own folder", Versioned, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppEnvironment env;
    const std::string appFolder = env.AddInstallation("Fennick 2", "8.0", true);
    const std::string userFolder = env.Dir("data") + "Kelvaron/Fennick8/Presets/BitmapFX";
    const std::string sharedFolder = env.Dir("common") + "Kelvaron/BitmapFX/1.x";
    // The folder belongs to version 7 while 8.0 is installed, so the maker's folder exists but the
    // matching one does not.
    if (c.folders == MakerOnly) fs::create_directories(env.Dir("data") + "Kelvaron/Fennick7/Presets/BitmapFX");
    if (c.folders == Versioned) fs::create_directories(userFolder);
    if (c.shared) fs::create_directories(sharedFolder);
    TEffectFolderSearch where = DefaultEffectFolderSearch();
    where.CommonFilesDir = env.Dir("common");
    std::string app, user, global;
    ASSERT_TRUE(FindInstalledEffectFolders(where, app, user, global));
    EXPECT_EQ(app, appFolder);
    // With only the maker's folder present, the user folder falls back to the application's own
    // preset folder; with no maker folder it stays empty.
    EXPECT_EQ(user, c.folders == None ? "" : c.folders == MakerOnly ? appFolder : userFolder);
    EXPECT_EQ(global, c.shared ? sharedFolder : "");
  }
}

TEST(BaseServices, ProgramFileOfAnInstallation) {
  AppEnvironment env;
  env.AddInstallation("Fennick 2", "7.0", true);
  env.AddInstallation("Fennick 2", "8.0", true);
  const std::string exe = env.Dir("install/Fennick 2/8.0") + "fennick.exe";
  // The temporary stream closes at the end of this statement, so the file is on disk before the
  // search looks for it.
  std::ofstream(exe) << "x";
  const auto entries = FindInstalledApps(DefaultEffectFolderSearch());
  // Both installations are listed, best first: index 0 is 8.0, which has the program file, and
  // index 1 is 7.0, which has none and reports an empty path.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].Exe, exe);
  EXPECT_EQ(entries[1].Exe, "");
  EXPECT_EQ(entries[0].Value, 8);
}

// ---- the composition root ---------------------------------------------------------------------

TEST(ProgramUnits, StartAndStopTwice) {
  AppEnvironment env;
  // SDL's dummy driver lets the sound system start on machines without an audio device; it must be
  // chosen before the units start.
  qb::test::EnvScope sdl("SDL_AUDIODRIVER", "dummy");
  // The second round would reveal registrations or queue entries left over from the first.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    {
      // As the program runs: units, start-up queue, (message loop), after-run queue.
      TProgramUnitScope program;
      GetAfterInitialization()->RunList(true);
      EXPECT_EQ(GetDirManager()->GetDir("HomeDir", 0), env.Dir("program"));
      EXPECT_TRUE(IsInterfaceRegistered(IMainApplicationAccess::IID));
      ASSERT_NE(GetProgramProperties(), nullptr);
      EXPECT_NE(GetProgramProperties()->FindItemByClass(&TTempProperties::StaticClass()), nullptr);
      CreateInterfaceOf<ITimerManager>();
      EXPECT_TRUE(IsInterfaceRegistered(ISoundSystem::IID));
      // The text variables were registered at the end of start-up, once per start.
      ASSERT_TRUE(IsInterfaceRegistered(IVariableList::IID));
      // The count is exact, so adding or removing a text variable means changing it here. The same
      // number in round two shows that registrations do not pile up.
      EXPECT_EQ(CreateInterfaceOf<IVariableList>()->GetVariables()->GetCount(), 31);
      // The after-run queue must withdraw these two services while the units are still up, so they
      // are checked before the scope closes.
      GetAfterRun()->RunList(true);
      EXPECT_FALSE(IsInterfaceRegistered(IMainApplicationAccess::IID));
      EXPECT_FALSE(IsInterfaceRegistered(ISoundSystem::IID));
    }
    // Leaving the scope has stopped the units and removed the factory itself; the explicit start
    // and stop functions below must give the same result.
    EXPECT_FALSE(InterfaceFactoryAssigned());
    StartProgramUnits();
    EXPECT_TRUE(IsInterfaceRegistered(IFileCloner::IID));
    StopProgramUnits();
    EXPECT_FALSE(InterfaceFactoryAssigned());
    StopProgramUnits();  // nothing left to stop
  }
}

}  // namespace
