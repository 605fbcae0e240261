#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <filesystem>
#include <fstream>

#include "common/TempFolders.h"

#include "QtPrinters.h"
#include "controls/FileDialogs.h"
#include "controls/PromptService.h"
#include "core/InterfaceFactory.h"
#include "core/Units.h"

namespace test_file_dialogs {

using namespace qb;
using namespace qb::controls;

TEST(FileDialogs, FiltersTurnIntoQtForm) {
  const struct {
    const char* In;
    const char* Out;
  } cases[] = {
      {"", ""},
      {"Bilder|*.jpg;*.png", "Bilder (*.jpg *.png)"},
      {"Bilder (*.jpg;*.png)|*.jpg;*.png|Alle Dateien (*.*)|*.*", "Bilder (*.jpg *.png);;Alle Dateien (*)"},
      // A text in parentheses that names no masks stays.
      {"Fennick (neu)|*.kfd", "Fennick (neu) (*.kfd)"},
      // A missing mask part means all files; an empty text shows the masks.
      {"Alles", "Alles (*)"},
      {"|*.txt", "*.txt (*.txt)"},
  };
  for (const auto& c : cases) EXPECT_EQ(FileDialogFilterToQt(c.In), c.Out) << c.In;
}

TEST(FileDialogs, NameChainSkipsUnnamedOwners) {
  QWidget form;
  form.setObjectName("C");
  QWidget unnamed(&form);
  QWidget frame(&unnamed);
  frame.setObjectName("B");
  TOpenDialog dialog(&frame);
  dialog.setObjectName("A");
  EXPECT_EQ(GetComponentDialogName(&dialog), "C.B.A");
  EXPECT_EQ(TFolderManagerWrapper::GetIFileDialog(&dialog)->GetFileDialogName(), "C.B.A");
}

// The whole round of a remembering dialog: first use in the default folder, second use in the
// folder chosen the first time with the newest of those files preselected (only that one: the
// remembered list gathers every file chosen before).
TEST(FileDialogs, SecondOpeningStartsWhereTheFirstEnded) {
  TScriptedPromptService prompts;
  TPromptServiceScope scope(prompts);
  Ref<IFolderManager> manager(New<TFolderManager>());
  QWidget form;
  form.setObjectName("C");
  QWidget between(&form);
  QWidget frame(&between);
  frame.setObjectName("B");

  const auto run = [&](const std::vector<std::string>& Answer) {
    TOpenDialog dialog(&frame);
    dialog.setObjectName("A");
    dialog.MultiSelect = true;
    manager->InitFileDialog(TFolderManagerWrapper::GetIFileDialog(&dialog).get(), "/default/folder/", "");
    prompts.FileAnswers.push_back(Answer);
    if (dialog.Execute()) manager->UpdateFromFileDialog(TFolderManagerWrapper::GetIFileDialog(&dialog).get(), "");
  };
  run({"/bilder/urlaub/a.jpg", "/bilder/urlaub/b.jpg"});
  ASSERT_EQ(prompts.Requests.size(), 1u);
  EXPECT_EQ(prompts.Requests[0].FileOptions.InitialDir, "/default/folder/");
  EXPECT_EQ(prompts.Requests[0].FileOptions.FileName, "");

  run({"/bilder/c.jpg"});
  ASSERT_EQ(prompts.Requests.size(), 2u);
  EXPECT_EQ(prompts.Requests[1].FileOptions.InitialDir, "/bilder/urlaub/");
  EXPECT_EQ(prompts.Requests[1].FileOptions.FileName, "a.jpg");
  EXPECT_TRUE(prompts.Requests[1].FileOptions.MultiSelect);

  // A cancelled run changes nothing remembered; the newest files come first.
  prompts.FileAnswers.push_back(std::nullopt);
  TOpenDialog cancelled(&frame);
  cancelled.setObjectName("A");
  manager->InitFileDialog(TFolderManagerWrapper::GetIFileDialog(&cancelled).get(), "/default/folder/", "");
  EXPECT_FALSE(cancelled.Execute());
  TOpenDialog other(&frame);
  other.setObjectName("A");
  manager->InitFileDialog(TFolderManagerWrapper::GetIFileDialog(&other).get(), "/default/folder/", "");
  EXPECT_EQ(other.InitialDir, "/bilder");
  EXPECT_EQ(other.Files, (std::vector<std::string>{"/bilder/c.jpg", "/bilder/urlaub/a.jpg", "/bilder/urlaub/b.jpg"}));
  // Another name has its own memory.
  TOpenDialog stranger(&form);
  stranger.setObjectName("A");
  manager->InitFileDialog(TFolderManagerWrapper::GetIFileDialog(&stranger).get(), "/elsewhere", "");
  EXPECT_EQ(stranger.InitialDir, "/elsewhere");
}

TEST(FileDialogs, FilterIndexGoesBothWaysAndSaveAddsTheDefaultExtension) {
  TScriptedPromptService prompts;
  TPromptServiceScope scope(prompts);
  TSaveDialog save;
  save.Filter = "Fennick|*.kfd|Alle|*.*";
  save.FilterIndex = 2;
  save.DefaultExt = "kfd";
  save.OverwritePrompt = false;
  prompts.FileAnswers.push_back(std::vector<std::string>{"/show/neu"});
  prompts.FilterIndexAnswers.push_back(1);
  ASSERT_TRUE(save.Execute());
  const TFileDialogOptions& given = prompts.Requests.back().FileOptions;
  EXPECT_EQ(given.FilterIndex, 2);
  EXPECT_EQ(given.Filter, "Fennick (*.kfd);;Alle (*)");
  EXPECT_FALSE(given.OverwritePrompt);
  EXPECT_EQ(save.FilterIndex, 1);
  EXPECT_EQ(save.FileName, "/show/neu.kfd");

  // A name with an extension keeps it; a cancelled dialog changes no name but reports the filter.
  prompts.FileAnswers.push_back(std::vector<std::string>{"/show/alt.txt"});
  ASSERT_TRUE(save.Execute());
  EXPECT_EQ(save.FileName, "/show/alt.txt");
  prompts.FilterIndexAnswers.push_back(2);
  EXPECT_FALSE(save.Execute());
  EXPECT_EQ(save.FileName, "/show/alt.txt");
  EXPECT_EQ(save.FilterIndex, 2);
}

TEST(FileDialogs, FilenameEditReportsItsFolderAndFillsSilently) {
  TScriptedPromptService prompts;
  TPromptServiceScope scope(prompts);
  TFilenameEdit edit;
  edit.setObjectName("Edit1");
  int changes = 0;
  edit.OnChange = [&] { ++changes; };
  SetFilenameEditSilently(&edit, "/a/b/c.mp3", false);
  EXPECT_EQ(edit.FileName(), "/a/b/c.mp3");
  EXPECT_EQ(changes, 0);
  SetFilenameEditSilently(&edit, "/x.mp3\r\n/y.mp3\r\n", true);
  EXPECT_EQ(edit.Dialog()->Files, (std::vector<std::string>{"/x.mp3", "/y.mp3"}));
  EXPECT_EQ(edit.FileName(), "/a/b/c.mp3");

  // The browse button opens in the folder of the name and takes the chosen one.
  prompts.FileAnswers.push_back(std::vector<std::string>{"/d/e.mp3"});
  ASSERT_TRUE(edit.Browse());
  EXPECT_EQ(prompts.Requests.back().FileOptions.InitialDir, "/a/b/");
  EXPECT_EQ(prompts.Requests.back().FileOptions.FileName, "c.mp3");
  EXPECT_EQ(edit.FileName(), "/d/e.mp3");
  EXPECT_EQ(changes, 1);

  struct Recorder : Implements<TInterfacedObject, IFolderManagerAdd> {
    std::string Folders, Files;
    void AddFolders(const std::string& F) override { Folders += F; }
    void AddFiles(const std::string& F) override { Files += F; }
  };
  Ref<Recorder> r(New<Recorder>());
  TFolderManagerWrapper::GetIFileDialog(&edit)->UpdateFromFileDialog(r.get(), "ignored");
  EXPECT_EQ(r->Folders, "/d/");
  EXPECT_EQ(r->Files, "/d/e.mp3");
  // Other components are ignored both ways.
  QObject plain;
  TFolderManagerWrapper::GetIFileDialog(&plain)->SetLastFolderFiles("x", "/y");
  TFolderManagerWrapper::GetIFileDialog(&plain)->UpdateFromFileDialog(r.get(), "z");
  EXPECT_EQ(r->Files, "/d/e.mp3");
}

TEST(FileDialogs, RememberingDialogUsesTheRegisteredFolderManager) {
  UnitScope units{&InterfaceFactoryUnit};
  TScriptedPromptService prompts;
  TPromptServiceScope scope(prompts);
  TOpenDialog dialog;
  EXPECT_ANY_THROW(ExecuteRememberingDialog(&dialog, "/default", "AddPicturesDir"));
  EXPECT_TRUE(prompts.Requests.empty());

  RegisterSingletonByTypeInfo<IFolderManager>(static_cast<IFolderManager*>(New<TFolderManager>()), HInstance());
  prompts.FileAnswers.push_back(std::vector<std::string>{"/bilder/a.jpg"});
  EXPECT_TRUE(ExecuteRememberingDialog(&dialog, "/default", "AddPicturesDir"));
  prompts.FileAnswers.push_back(std::nullopt);
  TOpenDialog again;
  EXPECT_FALSE(ExecuteRememberingDialog(&again, "/default", "AddPicturesDir"));
  ASSERT_EQ(prompts.Requests.size(), 2u);
  EXPECT_EQ(prompts.Requests[0].FileOptions.InitialDir, "/default/");
  EXPECT_EQ(prompts.Requests[1].FileOptions.InitialDir, "/bilder/");
  EXPECT_EQ(prompts.Requests[1].FileOptions.FileName, "a.jpg");
  EXPECT_EQ(GetFolderManager()->RecentListToString(), "AddPicturesDir\t/bilder/\r\n\t/bilder/a.jpg\r\n");
}

// After a restart the open dialog of shows remembers two shows of one folder, the newest first:
// only that one is preselected, so Return opens the show used last; once the other is opened, it
// is the one preselected.
TEST(FileDialogs, OnlyTheFileOpenedLastIsPreselected) {
  UnitScope units{&InterfaceFactoryUnit};
  TScriptedPromptService prompts;
  TPromptServiceScope scope(prompts);
  RegisterSingletonByTypeInfo<IFolderManager>(static_cast<IFolderManager*>(New<TFolderManager>()), HInstance());
  GetFolderManager()->RecentListFromString(
      "SlideShowOpenSaveDialog\t/shows/\r\n\t/shows/showB.kfd\r\n/shows/showA.kfd\r\n");
  TOpenDialog first;
  prompts.FileAnswers.push_back(std::vector<std::string>{"/shows/showA.kfd"});
  EXPECT_TRUE(ExecuteRememberingDialog(&first, "/default", "SlideShowOpenSaveDialog"));
  TOpenDialog second;
  prompts.FileAnswers.push_back(std::nullopt);
  EXPECT_FALSE(ExecuteRememberingDialog(&second, "/default", "SlideShowOpenSaveDialog"));
  ASSERT_EQ(prompts.Requests.size(), 2u);
  EXPECT_EQ(prompts.Requests[0].Text, "/shows/showB.kfd");
  EXPECT_EQ(prompts.Requests[1].Text, "/shows/showA.kfd");
}

// Qt's file dialog reads a typed name that holds double quotes as a list of quoted names
// ('say "hi" now.kfd' gave "hi.kfd"): the program's save dialog takes the name as typed, below
// the dialog's folder, adds the default extension to a name without one, and replaces a file of
// that name only when the user agrees.
TEST(FileDialogs, TheSaveDialogTakesATypedNameWithQuotesAsTyped) {
  qb::test::TempDir dir;
  std::ofstream(dir / "it's \"here\".kfd") << "an earlier show";
  const struct {
    const char* Typed;
    const char* Saved;  // nullptr: the dialog stays open (the user keeps the earlier file)
    QMessageBox::StandardButton Replace;
  } cases[] = {
      {"say \"hi\" now.kfd", "say \"hi\" now.kfd", QMessageBox::NoButton},
      {"\"quoted\" name", "\"quoted\" name.kfd", QMessageBox::NoButton},
      {"it's \"here\".kfd", "it's \"here\".kfd", QMessageBox::Yes},
      {"it's \"here\".kfd", nullptr, QMessageBox::No},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Typed);
    TQtPromptService prompts;
    TFileDialogOptions options;
    options.InitialDir = dir.Dir();
    options.Filter = "Fennicks (*.kfd)";
    options.DefaultExt = "kfd";
    options.OverwritePrompt = true;
    bool typed = false, asked = false;
    // The question runs in an event loop inside the dialog's acceptance, which the dialog's own
    // timer (still in its handler) does not reach: a second timer answers it.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
          asked = true;
          box->button(c.Replace == QMessageBox::NoButton ? QMessageBox::No : c.Replace)->click();
          return;
        }
    });
    answer.start(20);
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        if (!dialog || !dialog->isVisible() || dialog->objectName() != "SaveDialog") continue;
        if (typed) {
          dialog->reject();  // the user gave up after keeping the earlier file
          return;
        }
        auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(edit, nullptr);
        edit->setText(QString::fromUtf8(c.Typed));
        typed = true;
        QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
        return;
      }
    });
    timer.start(20);
    std::string chosen;
    const bool saved = prompts.SaveFile(nullptr, options, chosen);
    timer.stop();
    answer.stop();
    EXPECT_EQ(saved, c.Saved != nullptr);
    if (c.Saved) {
      EXPECT_EQ(chosen, dir / c.Saved);
    }
    EXPECT_EQ(asked, c.Replace != QMessageBox::NoButton);
  }
}

}  // namespace test_file_dialogs
