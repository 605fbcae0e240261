#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <vector>

#include "AppServicesTestUtil.h"
#include "core/AfterInitialization.h"
#include "core/InterfaceFactory.h"
#include "core/NotificationBroker.h"
#include "core/Plugins.h"
#include "streams/chunked/Streams.h"
#include "streams/services/TempDir.h"
#include "streams/settings/ProgramProperties.h"

namespace test_temp_dir {

using namespace qb;
using namespace qbtest;

namespace {

class TempDirTest : public ::testing::Test {
 protected:
  std::string Root() const { return Env.TempBase() + "kv_Managed/"; }
  AppEnvironment Env;
};

// An instance of the program in a child process: it makes its temp-folder object, reports, and
// lives until it is killed or told to end.
class ChildInstance {
 public:
  ChildInstance() {
    int ready[2];
    if (::pipe(ready) != 0 || ::pipe(FDone) != 0) return;
    FPid = ::fork();
    if (FPid == 0) {
      ::close(FDone[1]);  // the parent's end: closing it there is the signal to end
      ::close(ready[0]);
      {
        Owned<TTempProperties> temp = NewOwned<TTempProperties>();
        char c = temp->HoldsFolderLock() ? 'y' : 'n';
        (void)!::write(ready[1], &c, 1);
        (void)!::read(FDone[0], &c, 1);
      }
      ::_exit(0);
    }
    char c = 0;
    (void)!::read(ready[0], &c, 1);
    FHolds = c == 'y';
    ::close(ready[0]);
    ::close(ready[1]);
    ::close(FDone[0]);
  }
  ~ChildInstance() { End(); }
  bool Holds() const { return FHolds; }
  void Kill() {
    if (FPid > 0) ::kill(FPid, SIGKILL);
    End();
  }
  void End() {
    if (FPid <= 0) return;
    ::close(FDone[1]);
    int status = 0;
    ::waitpid(FPid, &status, 0);
    FPid = -1;
  }

