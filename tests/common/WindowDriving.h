#pragma once
// Driving the program's windows in the story tests: the program's folder with its English
// language file, a window manager on the test's X server, finding a widget by class or by object
// name (the program's widgets carry no Qt meta-object of their own, so findChild cannot tell their
// classes apart), and real input through the X server's test extension with xdotool while the
// program's events go on, and closing the program at the end of a story.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "controls/PromptService.h"
#include "editor/EditorIntf.h"
#include "platform/MessageDialogs.h"
#include "streams/plugins/MainApplication.h"

#include <QGuiApplication>
#include <QMargins>
#include <QPoint>
#include <QScreen>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <QtTest/QTest>

extern char** environ;

namespace qb::test {

// A program folder below Scratch ("prog") holding LanguageFile, the English language file the
// build puts beside the program file, as Lang/Quillborne.ENU.lng.
inline std::filesystem::path EnglishProgramFolder(const std::filesystem::path& Scratch,
                                                  const std::string& LanguageFile) {
  const std::filesystem::path prog = Scratch / "prog";
  std::filesystem::create_directories(prog / "Lang");
  std::filesystem::copy_file(LanguageFile, prog / "Lang" / "Quillborne.ENU.lng");
  return prog;
}

// openbox on the test's X server, ended with the object.
class TWindowManager {
 public:
  TWindowManager() = default;
  TWindowManager(const TWindowManager&) = delete;
  TWindowManager& operator=(const TWindowManager&) = delete;
  ~TWindowManager() { Stop(); }

  // Starts it and waits until it manages windows (its start-up command, which touches a file in
  // Scratch, runs then); false when it cannot be started or has not come up within a minute.
  // With PanelRoom, the screen's edges keep that room free as a desktop's panels do (openbox's
  // margins): the screen's available area is smaller by it.
  bool Start(const std::filesystem::path& Scratch, const QMargins& PanelRoom = QMargins()) {
    const std::filesystem::path started = Scratch / "openbox-started";
    std::vector<std::string> args = {"openbox", "--sm-disable", "--startup", "touch " + started.string()};
    if (!PanelRoom.isNull()) {
      const std::filesystem::path config = Scratch / "openbox-panels.xml";
      std::ofstream(config) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                            << "<openbox_config xmlns=\"http://openbox.org/3.4/rc\"><margins>"
                            << "<top>" << PanelRoom.top() << "</top><bottom>" << PanelRoom.bottom() << "</bottom>"
                            << "<left>" << PanelRoom.left() << "</left><right>" << PanelRoom.right() << "</right>"
                            << "</margins></openbox_config>\n";
      args.insert(args.end(), {"--config-file", config.string()});
    }
    // Started once more in a test: the mark of the first start does not count.
    std::error_code ignored;
    std::filesystem::remove(started, ignored);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (::posix_spawnp(&FPid, "openbox", nullptr, nullptr, argv.data(), environ) != 0) {
      FPid = 0;
      return false;
    }
    const auto t0 = std::chrono::steady_clock::now();
    while (!std::filesystem::exists(started)) {
      int status = 0;
      if (::waitpid(FPid, &status, WNOHANG) == FPid) {
        FPid = 0;
        return false;
      }
      if (std::chrono::steady_clock::now() - t0 > std::chrono::seconds(60)) return false;
      ::usleep(20000);
    }
    return true;
  }

  void Stop() {
    if (FPid <= 0) return;
    ::kill(FPid, SIGTERM);
    int status = 0;
    ::waitpid(FPid, &status, 0);
    FPid = 0;
  }

 private:
  pid_t FPid = 0;
};

// The first widget below Root of class T; null when there is none.
template <class T>
T* FindOfClass(QWidget* Root) {
  for (QWidget* w : Root->findChildren<QWidget*>())
    if (auto* t = dynamic_cast<T*>(w)) return t;
  return nullptr;
}

// The first widget below Root of that object name and class T; a missing one fails the test.
template <class T>
T* FindNamed(QWidget* Root, const char* Name) {
  for (QWidget* w : Root->findChildren<QWidget*>(QString::fromLatin1(Name)))
    if (auto* t = dynamic_cast<T*>(w)) return t;
  ADD_FAILURE() << "no " << Name;
  return nullptr;
}

// Runs xdotool with Arguments while the program's event loop goes on (a drag runs in Qt's own
// loop while the mouse moves); true when it ended well within a minute.
inline bool XDoTool(const QStringList& Arguments) {
  QProcess tool;
  tool.start(QStringLiteral("xdotool"), Arguments);
  if (!tool.waitForStarted(10000)) return false;
  if (!QTest::qWaitFor([&] { return tool.state() == QProcess::NotRunning; }, 60000)) {
    tool.kill();
    return false;
  }
  return tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

// Closes the program's main window at the end of a story. What the story left unsaved stays so:
// asked on closing, the user says No.
inline void CloseUnsaved(QWidget* Window, controls::TScriptedPromptService& Prompts) {
  Ref<IMainApplication> app = GetMainApplication();
  Ref<IDocumentModifyObserver> modified = app ? Query<IDocumentModifyObserver>(app->GetDocument()) : nullptr;
  if (modified && modified->IsModified()) Prompts.MessageAnswers.push_front(mrNo);
  Window->close();
}

// xdotool's arguments for a click of Button at P (Qt's screen coordinates) after the mouse rested
// there. xdotool counts the X server's pixels: on a scaled screen P is taken to them.
inline QStringList ClickAt(QPoint P, int Button) {
  const qreal ratio = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->devicePixelRatio() : 1.0;
  const QPoint x11(qRound(P.x() * ratio), qRound(P.y() * ratio));
  return {QStringLiteral("mousemove"), QString::number(x11.x()), QString::number(x11.y()), QStringLiteral("sleep"),
          QStringLiteral("0.2"),       QStringLiteral("click"),  QString::number(Button)};
}

}  // namespace qb::test
