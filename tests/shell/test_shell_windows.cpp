#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>

#include <condition_variable>
#include <filesystem>
#include <fstream>

#include "controls/KelvCxSpinEdit.h"
#include "controls/PromptService.h"
#include "core/InterfaceFactory.h"
#include "platform/ShellOpen.h"
#include "platform/ui/WebView.h"
#include "shell/AutoUpdatePropertiesEditor.h"
#include "shell/DownloadProgressForm.h"
#include "shell/KelvWebBrowser.h"
#include "shell/QtWebDialogs.h"
#include "shell/SetupStarterForm.h"
#include "shell/web/AutoUpdate.h"
#include "shell/web/DownloadManager.h"
#include "shell/web/FileDownloader.h"
#include "platform/ui/QtDispatcher.h"
#define QB_WEB_TEST_DISPATCHER_UNIT platform::QtDispatcherUnit
#include "shell_web/WebTestUtil.h"

using namespace qb;
using namespace qbwebtest;
namespace fs = std::filesystem;

namespace {

std::string FileUrl(const std::string& Path) {
  return QUrl::fromLocalFile(QString::fromStdString(Path)).toString().toStdString();
}

TEST(DownloadProgressLayout, BrowserAndWindowSizes) {
  using L = TDownloadProgressLayout;
  const std::tuple<int, int, L::TSize> cases[] = {
      {300, 100, {408, 150}}, {407, 150, {408, 150}}, {408, 149, {408, 150}}, {500, 300, {500, 300}}, {0, 0, {408, 150}},
  };
  for (const auto& [w, h, size] : cases) EXPECT_EQ(L::BrowserSize(w, h), size) << w << "x" << h;
  EXPECT_EQ(L::ClientSize({408, 150}, 141), (L::TSize{424, 307}));
}

// The shell's services: the downloads' servers, the program-wide manager for the browsers, the
// Qt web dialogs over a scripted prompt service, links opened outside recorded.
class ShellWindowsTest : public WebFixture {
 protected:
  ShellWindowsTest() {
    Server.Server().Get("/info.html", [](const httplib::Request&, httplib::Response& Res) {
      Res.set_content("<html><body style=\"overflow: hidden\"><p>Neu in Version 5</p>"
                      "<a href=\"http://127.0.0.1:1/more\">mehr</a></body></html>",
                      "text/html");
    });
    Server.Server().Get("/slow", [this](const httplib::Request&, httplib::Response& Res) {
      Res.set_content_provider(2 * 65536, "application/octet-stream",
                               [this](size_t Offset, size_t, httplib::DataSink& Sink) {
                                 const std::string chunk(65536, 's');
                                 Sink.write(chunk.data(), chunk.size());
                                 if (Offset == 0) {
                                   std::unique_lock lock(Lock);
                                   Wake.wait(lock, [this] { return GoOn; });
                                 }
                                 return true;
                               });
    });
    Server.Server().Get("/file.bin", [](const httplib::Request&, httplib::Response& Res) {
      Res.set_content("data", "application/octet-stream");
    });
    Server.Start();
    Ref<IDownloadManager> manager(New<TDownloadManager>());
    RegisterSingletonByTypeInfo<IDownloadManager>(manager.get(), HInstance());
    Ref<IDownloadManagerCreator> creator(New<TDownloadManagerCreator>());
    RegisterSingletonByTypeInfo<IDownloadManagerCreator>(creator.get(), HInstance());
    PreviousOpen = platform::SetShellOpenHook([this](const std::string& Target) {
      Opened.push_back(Target);
      return true;
    });
  }
  ~ShellWindowsTest() override {
    platform::SetShellOpenHook(PreviousOpen);
    {
      std::lock_guard lock(Lock);
      GoOn = true;
    }
    Wake.notify_all();
  }
  void Pump(const std::function<bool()>& Done) {
    ASSERT_TRUE(PumpUntil([&] {
      QCoreApplication::processEvents();
      return Done();
    }));
  }

