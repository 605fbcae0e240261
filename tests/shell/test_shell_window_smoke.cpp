// The download progress window with its information page (a picture in it) and the setup-starter
// window while its setup runs, and the browser control's replacement page for an address that does
// not answer, on a real X server; screenshots below $QB_TEST_TMP/shell-windows/.
#include <QApplication>
#include <QBuffer>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QScreen>
#include <QTextBrowser>
#include <QUrl>

#include <filesystem>
#include <fstream>

#include "controls/PromptService.h"
#include "core/InterfaceFactory.h"
#include "platform/Processes.h"
#include "platform/ui/ForeignWindow.h"
#include "shell/DownloadProgressForm.h"
#include "shell/KelvWebBrowser.h"
#include "shell/QtWebDialogs.h"
#include "shell/SetupStarterForm.h"
#include "web/DownloadManager.h"
#include "web/FileDownloader.h"
#include "web/SetupStarter.h"
#include "platform/ui/QtDispatcher.h"
#define QB_WEB_TEST_DISPATCHER_UNIT platform::QtDispatcherUnit
#include "web/WebTestUtil.h"

using namespace qb;
using namespace qbwebtest;
namespace fs = std::filesystem;

namespace {

std::string ShotFolder() {
  const std::string dir = (qb::test::TestTempRoot() / "shell-windows").string() + "/";
  fs::create_directories(dir);
  return dir;
}

// The screen's pixels where the window is (frame and title included where a manager draws them).
void Save(QWidget* Window, const std::string& Name) {
  // Pending layout and paint events are handled first, so the picture shows the state just set.
  // grab() then has the widget and its children paint themselves into a pixmap.
  QApplication::processEvents();
  QPixmap shot = Window->grab();
  ASSERT_TRUE(shot.save(QString::fromStdString(ShotFolder() + Name)));
}

// Encodes the picture as PNG into memory, so the server needs no image file. The string keeps zero
// bytes.
std::string Picture() {
  QImage image(120, 60, QImage::Format_ARGB32);
  image.fill(QColor(40, 120, 200));
  QPainter p(&image);
  p.setPen(Qt::white);
  p.drawText(image.rect(), Qt::AlignCenter, "Version 5");
  p.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

// Routes are added before Server.Start(), and the download manager and its creator are registered
// before a test builds a window. Members are destroyed in reverse order, so the server goes before
// the Shell unit scope ends.
class ShellWindowSmoke : public WebFixture {
 protected:
  ShellWindowSmoke() {
    Server.Server().Get("/info.html", [](const httplib::Request&, httplib::Response& Res) {
      // banner.png is a relative address: against /info.html it resolves to /banner.png, the route
      // below and the name under which the first test looks for the picture.
      Res.set_content("<html><body style=\"overflow: hidden\"><h3>Quillborne 5 ist da</h3>"
                      "<p><img src=\"banner.png\"> Neue Übergänge, schnellere Vorschau.</p></body></html>",
                      "text/html; charset=utf-8");
    });
    Server.Server().Get("/banner.png", [](const httplib::Request&, httplib::Response& Res) {
      Res.set_content(Picture(), "image/png");
    });
    Server.Server().Get("/setup/Quill_Setup.exe", [](const httplib::Request&, httplib::Response& Res) {
      // The setup is a shell script that ends at once with exit code 0, so it can really be
      // started.
      Res.set_content("#!/bin/sh\nexit 0\n", "application/octet-stream");
    });
    Server.Start();
    Ref<IDownloadManager> manager(New<TDownloadManager>());
    RegisterSingletonByTypeInfo<IDownloadManager>(manager.get(), HInstance());
    Ref<IDownloadManagerCreator> creator(New<TDownloadManagerCreator>());
    RegisterSingletonByTypeInfo<IDownloadManagerCreator>(creator.get(), HInstance());
  }
  UnitScope Shell{&ShellWebUnit};
  TestServer Server;
};

TEST_F(ShellWindowSmoke, ProgressWindowWithItsInformationPage) {
  TfrmDownloadProgress window(400, 160, Server.Url("/info.html"));
  window.SetCaption("Quillborne - Updatedownload");
  Ref<IProgress2> progress = CreateInterfaceOf<IProgress>();
  Ref<ISingleProgress> level = progress->AddProgress(0, 10, "", 0);
  // Four steps on a range from 0 to 10 are 40 percent, which the bar shows as 4000; it counts in
  // ten-thousandths of the whole.
  level->SetProgress(4);
  window.SetProgress(progress.get());
  window.Form()->show();
  auto* text = static_cast<QTextBrowser*>(window.Browser()->Widget());
  // The page can count as loaded before its picture is there, so both conditions are waited for;
  // otherwise the screenshot could lack the picture.
  ASSERT_TRUE(PumpUntil([&] {
    QApplication::processEvents();
    // The picture's arrival sets the page again, with the picture.
    return !window.Loading() &&
           text->document()->resource(QTextDocument::ImageResource, QUrl(QString::fromStdString(Server.Url("/banner.png")))).isValid();
  }));
  window.ApplicationEventsIdle();
  EXPECT_EQ(window.Bar()->value(), 4000);
  Save(window.Form(), "download-progress.png");
}

// Shows the window's state while the setup runs: the fake setup's start takes the screenshot.
struct ShootingEnvironment : ISetupEnvironment {
  // Takes the screenshot before handing over to the system's own start, while the setup has not
  // yet begun. Arguments and error results pass through unchanged.
  std::unique_ptr<ISetupProcess> Start(const std::string& Program, const std::vector<std::string>& Args,
                                       int32_t& ErrorCode, std::string& ErrorText) override {
    if (Window) Save(Window, "setup-starter.png");
    return SystemSetupEnvironment().Start(Program, Args, ErrorCode, ErrorText);
  }
  bool WindowExists(const std::string& Part) override { return platform::TopLevelWindowWithTitleExists(Part); }
  // Waits take no time here, so pauses requested by the starter do not slow the test.
  void Sleep(int32_t) override {}
  // Not owned; while it is null, Start takes no screenshot. It is set after construction because
  // the window itself needs the environment first.
  QWidget* Window = nullptr;
};

TEST_F(ShellWindowSmoke, SetupStarterWhileTheSetupRuns) {
  std::vector<std::string> started;
  // The hook records the program and reports success without starting anything. It captures a
  // local by reference, so the previous hook has to be back before this test returns.
  platform::TStartProgramHook previous = platform::SetStartProgramHook(
      [&](const std::string& Program, const std::vector<std::string>&) {
        started.push_back(Program);
        return true;
      });
  const std::string program = Env.Scratch().Dir("installed") + "quillborne";
  fs::create_directories(Env.Scratch().Dir("installed"));
  std::ofstream(program) << "p";
  // Declared before the window, which is given its address, and so destroyed after it.
  ShootingEnvironment environment;
  TfrmSetupStarter window(&environment);
  environment.Window = window.Form();
  window.SetDownloadURL(Server.Url("/setup/Quill_Setup.exe"));
  window.SetParentExe(program);
  // Makes the download window visible during the run. The handler is cleared afterwards because
  // the dialogs object outlives this test.
  GetQtWebDialogs().OnWindowShown = [](TfrmDownloadProgress& W) { W.Form()->show(); };
  window.Show();
  // The run is over when this returns, so the checks below need no waiting. The installed program
  // must have been started exactly once.
  window.StartSetup();
  GetQtWebDialogs().OnWindowShown = nullptr;
  EXPECT_EQ(started, std::vector<std::string>{program});
  EXPECT_TRUE(fs::exists(ShotFolder() + "setup-starter.png"));
  platform::SetStartProgramHook(previous);
}

// The browser control on an address nobody answers (a port of 127.0.0.1 no one listens on): its
// error handler supplies a replacement page naming the address, and the control shows it.
TEST_F(ShellWindowSmoke, BrowserShowsTheReplacementPageForAnUnreachableAddress) {
  const std::string dir = Env.Scratch().Dir("ersatz");
  fs::create_directories(dir);
  const std::string unreachable = "http://127.0.0.1:1/neuigkeiten.html";
  QWidget window;
  window.setWindowTitle("Quillborne - Neuigkeiten");
  window.resize(480, 300);
  TKelvWebBrowser browser(&window);
  browser.Widget()->setGeometry(0, 0, 480, 300);
  std::string failed;
  browser.OnNavigateError = [&](TKelvWebBrowser*, const std::string& URL, int32_t, bool&) { failed = URL; };
  browser.OnNavigateErrorPage = [&](TKelvWebBrowser*, std::string& ErrorURL, bool& Allow) {
    const std::string page = dir + "nicht-erreichbar.html";
    std::ofstream(page) << "<html><body style=\"overflow: hidden\"><h3>Seite nicht erreichbar</h3>"
                           "<p>Die Adresse <b>" << failed << "</b> antwortet nicht.</p>"
                           "<p>Bitte prüfen Sie die Internetverbindung und versuchen Sie es später noch einmal.</p>"
                           "</body></html>";
    ErrorURL = QUrl::fromLocalFile(QString::fromStdString(page)).toString().toStdString();
    Allow = true;
  };
  window.show();
  browser.Navigate(unreachable);
  // The failed connection is reported through the event loop, so the test pumps until the
  // control's address is that of the replacement page.
  ASSERT_TRUE(PumpUntil([&] {
    QApplication::processEvents();
    return browser.LocationURL().find("nicht-erreichbar.html") != std::string::npos;
  }));
  EXPECT_EQ(failed, unreachable);
  const QString text = static_cast<QTextBrowser*>(browser.Widget())->toPlainText();
  EXPECT_TRUE(text.contains("Seite nicht erreichbar"));
  EXPECT_TRUE(text.contains(QString::fromStdString(unreachable)));
  Save(&window, "browser-replacement-page.png");
}

TEST_F(ShellWindowSmoke, WindowsAreFoundByTitle) {
  QDialog assistant;
  assistant.setWindowTitle("Quillborne 5 - Installations-Assistent");
  assistant.show();
  // The search matches part of a title, and the window can be found once the X server has it,
  // hence the wait.
  ASSERT_TRUE(PumpUntil([] {
    QApplication::processEvents();
    return platform::TopLevelWindowWithTitleExists("Installations-Assistent");
  }));
  assistant.hide();
  assistant.close();
  // Asks for a title that no window here had, so the result does not depend on how soon the closed
  // dialog disappears.
  EXPECT_FALSE(platform::TopLevelWindowWithTitleExists("Kein-Fenster-dieses-Titels"));
}

}  // namespace
