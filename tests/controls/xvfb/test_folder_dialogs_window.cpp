// The add-files dialog and the directory box as windows on an X server: what they show after a
// search without matches, after one that finds pictures, and on a typed folder. Screenshots go
// below $QB_TEST_TMP/controls-smoke/.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCompleter>
#include <QDeadlineTimer>
#include <QDialog>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QStringListModel>
#include <QTreeView>
#include <QtTest/QTest>

#include <filesystem>

#include "common/TempFolders.h"
#include "controls/DirectoryPickers.h"
#include "controls/PromptService.h"

// The program's one QApplication comes from the painted-controls window test beside this file.

using namespace qb;
using namespace qb::controls;
namespace fs = std::filesystem;

namespace {

std::string ShotFolder() {
  const fs::path dir = test::TestTempRoot() / "controls-smoke";
  fs::create_directories(dir);
  return dir.string() + "/";
}

void Shot(QWidget* Window, const std::string& Name) {
  QApplication::processEvents();
  EXPECT_TRUE(Window->grab().save(QString::fromStdString(ShotFolder() + Name)));
}

// Runs the event loop until Done holds (the file-system model fills the tree in the background);
// false after five seconds.
template <class F>
bool ProcessUntil(F Done) {
  const QDeadlineTimer deadline(5000);
  while (!Done()) {
    if (deadline.hasExpired()) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

void MakePicture(const std::string& Path, QColor Color) {
  QImage image(640, 480, QImage::Format_RGB32);
  image.fill(Color);
  ASSERT_TRUE(image.save(QString::fromStdString(Path), "JPG"));
}

}  // namespace

TEST(FolderDialogsSmoke, AddFilesDialogStaysWithoutMatchesAndClosesWithPictures) {
  test::TempDir tmp;
  fs::create_directories(tmp / "leer");
  fs::create_directories(tmp / "bilder/urlaub");
  MakePicture(tmp / "bilder/eins.jpg", Qt::red);
  MakePicture(tmp / "bilder/urlaub/zwei.JPG", Qt::green);
  MakePicture(tmp / "bilder/urlaub/drei.jpg", Qt::blue);

  TScriptedPromptService prompts;
  TPromptServiceScope scope(prompts);
  TAddDirectoryForm form;
  form.PictureFileExtensions.Add("jpg");
  form.SetFileTypes(ftPicture);
  form.SetSearchDir(QString::fromStdString(tmp / "leer"));
  bool stayed = false;
  prompts.OnDialog = [&](QDialog* Dialog) {
    Shot(Dialog, "add-files-options.png");
    form.ClickOK();
    stayed = form.isVisible() && form.SearchPanelVisible() && form.CountText() == "Es wurden keine Dateien gefunden.";
    Shot(Dialog, "add-files-none-found.png");
    form.ClickSearchCancel();
    form.SetSearchDir(QString::fromStdString(tmp / "bilder"));
    form.ClickOK();
    return Dialog->result();
  };
  ASSERT_TRUE(form.Execute());
  EXPECT_TRUE(stayed);
  ASSERT_EQ(form.FileList->GetCount(), 3);
  EXPECT_EQ(form.FileList->Get(0), tmp / "bilder/eins.jpg");
  EXPECT_EQ(form.FileList->Get(1), tmp / "bilder/urlaub/drei.jpg");
  EXPECT_EQ(form.FileList->Get(2), tmp / "bilder/urlaub/zwei.JPG");
}

TEST(FolderDialogsSmoke, DirectoryBoxShowsTheTreeExpandedToTheTypedFolder) {
  test::TempDir tmp;
  const std::string target = tmp / "a/b/c";
  fs::create_directories(target);
  fs::create_directories(tmp / "a/b/daneben");
  TScriptedPromptService prompts;
  TPromptServiceScope scope(prompts);
  TVETDirectoryBox box;
  box.Directory = QString::fromStdString(target);
  bool expanded = false;
  prompts.OnDialog = [&](QDialog* Dialog) {
    auto* frame = dynamic_cast<TVETDirectoryFrame*>(Dialog->findChild<QWidget*>("VETDirectoryFrame"));
    if (!frame) return 0;
    expanded = ProcessUntil([&] {
      const QModelIndex current = frame->VET->currentIndex();
      return frame->TreePath().toStdString() == target && frame->VET->isExpanded(current.parent()) &&
             frame->VET->visualRect(current).isValid();
    });
    Shot(Dialog, "directory-box.png");
    frame->ClickOK();
    return Dialog->result();
  };
  ASSERT_TRUE(box.Execute());
  EXPECT_TRUE(expanded);
  EXPECT_EQ(box.Directory.toStdString(), target);
}

// A folder edit whose completion list is open: a click on a button beside the edit closes the
// list and presses the button as well (the list used to keep the click for itself).
TEST(FolderDialogsSmoke, AClickOutsideTheCompletionListReachesItsTarget) {
  QWidget window;
  window.resize(420, 240);
  auto* edit = new TVETDirectoryEdit(&window);
  edit->setGeometry(10, 10, 300, 26);
  auto* button = new QPushButton(QStringLiteral("Next"), &window);
  button->setGeometry(10, 190, 120, 30);
  int clicks = 0;
  QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QLineEdit* line = edit->findChild<QLineEdit*>(QStringLiteral("Edit"));
  ASSERT_NE(line, nullptr);
  QCompleter* completer = line->completer();
  ASSERT_NE(completer, nullptr);
  completer->setModel(new QStringListModel({"/alpha", "/beta", "/alpine"}, completer));
  window.activateWindow();
  line->setFocus();
  ASSERT_TRUE(ProcessUntil([&] { return line->hasFocus(); })) << "the edit gets no focus";
  QTest::keyClicks(line, "/a");
  ASSERT_TRUE(ProcessUntil([&] { return completer->popup()->isVisible(); })) << "no completion list";
  Shot(&window, "folder-edit-completion.png");
  // While the list is open it receives every press; this one lies over the button.
  const QPoint global = button->mapToGlobal(button->rect().center());
  QWidget* popup = completer->popup();
  QTest::mousePress(popup, Qt::LeftButton, Qt::NoModifier, popup->mapFromGlobal(global));
  QTest::mouseRelease(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
  EXPECT_FALSE(popup->isVisible());
  EXPECT_EQ(clicks, 1) << "the click that closed the list did not reach the button";
}

// A folder typed into a dialog's folder edit while its completion list is open: Return presses
// the dialog's default button at once (the list used to keep the key, so that a second Return
// was needed); with an entry of the list chosen, Return takes that entry and the dialog stays.
TEST(FolderDialogsSmoke, ReturnWithTheCompletionListOpenPressesTheDefaultButton) {
  for (const bool chooseEntry : {false, true}) {
    SCOPED_TRACE(chooseEntry ? "an entry chosen" : "typed only");
    QDialog dialog;
    dialog.resize(420, 240);
    auto* edit = new TVETDirectoryEdit(&dialog);
    edit->setGeometry(10, 10, 300, 26);
    auto* ok = new QPushButton(QStringLiteral("OK"), &dialog);
    ok->setGeometry(10, 190, 120, 30);
    ok->setDefault(true);
    int clicks = 0;
    QObject::connect(ok, &QPushButton::clicked, [&] { ++clicks; });
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QLineEdit* line = edit->findChild<QLineEdit*>(QStringLiteral("Edit"));
    ASSERT_NE(line, nullptr);
    QCompleter* completer = line->completer();
    ASSERT_NE(completer, nullptr);
    completer->setModel(new QStringListModel({"/alpha", "/beta", "/alpine"}, completer));
    dialog.activateWindow();
    line->setFocus();
    ASSERT_TRUE(ProcessUntil([&] { return line->hasFocus(); })) << "the edit gets no focus";
    QTest::keyClicks(line, "/al");
    QWidget* popup = completer->popup();
    ASSERT_TRUE(ProcessUntil([&] { return popup->isVisible(); })) << "no completion list";
    if (chooseEntry) QTest::keyClick(popup, Qt::Key_Down);
    QTest::keyClick(popup, Qt::Key_Return);
    EXPECT_FALSE(popup->isVisible());
    if (chooseEntry) {
      EXPECT_EQ(clicks, 0);
      EXPECT_EQ(line->text().toStdString(), "/alpha");
    } else {
      EXPECT_EQ(clicks, 1) << "Return did not reach the default button";
      EXPECT_EQ(line->text().toStdString(), "/al");
    }
  }
}
