#include <gtest/gtest.h>

#include "core/InterfaceFactory.h"
#include "streams/services/DirManager.h"
#include "streams/services/FolderManager.h"

namespace test_folder_variables {

using namespace qb;

namespace {

constexpr TModuleHandle H = 0x10000000;
constexpr TModuleHandle Other = 0x20000000;

TEST(DirManager, IdentifiersIgnoreCaseAndFoldersGetASeparator) {
  Ref<IDirManager> dm(New<TDirManager>());
  dm->SetDir("HomeDir", "/opt/app", 0);
  EXPECT_EQ(dm->GetDir("homedir", 0), "/opt/app/");
  EXPECT_EQ(dm->GetDir("HOMEDIR", H), "/opt/app/");  // no entry of H: the global one
  dm->SetDir("DataDir", "/opt/app/Data/", 0);
  EXPECT_EQ(dm->GetDir("DataDir", 0), "/opt/app/Data/");
  dm->SetDir("Win", "C:\\Data\\", 0);
  EXPECT_EQ(dm->GetDir("win", 0), "C:\\Data\\");  // stored unchanged
  EXPECT_EQ(dm->GetDir("Unknown", 0), "");
  dm->SetDir("HomeDir", "/srv", 0);  // replaces
  EXPECT_EQ(dm->GetDir("HomeDir", 0), "/srv/");
}

TEST(DirManager, AModulesOwnEntryWinsForThatModuleOnly) {
  Ref<IDirManager> dm(New<TDirManager>());
  dm->SetDir("PresetsDir", "/module", H);  // a module entry before the global one
  EXPECT_EQ(dm->GetDir("PresetsDir", Other), "");
  dm->SetDir("PresetsDir", "/global", 0);
  EXPECT_EQ(dm->GetDir("presetsdir", H), "/module/");
  EXPECT_EQ(dm->GetDir("presetsdir", Other), "/global/");
  EXPECT_EQ(dm->GetDir("presetsdir", 0), "/global/");
  // Each entry is set only through its own handle.
  dm->SetDir("PresetsDir", "/module2", H);
  EXPECT_EQ(dm->GetDir("PresetsDir", 0), "/global/");
  EXPECT_EQ(dm->GetDir("PresetsDir", H), "/module2/");
  // An empty folder removes only the entry of that handle.
  dm->SetDir("PresetsDir", "", H);
  EXPECT_EQ(dm->GetDir("PresetsDir", H), "/global/");
  dm->SetDir("PresetsDir", "", H);  // nothing left to remove for H
  EXPECT_EQ(dm->GetDir("PresetsDir", 0), "/global/");
  dm->SetDir("PresetsDir", "", 0);
  EXPECT_EQ(dm->GetDir("PresetsDir", H), "");
}

TEST(DirManager, RegisteredAsSingletons) {
  UnitScope units{&InterfaceFactoryUnit, &DirManagerUnit};
  auto a = CreateInterfaceOf<IDirManager>();
  a->SetDir("HomeDir", "/x", 0);
  EXPECT_EQ(GetDirManager()->GetDir("HomeDir", 0), "/x/");
  EXPECT_TRUE(SameInterfaceObject(CreateInterfaceOf<IFolderManager>(), CreateInterfaceOf<IFolderManager>()));
}

// A file dialog that reports a prepared choice and writes down what it was handed.
class TFakeDialog : public Implements<TInterfacedObject, IFileDialog> {
 public:
  std::string GetFileDialogName() override { return Name; }
  void SetLastFolderFiles(const std::string& Files, const std::string& Folder) override {
    GivenFiles = Files;
    GivenFolder = Folder;
  }
  void UpdateFromFileDialog(IFolderManagerAdd* Add, const std::string& Files) override {
    ReportedFiles = Files;
    Add->AddFolders(ChosenFolder);
    Add->AddFiles(ChosenFiles);
  }
  std::string Name = "OpenPicture";
  std::string ChosenFolder, ChosenFiles;
  std::string GivenFiles, GivenFolder, ReportedFiles;
};

class FolderManagerTest : public ::testing::Test {
 protected:
  void Choose(const std::string& folder, const std::string& files, const std::string& dialogName = "") {
    Dialog->ChosenFolder = folder;
    Dialog->ChosenFiles = files;
    FM->UpdateFromFileDialog(Dialog.get(), dialogName);
  }
  Ref<TFolderManager> FM{New<TFolderManager>()};
  Ref<TFakeDialog> Dialog{New<TFakeDialog>()};
};

TEST_F(FolderManagerTest, RemembersTheLatestChoicesWithinTheLimits) {
  EXPECT_EQ(FM->MaxFolders(), 1);
  EXPECT_EQ(FM->MaxFiles(), 25);
  Choose("/a/", "a");
  Choose("/b/", "b");
  Choose("/c/", "A");  // the list compares without regard to case
  TRecentListItem* item = FM->FindOrAddRecentItem("OpenPicture");
  EXPECT_EQ(item->FFiles.GetText(), "A\r\nb\r\n");
  EXPECT_EQ(item->FFolders.GetText(), "/c/\r\n");  // limit 1
  EXPECT_EQ(Dialog->ReportedFiles, "b\r\na\r\n");  // the memory before the last choice

  // Several files: the first on top, then the others in their order, then the older ones.
  FM->SetMaxFiles(4);
  Choose("/c/", "x\r\ny\r\nb");
  EXPECT_EQ(item->FFiles.GetText(), "x\r\ny\r\nb\r\nA\r\n");
  Choose("/c/", "z\r\n");
  EXPECT_EQ(item->FFiles.GetText(), "z\r\nx\r\ny\r\nb\r\n");
}

TEST_F(FolderManagerTest, InitFileDialogHandsOverTheRememberedOrTheDefaultFolder) {
  FM->InitFileDialog(Dialog.get(), "/default/", "");
  EXPECT_EQ(Dialog->GivenFolder, "/default");
  EXPECT_EQ(Dialog->GivenFiles, "");
  EXPECT_EQ(FM->RecentCount(), 1);  // asking made the item
  Choose("/pictures/", "/pictures/p.jpg", "Other");
  FM->InitFileDialog(Dialog.get(), "/default/", "Other");
  EXPECT_EQ(Dialog->GivenFolder, "/pictures");
  EXPECT_EQ(Dialog->GivenFiles, "/pictures/p.jpg\r\n");
  // Outside an update the adders do nothing to the memory of the dialog asked last.
  Ref<TFolderManager> fresh(New<TFolderManager>());
  fresh->AddFiles("lost");
  EXPECT_EQ(fresh->RecentCount(), 0);
}

TEST_F(FolderManagerTest, TextFormRoundTrips) {
  FM->SetMaxFolders(2);
  Choose("/one/", "/one/1.jpg");
  Choose("/two/", "/two/2.jpg\r\n/two/3.jpg", "Second");
  Choose("/one/b/", "", "");
  const std::string text = FM->RecentListToString();
  EXPECT_EQ(text,
            "OpenPicture\t/one/b/\r\n/one/\r\n\t/one/1.jpg\r\n"
            "\x08"
            "Second\t/two/\r\n\t/two/2.jpg\r\n/two/3.jpg\r\n");
  Ref<TFolderManager> copy(New<TFolderManager>());
  copy->RecentListFromString(text);
  EXPECT_EQ(copy->RecentCount(), 2);
  EXPECT_EQ(copy->RecentListToString(), text);
  EXPECT_EQ(copy->RecentItem(1)->FName, "Second");
  EXPECT_EQ(copy->RecentItem(1)->FFiles.Count(), 2);

  // Malformed texts give items with empty fields; the empty text gives none.
  copy->RecentListFromString("OnlyName\x08\x08" "A\tf\r\n");
  ASSERT_EQ(copy->RecentCount(), 3);
  EXPECT_EQ(copy->RecentItem(0)->FName, "OnlyName");
  EXPECT_EQ(copy->RecentItem(0)->FFolders.Count(), 0);
  EXPECT_EQ(copy->RecentItem(1)->FName, "");
  EXPECT_EQ(copy->RecentItem(2)->GetLastFolder(), "f");
  copy->RecentListFromString("");
  EXPECT_EQ(copy->RecentCount(), 0);
}

}  // namespace

}  // namespace test_folder_variables