 private:
  pid_t FPid = -1;
  int FDone[2] = {-1, -1};
  bool FHolds = false;
};

TEST_F(TempDirTest, InstancesShareTheManagedRootAndOnlyTheFirstEmptiesIt) {
  WriteText(Root() + "old/left.txt", "from an earlier run");
  ChildInstance first;
  ASSERT_TRUE(first.Holds());
  EXPECT_FALSE(fs::exists(Root() + "old"));  // the first instance emptied the root
  EXPECT_TRUE(fs::is_directory(Root()));     // but kept it

  WriteText(Root() + "Job1/in_use.txt", "of the first instance");
  {
    Owned<TTempProperties> second = NewOwned<TTempProperties>();
    EXPECT_TRUE(second->HoldsFolderLock());
    EXPECT_TRUE(fs::exists(Root() + "Job1/in_use.txt"));
  }
  // The second ended while the first still runs: nothing was emptied.
  EXPECT_TRUE(fs::exists(Root() + "Job1/in_use.txt"));

  // The first crashes; its lock dies with it, so the next start cleans up.
  first.Kill();
  EXPECT_TRUE(fs::exists(Root() + "Job1/in_use.txt"));
  Owned<TTempProperties> next = NewOwned<TTempProperties>();
  EXPECT_FALSE(fs::exists(Root() + "Job1"));
}

// The id of a process that has ended.
pid_t EndedProcessId() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

// A work killed midway (a saver's build) leaves its folder below the managed root and, beside the
// targets it noted, files named with its process id. The next start removes those with the
// folder and its note; the files of a process that runs (another instance's build), every name
// of another form and every target that was not noted stay, and nothing goes while another
// instance uses the root.
TEST_F(TempDirTest, AStartRemovesWhatAKilledWorkLeftBesideItsNotedTargets) {
  std::optional<ChildInstance> other(std::in_place);  // the first start empties the root: before the files
  ASSERT_TRUE(other->Holds());
  const std::string out = Env.Scratch().Dir("out");
  const std::string ended = std::to_string(EndedProcessId()), running = std::to_string(::getppid());
  const std::vector<std::string> unfinished = {
      "Urlaub.scr.~" + ended + ".k2m9q0",         // the saver being appended to
      "Urlaub.zip.~" + ended + ".a1b2c3",         // the archive's file beside
      "Urlaub.zip.~" + ended + ".a1b2c3.x9y8z7",  // and the one the archive library writes
  };
  const std::vector<std::string> kept = {
      "Urlaub.scr",
      "Urlaub.zip",
      "Urlaub.zip.backup",
      "Urlaub.zip.a1b2c3",
      "Urlaub.zip.~" + ended + ".A1B2C3",
      "Urlaub.zip.~" + ended + ".a1b2c",
      "Urlaub.zip.~" + ended + ".a1b2c3.old",
      "Urlaub.zip.~" + ended + ".a1b2c3.x9y8z7.1",
      "Urlaub.zip.~" + ended + "x.a1b2c3",
      "Urlaub.zip.~" + running + ".a1b2c3",
      "Urlaub.zip.~" + running + ".a1b2c3.x9y8z7",
      "Other.zip.~" + ended + ".a1b2c3",
      "Urlaub.kfd.~" + ended + ".a1b2c3",
  };
  for (const auto* names : {&unfinished, &kept})
    for (const std::string& name : *names) WriteText(out + name, "bytes");
  fs::create_directory(out + "Urlaub.zip.~" + ended + ".folder");
  fs::create_directory(out + "Urlaub.zip.~" + ended + ".abcdef.ghijkl");
  fs::create_symlink(out + "Urlaub.zip", out + "Urlaub.zip.~" + ended + ".link00");
  const std::string work = Root() + "Quillborne17/";
  WriteText(work + "Fennick/Fonts/a.jpg", "a medium");
  for (const std::string& target : {out + "Urlaub.scr", out + "Urlaub.zip", std::string("relative.zip")})
    ASSERT_TRUE(NoteTargetOfManagedFolder(work, target));
  ASSERT_TRUE(fs::exists(Root() + "Quillborne17.beside"));
  auto present = [&](const std::string& name) { return fs::exists(fs::symlink_status(out + name)); };

  {
    Owned<TTempProperties> start = NewOwned<TTempProperties>();
    start.Free();
    for (const std::string& name : unfinished) EXPECT_TRUE(present(name)) << name << " went while the root was in use";
    EXPECT_TRUE(fs::exists(work));
  }
  other->Kill();
  other.reset();
  Owned<TTempProperties> start = NewOwned<TTempProperties>();
  for (const std::string& name : unfinished) EXPECT_FALSE(present(name)) << name;
  for (const std::string& name : kept) EXPECT_TRUE(present(name)) << name;
  for (const char* name : {".folder", ".abcdef.ghijkl", ".link00"})
    EXPECT_TRUE(present("Urlaub.zip.~" + ended + name)) << name;
  EXPECT_TRUE(fs::is_empty(Root()));
}

// A work that ends by itself removes its note with its folder; a note is only ever read at an
// emptying of the root.
TEST_F(TempDirTest, ANoteLiesBesideItsFolderNotInIt) {
  Owned<TTempProperties> temp = NewOwned<TTempProperties>();
  Ref<IManagedDir> dir = temp->GetManagedTempDir(dmtFreeOnShutDown, "Build", true);
  const std::string path = dir->GetPath();
  ASSERT_TRUE(NoteTargetOfManagedFolder(path, "/somewhere/a.zip"));
  EXPECT_TRUE(fs::is_empty(path));  // a folder packed whole packs no note
  const std::string note = path.substr(0, path.size() - 1) + ".beside";
  EXPECT_EQ(ReadText(note), std::string("/somewhere/a.zip\0", 17));
  RemoveNoteOfManagedFolder(path);
  EXPECT_FALSE(fs::exists(note));
  EXPECT_FALSE(NoteTargetOfManagedFolder("", "/a.zip"));
}

TEST_F(TempDirTest, TheLastInstanceToEndEmptiesTheRoot) {
  ChildInstance other;
  Owned<TTempProperties> temp = NewOwned<TTempProperties>();
  Ref<IManagedDir> kept = temp->GetManagedTempDir(dmtFreeOnShutDown, "Job", true);
  WriteText(kept->GetPath() + "f.txt", "x");
  kept = nullptr;
  EXPECT_TRUE(fs::exists(Root()));
  EXPECT_FALSE(fs::is_empty(Root()));  // a shut-down folder stays until the root is emptied
  other.End();                         // the other instance ends first: we still hold
  EXPECT_FALSE(fs::is_empty(Root()));
  temp.Free();
  EXPECT_TRUE(fs::is_empty(Root()));
}

TEST_F(TempDirTest, FoldersBelowTheBase) {
  Owned<TTempProperties> temp = NewOwned<TTempProperties>();
  EXPECT_EQ(temp->GetTempDir("", false), Env.TempBase());
  EXPECT_EQ(temp->GetTempDir("A\\B", false), Env.TempBase() + "A/B/");
  EXPECT_FALSE(fs::exists(Env.TempBase() + "A"));
  EXPECT_EQ(temp->GetTempDir("A/B/", true), Env.TempBase() + "A/B/");
  EXPECT_TRUE(fs::is_directory(Env.TempBase() + "A/B"));

  const std::string job = temp->GetNotExistingTempDir("Job", false);
  ASSERT_EQ(job.rfind(Env.TempBase() + "Job", 0), 0u);
  const std::string digits = job.substr(Env.TempBase().size() + 3, job.size() - Env.TempBase().size() - 4);
  EXPECT_FALSE(digits.empty());
  EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << job;
  EXPECT_EQ(job.back(), '/');
  EXPECT_FALSE(fs::exists(job));
  const std::string made = temp->GetNotExistingTempDir("Sub\\Job", true);
  EXPECT_TRUE(fs::is_directory(made));
  EXPECT_EQ(made.rfind(Env.TempBase() + "Sub/Job", 0), 0u);
}

// A temp folder that cannot be made is named whole in the message, never only by its part below
// the base ("kv_Managed/Quillborne"): the user's own temp base that cannot be made (a link placed
// where it belongs), and a chosen base that is a file.
TEST_F(TempDirTest, AFolderThatCannotBeMadeIsNamedWhole) {
  fs::create_directories(Env.Dir("elsewhere"));
  const std::string base = Env.TempBase();
  fs::remove_all(base);
  fs::create_directory_symlink(Env.Dir("elsewhere"), base.substr(0, base.size() - 1));
  WriteText(Env.Dir("") + "a-file", "x");
  struct Case {
    const char* Name;
    std::string ChosenBase;  // empty: the system's (the user's temp base)
    std::string Named;       // the start of the folder the message names
  };
  const Case cases[] = {
      {"the user's temp base", "", base + "kv_Managed/Quillborne"},
      {"a chosen base that is a file", Env.Dir("") + "a-file/", Env.Dir("") + "a-file/kv_Managed/Quillborne"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Owned<TTempProperties> temp = NewOwned<TTempProperties>();
    if (!c.ChosenBase.empty()) {
      temp->SetTempDir(c.ChosenBase);
      temp->SetUseWinTempDir(false);
    }
    try {
      temp->GetManagedTempDir(dmtFreeByInterface, "Quillborne", true);
      ADD_FAILURE() << "made";
    } catch (const EInOutError& e) {
      const std::string head = "Das temporäre Verzeichnis '" + c.Named;
      EXPECT_EQ(e.Message().substr(0, head.size()), head) << e.Message();
    }
  }
}

TEST_F(TempDirTest, ManagedFoldersFreedByTheirInterfaceGoWithTheirFiles) {
  Owned<TTempProperties> temp = NewOwned<TTempProperties>();
  Ref<IManagedDir> dir = temp->GetManagedTempDir(dmtFreeByInterface, "Build", true);
  const std::string path = dir->GetPath();
  ASSERT_EQ(path.rfind(Root() + "Build", 0), 0u);
  WriteText(path + "sub/file.txt", "x");
  WriteText(path + "readonly.txt", "x");
  fs::permissions(path + "readonly.txt", fs::perms::owner_write, fs::perm_options::remove);
  Ref<IManagedDir> second = dir;
  dir = nullptr;
  EXPECT_TRUE(fs::exists(path));
  // The folder holds its temp-folder object: it cannot go before its folders.
  EXPECT_THROW(temp.get()->Free(), Exception);
  second = nullptr;
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(TempDirTest, LockNameComesFromTheBaseFolder) {
  Owned<TTempProperties> temp = NewOwned<TTempProperties>();
  temp->SetTempDir("C:\\Users\\Name\\AppData\\Local\\Temp\\");
  temp->SetUseWinTempDir(false);
  EXPECT_EQ(temp->FolderLockName(), "A72BD2670F2242C19CCF5C66C727E953CUsersNameAppDataLocalTemp");
  temp->SetTempDir("/" + std::string(300, 'x') + "/");
  EXPECT_EQ(temp->FolderLockName().size(), 260u);
  temp->SetTempDir("/tmp/ä ö.ü-1/");
  EXPECT_EQ(temp->FolderLockName(), "A72BD2670F2242C19CCF5C66C727E953tmp1");
}

TEST_F(TempDirTest, SwitchingTheBaseMovesTheLockAndEmptiesTheOldRoot) {
  const std::string other = Env.Scratch().Dir("configured");
  Owned<TTempProperties> temp = NewOwned<TTempProperties>();
  Ref<IManagedDir> kept = temp->GetManagedTempDir(dmtFreeOnShutDown, "Old", true);
  const std::string oldFolder = kept->GetPath();
  kept = nullptr;
  temp->SetTempDir(other);  // not in use yet: nothing moves
  EXPECT_TRUE(fs::exists(oldFolder));
  temp->SetUseWinTempDir(false);
  EXPECT_FALSE(fs::exists(oldFolder));  // nobody else used the old base
  EXPECT_EQ(temp->GetTempDir("", false), other);
  // Another holder of the new base keeps its root when this one moves away.
  WriteText(other + "kv_Managed/x/f.txt", "x");
  Owned<TTempProperties> second = NewOwned<TTempProperties>();
  second->SetTempDir(other);
  second->SetUseWinTempDir(false);
  temp->SetUseWinTempDir(true);
  EXPECT_TRUE(fs::exists(other + "kv_Managed/x/f.txt"));
}

TEST_F(TempDirTest, SettingsStreamAndEditorFrame) {
  Owned<TTempProperties> temp = NewOwned<TTempProperties>();
  EXPECT_EQ(temp->PropertyEditorClassName(), "\r\nTfraTempPropertyEditor");
  temp->SetTempDir("/data/temp");
  temp->SetUseWinTempDir(false);
  TMemoryStream blob;
  ASSERT_TRUE(temp->SaveToStream(blob, 0, 0));
  Owned<TTempProperties> loaded = NewOwned<TTempProperties>();
  blob.SetPosition(0);
  ASSERT_TRUE(loaded->LoadFromStream(blob, 0, 0));
  EXPECT_FALSE(loaded->UseWinTempDir());
  EXPECT_EQ(loaded->TempDir(), "/data/temp");
  // Loading assigns the fields only: the lock stays with the base it was taken for.
  EXPECT_EQ(loaded->FolderLockName(), "A72BD2670F2242C19CCF5C66C727E953datatemp");
}

TEST_F(TempDirTest, TheServiceFollowsTheSettings) {
  const std::string configured = Env.Scratch().Dir("configured");
  UnitScope units{&InterfaceFactoryUnit, &AfterInitializationUnit, &ObjectPluginsUnit, &ProgramPropertiesUnit,
                  &TempDirUnit};
  RegisterSingletonByTypeInfo<INotificationBroker>(static_cast<INotificationBroker*>(New<TNotificationBroker>()),
                                                   HInstance());
  GetAfterInitialization()->RunList(false);
  Ref<ITempDir> service = CreateInterfaceOf<ITempDir>();
  TTempProperties* settings = GetTempProperties();
  ASSERT_NE(settings, nullptr);
  EXPECT_EQ(GetProgramProperties()->GetProperties<TTempProperties>(), settings);
  EXPECT_EQ(GetProgramProperties()->FindItemByClass(&TTempProperties::StaticClass())->Category, "Grundeinstellungen");
  EXPECT_EQ(service->GetTempDir("", false), Env.TempBase());

  // Edited in the options and announced.
  settings->SetTempDir(configured);
  settings->SetUseWinTempDir(false);
  EXPECT_EQ(service->GetTempDir("", false), Env.TempBase());
  CreateInterfaceOf<INotificationBroker>()->Notify("ProgPropertiesModified", nullptr, nullptr);
  EXPECT_EQ(service->GetTempDir("", false), configured);

  // Loaded from a stored blob.
  Owned<TTempProperties> stored = NewOwned<TTempProperties>();
  TMemoryStream blob;
  ASSERT_TRUE(stored->SaveToStream(blob, 0, 0));  // the system temp folder
  blob.SetPosition(0);
  ASSERT_TRUE(settings->LoadFromStream(blob, 0, 0));
  EXPECT_EQ(service->GetTempDir("", false), Env.TempBase());
}

}  // namespace

}  // namespace test_temp_dir
