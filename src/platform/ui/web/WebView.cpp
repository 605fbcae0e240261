#include "platform/ui/web/WebView.h"
#include "platform/ui/QtStrings.h"

#include <QFile>
#include <QPrintDialog>
#include <QPrinter>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBrowser>
#include <QUrl>

#include <map>
#include <memory>
#include <set>

namespace qb::platform {

namespace {

IWebView::TResourceLoader& DefaultLoader() {
  static IWebView::TResourceLoader loader;  // main thread only
  return loader;
}

// The frame elements of a page: an iframe with its content up to its end tag (or without one),
// or a frame tag; group 1 or 2 holds the source address.
const QRegularExpression& FrameElement() {
  static const QRegularExpression re(
      QStringLiteral(R"re(<i?frame\b[^>]*?\bsrc\s*=\s*(?:"([^"]*)"|'([^']*)')[^>]*>(?:.*?</iframe\s*>)?)re"),
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
  return re;
}

// The inside of a document's body (the whole text when it has no body element).
QString BodyOf(const QString& Html) {
  static const QRegularExpression body(
      QStringLiteral(R"re(<body\b[^>]*>(.*?)(?:</body\s*>|$))re"),
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
  const QRegularExpressionMatch m = body.match(Html);
  return m.hasMatch() ? m.captured(1) : Html;
}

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
  void SetResourceLoader(TResourceLoader Loader) override { FLoader = std::move(Loader); }
  void SetOnPageLoaded(TInitWebPageEvent Handler) override { FPageLoaded = std::move(Handler); }
  void SetOnNavigateComplete(TUrlEvent Handler) override { FNavigateComplete = std::move(Handler); }
  void SetOnDocumentComplete(TUrlEvent Handler) override { FDocumentComplete = std::move(Handler); }
  void SetOnDownloadBegin(TInitWebPageEvent Handler) override { FDownloadBegin = std::move(Handler); }
  void SetOnDownloadComplete(TInitWebPageEvent Handler) override { FDownloadComplete = std::move(Handler); }
  void SetOnNavigateError(TNavigateErrorEvent Handler) override { FNavigateError = std::move(Handler); }
  void SetDocumentBorder(bool Shown) override { setFrameShape(Shown ? QFrame::StyledPanel : QFrame::NoFrame); }

  void Reload() override {
    if (!FLocation.isValid()) return;
    const uint64_t serial = ++FSerial;
    Raise(FDownloadBegin);
    FFetched.clear();
    if (IsRemote(FLocation) && FLoader) {
      FRefreshing = true;
      setHtml(QString());
      Fetch(FLocation.toString().toStdString(), true);
      return;
    }
    QString html;
    if (!ReadLocal(FLocation, html)) {
      Failed(FLocation, 404, serial);
      return;
    }
    FSourceHtml = html;
    Present(true);
  }

  void Print() override {
    QPrinter printer;
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() == QDialog::Accepted) document()->print(&printer);
  }

  QWidget* Widget() override { return this; }

 protected:
  // Pictures of fetched pages come through the loader; until one has arrived it is missing.
  // Relative names are taken from the page's address (also on pages set as text).
  QVariant loadResource(int Type, const QUrl& Name) override {
    const QUrl url = FLocation.isValid() ? FLocation.resolved(Name) : Name;
    if (FLoader && IsRemote(url)) {
      const std::string key = url.toString().toStdString();
      const auto it = FFetched.find(key);
      if (it != FFetched.end()) {
        QFile file(ToQString(it->second));
        return file.open(QIODevice::ReadOnly) ? QVariant(file.readAll()) : QVariant();
      }
      Fetch(key, false);
      return {};
    }
    return QTextBrowser::loadResource(Type, url.isLocalFile() || url.scheme() == "qrc" ? url : Name);
  }

 private:
  static bool IsRemote(const QUrl& Url) { return Url.scheme() == "http" || Url.scheme() == "https"; }

  static void Raise(const TInitWebPageEvent& Event) {
    if (Event) Event();
  }
  static void Raise(const TUrlEvent& Event, const QUrl& Url) {
    if (Event) Event(Url.toString().toStdString());
  }

  // A local document's text: false when it cannot be read.
  static bool ReadLocal(const QUrl& Url, QString& Html) {
    QFile file(Url.scheme() == "qrc" ? QStringLiteral(":") + Url.path() : Url.toLocalFile());
    if (!file.open(QIODevice::ReadOnly)) return false;
    Html = QString::fromUtf8(file.readAll());
    return true;
  }

  // Asks the loader once per address. A page (Page) is shown on arrival; a frame or picture sets
  // the current page up again.
  void Fetch(const std::string& Key, bool Page) {
    if (!FPending.emplace(Key).second) return;
    if (!Page) Raise(FDownloadBegin);
    std::weak_ptr<bool> alive = FAlive;
    const uint64_t serial = FSerial;
    FLoader(Key, [this, alive, Key, Page, serial](const std::string& LocalFile) {
      if (alive.expired()) return;
      FPending.erase(Key);
      FFetched[Key] = LocalFile;
      if (Page) {
        if (serial == FSerial && FLocation.toString().toStdString() == Key) ShowFetchedPage(serial);
        return;
      }
      Raise(FDownloadComplete);
      if (FLocation.isValid() && !FSourceHtml.isEmpty()) Present(true, true);
    });
  }

  void ShowFetchedPage(uint64_t Serial) {
    const std::string key = FLocation.toString().toStdString();
    const auto it = FFetched.find(key);
    if (it == FFetched.end()) return;
    QFile file(ToQString(it->second));
    if (it->second.empty() || !file.open(QIODevice::ReadOnly)) {
      FRefreshing = false;
      Failed(FLocation, 0, Serial);
      return;
    }
    FSourceHtml = QString::fromUtf8(file.readAll());
    const bool refresh = FRefreshing;
    FRefreshing = false;
    Present(refresh);
  }

  // A document that could not be read: the error event, then (unless cancelled) the address as
  // a link. A handler that navigated elsewhere has ended this navigation.
  void Failed(const QUrl& Url, int32_t StatusCode, uint64_t Serial) {
    bool cancel = false;
    if (FNavigateError) FNavigateError(Url.toString().toStdString(), StatusCode, cancel);
    if (Serial != FSerial) return;
    FSourceHtml.clear();
    if (cancel) {
      setHtml(QString());
    } else {
      ShowAsLink(Url);
    }
    PageSet();
    Raise(FDownloadComplete);
    Raise(FDocumentComplete, Url);
  }

  void ShowAsLink(const QUrl& Url) {
    const QString text = Url.toString().toHtmlEscaped();
    setHtml(QStringLiteral("<p><a href=\"%1\">%1</a></p>").arg(text));
  }

  // Shows FSourceHtml for FLocation with its frames. A refresh (or a page set up again after a
  // picture or frame arrived: Again) reports no navigation, only the downloads.
  void Present(bool Refresh, bool Again = false) {
    if (!Refresh) {
      FDone.clear();
      Raise(FNavigateComplete, FLocation);
    }
    const int vertical = verticalScrollBar()->value();
    const QString html = WithFrames(FSourceHtml, !Refresh);
    document()->setBaseUrl(FLocation);
    if (html == FSourceHtml && !IsRemote(FLocation) && !Again) {
      setSource(FLocation);
      if (Refresh) reload();
    } else {
      setHtml(html);
    }
    if (Again) verticalScrollBar()->setValue(vertical);
    PageSet();
    if (Again) return;
    Raise(FDownloadComplete);
    if (!Refresh) Raise(FDocumentComplete, FLocation);
  }

  // The page's text with each frame element replaced by the body of its document. Report: the
  // frames' navigations are reported (each document once per page).
  QString WithFrames(const QString& Html, bool Report) {
    QString out;
    qsizetype at = 0;
    QRegularExpressionMatchIterator it = FrameElement().globalMatch(Html);
    if (!it.hasNext()) return Html;
    while (it.hasNext()) {
      const QRegularExpressionMatch m = it.next();
      out += Html.mid(at, m.capturedStart() - at);
      at = m.capturedEnd();
      const QString src = m.captured(1).isNull() ? m.captured(2) : m.captured(1);
      const QUrl url = FLocation.resolved(QUrl(src));
      const std::string key = url.toString().toStdString();
      const bool fresh = !FDone.count(key);
      if (fresh && Report) {
        bool cancel = false;
        if (FBeforeNavigate) FBeforeNavigate(key, cancel);
        if (cancel) {
          FDone.insert(key);
          FCancelled.insert(key);
          continue;
        }
        FCancelled.erase(key);
      }
      if (FCancelled.count(key)) continue;
      QString frame;
      bool ready = false;
      if (IsRemote(url) && FLoader) {
        const auto f = FFetched.find(key);
        if (f == FFetched.end()) {
          Fetch(key, false);  // the page is set up again when it arrives
        } else {
          QFile file(ToQString(f->second));
          ready = !f->second.empty() && file.open(QIODevice::ReadOnly);
          if (ready) frame = QString::fromUtf8(file.readAll());
        }
        if (f == FFetched.end()) continue;
      } else {
        ready = ReadLocal(url, frame);
      }
      if (fresh) {
        FDone.insert(key);
        if (!ready) {
          bool cancel = false;
          if (FNavigateError) FNavigateError(key, IsRemote(url) ? 0 : 404, cancel);
        } else {
          Raise(FNavigateComplete, url);
        }
        Raise(FDocumentComplete, url);
      }
      if (ready) out += QStringLiteral("<div>") + BodyOf(frame) + QStringLiteral("</div>");
    }
    out += Html.mid(at);
    return out;
  }

  // The scroll-bar rule and the page-loaded handler, after every page set up.
  void PageSet() {
    static const QRegularExpression hidden(QStringLiteral(R"(<body[^>]*style\s*=\s*["'][^"']*overflow\s*:\s*hidden)"),
                                           QRegularExpression::CaseInsensitiveOption);
    const Qt::ScrollBarPolicy policy = hidden.match(FSourceHtml.isEmpty() ? toHtml() : FSourceHtml).hasMatch()
                                           ? Qt::ScrollBarAlwaysOff
                                           : Qt::ScrollBarAsNeeded;
    setVerticalScrollBarPolicy(policy);
    setHorizontalScrollBarPolicy(policy);
    if (FPageLoaded) FPageLoaded();
  }

  void Load(const std::string& URL) {
    const uint64_t serial = ++FSerial;
    QUrl url = QUrl::fromUserInput(ToQString(URL), QString(), QUrl::AssumeLocalFile);
    FLocation = url;
    FSourceHtml.clear();
    FRefreshing = false;
    FCancelled.clear();
    Raise(FDownloadBegin);
    if (url.isLocalFile() || url.scheme() == "qrc") {
      QString html;
      if (!ReadLocal(url, html)) {
        Failed(url, 404, serial);
        return;
      }
      FSourceHtml = html;
      Present(false);
      return;
    }
    if (FLoader && IsRemote(url)) {
      const std::string key = url.toString().toStdString();
      if (FFetched.count(key)) {
        ShowFetchedPage(serial);
      } else {
        setHtml(QString());
        Fetch(key, true);
      }
      return;
    }
    // Not fetched here: the address as a link the user can follow outside.
    Raise(FNavigateComplete, url);
    ShowAsLink(url);
    PageSet();
    Raise(FDownloadComplete);
    Raise(FDocumentComplete, url);
  }

  QUrl FLocation;
  QString FSourceHtml;
  bool FInitialised = false;
  bool FRefreshing = false;
  uint64_t FSerial = 0;  // counts navigations and refreshes; a late answer of an older one is dropped
  TResourceLoader FLoader;
  TInitWebPageEvent FPageLoaded;
  std::map<std::string, std::string> FFetched;  // address -> local file ("" failed)
  std::set<std::string> FPending;
  std::set<std::string> FDone;       // frame documents of the page already reported
  std::set<std::string> FCancelled;  // frame documents refused by the before-navigate handler
  std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
  TBeforeNavigateEvent FBeforeNavigate;
  TInitWebPageEvent FInitWebPage;
  TUrlEvent FNavigateComplete;
  TUrlEvent FDocumentComplete;
  TInitWebPageEvent FDownloadBegin;
  TInitWebPageEvent FDownloadComplete;
  TNavigateErrorEvent FNavigateError;
};

}  // namespace

IWebView* CreateTextBrowserWebView(QWidget* Parent) {
  IWebView* view = new TTextBrowserWebView(Parent);
  if (DefaultLoader()) view->SetResourceLoader(DefaultLoader());
  return view;
}

void SetDefaultResourceLoader(IWebView::TResourceLoader Loader) { DefaultLoader() = std::move(Loader); }

}  // namespace qb::platform
