// The add-files dialog and the directory box as windows on an X server: what they show after a
// search without matches, after one that finds pictures, and on a typed folder. Screenshots go
// below $QB_TEST_TMP/controls-smoke/.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QLineEdit>
#include <QTreeView>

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
