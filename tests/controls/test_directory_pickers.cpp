/*
 * Exercises folder choice and file search against real temporary directories, from the single
 * frame up to the complete add-folder form. Prompts are answered from a script installed by a
 * scope object, so answers have to be queued before the click that triggers them, and the recorded
 * requests can be compared afterwards. The search is tested first on its own, with links and
 * special files, and then through the form, which adds masks, checks, progress and cancelling.
 * Expected file lists are compared in full, so order and duplicates count too.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCompleter>
#include <QFileSystemModel>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPushButton>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "QtPrinters.h"
#include "common/SpecialFiles.h"
#include "common/TempFolders.h"
#include "controls/DirectoryPickers.h"
#include "controls/PromptService.h"

namespace test_directory_pickers {

using namespace qb;
using namespace qb::controls;
namespace fs = std::filesystem;

namespace {

// Creates missing parent folders first, because an ofstream makes only the file. The stream is a
// temporary, so the file is written and closed when the statement ends.
void Touch(const std::string& Path) {
  fs::create_directories(fs::path(Path).parent_path());
  std::ofstream(Path) << "x";
}

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Copies the interface list into a vector so that a whole result, order included, can be compared
// in one expectation.
std::vector<std::string> Lines(IStringList* List) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < List->GetCount(); ++i) out.push_back(List->Get(i));
  return out;
}

}  // namespace

TEST(DirectoryFrame, TypedPathWithMissingTailShowsTheDeepestExistingFolder) {
  test::TempDir tmp;
  const std::string existing = tmp / "a/b";
  fs::create_directories(existing);
  TVETDirectoryFrame frame;
  // Two levels, neu and tiefer, do not exist. The tree must climb to a/b, while the edit and the
  // reported directory keep the full text as typed.
  frame.DirectoryEdit->setText(Q(existing + "/neu/tiefer"));
  EXPECT_EQ(frame.TreePath().toStdString(), existing);
  EXPECT_EQ(frame.Directory().toStdString(), existing + "/neu/tiefer");
  EXPECT_EQ(frame.DirectoryEdit->text().toStdString(), existing + "/neu/tiefer");
  frame.SetDirectory(Q(tmp / "a"));
  EXPECT_EQ(frame.TreePath().toStdString(), tmp / "a");
}

TEST(DirectoryFrame, OkIsEnabledByTheOptions) {
  test::TempDir tmp;
  // With no options a missing folder is acceptable, but an empty value and one in the "::{...}"
  // form are refused. Only doPathMustExist turns a missing folder into a refusal.
  const struct {
    TVETDirectoryDialogOptions Options;
    std::string Value;
    bool Enabled;
  } cases[] = {
      {0, "::{20D04FE0-3AEA-1069-A2D8-08002B30309D}", false},
      {0, "", false},
      {0, tmp / "fehlt", true},
      {doPathMustExist, tmp / "fehlt", false},
      {doPathMustExist, tmp.Path().string(), true},
      {doUNCFormat, tmp.Path().string(), true},
  };
  for (const auto& c : cases) {
    TVETDirectoryFrame frame;
    frame.SetDialogOptions(c.Options);
    frame.SetDirectory(Q(c.Value));
    EXPECT_EQ(frame.OKBtn->isEnabled(), c.Enabled) << c.Value << " options " << int(c.Options);
    // The value is reported back unchanged even when OK is disabled, so validation does not
    // rewrite the input.
    EXPECT_EQ(frame.Directory().toStdString(), c.Value);
  }
}

TEST(DirectoryFrame, DecliningTheCreationKeepsTheDialogOpen) {
  test::TempDir tmp;
  TScriptedPromptService prompts;
  TPromptServiceScope scope(prompts);
  const std::string missing = tmp / "neu/ordner";
  TVETDirectoryFrame frame;
  // With both options set, a missing folder is created on OK, but only after the user has agreed.
  frame.SetDialogOptions(doPerformCreate | doPromt);
  int oks = 0;
  frame.OnOK = [&] { ++oks; };
  frame.SetDirectory(Q(missing));

  prompts.MessageAnswers = {mrCancel};
  // Declining has three effects to check: the OK flag stays false, the callback is not run, and
  // nothing appears on disk.
  frame.ClickOK();
  EXPECT_FALSE(frame.OkFlag());
  EXPECT_EQ(oks, 0);
  EXPECT_FALSE(fs::exists(missing));
  ASSERT_EQ(prompts.Requests.size(), 1u);
  EXPECT_EQ(prompts.Requests[0].Text,
            "Das Verzeichnis \"" + missing + "\" ist nicht vorhanden. Soll es erstellt werden?");

  prompts.MessageAnswers = {mrOk};
  // The same frame is clicked again, so a declined attempt must leave it usable with its directory
  // intact.
  frame.ClickOK();
  EXPECT_TRUE(frame.OkFlag());
  EXPECT_EQ(oks, 1);
  EXPECT_TRUE(fs::is_directory(missing));
}

TEST(DirectoryFrame, CreateLinkMakesAFolderBelowTheTreeSelection) {
  test::TempDir tmp;
  TScriptedPromptService prompts;
  TPromptServiceScope scope(prompts);
  TVETDirectoryFrame frame;
  frame.SetDirectory(Q(tmp.Path().string()));
  // Each click on the create link uses up one answer: the blank name goes to the first click and
  // "Neu" to the second.
  prompts.InputAnswers = {std::string("  "), std::string("Neu")};
  frame.CreateDirClicked();  // a blank name creates nothing
  frame.CreateDirClicked();
  EXPECT_TRUE(fs::is_directory(tmp / "Neu"));
  // The new folder becomes the current directory, so an OK straight afterwards would return it.
  EXPECT_EQ(frame.Directory().toStdString(), tmp / "Neu");
  EXPECT_EQ(prompts.Requests.back().Title, "Verzeichnis anlegen");
}

TEST(DirectoryBox, ReturnsTheChosenFolderAndRemembersIt) {
  test::TempDir tmp;
  fs::create_directories(tmp / "x");
  TScriptedPromptService prompts;
  TPromptServiceScope scope(prompts);
  // Stands in for running the dialog: the scripted service hands it over and takes the return
  // value as the dialog's result. ClickOK therefore has to come before the result is read.
  prompts.OnDialog = [&](QDialog* Dialog) {
    auto* frame = dynamic_cast<TVETDirectoryFrame*>(Dialog->findChild<QWidget*>("VETDirectoryFrame"));
    EXPECT_NE(frame, nullptr);
    // An ASSERT cannot be used here because it returns without a value and the lambda returns int.
    // The explicit check keeps a missing frame from being dereferenced.
    if (!frame) return 0;
    EXPECT_EQ(frame->TreePath().toStdString(), tmp / "x");
    frame->DirectoryEdit->setText(Q(tmp.Path().string()));
    frame->ClickOK();
    return Dialog->result();
  };
  QWidget owner;
  owner.setObjectName("Form");
  TVETDirectoryBox box(&owner);
  box.setObjectName("Box");
  Ref<IFileDialog> wrapped = TFolderManagerWrapper::GetIFileDialog(&box);
  EXPECT_EQ(wrapped->GetFileDialogName(), "Form.Box");
  // The remembered folder is where the dialog must open, which the tree path check inside OnDialog
  // confirms. It is set through the wrapper, whose name joins the object names of owner and box.
  wrapped->SetLastFolderFiles("ignored", tmp / "x");
  ASSERT_TRUE(box.Execute());
  EXPECT_EQ(box.Directory.toStdString(), tmp.Path().string());
  EXPECT_EQ(prompts.Requests.back().Title, "Verzeichnis auswählen");
}

TEST(DirectoryEdit, FillsSilently) {
  TVETDirectoryEdit edit;
  int changes = 0;
  edit.OnChange = [&] { ++changes; };
  // The last argument chooses the target: false fills the directory in the edit, true only the
  // folder the dialog starts in. That is why "/a" survives the second call.
  SetDirectoryEditSilently(&edit, "/a", false);
  SetDirectoryEditSilently(&edit, "/start", true);
  EXPECT_EQ(edit.Directory(), "/a");
  EXPECT_EQ(edit.DialogDirectory, "/start");
  EXPECT_EQ(changes, 0);
  // The counterpart to the silent calls: the ordinary setter does report the change, so the zero
  // above is not due to a dead callback.
  edit.SetDirectory("/b");
  EXPECT_EQ(changes, 1);
}

TEST(DirectoryEdit, CompletesFoldersOnceTheEditHasHadTheFocus) {
  // A dialog that only searches never lists folders for the completion.
  TVETDirectoryEdit edit;
  ASSERT_NE(edit.Edit()->completer(), nullptr);
  EXPECT_EQ(edit.Edit()->completer()->model(), nullptr);
  QFocusEvent focus(QEvent::FocusIn);
  // sendEvent delivers the event before it returns, so the model can be examined on the next line
  // without an event loop.
  QApplication::sendEvent(edit.Edit(), &focus);
  auto* model = qobject_cast<QFileSystemModel*>(edit.Edit()->completer()->model());
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->rootPath(), "/");
  // Only folders are offered, hidden ones included, and the "." and ".." entries are left out.
  EXPECT_EQ(model->filter(), QDir::AllDirs | QDir::Hidden | QDir::NoDotAndDotDot);
  QApplication::sendEvent(edit.Edit(), &focus);
  EXPECT_EQ(edit.Edit()->completer()->model(), model) << "made once";
}

TEST(FolderSearch, FollowsFolderLinksAndEndsOnALinkLoop) {
  test::TempDir tmp;
  const std::string root = tmp / "root";
  Touch(root + "/x.jpg");
  Touch(root + "/sub/y.JPG");
  Touch(tmp / "outside/z.jpg");
  // Following either of the next two links without remembering visited folders would never end, or
  // would report x.jpg and y.JPG again under longer paths.
  fs::create_directory_symlink(root, root + "/sub/loop");            // back to the top
  fs::create_directory_symlink(root + "/sub", root + "/sub/self");   // to itself
  fs::create_directory_symlink(tmp / "outside", root + "/outside");  // a folder elsewhere
  // Its name matches the mask but its target does not exist, so it must be missing from the
  // result.
  fs::create_symlink(tmp / "nothing", root + "/dangling.jpg");
  TFolderSearch search;
  search.Masks = {"*.jpg"};
  std::vector<std::string> files;
  EXPECT_EQ(search.Run(root, files), TFolderSearch::srCompleted);
  // y.JPG is found by "*.jpg", so masks ignore case. The file behind the folder link is listed
  // under the link's path and not under its real location.
  EXPECT_EQ(files, (std::vector<std::string>{root + "/outside/z.jpg", root + "/sub/y.JPG", root + "/x.jpg"}));
  // Not recursive: no folder is entered, and none is found as a file.
  search.Recursive = false;
  // The same vector is passed again and must end up with one entry, so a run replaces earlier
  // contents rather than adding to them.
  EXPECT_EQ(search.Run(root, files), TFolderSearch::srCompleted);
  EXPECT_EQ(files, std::vector<std::string>{root + "/x.jpg"});
}

// A folder as users have them: besides a picture, a FIFO, a link to a device, a socket, a folder
// and a link loop named like pictures, a link to nothing and a folder nobody may list. Only the
// regular files are found, none twice; a folder is never found as a file and entered only with
// subfolders; what the masks match but cannot be read, and a folder that cannot be listed, is
// named with its reason. Nothing is opened, so nothing blocks.
TEST(FolderSearch, FindsOnlyRegularFilesAndNamesWhatItPassesOver) {
  test::TBlockingWatchdog watchdog;
  test::TempDir tmp;
  const test::TSpecialFilesFolder special(tmp.Path());
  test::WriteJpegHead(tmp / "a.jpg");
  const std::string notRegular =
      "Das ist keine gewöhnliche Datei, sondern zum Beispiel eine Pipe, ein Socket oder ein Gerät.";
  // Root can list a folder regardless of its permissions, so the entry for the locked folder is
  // expected only when the restriction really applies.
  const bool locked = test::TSpecialFilesFolder::LockedFolderIsUnreadable();
  if (!locked) std::cout << "As root every folder can be listed: the unreadable folder is left out.\n";
  using TSkipped = TFolderSearch::TSkipped;
  // Listed in name order, the order in which the search has to report them.
  const std::vector<TSkipped> skippedFiles = {
      {tmp / "broken.jpg", "Die Verknüpfung zeigt auf nichts, das vorhanden ist."},
      {tmp / "pipe.jpg", notRegular},
      {tmp / "sock.jpg", notRegular},
      {tmp / "zero.jpg", notRegular},
  };
  // The locked folder is slotted in after broken.jpg and before pipe.jpg to keep the name order.
  // It belongs only to the recursive case, since a flat search never tries to enter it.
  std::vector<TSkipped> skippedDeep = {skippedFiles[0]};
  if (locked) skippedDeep.push_back({tmp / "locked", "Sie haben keine Berechtigung dafür."});
  skippedDeep.insert(skippedDeep.end(), skippedFiles.begin() + 1, skippedFiles.end());
  const struct {
    bool Recursive;
    std::vector<std::string> Files;
    std::vector<TSkipped> Skipped;
  } cases[] = {
      {false, {tmp / "a.jpg"}, skippedFiles},
      {true, {tmp / "a.jpg", tmp / "dir.jpg/inner.jpg"}, skippedDeep},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Recursive ? "with subfolders" : "without subfolders");
    TFolderSearch search;
    search.Masks = {"*.jpg"};
    search.Recursive = c.Recursive;
    std::vector<std::string> files;
    EXPECT_EQ(search.Run(tmp.Path().string(), files), TFolderSearch::srCompleted);
    EXPECT_EQ(files, c.Files);
    // The sizes must agree before the loop indexes both lists, hence ASSERT and not EXPECT.
    ASSERT_EQ(search.Skipped.size(), c.Skipped.size());
    for (std::size_t i = 0; i < c.Skipped.size(); ++i) {
      EXPECT_EQ(search.Skipped[i].Path, c.Skipped[i].Path);
      EXPECT_EQ(search.Skipped[i].Reason, c.Skipped[i].Reason) << c.Skipped[i].Path;
    }
  }
}

class AddDirectoryFormTest : public ::testing::Test {
 protected:
  // The tree holds one trap for each rule: an upper-case extension, a picture type that is not
  // registered, a subfolder, a hidden folder and a text file. Extensions are registered both bare
  // and as a mask.
  void SetUp() override {
    Touch(tmp / "fotos/a.jpg");
    Touch(tmp / "fotos/B.JPG");
    Touch(tmp / "fotos/c.png");
    Touch(tmp / "fotos/unter/d.jpg");
    Touch(tmp / "fotos/.versteckt/e.jpg");
    Touch(tmp / "fotos/notiz.txt");
    Touch(tmp / "zwei/f.jpg");
    Touch(tmp / "zwei/g.jpg");
    fs::create_directories(tmp / "leer");
    form.PictureFileExtensions.Add("jpg");
    form.SoundFileExtensions.Add("*.mp3");
    form.SetFileTypes(ftPicture);
  }
  // Members are constructed in this order and destroyed in reverse. The scripted prompts are thus
  // installed before the form exists and stay until it is gone.
  test::TempDir tmp;
  TScriptedPromptService prompts;
  TPromptServiceScope scope{prompts};
  TAddDirectoryForm form;
};

TEST_F(AddDirectoryFormTest, FindsThePicturesOfTheFolderTreeAndCloses) {
  form.SetSearchDir(Q(tmp / "fotos"));
  form.ClickOK();
  // Capital letters sort before small ones, so B.JPG leads. The picture in the hidden folder
  // .versteckt is not found although the search goes into subfolders.
  EXPECT_EQ(Lines(form.FileList.get()),
            (std::vector<std::string>{tmp / "fotos/B.JPG", tmp / "fotos/a.jpg", tmp / "fotos/unter/d.jpg"}));
  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_TRUE(prompts.Requests.empty());

  // "jpg" and "*.jpg" are the same mask; a mask with a dot stays as it is.
  form.PictureFileExtensions.Clear();
  form.PictureFileExtensions.Add("*.jpg");
  form.SetFileTypes(ftPicture | ftUserMask);
  // The quotes around the first mask are dropped, the semicolon separates, and the bare "png"
  // gains its "*.". Together with the picture mask that gives three masks in this order.
  form.SetUserMask("\"*.t?t\";png");
  std::string kinds;
  EXPECT_EQ(form.BuildMasks(&kinds), (std::vector<std::string>{"*.jpg", "*.t?t", "*.png"}));
  EXPECT_EQ(kinds, "Bildern, Benutzerdefiniert");
  form.SetRecursiveAdd(false);
  // Without subfolders d.jpg drops out, while the user masks bring in c.png and notiz.txt. The two
  // files from the first search appear once, so the list was started afresh.
  form.ClickOK();
  EXPECT_EQ(Lines(form.FileList.get()), (std::vector<std::string>{tmp / "fotos/B.JPG", tmp / "fotos/a.jpg",
                                                                  tmp / "fotos/c.png", tmp / "fotos/notiz.txt"}));
}

TEST_F(AddDirectoryFormTest, ManyFindsAllReachTheListInTheirOrder) {
  // The list is filled in portions while the search runs; nothing is lost or doubled.
  std::vector<std::string> expected;
  for (int i = 0; i < 3000; ++i) {
    char name[32];
    // Four padded digits make name order equal to number order, so p0002 comes before p0010 and
    // the expected list needs no sorting.
    std::snprintf(name, sizeof name, "viele/p%04d.jpg", i);
    Touch(tmp / name);
    expected.push_back(tmp / name);
  }
  form.SetSearchDir(Q(tmp / "viele"));
  form.ClickOK();
  EXPECT_EQ(Lines(form.FileList.get()), expected);
  EXPECT_TRUE(form.CountText().contains("3000")) << form.CountText().toStdString();
  EXPECT_EQ(form.result(), QDialog::Accepted);
}

TEST_F(AddDirectoryFormTest, NoMatchesKeepsTheSearchPanelUp) {
  form.SetSearchDir(Q(tmp / "leer"));
  form.ClickOK();
  EXPECT_TRUE(form.SearchPanelVisible());
  EXPECT_EQ(form.CountText(), "Es wurden keine Dateien gefunden.");
  EXPECT_EQ(form.HeadlineText(), "Die Suche ist beendet");
  EXPECT_NE(form.result(), QDialog::Accepted);
  // Once the search has ended, the same button just closes the panel. No answer is scripted for
  // it, as there is nothing left to ask.
  form.ClickSearchCancel();
  EXPECT_FALSE(form.SearchPanelVisible());
}

// A folder whose files of the chosen kinds are all special (a FIFO, a link to a device or to
// nothing, a socket): nothing is found, and what was passed over is named with its reasons in one
// warning while the form stays for another folder. A folder that is simply empty says nothing more.
TEST_F(AddDirectoryFormTest, NothingFoundNamesTheFilesItPassedOver) {
  test::TBlockingWatchdog watchdog;
  fs::create_directories(tmp / "spezial");
  const test::TSpecialFilesFolder special(tmp / "spezial");
  const std::string notRegular =
      "Das ist keine gewöhnliche Datei, sondern zum Beispiel eine Pipe, ein Socket oder ein Gerät.";
  // Builds one block of the warning: a blank line, the quoted path, and the reason on the line
  // below.
  const auto entry = [&](const std::string& Name, const std::string& Why) {
    return "\n\n\"" + (tmp / ("spezial/" + Name)) + "\"\n" + Why;
  };
  const struct {
    std::string Folder;
    std::string Warning;  // empty: no message
  } cases[] = {
      {"leer", ""},
      {"spezial", "Diese Dateien wurden nicht hinzugefügt:" +
                      entry("broken.jpg", "Die Verknüpfung zeigt auf nichts, das vorhanden ist.") +
                      entry("pipe.jpg", notRegular) + entry("sock.jpg", notRegular) + entry("zero.jpg", notRegular)},
  };
  // The folder of special files also contains dir.jpg/inner.jpg, a regular picture. A recursive
  // search would find it, and the case of nothing found would not arise.
  form.SetRecursiveAdd(false);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Folder);
    // Requests pile up over the cases, so they are cleared to let the counts below refer to this
    // case alone.
    prompts.Requests.clear();
    form.SetSearchDir(Q(tmp / c.Folder));
    form.ClickOK();
    EXPECT_TRUE(form.SearchPanelVisible());
    EXPECT_EQ(form.CountText(), "Es wurden keine Dateien gefunden.");
    EXPECT_NE(form.result(), QDialog::Accepted);
    EXPECT_EQ(form.FileList->GetCount(), 0);
    if (c.Warning.empty()) {
      EXPECT_TRUE(prompts.Requests.empty());
    } else {
      ASSERT_EQ(prompts.Requests.size(), 1u);
      EXPECT_EQ(prompts.Requests[0].DlgType, mtWarning);
      EXPECT_EQ(prompts.Requests[0].Text, c.Warning);
    }
    // Puts the panel away again, so that the next case starts from the options and its visibility
    // check means something.
    form.ClickSearchCancel();
  }
}

TEST_F(AddDirectoryFormTest, OkChecksRunInTheirOrder) {
  // An empty or missing folder is refused by the name check, as a warning.
  const struct {
    std::string Dir;
    TAddFilesFileTypes Types;
    std::string Mask;
    TMsgDlgType Kind;
    std::string Message;  // empty: the name check's own text
  } cases[] = {
      {"  ", ftPicture, "", mtWarning, ""},
      {tmp / "fehlt", 0, "", mtWarning, ""},
      {tmp / "fotos", ftUserMask, " ", mtError, "Geben Sie bitte eine Dateimaske ein."},
      {tmp / "fotos", 0, "", mtError, "Wählen Sie mindestens einen Dateityp aus."},
  };
  for (const auto& c : cases) {
    prompts.Requests.clear();
    form.SetSearchDir(Q(c.Dir));
    form.SetFileTypes(c.Types);
    form.SetUserMask(Q(c.Mask));
    form.ClickOK();
    ASSERT_EQ(prompts.Requests.size(), 1u) << c.Dir;
    EXPECT_EQ(prompts.Requests[0].DlgType, c.Kind) << c.Dir;
    // rfind with start position 0 can match only at the beginning, so a result of 0 means that the
    // text starts with the prefix.
    if (c.Message.empty())
      EXPECT_EQ(prompts.Requests[0].Text.rfind("[Warnung] ", 0), 0u) << prompts.Requests[0].Text;
    else
      EXPECT_EQ(prompts.Requests[0].Text, c.Message);
    EXPECT_FALSE(form.SearchPanelVisible());
    EXPECT_EQ(form.FileList->GetCount(), 0);
  }
  // The checked name goes back into the edit.
  form.SetFileTypes(ftPicture);
  // The spaces around the path are removed before the search, and the trimmed path replaces what
  // was typed.
  form.SetSearchDir(Q("  " + (tmp / "zwei") + " "));
  form.ClickOK();
  EXPECT_EQ(form.SearchDir().toStdString(), tmp / "zwei");
  EXPECT_EQ(form.FileList->GetCount(), 2);
}

// The cancel button is pressed while the worker searches; the questions are answered on the
// main thread.
TEST_F(AddDirectoryFormTest, CancelQuestionsDecideWhatIsKept) {
  form.SetSearchDir(Q(tmp / "fotos"));
  // Pressing cancel at a fixed entry count makes the interruption repeatable, whatever the speed
  // of the search.
  form.OnSearchEntry = [this](int64_t Entries) {
    if (Entries == 3) form.ClickSearchCancel();
  };
  // Cancel goes on searching, No discards everything found.
  prompts.MessageAnswers = {mrCancel};
  form.ClickOK();
  EXPECT_EQ(prompts.Requests.back().Text,
            "Sollen die bisher gefundenen Dateien in die aktuelle Fennick eingefügt werden?");
  // All three pictures are there, the same number as in an undisturbed run, so asking the question
  // cost no entries.
  EXPECT_EQ(form.FileList->GetCount(), 3);
  EXPECT_EQ(form.result(), QDialog::Accepted);

  // The run before left Accepted behind. It is reset so that the check after the discarded search
  // cannot be confused by the old result.
  form.setResult(QDialog::Rejected);
  prompts.MessageAnswers = {mrNo};
  form.ClickOK();
  EXPECT_EQ(form.FileList->GetCount(), 0);
  EXPECT_FALSE(form.SearchPanelVisible());
  EXPECT_NE(form.result(), QDialog::Accepted);
  // A new search then yields only its own files.
  form.OnSearchEntry = nullptr;
  form.SetSearchDir(Q(tmp / "zwei"));
  form.ClickOK();
  EXPECT_EQ(Lines(form.FileList.get()), (std::vector<std::string>{tmp / "zwei/f.jpg", tmp / "zwei/g.jpg"}));

  // Yes keeps what was found so far.
  form.SetSearchDir(Q(tmp / "fotos"));
  form.OnSearchEntry = [this](int64_t Entries) {
    if (Entries == 2) form.ClickSearchCancel();
  };
  prompts.MessageAnswers = {mrYes};
  form.ClickOK();
  // Only B.JPG had been taken over when the second entry was reported. Keeping the finds means
  // that partial list, not a completed search.
  EXPECT_EQ(Lines(form.FileList.get()), (std::vector<std::string>{tmp / "fotos/B.JPG"}));

  // Before anything was found the question is another; Yes returns to the options.
  form.SetSearchDir(Q(tmp / "fotos"));
  form.OnSearchEntry = [this](int64_t Entries) {
    if (Entries == 1) form.ClickSearchCancel();
  };
  form.PictureFileExtensions.Clear();
  // No file in the tree ends in gif, so nothing has been found when cancel is pressed, and the
  // form has to ask the other question.
  form.PictureFileExtensions.Add("gif");
  prompts.MessageAnswers = {mrYes};
  form.ClickOK();
  EXPECT_EQ(prompts.Requests.back().Text, "Möchten Sie den Suchvorgang wirklich abbrechen?");
  EXPECT_FALSE(form.SearchPanelVisible());
}

}  // namespace test_directory_pickers
