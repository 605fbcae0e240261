#include <gtest/gtest.h>
#include <unistd.h>

#include <QTextBrowser>
#include <QUrl>
#include <QWidget>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/TempFolders.h"
#include "platform/ui/WebView.h"

using namespace qb::platform;
namespace fs = std::filesystem;

namespace {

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
      Offered.push_back(URL);
      Cancel = CancelNext;
    });
    View->SetOnInitWebPage([this] { ++Inits; });
  }

  void Write(const char* name, const char* html) { std::ofstream(Dir / name) << html; }
  std::string Url(const char* name) const {
    return QUrl::fromLocalFile(QString::fromStdString((Dir / name).string())).toString().toStdString();
  }
  std::string Text() const { return static_cast<QTextBrowser*>(View->Widget())->toPlainText().toStdString(); }
  void Click(const char* href) { emit static_cast<QTextBrowser*>(View->Widget())->anchorClicked(QUrl(href)); }

  std::optional<qb::test::TempDir> Temp;
  fs::path Dir;
  std::unique_ptr<QWidget> Parent;
  IWebView* View = nullptr;  // owned by Parent
  std::vector<std::string> Offered;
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
  EXPECT_EQ(Offered, (std::vector<std::string>{Url("first.html"), Url("first.html"), Url("second.html"),
                                               Url("second.html")}));
}

TEST_F(WebViewTest, AnAddressItCannotFetchIsShownAsALinkWithoutLeavingTheProgram) {
  View->Navigate("https://example.org/neu?a=1&b=2");
  EXPECT_EQ(Inits, 1);
  EXPECT_EQ(View->LocationURL(), "https://example.org/neu?a=1&b=2");
  EXPECT_NE(Text().find("https://example.org/neu?a=1&b=2"), std::string::npos);
  Click("https://example.org/neu?a=1&b=2");
  EXPECT_EQ(Offered.back(), "https://example.org/neu?a=1&b=2");
}
