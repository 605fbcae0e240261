#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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
