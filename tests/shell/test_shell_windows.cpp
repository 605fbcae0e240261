/*
 * Drives the shell's download, browser, settings and setup-starter windows and checks what they
 * show, using a local HTTP server and scratch files. The fixture sets up the routes, registers the
 * download manager and its creator as singletons, and redirects outside links and prompts into
 * recordings. Pages fetched over HTTP arrive through the event loop, so those tests pump it until
 * a condition holds, while existing local pages are used right after Navigate. One route stops
 * halfway until a test or the fixture's destructor raises a flag shared with the server's thread.
 */
#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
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
#include "platform/ui/QtDispatcher.h"
#include "platform/ui/web/WebView.h"
#include "shell/AutoUpdatePropertiesEditor.h"
#include "shell/DownloadProgressForm.h"
#include "shell/KelvWebBrowser.h"
#include "shell/QtWebDialogs.h"
#include "shell/SetupStarterForm.h"
#include "web/AutoUpdate.h"
#include "web/DownloadManager.h"
#include "web/FileDownloader.h"
#define QB_WEB_TEST_DISPATCHER_UNIT platform::QtDispatcherUnit
#include "web/WebTestUtil.h"

using namespace qb;
using namespace qbwebtest;
namespace fs = std::filesystem;

namespace {

std::string FileUrl(const std::string& Path) {
  return QUrl::fromLocalFile(QString::fromStdString(Path)).toString().toStdString();
}

// Width and height are raised to 408 and 150 independently: 407 by 150 becomes 408 by 150, while
// 500 by 300 passes unchanged.
TEST(DownloadProgressLayout, BrowserAndWindowSizes) {
  using L = TDownloadProgressLayout;
  const std::tuple<int, int, L::TSize> cases[] = {
      {300, 100, {408, 150}}, {407, 150, {408, 150}}, {408, 149, {408, 150}}, {500, 300, {500, 300}}, {0, 0, {408, 150}},
  };
  for (const auto& [w, h, size] : cases) EXPECT_EQ(L::BrowserSize(w, h), size) << w << "x" << h;
  // The form adds 16 to the width (408 + 16 = 424), and the 141 passed in plus 16 to the height
  // (150 + 141 + 16 = 307).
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
    // Promises 131072 bytes in two chunks. The first, at offset 0, is written and the server's
    // thread then waits for GoOn; the second, at offset 65536, goes out without waiting. Until the
    // flag is raised, a download is therefore stuck halfway.
    Server.Server().Get("/slow", [this](const httplib::Request&, httplib::Response& Res) {
      Res.set_content_provider(2 * 65536, "application/octet-stream",
                               [this](size_t Offset, size_t, httplib::DataSink& Sink) {
                                 const std::string chunk(65536, 's');
                                 Sink.write(chunk.data(), chunk.size());
                                 if (Offset == 0) {
                                   std::unique_lock lock(Lock);
                                   // The predicate makes the wait return at once when GoOn was set
                                   // earlier, and ignores spurious wake-ups.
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
    // Returning true reports the link as opened while nothing is launched. The lambda holds this,
    // so the destructor puts the previous hook back.
    PreviousOpen = platform::SetShellOpenHook([this](const std::string& Target) {
      Opened.push_back(Target);
      return true;
    });
  }
  // Runs before any member is destroyed. Raising GoOn releases a /slow handler that may still be
  // waiting; otherwise its thread would stay blocked while the server shuts down.
  ~ShellWindowsTest() override {
    platform::SetShellOpenHook(PreviousOpen);
    {
      std::lock_guard lock(Lock);
      GoOn = true;
    }
    Wake.notify_all();
  }
  // Handles Qt's events before asking Done, since pages and replies arrive through the event loop.
  // When the wait runs out, the ASSERT marks the failure and leaves Pump, but the calling test
  // goes on.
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
  // Declared last and so destroyed first: its handlers use Lock, Wake and GoOn, which must outlive
  // the server.
  TestServer Server;
};

TEST_F(ShellWindowsTest, TheProgressWindowMakesRoomForTheInformationPageAndOpensItsLinksOutside) {
  // The requested 300 by 100 is below the minimum, so the browser gets 408 by 150 and the form 424
  // by 307, as computed in the layout test.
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

  // After this call the window has no browser, so text is not to be used below. The form falls
  // back to 141 high, the same height the layout test adds to the page's.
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
  // A newly made TCache finds the page, so the entry does not live in the object that stored it. A
  // view that fetched the page by itself would leave no entry here.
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
  // Three of ten steps would be 3000, but the bar keeps the 5000 it has reached.
  level->SetProgress(3);
  window.ApplicationEventsIdle();
  EXPECT_EQ(window.Bar()->value(), 5000);
  EXPECT_EQ(window.EstimatedTime()->text().toStdString().rfind("verbleibende Zeit ", 0), 0u);
  window.CancelButton()->click();
  EXPECT_TRUE(progress->GetCancelled());
}

TEST_F(ShellWindowsTest, DownloaderWindowAllCachedAndAbbrechen) {
  Ref<IDownloadManager> m(New<TDownloadManager>());
  // Puts the file in the cache, so the following download is answered from it and asks the prompt
  // service for no dialog.
  m->DownloadFile(Server.Url("/file.bin"), ctFullyManagedNoUpdateCheck);
  TFileDownloader cached;
  EXPECT_TRUE(cached.Download(Server.Url("/file.bin"), false, ""));
  EXPECT_TRUE(Prompt.Requests.empty());  // no window

  // "Abbrechen" in the window: the run ends with false.
  Prompt.OnDialog = [this](QDialog* Dialog) {
    EXPECT_EQ(Dialog->windowTitle().toStdString(), "Kelvaron Quillborne");
    // Cancel is clicked while /slow is still held after its first half, so the download cannot
    // have finished. GoOn is raised afterwards, so that the server's handler can end.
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
  // The style is written in another case and without a space, and must still be recognised as
  // hidden overflow.
  std::ofstream(dir + "hidden.html") << "<html><body style='OVERFLOW:Hidden'><p>Hinweis</p></body></html>";
  QWidget parent;
  TKelvWebBrowser browser(&parent);
  int inits = 0;
  browser.OnInitWebPage = [&](TKelvWebBrowser*) { ++inits; };
  auto* view = static_cast<QAbstractScrollArea*>(browser.Widget());
  browser.Navigate(FileUrl(dir + "hidden.html"));
  // A local page is complete when Navigate returns, so the count can be checked without pumping.
  EXPECT_EQ(inits, 1);
  EXPECT_EQ(view->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  browser.Navigate(FileUrl(dir + "plain.html"));
  EXPECT_EQ(inits, 2);
  // The policy follows the current page: one without the style gets its scroll bars back after a
  // hidden one.
  EXPECT_EQ(view->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
  parent.show();
  QApplication::setActiveWindow(&parent);
  // Window and widget need activation and focus before the key is sent, as Qt matches shortcuts
  // against the active window.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&parent));
  browser.Widget()->setFocus();
  QTest::keyClick(browser.Widget(), Qt::Key_F5);
  EXPECT_EQ(inits, 3);
  EXPECT_EQ(browser.Widget()->contextMenuPolicy(), Qt::NoContextMenu);
  browser.SetAllowContextMenu(true);
  EXPECT_EQ(browser.Widget()->contextMenuPolicy(), Qt::DefaultContextMenu);
}

// Pages with frames: the control initialises the page once per completed document (each frame and
// the page) and leaves its counts at rest.
TEST_F(ShellWindowsTest, APageWithTwoFramesInitialisesOncePerDocument) {
  const std::string dir = Env.Scratch().Dir("frames");
  fs::create_directories(dir);
  std::ofstream(dir + "seite.html") << "<html><body><p>Oben</p><iframe src=\"a.html\"></iframe>"
                                       "<iframe src=\"b.html\"></iframe></body></html>";
  std::ofstream(dir + "a.html") << "<p>Rahmen A</p>";
  std::ofstream(dir + "b.html") << "<p>Rahmen B</p>";
  QWidget parent;
  TKelvWebBrowser browser(&parent);
  std::vector<std::string> log;
  browser.OnInitWebPage = [&](TKelvWebBrowser*) { log.push_back("init"); };
  browser.OnDocumentComplete = [&](TKelvWebBrowser*, const std::string& URL) {
    log.push_back("complete " + QUrl(QString::fromStdString(URL)).fileName().toStdString());
  };
  browser.OnNavigateComplete2 = [&](TKelvWebBrowser*, const std::string& URL) {
    log.push_back("navigated " + QUrl(QString::fromStdString(URL)).fileName().toStdString());
  };
  browser.Navigate(FileUrl(dir + "seite.html"));
  // The page navigates first but completes last, after both frames. Three documents give three
  // init entries, and each init comes directly before the complete entry of its document.
  EXPECT_EQ(log, (std::vector<std::string>{"navigated seite.html", "navigated a.html", "init", "complete a.html",
                                           "navigated b.html", "init", "complete b.html", "init",
                                           "complete seite.html"}));
  // The counts must return to zero, since a download that begins with no navigation under way is
  // taken for a refresh.
  EXPECT_EQ(browser.PageCounter(), 0);
  EXPECT_EQ(browser.ObjCounter(), 0);
  EXPECT_FALSE(browser.IsRefresh());
  const QString text = static_cast<QTextBrowser*>(browser.Widget())->toPlainText();
  EXPECT_TRUE(text.contains("Rahmen A") && text.contains("Rahmen B"));
}

// A refresh is a download that begins while no navigation is under way: the page is initialised
// again once it has completed. A navigation the handler refused is not under way.
TEST_F(ShellWindowsTest, ARefreshInitialisesThePageAgainAlsoAfterARefusedNavigation) {
  const std::string dir = Env.Scratch().Dir("refresh");
  fs::create_directories(dir);
  std::ofstream(dir + "seite.html") << "<p>Seite</p>";
  struct Case {
    const char* Name;
    bool RefuseOne;
  };
  for (const Case& c : {Case{"plain", false}, Case{"after a refused navigation", true}}) {
    QWidget parent;
    TKelvWebBrowser browser(&parent);
    int inits = 0, begins = 0, completes = 0;
    browser.OnInitWebPage = [&](TKelvWebBrowser*) { ++inits; };
    browser.OnDownloadBegin = [&](TKelvWebBrowser*) { ++begins; };
    browser.OnDownloadComplete = [&](TKelvWebBrowser*) { ++completes; };
    browser.Navigate(FileUrl(dir + "seite.html"));
    ASSERT_EQ(inits, 1) << c.Name;
    if (c.RefuseOne) {
      browser.OnBeforeNavigate2 = [](const std::string&, bool& Cancel) { Cancel = true; };
      browser.Navigate("http://127.0.0.1:1/anderswo");
      browser.OnBeforeNavigate2 = nullptr;
      // A refused navigation left in the count would look like one still under way and hide the
      // refresh that follows.
      EXPECT_EQ(browser.PageCounter(), 0) << c.Name;
    }
    browser.Refresh();
    // One from the first Navigate and one from the refresh make two; the refused navigation adds
    // no begin and no complete.
    EXPECT_EQ(inits, 2) << c.Name;
    EXPECT_EQ(begins, 2) << c.Name;
    EXPECT_EQ(completes, 2) << c.Name;
    EXPECT_FALSE(browser.IsRefresh()) << c.Name;
    EXPECT_EQ(browser.ObjCounter(), 0) << c.Name;
  }
}

// A failed navigation: OnNavigateError, then the replacement page when OnNavigateErrorPage
// allows one; otherwise the failed address stays (shown as a link by the view).
TEST_F(ShellWindowsTest, AnUnreachableAddressShowsTheReplacementPageWhenTheHandlerAllowsIt) {
  const std::string dir = Env.Scratch().Dir("errors");
  fs::create_directories(dir);
  std::ofstream(dir + "ersatz.html") << "<p>Diese Seite ist gerade nicht erreichbar.</p>";
  const std::string unreachable = "http://127.0.0.1:1/hilfe.html";
  struct Case {
    const char* Page;  // the navigation that fails
    bool Handler;
    bool Allow;
    bool Replaced;
  };
  // A replacement needs both a handler and its consent, for a remote address as for a missing
  // local file.
  const Case cases[] = {
      {"remote", true, true, true},   {"remote", true, false, false}, {"remote", false, false, false},
      {"missing file", true, true, true}, {"missing file", true, false, false},
  };
  for (const Case& c : cases) {
    const std::string target = std::string(c.Page) == "remote" ? unreachable : FileUrl(dir + "fehlt.html");
    QWidget parent;
    TKelvWebBrowser browser(&parent);
    std::vector<std::string> errors;
    int asked = 0;
    browser.OnNavigateError = [&](TKelvWebBrowser*, const std::string& URL, int32_t, bool&) { errors.push_back(URL); };
    if (c.Handler) {
      browser.OnNavigateErrorPage = [&](TKelvWebBrowser*, std::string& ErrorURL, bool& Allow) {
        ++asked;
        EXPECT_EQ(ErrorURL, "");
        EXPECT_FALSE(Allow);
        // The address is filled in even when the case refuses, which shows that Allow decides and
        // not the address.
        ErrorURL = FileUrl(dir + "ersatz.html");
        Allow = c.Allow;
      };
    }
    browser.Navigate(target);
    Pump([&] { return !errors.empty(); });
    // errors is filled before the page handler is asked, so another round of events lets what
    // follows the error be handled before the checks.
    QCoreApplication::processEvents();
    EXPECT_EQ(errors, std::vector<std::string>{target}) << c.Page;
    EXPECT_EQ(asked, c.Handler ? 1 : 0) << c.Page;
    const QString text = static_cast<QTextBrowser*>(browser.Widget())->toPlainText();
    EXPECT_EQ(browser.LocationURL(), c.Replaced ? FileUrl(dir + "ersatz.html") : target) << c.Page;
    EXPECT_EQ(text.contains("nicht erreichbar"), c.Replaced) << c.Page;
    EXPECT_EQ(browser.PageCounter(), 0) << c.Page;
  }
}

TEST_F(ShellWindowsTest, TheDocumentBorderGoesWithEveryNavigationAndNeedsADocument) {
  const std::string dir = Env.Scratch().Dir("border");
  fs::create_directories(dir);
  std::ofstream(dir + "seite.html") << "<p>Seite</p>";
  QWidget parent;
  TKelvWebBrowser browser(&parent);
  TKelvWebBrowser::SetBrowserBorder(browser, 1);
  EXPECT_FALSE(browser.BorderShown());  // no document yet: nothing happens
  browser.Navigate(FileUrl(dir + "seite.html"));
  EXPECT_FALSE(browser.BorderShown());
  TKelvWebBrowser::SetBrowserBorder(browser, 1);
  EXPECT_TRUE(browser.BorderShown());
  TKelvWebBrowser::SetBrowserBorder(browser, 0);
  EXPECT_FALSE(browser.BorderShown());
  TKelvWebBrowser::SetBrowserBorder(browser, 1);
  browser.Navigate(FileUrl(dir + "seite.html"));
  EXPECT_FALSE(browser.BorderShown());
}

// Print: the print dialog, and the page printed where the dialog says (a PDF file here).
TEST_F(ShellWindowsTest, PrintShowsThePrintDialogAndPrintsThePage) {
  const std::string dir = Env.Scratch().Dir("print");
  fs::create_directories(dir);
  std::ofstream(dir + "seite.html") << "<h1>Druckseite</h1><p>Zeile</p>";
  const std::string pdf = dir + "seite.pdf";
  QWidget parent;
  TKelvWebBrowser browser(&parent);
  browser.Navigate(FileUrl(dir + "seite.html"));
  // Rejecting comes first because the accepted run creates the file, after which its absence could
  // no longer be checked.
  for (bool accept : {false, true}) {
    bool shown = false;
    // Print blocks in the dialog's own event loop, so the timer is queued beforehand and fires
    // inside that loop, where it can operate the dialog.
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
      if (!dialog) return;
      shown = true;
      if (!accept) {
        dialog->reject();
        return;
      }
      // The dialog takes the printer from its own fields when accepted: the file field
      // (printing to a PDF file is what a machine without a print system offers).
      auto* file = dialog->findChild<QLineEdit*>("filename");
      ASSERT_NE(file, nullptr);
      file->setText(QString::fromStdString(pdf));
      dialog->accept();
    });
    browser.Print();
    EXPECT_TRUE(shown) << accept;
    EXPECT_EQ(fs::exists(pdf), accept) << accept;
  }
  std::ifstream in(pdf, std::ios::binary);
  // Four zero bytes are overwritten in place; a shorter file would leave some of them and fail the
  // comparison with the PDF signature.
  std::string head(4, '\0');
  in.read(head.data(), 4);
  EXPECT_EQ(head, "%PDF");
}

TEST_F(ShellWindowsTest, TheSettingsPageEnablesTheIntervalOnlyWithTheAutomaticCheck) {
  // AutoCheck is not set here, so the checked box below shows that it is on by default.
  TKelvaronAutoUpdateProperties settings;
  settings.CheckPeriod = 7;
  TfraAutoUpdatePropertiesEditor page;
  page.SetProperties(&settings);
  page.UpdateGUI();
  EXPECT_TRUE(page.chk_AutoCheckUpdates->isChecked());
  EXPECT_EQ(page.edt_CheckInterval->Value(), 7);
  EXPECT_EQ(page.lbl_Days->text().toStdString(), "Tage");
  EXPECT_TRUE(page.pnl_AutoUpdateControls->isEnabled());
  EXPECT_TRUE(page.edt_CheckInterval->isEnabled());
  // The click writes straight into settings, which the page knows by pointer, and disables the
  // panel and the interval field with it.
  page.chk_AutoCheckUpdates->click();
  EXPECT_FALSE(settings.AutoCheck);
  EXPECT_FALSE(page.pnl_AutoUpdateControls->isEnabled());
  EXPECT_FALSE(page.edt_CheckInterval->isEnabled());
  page.chk_AutoCheckUpdates->click();
  // Values outside 1 to 99 are brought to the nearer limit: 150 is stored as 99, and 0 as 1.
  page.edt_CheckInterval->SetValue(150);
  EXPECT_EQ(settings.CheckPeriod, 99);
  page.edt_CheckInterval->SetValue(0);
  EXPECT_EQ(settings.CheckPeriod, 1);
  // "alle: 1 Tag", not "1 Tage", also for a stored interval of one day.
  EXPECT_EQ(page.lbl_Days->text().toStdString(), "Tag");
  page.edt_CheckInterval->SetValue(2);
  EXPECT_EQ(page.lbl_Days->text().toStdString(), "Tage");
  // A change made to settings directly reaches the page with the next UpdateGUI call.
  settings.CheckPeriod = 1;
  page.UpdateGUI();
  EXPECT_EQ(page.lbl_Days->text().toStdString(), "Tag");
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
  // Returns once the failed download has been dealt with. The window then offers two ways on: the
  // setup button starts over, and the other button now reads as a close button.
  window.StartSetup();
  EXPECT_EQ(window.StepInfo()->text().toStdString(), "Download wurde abgebrochen");
  EXPECT_EQ(window.Bar()->value(), 0);
  EXPECT_TRUE(window.StartSetupButton()->isVisible());
  EXPECT_EQ(window.StartSetupButton()->text().toStdString(), "Starte Setup &neu");
  EXPECT_EQ(window.StartAppButton()->text().toStdString(), "&Schließen");
}

}  // namespace
