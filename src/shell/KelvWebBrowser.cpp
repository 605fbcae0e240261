/*
 * Wraps the platform's web view: the constructor hooks the view's callbacks to private methods,
 * which update the counters and border first and then call the published handlers. InitWebPage is
 * where a finished document and a finished refresh meet, and it sets the counters back. Page
 * content is fetched by LoadThroughDownloadManager, which keeps one request object per download in
 * a list until the cache notifies it. The widget may go before the browser object or after it, so
 * FView is tested before use and the callbacks test a weak copy of FAlive.
 */
#include "shell/KelvWebBrowser.h"

#include <QFrame>
#include <QKeySequence>
#include <QShortcut>
#include <QWidget>

#include <list>

#include "core/InterfaceFactory.h"
#include "core/Logging.h"
#include "platform/ui/web/WebView.h"
#include "web/DownloadManager.h"

namespace qb {

namespace {

// One waiting request: the manager calls its method when the file is there.
class TLoadRequest {
 public:
  explicit TLoadRequest(std::function<void(const std::string&)> ADone) : Done(std::move(ADone)) {}
  void Finished(IInterface* Sender, void*, void*);
  std::function<void(const std::string&)> Done;
};

std::list<std::unique_ptr<TLoadRequest>> gRequests;  // main thread only

// An entry that is missing or not in state cesValid yields an empty file name, which is how Done
// learns of a failed download.
void TLoadRequest::Finished(IInterface* Sender, void*, void*) {
  Ref<IDMCacheEntry> entry = Query<IDMCacheEntry>(Ref<IInterface>(Sender));
  const std::string file = entry && entry->GetState() == cesValid ? entry->GetCachedFilename() : std::string();
  // Called once: the request leaves the list (and this object goes) before the page is set.
  std::function<void(const std::string&)> done = std::move(Done);
  if (entry) entry->GetChangenotifier()->RemoveChangeNotifier(TMethodNotifyCallBack(this, &TLoadRequest::Finished));
  // Erasing the request destroys this object, so from here on only the locals may be used; that is
  // why Done was moved out first.
  gRequests.remove_if([this](const std::unique_ptr<TLoadRequest>& r) { return r.get() == this; });
  if (done) done(file);
}

}  // namespace

void LoadThroughDownloadManager(const std::string& URL, std::function<void(const std::string& LocalFile)> Done) {
  Ref<IDownloadManager> manager = TryCreateInterfaceOf<IDownloadManager>();
  if (!manager) {
    // Without a manager the answer comes before this function returns, so Done must be ready to
    // run inside the caller's own call.
    Done(std::string());
    return;
  }
  // The list owns the request before the download starts, so the pointer given to the manager
  // stays valid until Finished erases it.
  gRequests.push_back(std::make_unique<TLoadRequest>(std::move(Done)));
  TLoadRequest* request = gRequests.back().get();
  manager->DownloadFile(URL, ctFullyManaged, TMethodNotifyCallBack(request, &TLoadRequest::Finished));
}

TKelvWebBrowser::TKelvWebBrowser(QWidget* Parent) : FView(platform::CreateTextBrowserWebView(Parent)) {
  std::weak_ptr<bool> alive = FAlive;
  FView->SetResourceLoader(&LoadThroughDownloadManager);
  FView->SetOnBeforeNavigate([this, alive](const std::string& URL, bool& Cancel) {
    if (!alive.expired()) BeforeNavigate(URL, Cancel);
  });
  FView->SetOnDocumentComplete([this, alive](const std::string& URL) {
    if (!alive.expired()) DocumentComplete(URL);
  });
  FView->SetOnDownloadBegin([this, alive] {
    if (!alive.expired()) DownloadBegin();
  });
  FView->SetOnDownloadComplete([this, alive] {
    if (!alive.expired()) DownloadComplete();
  });
  FView->SetOnNavigateComplete([this, alive](const std::string& URL) {
    if (!alive.expired()) NavigateComplete(URL);
  });
  FView->SetOnNavigateError([this, alive](const std::string& URL, int32_t StatusCode, bool& Cancel) {
    if (!alive.expired()) NavigateError(URL, StatusCode, Cancel);
  });
  auto* refresh = new QShortcut(QKeySequence(Qt::Key_F5), FView->Widget());
  refresh->setContext(Qt::WidgetWithChildrenShortcut);
  QObject::connect(refresh, &QShortcut::activated, FView->Widget(), [this, alive] {
    if (!alive.expired()) Refresh();
  });
  // The widget owns the view; the browser object goes with the widget as well.
  QObject::connect(FView->Widget(), &QObject::destroyed, [this, alive] {
    // The view goes with its widget. From here on the methods that test FView do nothing or answer
    // empty values.
    if (!alive.expired()) FView = nullptr;
  });
  // No border around the page: it looks like part of the dialog.
  if (auto* frame = qobject_cast<QFrame*>(FView->Widget())) frame->setFrameShape(QFrame::NoFrame);
  SetAllowContextMenu(false);
}

// Expires the weak copies held by the callbacks, since the widget belongs to Parent and can still
// raise events after this object is gone.
TKelvWebBrowser::~TKelvWebBrowser() { FAlive.reset(); }

void TKelvWebBrowser::Navigate(const std::string& URL) {
  if (FView) FView->Navigate(URL);
}

void TKelvWebBrowser::Refresh() {
  if (FView) FView->Reload();
}

std::string TKelvWebBrowser::LocationURL() const { return FView ? FView->LocationURL() : std::string(); }

QWidget* TKelvWebBrowser::Widget() const { return FView ? FView->Widget() : nullptr; }

void TKelvWebBrowser::SetAllowContextMenu(bool Value) {
  FAllowContextMenu = Value;
  if (FView) FView->Widget()->setContextMenuPolicy(Value ? Qt::DefaultContextMenu : Qt::NoContextMenu);
}

void TKelvWebBrowser::Print() {
  if (FView) FView->Print();
}

void TKelvWebBrowser::SetBrowserBorder(TKelvWebBrowser& Control, int32_t Mode) {
  if (!Control.FView || !Control.FView->HasDocument()) return;
  Control.FView->SetDocumentBorder(Mode != 0);
}

// Looks at the frame of the widget, not at the document border that SetBrowserBorder switches.
bool TKelvWebBrowser::BorderShown() const {
  auto* frame = FView ? qobject_cast<QFrame*>(FView->Widget()) : nullptr;
  return frame && frame->frameShape() != QFrame::NoFrame;
}

void TKelvWebBrowser::BeforeNavigate(const std::string& URL, bool& Cancel) {
  // Counted before the handler runs, so downloads begun meanwhile are not taken for a refresh. A
  // refused navigation from rest goes 0, 1, 0.
  ++FPageCounter;
  if (OnBeforeNavigate2) OnBeforeNavigate2(URL, Cancel);
  // A refused navigation never completes: it must not count as under way (a later refresh
  // would not be seen as one).
  if (Cancel) --FPageCounter;
}

void TKelvWebBrowser::DocumentComplete(const std::string& URL) {
  // A completion without an address leaves the counters alone and initialises nothing, but the
  // event is still raised.
  if (!URL.empty()) {
    --FPageCounter;
    InitWebPage();
  }
  if (OnDocumentComplete) OnDocumentComplete(this, URL);
}

void TKelvWebBrowser::DownloadBegin() {
  if (FPageCounter == 0) FIsRefresh = true;
  ++FObjCounter;
  if (OnDownloadBegin) OnDownloadBegin(this);
}

void TKelvWebBrowser::DownloadComplete() {
  // The count before this download ended decides: 1 means it was the last. With two downloads in a
  // refresh, the first to end sees 2 and the second sees 1 and initialises the page. A late one
  // sees 0 and does not.
  const int32_t before = FObjCounter;
  // A download that ends after the page's initialisation reset the count (a late picture) does
  // not take it below zero, so the next refresh is still recognised.
  if (FObjCounter > 0) --FObjCounter;
  if (FIsRefresh && before == 1) {
    InitWebPage();
    FIsRefresh = false;
  }
  if (OnDownloadComplete) OnDownloadComplete(this);
}

void TKelvWebBrowser::NavigateComplete(const std::string& URL) {
  try {
    SetBrowserBorder(*this, 0);
  } catch (...) {
    LogSwallowedException("TKelvWebBrowser.NavigateComplete: the page keeps its border");
  }
  // Reached even when the border could not be removed, since the exception ends in the log.
  if (OnNavigateComplete2) OnNavigateComplete2(this, URL);
}

void TKelvWebBrowser::NavigateError(const std::string& URL, int32_t StatusCode, bool& Cancel) {
  if (OnNavigateError) OnNavigateError(this, URL, StatusCode, Cancel);
  if (!OnNavigateErrorPage) return;
  std::string errorURL;
  // Starts as false, so a handler that leaves Allow untouched gets no replacement page.
  bool allow = false;
  OnNavigateErrorPage(this, errorURL, allow);
  if (allow) Navigate(errorURL);
}

void TKelvWebBrowser::InitWebPage() {
  SetAllowContextMenu(FAllowContextMenu);
  try {
    SetBrowserBorder(*this, 0);
  } catch (...) {
    LogSwallowedException("TKelvWebBrowser.NavigateComplete: the page keeps its border");
  }
  // Cleared before OnInitWebPage, so a navigation started by that handler is counted from zero and
  // is not wiped out afterwards.
  FPageCounter = 0;
  FObjCounter = 0;
  FIsRefresh = false;
  if (OnInitWebPage) OnInitWebPage(this);
}

}  // namespace qb
