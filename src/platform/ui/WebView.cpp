/*
 * Shows HTML pages in a Qt text browser, with an optional loader that fetches http and https
 * content into local files. A navigation first passes the before-navigate handler, which may
 * cancel it, and then Load picks the way to show the address. Local and qrc pages are set at once;
 * remote pages and pictures are requested, and the page is set again when they arrive. The current
 * location and the map of fetched files tie these steps together, since late arrivals are checked
 * against them.
 */
#include "platform/ui/WebView.h"

#include <QFile>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBrowser>
#include <QUrl>

#include <map>
#include <set>
#include <memory>

namespace qb::platform {

namespace {

// Being a local static, the loader is built on first use, so it does not depend on the
// initialisation order of other globals.
IWebView::TResourceLoader& DefaultLoader() {
  static IWebView::TResourceLoader loader;  // main thread only
  return loader;
}

QString ToQ(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// The browser widget is the view: Qt's parent owns it, and the view goes with it.
class TTextBrowserWebView final : public QTextBrowser, public IWebView {
 public:
  explicit TTextBrowserWebView(QWidget* Parent) : QTextBrowser(Parent) {
    setObjectName("Browser");
    // The browser must not follow links by itself, or clicks would bypass Navigate and its
    // handler.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setContextMenuPolicy(Qt::NoContextMenu);
    QObject::connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& link) {
      // Relative links are resolved against the current page: c.html clicked on a page at
      // /a/b.html leads to /a/c.html.
      const QUrl target = FLocation.isValid() ? FLocation.resolved(link) : link;
      Navigate(target.toString().toStdString());
    });
  }

  void Navigate(const std::string& URL) override {
    bool cancel = false;
    if (FBeforeNavigate) FBeforeNavigate(URL, cancel);
    if (cancel) return;
    Load(URL);
    // Runs once per view, after the first navigation that was not cancelled; a remote page may
    // still be on its way then. The flag is set before the call so that a handler that navigates
    // does not start it again.
    if (!FInitialised) {
      FInitialised = true;
      if (FInitWebPage) FInitWebPage();
    }
  }

  std::string LocationURL() const override { return FLocation.toString().toStdString(); }
  void SetOnBeforeNavigate(TBeforeNavigateEvent Handler) override { FBeforeNavigate = std::move(Handler); }
  void SetOnInitWebPage(TInitWebPageEvent Handler) override { FInitWebPage = std::move(Handler); }
  void SetResourceLoader(TResourceLoader Loader) override { FLoader = std::move(Loader); }
  void SetOnPageLoaded(TInitWebPageEvent Handler) override { FPageLoaded = std::move(Handler); }
  void Reload() override {
    if (!FLocation.isValid()) return;
    // Without this, Load would show the kept copy again. It also gives failed addresses another
    // try.
    FFetched.clear();
    Load(FLocation.toString().toStdString());
  }
  QWidget* Widget() override { return this; }

 protected:
  // Pictures of fetched pages come through the loader; until one has arrived it is missing.
  QVariant loadResource(int Type, const QUrl& Name) override {
    const QUrl url = FLocation.isValid() ? FLocation.resolved(Name) : Name;
    if (FLoader && IsRemote(url)) {
      const std::string key = url.toString().toStdString();
      const auto it = FFetched.find(key);
      // An entry with an empty path is a failed fetch: the open fails and the picture stays
      // missing, without a new request.
      if (it != FFetched.end()) {
        QFile file(ToQ(it->second));
        return file.open(QIODevice::ReadOnly) ? QVariant(file.readAll()) : QVariant();
      }
      Fetch(key, false);
      return {};
    }
    return QTextBrowser::loadResource(Type, Name);
  }

 private:
  static bool IsRemote(const QUrl& Url) { return Url.scheme() == "http" || Url.scheme() == "https"; }

  // Asks the loader once per address; on arrival the page (Page) or the current page is set again.
  void Fetch(const std::string& Key, bool Page) {
    // A picture used five times on a page is requested once, because the later calls find its
    // address pending.
    if (!FPending.emplace(Key).second) return;
    // The loader may call back after the view is gone. FAlive dies with the view, so the weak
    // pointer tells the callback not to touch it.
    std::weak_ptr<bool> alive = FAlive;
    FLoader(Key, [this, alive, Key, Page](const std::string& LocalFile) {
      if (alive.expired()) return;
      FPending.erase(Key);
      FFetched[Key] = LocalFile;
      if (Page) {
        // If the user has moved on meanwhile, the file is only remembered and the page now shown
        // stays.
        if (FLocation.toString().toStdString() == Key) ShowFetchedPage();
      } else if (IsRemote(FLocation)) {
        ShowFetchedPage();
      } else if (FLocation.isValid()) {
        reload();  // a local page whose picture arrived
      }
    });
  }

