#include "shell/KelvWebBrowser.h"

#include <QFrame>
#include <QKeySequence>
#include <QShortcut>
#include <QWidget>

#include <list>

#include "core/InterfaceFactory.h"
#include "platform/ui/WebView.h"
#include "shell/web/DownloadManager.h"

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

void TLoadRequest::Finished(IInterface* Sender, void*, void*) {
  Ref<IDMCacheEntry> entry = Query<IDMCacheEntry>(Ref<IInterface>(Sender));
  const std::string file = entry && entry->GetState() == cesValid ? entry->GetCachedFilename() : std::string();
  // Called once: the request leaves the list (and this object goes) before the page is set.
  std::function<void(const std::string&)> done = std::move(Done);
  if (entry) entry->GetChangenotifier()->RemoveChangeNotifier(TMethodNotifyCallBack(this, &TLoadRequest::Finished));
  gRequests.remove_if([this](const std::unique_ptr<TLoadRequest>& r) { return r.get() == this; });
  if (done) done(file);
}

}  // namespace

void LoadThroughDownloadManager(const std::string& URL, std::function<void(const std::string& LocalFile)> Done) {
  Ref<IDownloadManager> manager = TryCreateInterfaceOf<IDownloadManager>();
  if (!manager) {
    Done(std::string());
    return;
  }
  gRequests.push_back(std::make_unique<TLoadRequest>(std::move(Done)));
  TLoadRequest* request = gRequests.back().get();
  manager->DownloadFile(URL, ctFullyManaged, TMethodNotifyCallBack(request, &TLoadRequest::Finished));
}

TKelvWebBrowser::TKelvWebBrowser(QWidget* Parent) : FView(platform::CreateTextBrowserWebView(Parent)) {
  std::weak_ptr<bool> alive = FAlive;
  FView->SetResourceLoader(&LoadThroughDownloadManager);
  FView->SetOnBeforeNavigate([this, alive](const std::string& URL, bool& Cancel) {
    if (!alive.expired() && OnBeforeNavigate2) OnBeforeNavigate2(URL, Cancel);
  });
  FView->SetOnPageLoaded([this, alive] {
    if (!alive.expired()) InitWebPage();
  });
  auto* refresh = new QShortcut(QKeySequence(Qt::Key_F5), FView->Widget());
  refresh->setContext(Qt::WidgetWithChildrenShortcut);
  QObject::connect(refresh, &QShortcut::activated, FView->Widget(), [this, alive] {
    if (!alive.expired()) Refresh();
  });
  // The widget owns the view; the browser object goes with the widget as well.
  QObject::connect(FView->Widget(), &QObject::destroyed, [this, alive] {
    if (!alive.expired()) FView = nullptr;
  });
  // No border around the page: it looks like part of the dialog.
  if (auto* frame = qobject_cast<QFrame*>(FView->Widget())) frame->setFrameShape(QFrame::NoFrame);
  SetAllowContextMenu(false);
}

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

void TKelvWebBrowser::InitWebPage() {
  SetAllowContextMenu(FAllowContextMenu);
  if (OnInitWebPage) OnInitWebPage(this);
}

}  // namespace qb