  UnitScope Shell{&ShellWebUnit};
  controls::TScriptedPromptService Prompt;
  controls::TPromptServiceScope PromptScope{Prompt};
  platform::TShellOpenHook PreviousOpen;
  std::vector<std::string> Opened;
  std::mutex Lock;
  std::condition_variable Wake;
  bool GoOn = false;
  TestServer Server;
};

TEST_F(ShellWindowsTest, TheProgressWindowMakesRoomForTheInformationPageAndOpensItsLinksOutside) {
  TfrmDownloadProgress window(300, 100, Server.Url("/info.html"));
  ASSERT_TRUE(window.Browser());
  EXPECT_EQ(window.Browser()->Widget()->size(), QSize(408, 150));
  EXPECT_EQ(window.Form()->size(), QSize(424, 307));
  EXPECT_TRUE(window.Loading());
  // The page comes through the download manager; then it counts as loaded.
  auto* text = static_cast<QTextBrowser*>(window.Browser()->Widget());
  Pump([&] { return !window.Loading(); });
  EXPECT_NE(text->toPlainText().toStdString().find("Neu in Version 5"), std::string::npos);
  EXPECT_EQ(text->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(text->contextMenuPolicy(), Qt::NoContextMenu);
  // A link the user follows opens in the system's browser; the page stays.
  window.Browser()->Navigate("http://127.0.0.1:1/more");
  EXPECT_EQ(Opened, std::vector<std::string>{"http://127.0.0.1:1/more"});
  EXPECT_EQ(window.Browser()->LocationURL(), Server.Url("/info.html"));

  window.SetAdURL("");
  EXPECT_FALSE(window.Browser());
  EXPECT_EQ(window.Form()->size(), QSize(432, 141));
}

// Web views made elsewhere (the page dialog of the controls) fetch web pages the same way.
TEST_F(ShellWindowsTest, EveryWebViewFetchesWebPagesThroughTheDownloadManager) {
  QWidget parent;
  platform::IWebView* view = platform::CreateTextBrowserWebView(&parent);
  view->Navigate(Server.Url("/info.html"));
  auto* text = static_cast<QTextBrowser*>(view->Widget());
  Pump([&] { return text->toPlainText().contains("Neu in Version 5"); });
  EXPECT_TRUE(Ref<IDMCache>(New<TCache>())->LookUp(Server.Url("/info.html")));
}

TEST_F(ShellWindowsTest, TheBarNeverMovesBackAndClosingCancels) {
  TfrmDownloadProgress window(0, 0, "");
  Ref<IProgress2> progress = CreateInterfaceOf<IProgress>();
  Ref<ISingleProgress> level = progress->AddProgress(0, 10, "Setup.exe", 0);
  window.SetProgress(progress.get());
  level->SetProgress(5);
  window.ApplicationEventsIdle();
  EXPECT_EQ(window.Bar()->value(), 5000);
  EXPECT_EQ(window.PleaseWait()->text().toStdString().rfind("Setup.exe", 0), 0u);
  level->SetProgress(3);
  window.ApplicationEventsIdle();
  EXPECT_EQ(window.Bar()->value(), 5000);
  EXPECT_EQ(window.EstimatedTime()->text().toStdString().rfind("verbleibende Zeit ", 0), 0u);
  window.CancelButton()->click();
  EXPECT_TRUE(progress->GetCancelled());
}

TEST_F(ShellWindowsTest, DownloaderWindowAllCachedAndAbbrechen) {
  Ref<IDownloadManager> m(New<TDownloadManager>());
  m->DownloadFile(Server.Url("/file.bin"), ctFullyManagedNoUpdateCheck);
  TFileDownloader cached;
  EXPECT_TRUE(cached.Download(Server.Url("/file.bin"), false, ""));
  EXPECT_TRUE(Prompt.Requests.empty());  // no window

  // "Abbrechen" in the window: the run ends with false.
  Prompt.OnDialog = [this](QDialog* Dialog) {
    EXPECT_EQ(Dialog->windowTitle().toStdString(), "Kelvaron Quillborne");
    Dialog->findChild<QPushButton*>("btn_Cancel")->click();
    {
      std::lock_guard lock(Lock);
      GoOn = true;
    }
    Wake.notify_all();
    return QDialog::Rejected;
  };
  TFileDownloader d;
  d.ErrorHandling = true;
  EXPECT_FALSE(d.Download(Server.Url("/slow"), true, ""));
  ASSERT_EQ(Prompt.Requests.size(), 1u);
  EXPECT_EQ(Prompt.Requests[0].Kind, "dialog");
}

TEST_F(ShellWindowsTest, BrowserInitialisesEveryPageAndAfterF5AndKeepsScrollBarsAsThePageSays) {
  const std::string dir = Env.Scratch().Dir("pages");
  fs::create_directories(dir);
  std::ofstream(dir + "plain.html") << "<html><body><p>Hilfe</p></body></html>";
  std::ofstream(dir + "hidden.html") << "<html><body style='OVERFLOW:Hidden'><p>Hinweis</p></body></html>";
  QWidget parent;
  TKelvWebBrowser browser(&parent);
  int inits = 0;
  browser.OnInitWebPage = [&](TKelvWebBrowser*) { ++inits; };
  auto* view = static_cast<QAbstractScrollArea*>(browser.Widget());
  browser.Navigate(FileUrl(dir + "hidden.html"));
  EXPECT_EQ(inits, 1);
  EXPECT_EQ(view->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  browser.Navigate(FileUrl(dir + "plain.html"));
  EXPECT_EQ(inits, 2);
  EXPECT_EQ(view->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
  parent.show();
  QApplication::setActiveWindow(&parent);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&parent));
  browser.Widget()->setFocus();
  QTest::keyClick(browser.Widget(), Qt::Key_F5);
  EXPECT_EQ(inits, 3);
  EXPECT_EQ(browser.Widget()->contextMenuPolicy(), Qt::NoContextMenu);
  browser.SetAllowContextMenu(true);
  EXPECT_EQ(browser.Widget()->contextMenuPolicy(), Qt::DefaultContextMenu);
}

TEST_F(ShellWindowsTest, TheSettingsPageEnablesTheIntervalOnlyWithTheAutomaticCheck) {
  TKelvaronAutoUpdateProperties settings;
  settings.CheckPeriod = 7;
  TfraAutoUpdatePropertiesEditor page;
  page.SetProperties(&settings);
  page.UpdateGUI();
  EXPECT_TRUE(page.chk_AutoCheckUpdates->isChecked());
  EXPECT_EQ(page.edt_CheckInterval->Value(), 7);
  EXPECT_TRUE(page.pnl_AutoUpdateControls->isEnabled());
  EXPECT_TRUE(page.edt_CheckInterval->isEnabled());
  page.chk_AutoCheckUpdates->click();
  EXPECT_FALSE(settings.AutoCheck);
  EXPECT_FALSE(page.pnl_AutoUpdateControls->isEnabled());
  EXPECT_FALSE(page.edt_CheckInterval->isEnabled());
  page.chk_AutoCheckUpdates->click();
  page.edt_CheckInterval->SetValue(150);
  EXPECT_EQ(settings.CheckPeriod, 99);
  page.edt_CheckInterval->SetValue(0);
  EXPECT_EQ(settings.CheckPeriod, 1);
  EXPECT_EQ(TfraAutoUpdatePropertiesEditor::Caption(), "Autom. Update");
  EXPECT_EQ(&ClassRegistry::FindClass("TfraAutoUpdatePropertiesEditor"), &TfraAutoUpdatePropertiesEditor::StaticClass());
}

TEST_F(ShellWindowsTest, TheSetupStarterOffersARetryAfterAFailedDownload) {
  Prompt.MessageAnswers = {mrOk};
  TfrmSetupStarter window;
  EXPECT_FALSE(window.StartAppButton()->isVisible());
  EXPECT_EQ(window.Form()->windowTitle().toStdString(), "Quillborne - Setup-Starter");
  window.SetDownloadURL(Server.Url("/setup/none.exe"));
  window.Show();
  EXPECT_TRUE(window.UpdateTimer()->isActive());
  EXPECT_EQ(window.UpdateTimer()->interval(), 2000);
  window.StartSetup();
  EXPECT_EQ(window.StepInfo()->text().toStdString(), "Download wurde abgebrochen");
  EXPECT_EQ(window.Bar()->value(), 0);
  EXPECT_TRUE(window.StartSetupButton()->isVisible());
  EXPECT_EQ(window.StartSetupButton()->text().toStdString(), "Starte Setup &neu");
  EXPECT_EQ(window.StartAppButton()->text().toStdString(), "&Schließen");
}

}  // namespace