  void ShowFetchedPage() {
    const std::string key = FLocation.toString().toStdString();
    const auto it = FFetched.find(key);
    // The current page may itself still be pending when a picture of the previous page arrives;
    // there is nothing to show yet.
    if (it == FFetched.end()) return;
    QFile file(ToQ(it->second));
    if (it->second.empty() || !file.open(QIODevice::ReadOnly)) {
      setHtml(QStringLiteral("<p><a href=\"%1\">%1</a></p>").arg(FLocation.toString().toHtmlEscaped()));
    } else {
      FSourceHtml = QString::fromUtf8(file.readAll());
      document()->setBaseUrl(FLocation);
      setHtml(FSourceHtml);
    }
    PageSet();
  }

  // The scroll-bar rule and the page-loaded handler, after every page set up.
  void PageSet() {
    // Finds overflow: hidden inside the body tag's style attribute, so "margin:0; overflow:
    // hidden" turns both scroll bars off, while "overflow-x: hidden" does not match. The page's
    // source text is preferred because toHtml returns markup that Qt generates from its document.
    static const QRegularExpression hidden(
        QStringLiteral(R"(<body[^>]*style\s*=\s*["'][^"']*overflow\s*:\s*hidden)"),
        QRegularExpression::CaseInsensitiveOption);
    const Qt::ScrollBarPolicy policy =
        hidden.match(FSourceHtml.isEmpty() ? toHtml() : FSourceHtml).hasMatch() ? Qt::ScrollBarAlwaysOff
                                                                                 : Qt::ScrollBarAsNeeded;
    setVerticalScrollBarPolicy(policy);
    setHorizontalScrollBarPolicy(policy);
    // On a remote page this can run several times, since each arriving picture sets the page
    // again.
    if (FPageLoaded) FPageLoaded();
  }

  void Load(const std::string& URL) {
    // An absolute path without a scheme becomes a local file address here.
    QUrl url = QUrl::fromUserInput(ToQ(URL), QString(), QUrl::AssumeLocalFile);
    // Set before any content, because loadResource resolves picture addresses against it while the
    // page is being set.
    FLocation = url;
    FSourceHtml.clear();
    if (url.isLocalFile() || url.scheme() == "qrc") {
      if (url.isLocalFile()) {
        QFile file(url.toLocalFile());
        // setSource reads the page on its own; this separate read keeps the source text for
        // PageSet.
        if (file.open(QIODevice::ReadOnly)) FSourceHtml = QString::fromUtf8(file.readAll());
      }
      setSource(url);
      PageSet();
      return;
    }
    if (FLoader && IsRemote(url)) {
      const std::string key = url.toString().toStdString();
      if (FFetched.count(key)) {
        ShowFetchedPage();
      } else {
        // Blanks the previous page while the new one is fetched.
        setHtml(QString());
        Fetch(key, true);
      }
      return;
    }
    // Not fetched here: the address as a link the user can follow outside.
    const QString text = url.toString().toHtmlEscaped();
    setHtml(QStringLiteral("<p><a href=\"%1\">%1</a></p>").arg(text));
  }

  QUrl FLocation;
  QString FSourceHtml;
  bool FInitialised = false;
  TResourceLoader FLoader;
  TInitWebPageEvent FPageLoaded;
  std::map<std::string, std::string> FFetched;  // address -> local file ("" failed)
  std::set<std::string> FPending;
  std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
  TBeforeNavigateEvent FBeforeNavigate;
  TInitWebPageEvent FInitWebPage;
};

}  // namespace

// Parent owns the returned view; with a null Parent the caller does. The default loader is copied
// in at creation, so a later SetDefaultResourceLoader affects only views created after it.
IWebView* CreateTextBrowserWebView(QWidget* Parent) {
  IWebView* view = new TTextBrowserWebView(Parent);
  if (DefaultLoader()) view->SetResourceLoader(DefaultLoader());
  return view;
}

void SetDefaultResourceLoader(IWebView::TResourceLoader Loader) { DefaultLoader() = std::move(Loader); }

}  // namespace qb::platform
