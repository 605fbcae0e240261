// Adding the files of a folder: the service for the document and the main application, the
// place chosen in the form over the focus, MIDI files as sounds, and the settings written back
// only by a confirmed run.
#include <gtest/gtest.h>

#include <QImage>

#include <filesystem>
#include <fstream>
#include <iostream>

#include "common/SpecialFiles.h"
#include "common/TempFolders.h"
#include "controls/DirectoryPickers.h"
#include "controls/PromptService.h"
#include "document/ParallelSlideShowObject.h"
#include "document/SlideShow.h"
#include "editor/AddFilesFromDir.h"
#include "editor/EditorProgramFixture.h"
#include "editor/EditorServiceTestUnits.h"
#include "editor/MainProperties.h"
#include "editor/SlideShowDocumentImp.h"
#include "editor/SlideShowMainApplication.h"

namespace qb {
namespace {

using namespace controls;

// The focus the service asks the controller for.
class TFocus : public Implements<TInterfacedObject, IDocumentController, IItemSelection> {
 public:
  Ref<INotificationBroker> GetNotificationBroker() override { return nullptr; }
  void BeginUpdate(TChangeNotificationFlag) override {}
  void EndUpdate() override {}
  Ref<IDocument> GetDocument() override { return nullptr; }
  void SetActiveViewController(IInterface*) override {}
  Ref<IInterface> GetActiveViewController() override { return nullptr; }
  void NotifySelectionChanged(IInterface*) override {}
  void NotifyFocusedObjectChanged(IInterface*) override {}
  void NotifyExpandedChanged(IInterface*, IInterface*) override {}
  void NotifyGoto(IPath*, IInterface*) override {}
  void AdviseViewController(IInterface*) override {}
  void UnadviseViewController(IInterface*) override {}
  void NotifyStateChange() override {}
  int32_t GetSelectedCount() override { return 0; }
  Ref<IInterface> GetNextSelected(IInterface*) override { return nullptr; }
  Ref<IInterfaceList<IInterface>> GetSelectedItems() override { return nullptr; }
  bool IsSelected(IInterface*) override { return false; }
  // The focus is the one answer with content here: the selection stays empty, so a place "after
  // the selected object" can only come from this object.
  Ref<IInterface> GetFocused() override { return Focused; }
  void SetSelectedItems(IInterfaceList<IInterface>*, TSetSelectedItemsFlags) override {}
  void SetFocused(IInterface* Item) override { Focused = Ref<IInterface>(Item); }
  Ref<IInterface> Focused;
};

// Each test starts with three JPEGs and one .mid file in the folder, and a document whose single
// top-level object is a chapter with one focused picture. The settings are the program's own and
// outlive the fixture, so the constructor saves them and the destructor puts them back.
class AddFilesFromDirTest : public test::EditorProgramTest {
 protected:
  // Declared first so that the picture class is registered before the constructor body looks it up
  // by name, and is stopped only after Doc and the other members are gone.
  test::EditorServiceTestUnits ServiceUnits;
  AddFilesFromDirTest() {
    Doc->DocumentNew();
    // Pictures that are pictures (a file named as one that holds none is left out).
    QImage picture(4, 3, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    for (const char* f : {"a.jpg", "b.jpg", "c.jpg"})
      EXPECT_TRUE(picture.save(QString::fromStdString(Dir / f), "JPEG"));
    // The content is no MIDI data; the sound test relies on the file being taken by its name.
    std::ofstream(Dir / "lied.mid") << "x";
    // A chapter with one focused child.
    auto* chapter = New<TParallelSlideShowObject>();
    Doc->SlideShow()->Objects()->Add(chapter);
    chapter->CreateCollection()->Add(
        dynamic_cast<TSlideShowObject*>(FindObjectClass("TPictureSlideShowObject")->Create()));
    Chapter = chapter;
    // The focus is the child, not the chapter, so "after the selected object" means a place inside
    // the chapter's collection.
    Focus->SetFocused(chapter->Collection()->GetSlideShowObject(0)->AsIInterface());
    Settings = MainProperties();
    // Must be read before AddDirName is pointed at the test folder below, or the destructor would
    // write the test's path back.
    Saved = {Settings->AddDirName, Settings->AddDirUserMask};
    // The order is a contract with the destructor and the cancel test, which read by index: 0 is
    // recursive, 1 pictures, 2 sounds, 3 videos, 4 user files, 5 after selected. A new flag
    // belongs at the end of both lists.
    SavedFlags = {Settings->AddDirRecursive, Settings->AddDirPictures,  Settings->AddDirSounds,
                  Settings->AddDirVideos,    Settings->AddDirUserFiles, Settings->AddDirAfterSelected};
    Settings->AddDirName = Dir.Path().string();
  }
  ~AddFilesFromDirTest() override {
    Settings->AddDirName = Saved[0];
    Settings->AddDirUserMask = Saved[1];
    Settings->AddDirRecursive = SavedFlags[0];
    Settings->AddDirPictures = SavedFlags[1];
    Settings->AddDirSounds = SavedFlags[2];
    Settings->AddDirVideos = SavedFlags[3];
    Settings->AddDirUserFiles = SavedFlags[4];
    Settings->AddDirAfterSelected = SavedFlags[5];
  }
  // Runs the service; the form is changed by Change, then searched and confirmed or closed.
  bool Run(const std::function<void(TAddDirectoryForm&)>& Change, bool Confirm) {
    // The handler runs while Insert shows the form. It holds Change and Confirm by reference, so
    // it is good only for this call, and each Run sets it afresh.
    Prompts.OnDialog = [&](QDialog* d) {
      auto* form = dynamic_cast<TAddDirectoryForm*>(d);
      EXPECT_NE(form, nullptr);
      if (!form) return int(QDialog::Rejected);
      // Holds for a second Run in the same test too, because a confirmed run writes the same
      // folder back to AddDirName.
      EXPECT_EQ(form->SearchDir().toStdString(), Dir.Path().string());
      if (Change) Change(*form);
      if (!Confirm) return int(QDialog::Rejected);
      form->ClickOK();
      // Returns what ClickOK left in the form rather than a fixed Accepted, so a form that
      // declines the click is not reported as confirmed.
      return form->result();
    };
    // Each look-up gives a new service, so the controller and the strategy have to be set again
    // before every Insert.
    Ref<IsvcAddFilesFromDir> s = FindService<IsvcAddFilesFromDir>(Doc->AsIInterface());
    EXPECT_NE(s, nullptr);
    s->SetController(Focus.get());
    s->SetStrategy(ipsOnePresetPerFile);
    return s->Insert();
  }
  // Reads only the direct children of the slide show. Objects that went into the chapter do not
  // show up here; the tests count those through Chapter->Collection().
  std::vector<std::string> TopLevelClasses() {
    std::vector<std::string> r;
    for (int32_t i = 0; i < Doc->SlideShow()->Objects()->Count(); ++i)
      r.push_back(Doc->SlideShow()->Objects()->GetSlideShowObject(i)->ClassName());
    return r;
  }

  test::TempDir Dir{"addfolder"};
  TScriptedPromptService Prompts;
  // Scope is built from Prompts, so it has to be declared after it; it is then also destroyed
  // first.
  TPromptServiceScope Scope{Prompts};
  Ref<TSlideShowDocument> Doc{New<TSlideShowDocument>()};
  Ref<TFocus> Focus{New<TFocus>()};
  // A plain pointer without ownership: it is usable only while the document holds the chapter.
  TParallelSlideShowObject* Chapter = nullptr;
  TMainProperties* Settings = nullptr;
  std::vector<std::string> Saved;
  std::vector<bool> SavedFlags;
};

TEST_F(AddFilesFromDirTest, TheServiceServesTheDocumentAndTheMainApplication) {
  Ref<IsvcAddFilesFromDir> a = FindService<IsvcAddFilesFromDir>(Doc->AsIInterface());
  Ref<IsvcAddFilesFromDir> b = FindService<IsvcAddFilesFromDir>(Doc->AsIInterface());
  ASSERT_NE(a, nullptr);
  // A separate object per look-up keeps the controller and strategy of one run out of another.
  EXPECT_FALSE(SameInterfaceObject(a, b));
  Ref<TSlideShowMainApplication> app(New<TSlideShowMainApplication>());
  EXPECT_NE(FindService<IsvcAddFilesFromDir>(app->AsIInterface()), nullptr);
}

TEST_F(AddFilesFromDirTest, TheSlideShowsEndWinsOverTheFocusAndTheChoicesAreKept) {
  ASSERT_TRUE(Run(
      [](TAddDirectoryForm& F) {
        F.SetInsertPosition(ipAtSlideShowEnd);
        F.SetRecursiveAdd(true);
        F.SetUserMask("*.txt");
      },
      true));
  // The focus stays on the chapter's child, yet the three pictures follow the chapter at the top
  // level: 1 + 3 = 4 objects, and the chapter keeps its one child.
  EXPECT_EQ(TopLevelClasses(), (std::vector<std::string>{"TParallelSlideShowObject", "TPictureSlideShowObject",
                                                         "TPictureSlideShowObject", "TPictureSlideShowObject"}));
  EXPECT_EQ(Chapter->Collection()->Count(), 1);
  EXPECT_FALSE(Settings->AddDirAfterSelected);
  EXPECT_TRUE(Settings->AddDirRecursive);
  EXPECT_EQ(Settings->AddDirUserMask, "*.txt");
  EXPECT_EQ(Settings->AddDirName, Dir.Path().string());

  // After the selected object: into the chapter after the focused child.
  ASSERT_TRUE(Run([](TAddDirectoryForm& F) { F.SetInsertPosition(ipAfterSelectedObject); }, true));
  // The child from the constructor plus the three pictures makes 4. The objects of the first run
  // are at the top level and do not count here.
  EXPECT_EQ(Chapter->Collection()->Count(), 4);
  EXPECT_TRUE(Settings->AddDirAfterSelected);
}

TEST_F(AddFilesFromDirTest, MidiFilesWithOnlySoundsChosenBecomeSoundObjects) {
  ASSERT_TRUE(Run(
      [](TAddDirectoryForm& F) {
        F.SetFileTypes(ftSound);
        F.SetInsertPosition(ipAtSlideShowEnd);
      },
      true));
  // The type choice replaces the earlier one instead of adding to it: lied.mid gives one sound
  // object and the three JPEGs give none.
  EXPECT_EQ(TopLevelClasses(), (std::vector<std::string>{"TParallelSlideShowObject", "TSoundSlideShowObject"}));
  EXPECT_FALSE(Settings->AddDirPictures);
  EXPECT_TRUE(Settings->AddDirSounds);
}

TEST_F(AddFilesFromDirTest, ACancelledFormChangesNothing) {
  EXPECT_FALSE(Run(
      [](TAddDirectoryForm& F) {
        F.SetFileTypes(ftSound);
        F.SetRecursiveAdd(true);
      },
      false));
  EXPECT_EQ(TopLevelClasses(), (std::vector<std::string>{"TParallelSlideShowObject"}));
  // Compared with the saved values rather than constants, since the form was changed before it was
  // closed and the settings must still be what they were at the start.
  EXPECT_EQ(Settings->AddDirPictures, SavedFlags[1]);
  EXPECT_EQ(Settings->AddDirRecursive, SavedFlags[0]);
}

// "Add folders" over a folder as users have them (a FIFO, a link to /dev/zero, a socket, a folder
// and a link loop named like pictures, a link to nothing, a folder nobody may list): it ends at
// once, adds each picture once, enters no folder without "Include subfolders", and names every
// file and folder it left out with its reason in one message.
TEST_F(AddFilesFromDirTest, SpecialFilesAreNamedWithTheirReasonAndNothingBlocks) {
  // Lives through the whole test, because opening a FIFO without a writer blocks and reading
  // /dev/zero never ends.
  test::TBlockingWatchdog watchdog;
  const test::TSpecialFilesFolder special(Dir.Path());
  const bool locked = test::TSpecialFilesFolder::LockedFolderIsUnreadable();
  if (!locked) std::cout << "As root every folder can be listed: the unreadable folder is left out.\n";
  const std::string notRegular =
      "Das ist keine gewöhnliche Datei, sondern zum Beispiel eine Pipe, ein Socket oder ein Gerät.";
  // Builds one paragraph of the message: a blank line, the quoted full path, then the reason on
  // its own line. The message is compared as a whole, so a change of wording or spacing fails the
  // test.
  const auto entry = [&](const std::string& Name, const std::string& Why) {
    return "\n\n\"" + (Dir / Name) + "\"\n" + Why;
  };
  // The entries stand in name order, as the message is expected to list them: broken, pipe, sock,
  // zero.
  const std::string files = entry("broken.jpg", "Die Verknüpfung zeigt auf nichts, das vorhanden ist.") +
                            entry("pipe.jpg", notRegular) + entry("sock.jpg", notRegular) +
                            entry("zero.jpg", notRegular);
  const std::string lockedEntry = locked ? entry("locked", "Sie haben keine Berechtigung dafür.") : "";
  // Without subfolders the folders are neither entered nor named. With them, dir.jpg yields
  // inner.jpg although its name looks like a picture's, and the locked folder takes its place by
  // name between broken.jpg and pipe.jpg.
  const struct {
    bool Recursive;
    std::vector<std::string> Added;
    std::string Refused;
  } cases[] = {
      {false, {Dir / "a.jpg", Dir / "b.jpg", Dir / "c.jpg"}, files},
      {true,
       {Dir / "a.jpg", Dir / "b.jpg", Dir / "c.jpg", Dir / "dir.jpg/inner.jpg"},
       entry("broken.jpg", "Die Verknüpfung zeigt auf nichts, das vorhanden ist.") + lockedEntry +
           entry("pipe.jpg", notRegular) + entry("sock.jpg", notRegular) + entry("zero.jpg", notRegular)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Recursive ? "with subfolders" : "without subfolders");
    // Both cases add to the same document, so only objects from this index on belong to the
    // current run: it is 1 in the first case (the chapter) and 4 in the second.
    const int32_t before = Doc->SlideShow()->Objects()->Count();
    // Drops the previous case's prompts, so that the checks below cannot be met by an old warning.
    Prompts.Requests.clear();
    ASSERT_TRUE(Run(
        [&](TAddDirectoryForm& F) {
          F.SetFileTypes(ftPicture);
          F.SetRecursiveAdd(c.Recursive);
          F.SetInsertPosition(ipAtSlideShowEnd);
        },
        true));
    std::vector<std::string> added;
    for (int32_t i = before; i < Doc->SlideShow()->Objects()->Count(); ++i)
      if (Ref<IFilename> f = Query<IFilename>(Doc->SlideShow()->Objects()->GetSlideShowObject(i)->AsIInterface()))
        added.push_back(f->GetRawFilename());
    // Compares the names in order and in number, so a picture added twice would fail here as well.
    EXPECT_EQ(added, c.Added);
    // Has to stop the test when it fails, since back() on an empty list is undefined.
    ASSERT_FALSE(Prompts.Requests.empty());
    EXPECT_EQ(Prompts.Requests.back().DlgType, mtWarning);
    EXPECT_EQ(Prompts.Requests.back().Text, "Diese Dateien wurden nicht hinzugefügt:" + c.Refused);
  }
}

}  // namespace
}  // namespace qb
