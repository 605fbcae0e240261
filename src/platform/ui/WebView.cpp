#include "platform/ui/WebView.h"

#include <QTextBrowser>
#include <QUrl>

namespace qb::platform {

namespace {

QString ToQ(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// The browser widget is the view: Qt's parent owns it, and the view goes with it.
class TTextBrowserWebView final : public QTextBrowser, public IWebView {
 public:
  explicit TTextBrowserWebView(QWidget* Parent) : QTextBrowser(Parent) {
    setObjectName("Browser");
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setContextMenuPolicy(Qt::NoContextMenu);
    QObject::connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& link) {
      const QUrl target = FLocation.isValid() ? FLocation.resolved(link) : link;
      Navigate(target.toString().toStdString());
    });
  }

  void Navigate(const std::string& URL) override {
    bool cancel = false;
    if (FBeforeNavigate) FBeforeNavigate(URL, cancel);
    if (cancel) return;
    Load(URL);
    if (!FInitialised) {
      FInitialised = true;
      if (FInitWebPage) FInitWebPage();
    }
  }

  std::string LocationURL() const override { return FLocation.toString().toStdString(); }
  void SetOnBeforeNavigate(TBeforeNavigateEvent Handler) override { FBeforeNavigate = std::move(Handler); }
  void SetOnInitWebPage(TInitWebPageEvent Handler) override { FInitWebPage = std::move(Handler); }
  QWidget* Widget() override { return this; }

 private:
  void Load(const std::string& URL) {
    QUrl url = QUrl::fromUserInput(ToQ(URL), QString(), QUrl::AssumeLocalFile);
    FLocation = url;
    if (url.isLocalFile() || url.scheme() == "qrc") {
      setSource(url);
      return;
    }
    // Not fetched here: the address as a link the user can follow outside.
    const QString text = url.toString().toHtmlEscaped();
    setHtml(QStringLiteral("<p><a href=\"%1\">%1</a></p>").arg(text));
  }

  QUrl FLocation;
  bool FInitialised = false;
  TBeforeNavigateEvent FBeforeNavigate;
  TInitWebPageEvent FInitWebPage;
};

}  // namespace

IWebView* CreateTextBrowserWebView(QWidget* Parent) { return new TTextBrowserWebView(Parent); }

}  // namespace qb::platform
