/*
 * Drives the text browser web view through small HTML files in a temporary folder and checks what
 * it shows, which address it reports and which events it raises. Navigation starts through
 * Navigate, Reload or a simulated link click; the handlers installed in SetUp record the events
 * and decide whether to cancel. Results are checked straight after the call with no event loop
 * running, so a navigation has to finish, callbacks included, before it returns.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QTextBrowser>
#include <QUrl>
#include <QWidget>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/TempFolders.h"
#include "platform/ui/web/WebView.h"

using namespace qb::platform;
namespace fs = std::filesystem;

namespace {

// Holds two linked pages and a view whose handlers write into the fixture. The handlers capture
// this, so the recorded state lives as long as the test object.
class WebViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Temp.emplace("web_view");
    Dir = Temp->Path();
    Write("first.html", "<p>Erste Seite <a href=\"second.html\">weiter</a></p>");
    Write("second.html", "<p>Zweite Seite</p>");
    Parent = std::make_unique<QWidget>();
    View = CreateTextBrowserWebView(Parent.get());
    View->SetOnBeforeNavigate([this](const std::string& URL, bool& Cancel) {
      // The address is recorded before the decision, so refused navigations appear in Offered too.
      Offered.push_back(URL);
      Cancel = CancelNext;
    });
    View->SetOnInitWebPage([this] { ++Inits; });
  }

  // The temporary stream closes at the end of the statement, so the content is on disk before a
  // following navigation reads it. An existing file is overwritten, which the refresh test relies
  // on.
  void Write(const char* name, const char* html) { std::ofstream(Dir / name) << html; }
  std::string Url(const char* name) const {
    return QUrl::fromLocalFile(QString::fromStdString((Dir / name).string())).toString().toStdString();
  }
  // The cast is unchecked and holds only while the view's widget is a QTextBrowser. Plain text
  // drops the markup, so tests can search for the words a reader sees.
  std::string Text() const { return static_cast<QTextBrowser*>(View->Widget())->toPlainText().toStdString(); }
  // Emits the browser's signal directly, without a mouse event. The href is passed on as written,
  // so a relative one such as second.html reaches the view unresolved.
  void Click(const char* href) { emit static_cast<QTextBrowser*>(View->Widget())->anchorClicked(QUrl(href)); }

  std::optional<qb::test::TempDir> Temp;
  fs::path Dir;
  std::unique_ptr<QWidget> Parent;
  IWebView* View = nullptr;  // owned by Parent
  std::vector<std::string> Offered;
  // Stays in force until changed, so a test has to reset it before a navigation that should
  // succeed.
  bool CancelNext = false;
  int Inits = 0;
};

}  // namespace

TEST_F(WebViewTest, EveryNavigationIsOfferedFirstAndTheInitEventComesOnceWithTheFirstPage) {
  CancelNext = true;
  View->Navigate(Url("first.html"));  // refused: nothing shown, no page set up
  EXPECT_EQ(View->LocationURL(), "");
  EXPECT_EQ(Inits, 0);

  CancelNext = false;
  View->Navigate(Url("first.html"));
  EXPECT_EQ(View->LocationURL(), Url("first.html"));
  EXPECT_NE(Text().find("Erste Seite"), std::string::npos);
  EXPECT_EQ(Inits, 1);

  // A clicked link is resolved against the page and offered like any navigation.
  CancelNext = true;
  Click("second.html");
  EXPECT_EQ(View->LocationURL(), Url("first.html"));
  CancelNext = false;
  Click("second.html");
  EXPECT_EQ(View->LocationURL(), Url("second.html"));
  EXPECT_NE(Text().find("Zweite Seite"), std::string::npos);
  EXPECT_EQ(Inits, 1);
  // Two attempts per page, one refused and one accepted, give four entries; the clicked links
  // appear as full file addresses.
  EXPECT_EQ(Offered, (std::vector<std::string>{Url("first.html"), Url("first.html"), Url("second.html"),
                                               Url("second.html")}));
}

TEST_F(WebViewTest, AnAddressItCannotFetchIsShownAsALinkWithoutLeavingTheProgram) {
  // The ampersand checks escaping: the address has to appear in the text and in LocationURL
  // exactly as given, not as an HTML entity.
  View->Navigate("https://example.org/neu?a=1&b=2");
  EXPECT_EQ(Inits, 1);
  EXPECT_EQ(View->LocationURL(), "https://example.org/neu?a=1&b=2");
  EXPECT_NE(Text().find("https://example.org/neu?a=1&b=2"), std::string::npos);
  Click("https://example.org/neu?a=1&b=2");
  EXPECT_EQ(Offered.back(), "https://example.org/neu?a=1&b=2");
}

// The course of navigations as the view reports it, one entry per event.
class WebViewEventsTest : public WebViewTest {
 protected:
  // The base SetUp must run first because it creates View and the folder. The before handler set
  // here takes its decision from Refuse instead of CancelNext.
  void SetUp() override {
    WebViewTest::SetUp();
    View->SetOnBeforeNavigate([this](const std::string& URL, bool& Cancel) {
      Events.push_back("before " + Name(URL));
      Cancel = Refuse.count(Name(URL)) > 0;
    });
    View->SetOnDownloadBegin([this] { Events.push_back("download begin"); });
    View->SetOnDownloadComplete([this] { Events.push_back("download complete"); });
    View->SetOnNavigateComplete([this](const std::string& URL) { Events.push_back("navigated " + Name(URL)); });
    View->SetOnDocumentComplete([this](const std::string& URL) { Events.push_back("complete " + Name(URL)); });
    View->SetOnNavigateError([this](const std::string& URL, int32_t Status, bool& Cancel) {
      Events.push_back("error " + Name(URL) + " " + std::to_string(Status));
      Cancel = CancelError;
      // Navigates from inside the error callback, so the new navigation runs nested within the
      // failed one. The target must be readable, or its own error would call this handler again
      // without end.
      if (!OnError.empty()) View->Navigate(Url(OnError.c_str()));
    });
    // The two frames differ in tag case and quoting, and the second carries fallback text, so both
    // spellings have to be recognised.
    Write("framed.html",
          "<html><body><p>Kopf</p><iframe src=\"links.html\" width=100></iframe><p>Mitte</p>"
          "<IFRAME SRC='rechts.html'>kein Rahmen</IFRAME><p>Fuss</p></body></html>");
    Write("links.html", "<html><head><title>L</title></head><body><p>Linker Rahmen</p></body></html>");
    Write("rechts.html", "<html><body style=\"color: red\"><p>Rechter Rahmen</p></body></html>");
  }
  // The file name of a file address.
  std::string Name(const std::string& URL) const {
    // Dropping the folder keeps the expected lists independent of the temporary path.
    return QUrl(QString::fromStdString(URL)).fileName().toStdString();
  }

  std::vector<std::string> Events;
  // File names, not full addresses; a name listed here is refused both as a page and as a frame.
  std::set<std::string> Refuse;
  bool CancelError = false;
  std::string OnError;
};

TEST_F(WebViewEventsTest, APageWithTwoFramesReportsEachDocumentAndShowsTheFramesWhereTheyStand) {
  View->Navigate(Url("framed.html"));
  // The frames are loaded between the page's own navigated and complete events. They raise no
  // download events: one begin and end pair spans the page and both frames.
  EXPECT_EQ(Events, (std::vector<std::string>{
                        "before framed.html", "download begin", "navigated framed.html", "before links.html",
                        "navigated links.html", "complete links.html", "before rechts.html", "navigated rechts.html",
                        "complete rechts.html", "download complete", "complete framed.html"}));
  const std::string text = Text();
  const auto at = [&](const char* s) { return text.find(s); };
  // These checks come before the order comparisons because npos is larger than any position: a
  // missing left frame would otherwise still count as standing after "Kopf".
  ASSERT_NE(at("Linker Rahmen"), std::string::npos);
  ASSERT_NE(at("Rechter Rahmen"), std::string::npos);
  EXPECT_LT(at("Kopf"), at("Linker Rahmen"));
  EXPECT_LT(at("Linker Rahmen"), at("Mitte"));
  EXPECT_LT(at("Mitte"), at("Rechter Rahmen"));
  EXPECT_LT(at("Rechter Rahmen"), at("Fuss"));
  EXPECT_EQ(at("kein Rahmen"), std::string::npos);  // the fallback text of a frame that shows
  EXPECT_EQ(View->LocationURL(), Url("framed.html"));

  // A frame the handler refuses is neither reported further nor shown.
  Events.clear();
  Refuse = {"links.html"};
  View->Navigate(Url("framed.html"));
  EXPECT_EQ(Events, (std::vector<std::string>{"before framed.html", "download begin", "navigated framed.html",
                                              "before links.html", "before rechts.html", "navigated rechts.html",
                                              "complete rechts.html", "download complete", "complete framed.html"}));
  EXPECT_EQ(Text().find("Linker Rahmen"), std::string::npos);
  EXPECT_NE(Text().find("Rechter Rahmen"), std::string::npos);
}

TEST_F(WebViewEventsTest, ARefreshReportsOnlyItsDownloadAndShowsTheFileAsItIsNow) {
  View->Navigate(Url("framed.html"));
  Events.clear();
  // Only the frame's file changes, not the page around it, so the refresh must read the frames
  // again as well.
  Write("links.html", "<p>Neuer linker Rahmen</p>");
  View->Reload();
  EXPECT_EQ(Events, (std::vector<std::string>{"download begin", "download complete"}));
  EXPECT_NE(Text().find("Neuer linker Rahmen"), std::string::npos);
}

TEST_F(WebViewEventsTest, ADocumentThatCannotBeReadReportsAnErrorInsteadOfItsNavigation) {
  struct Case {
    const char* Page;
    bool Cancel;
    std::vector<std::string> Events;
    bool ShowsAddress;
  };
  // Both cases expect the same events; cancelling the error changes just the text, which then no
  // longer shows the address. The failed address is still the view's location either way.
  const Case cases[] = {
      {"fehlt.html", false,
       {"before fehlt.html", "download begin", "error fehlt.html 404", "download complete", "complete fehlt.html"},
       true},
      {"fehlt.html", true,
       {"before fehlt.html", "download begin", "error fehlt.html 404", "download complete", "complete fehlt.html"},
       false},
  };
  for (const Case& c : cases) {
    Events.clear();
    CancelError = c.Cancel;
    View->Navigate(Url(c.Page));
    // The page name is the same in both cases, so the Cancel value is what identifies a failing
    // one.
    EXPECT_EQ(Events, c.Events) << c.Cancel;
    EXPECT_EQ(Text().find("fehlt.html") != std::string::npos, c.ShowsAddress) << c.Cancel;
    EXPECT_EQ(View->LocationURL(), Url(c.Page));
  }
  // A missing frame is an error of its own; the page around it shows.
  Events.clear();
  CancelError = false;
  Write("luecke.html", "<p>Seite</p><iframe src=\"weg.html\"></iframe>");
  View->Navigate(Url("luecke.html"));
  // For the frame, the error takes the place of the navigated event and its complete event still
  // follows. The outer page reports no error and completes normally.
  EXPECT_EQ(Events, (std::vector<std::string>{"before luecke.html", "download begin", "navigated luecke.html",
                                              "before weg.html", "error weg.html 404", "complete weg.html",
                                              "download complete", "complete luecke.html"}));
  EXPECT_NE(Text().find("Seite"), std::string::npos);
}

TEST_F(WebViewEventsTest, AnErrorHandlerThatNavigatesElsewhereEndsTheFailedNavigation) {
  OnError = "second.html";
  View->Navigate(Url("fehlt.html"));
  // After the error, fehlt.html gets neither a download complete nor a complete event. The two
  // begins are therefore matched by one end, that of second.html.
  EXPECT_EQ(Events, (std::vector<std::string>{"before fehlt.html", "download begin", "error fehlt.html 404",
                                              "before second.html", "download begin", "navigated second.html",
                                              "download complete", "complete second.html"}));
  // The abandoned navigation resumes after the handler returns, and must not overwrite the address
  // or text of the page loaded meanwhile.
  EXPECT_EQ(View->LocationURL(), Url("second.html"));
  EXPECT_NE(Text().find("Zweite Seite"), std::string::npos);
}
