// The help on an X server (run under xvfb-run): the program options dialog over the main window,
// its "Hilfe" button pressed; the help window shows the dialog's page above the dialog. A
// screenshot of the screen lands below $QB_TEST_TMP/help-window/.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <QTextBrowser>
#include <QtTest/QTest>

#include <filesystem>
#include <iostream>

#include "ProgramFixture.h"
#include "common/QtApplicationEnvironment.h"
#include "common/TempFolders.h"
#include "editor/OptionsDialogs.h"
#include "shell/HelpFile.h"
#include "shell/KelvWebBrowser.h"
#include "shell/OutlookAppMainForm.h"

QB_QT_TEST_APPLICATION("qb_help_window")

namespace qb::shell {
namespace {

namespace fs = std::filesystem;

class HelpWindow : public test::ProgramTest {};

TEST_F(HelpWindow, TheOptionsDialogsHelpButtonShowsItsPage) {
  const std::string root = Environment().ProgramDir() + "Help/";
  if (!fs::exists(root)) fs::copy(QB_SHIPPED_HELP_FOLDER, root, fs::copy_options::recursive);
  TBaseOutlookAppMainForm window;
  window.move(0, 0);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  TProgramOptionsForm dialog(&window);
  dialog.move(40, 60);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  dialog.btn_Help->click();
  THelpViewer* viewer = THelpViewer::Current();
  ASSERT_NE(viewer, nullptr);
  viewer->move(490, 120);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer));
  QApplication::processEvents();
  const QString text = qobject_cast<QTextBrowser*>(viewer->Browser()->Widget())->toPlainText();
  EXPECT_TRUE(text.contains("Programmeinstellungen"));
  EXPECT_TRUE(viewer->isVisible());

  const std::string dir = test::TestTempRoot().string() + "/help-window/";
  fs::create_directories(dir);
  const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, 1024, 768);
  ASSERT_TRUE(screen.save(QString::fromStdString(dir + "help-from-options-dialog.png")));
  ASSERT_TRUE(viewer->grab().save(QString::fromStdString(dir + "help-window.png")));
  std::cout << "screenshot: " << dir << "help-from-options-dialog.png\n";
  delete viewer;
}

}  // namespace
}  // namespace qb::shell
