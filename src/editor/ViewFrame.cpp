/*
 * Implements the widget that editor views build on, the counted object that represents it to
 * interface users, and the list of known view classes. TfraViewIntf forwards calls to its TfraView
 * for as long as the frame exists; the frame's destructor cuts that connection, since Qt's parent
 * ownership and interface counting end independently. A view is typically created by
 * TViewPluginClass::CreateView, given a manager and a host window, then initialized and later
 * deinitialized. The class list is shared by the whole program and guarded by one lock.
 */
#include "editor/ViewFrame.h"

#include <QLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include "core/PluginInterfaceFactory.h"
#include "core/WeakReferences.h"
#include "streams/chunked/KVFStream.h"

namespace qb {

// The counted side of a view: answers the view's interfaces while the frame lives.
class TfraViewIntf : public Implements<TWeakReferenceable, IfraView, IInterfaceIdent, IKVFStreamable> {
  QB_CLASS(TfraViewIntf, TWeakReferenceable)
 public:
  explicit TfraViewIntf(TfraView* AFrame) : FFrame(AFrame) {}

  // The companion's own interfaces, then the view's (QueryViewInterface), then the frame's
  // (QueryFrameInterface).
  HResult QueryInterface(const Guid& iid, void** out) noexcept override {
    const HResult own = Implements::QueryInterface(iid, out);
    // After Detach only the companion's own interfaces are still answered. A null out also ends
    // here, before the frame would write through it.
    if (own == S_OK || !out || !FFrame) return own;
    if (FFrame->QueryViewInterface(iid, out) == S_OK) return S_OK;
    return FFrame->QueryFrameInterface(iid, out) ? S_OK : own;
  }

  // The frame is being destroyed: from now on weak references read nil and the operations
  // answer empty.
  void Detach() {
    FFrame = nullptr;
    std::shared_ptr<TWeakLink> link = GetWeakLink();
    // The link is shared with the weak references, so its target is changed only under the link's
    // lock.
    std::lock_guard lock(link->Lock);
    link->Target = nullptr;
  }
  TfraView* Frame() const noexcept { return FFrame; }

  void InitView() override {
    if (FFrame) FFrame->InitView();
  }
  void DeinitView() override {
    if (FFrame) FFrame->DeinitView();
  }
  void AdviseViewManager(IInterface* Manager) override {
    if (FFrame) FFrame->AdviseViewManager(Manager);
  }
  std::string GetCaption() override { return FFrame ? FFrame->GetCaption() : std::string(); }
  std::string GetStaticCaption() override { return FFrame ? FFrame->GetStaticCaption() : std::string(); }
  void SetParent(QWidget* ParentHandle) override {
    if (FFrame) FFrame->SetParentWindow(ParentHandle);
  }
  void SetAlign(TAlign Align) override {
    if (FFrame) FFrame->SetAlign(Align);
  }
  void EnableAlign() override {
    if (FFrame) FFrame->EnableAlign();
  }
  void DisableAlign() override {
    if (FFrame) FFrame->DisableAlign();
  }
  Ref<INotificationBroker> GetNotificationBroker() override {
    return FFrame ? FFrame->GetNotificationBroker() : nullptr;
  }
  Ref<IsvcViewManager> GetViewManager() override { return FFrame ? FFrame->GetViewManager() : nullptr; }
  void GetInitialFloatPosition(const TRect& MainWindowRect, TRect& R) override {
    if (FFrame) FFrame->GetInitialFloatPosition(MainWindowRect, R);
  }
  Guid InterfaceIdent() override { return FFrame ? FFrame->InterfaceIdent() : GUID_NULL; }
  // Without a frame both stream calls report false, whereas the base frame's own versions report
  // true.
  bool SaveToStream(IKVFStream* Stream) override { return FFrame && FFrame->SaveToStream(Stream); }
  bool LoadFromStream(IKVFStream* Stream) override { return FFrame && FFrame->LoadFromStream(Stream); }

 private:
  TfraView* FFrame;  // not owned: the frame owns this object
};

const TViewClass* ViewClassOf(const MetaClass& Class) { return dynamic_cast<const TViewClass*>(&Class); }

const TViewPluginClass* ViewPluginClassOf(const MetaClass& Class) {
  return dynamic_cast<const TViewPluginClass*>(&Class);
}

TfraView::TfraView(QWidget* Owner)
    : QFrame(Owner), FNotificationBroker(NewNotificationBroker()), FIntf(New<TfraViewIntf>(this)) {
  // A view that is never resized floats at this size, because GetInitialFloatPosition takes it
  // from GetViewClientRect.
  resize(320, 240);
  setFocusPolicy(Qt::TabFocus);
}

TfraView::~TfraView() {
  // Outside references may keep the companion alive beyond this destructor, so it must forget the
  // frame before the frame's members go.
  FIntf->Detach();
  FViewManager = nullptr;
}

Ref<IfraView> TfraView::AsIfraView() const { return Ref<IfraView>(FIntf.get()); }

IInterface* TfraView::AsIInterface() const noexcept { return FIntf->AsIInterface(); }

TfraView* ViewFrameOf(IInterface* View) {
  if (!View) return nullptr;
  // Starting from Query lets callers pass any interface of the view, not just IfraView.
  Ref<IfraView> view = Query<IfraView>(View);
  auto* intf = dynamic_cast<TfraViewIntf*>(view.get());
  return intf ? intf->Frame() : nullptr;
}

TRect TfraView::GetViewClientRect() { return TRect{0, 0, width(), height()}; }

void TfraView::AdviseViewManager(IInterface* Manager) {
  if (!Manager) {
    FViewManager = nullptr;
    return;
  }
  Ref<IsvcViewManager> manager = Query<IsvcViewManager>(Manager);
  if (!manager) throw EInvalidCast(LoadResString(SIntfCastError));
  // Held weakly, so a view does not keep its manager alive. The assignment comes last: when the
  // cast above throws, the previous manager remains.
  FViewManager = Ref<IDataContainer<Ref<IsvcViewManager>>>(New<TWeakRefDataContainer<IsvcViewManager>>(manager.get()));
}

// Centres the frame on the main window. For a window at 0, 0 of width 1001 and height 800 and a
// 320 by 240 frame, the top is 280 and the left 340.5, rounded to 340; right and bottom follow as
// 660 and 520.
void TfraView::GetInitialFloatPosition(const TRect& MainWindowRect, TRect& R) {
  const TRect client = GetViewClientRect();
  const int32_t w = client.Width();
  const int32_t h = client.Height();
  // Halves round to even (the default rounding mode).
  const double top = MainWindowRect.Top + MainWindowRect.Height() / 2.0 - h / 2.0;
  const double left = MainWindowRect.Left + MainWindowRect.Width() / 2.0 - w / 2.0;
  R.Top = static_cast<int32_t>(std::nearbyint(top));
  R.Left = static_cast<int32_t>(std::nearbyint(left));
  R.Right = R.Left + w;
  R.Bottom = R.Top + h;
}

bool TfraView::LoadFromStream(IKVFStream*) { return true; }
bool TfraView::SaveToStream(IKVFStream*) { return true; }

Guid TfraView::InterfaceIdent() { return ClassType().ClassGUID(); }

HResult TfraView::QueryViewInterface(const Guid&, void** out) noexcept {
  *out = nullptr;
  // The base has nothing to add, so the companion's QueryInterface goes on to QueryFrameInterface.
  return E_NOINTERFACE;
}

void TfraView::InitView() {
  if (FViewInitialized) return;
  // Set before DoInitView, so a nested or repeated call returns at once.
  FViewInitialized = true;
  DoInitView();
}

void TfraView::DeinitView() {
  if (!FViewInitialized) return;
  // Clearing the flag lets the view be initialized again later. A call without a preceding
  // InitView does nothing.
  FViewInitialized = false;
  DoDeinitView();
}

std::string TfraView::GetCaption() { return FCaption.empty() ? GetStaticCaption() : FCaption; }

std::string TfraView::GetStaticCaption() {
  const TViewClass* ops = ViewClassOf(ClassType());
  return ops ? ops->StaticCaption() : std::string();
}

void TfraView::SetCaption(const std::string& Value) {
  if (FCaption == Value) return;
  FCaption = Value;
  // Goes through GetCaption so that an emptied caption shows the class caption. The title is
  // already up to date when listeners are notified.
  setWindowTitle(QString::fromStdString(GetCaption()));
  FNotificationBroker->Notify("ViewCaptionChanged", nullptr, AsIInterface());
}

void TfraView::SetParentWindow(QWidget* ParentHandle) {
  // The parent owns the frame from now on: Qt destroys the frame with its host window.
  setParent(ParentHandle);
  ApplyAlign();
  // Qt hides a widget when its parent changes, so it has to be shown again.
  if (ParentHandle) show();
}

void TfraView::SetAlign(TAlign Align) {
  FAlign = Align;
  ApplyAlign();
}

void TfraView::EnableAlign() {
  // Calls nest: after two DisableAlign calls the second EnableAlign restores alignment. Surplus
  // calls stop at 0, and ApplyAlign catches up on what was held back.
  FAlignDisabled = std::max(0, FAlignDisabled - 1);
  ApplyAlign();
}

void TfraView::DisableAlign() { ++FAlignDisabled; }

void TfraView::ApplyAlign() {
  // Only alClient is carried out here; other values are merely stored.
  if (FAlignDisabled > 0 || FAlign != alClient) return;
  QWidget* host = parentWidget();
  if (!host) return;
  // Filling the client area: the frame is the host's layout content.
  QLayout* layout = host->layout();
  if (!layout) {
    layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
  }
  // ApplyAlign runs after each change of parent or alignment, so a frame already in the layout
  // must not be added twice.
  if (layout->indexOf(this) < 0) layout->addWidget(this);
}

// Null when no manager was set or when the manager has since been destroyed.
Ref<IsvcViewManager> TfraView::GetViewManager() { return FViewManager ? FViewManager->GetValue() : nullptr; }

void TfraView::BeginChange() { ++FCHangeCount; }

void TfraView::EndChange() {
  // Of two nested brackets only the outer end calls DoChanged. An end without a begin leaves the
  // counter at 0 and calls it as well.
  FCHangeCount = std::max(0, FCHangeCount - 1);
  if (FCHangeCount == 0) DoChanged();
}

void TfraView::focusInEvent(QFocusEvent* Event) {
  QFrame::focusInEvent(Event);
  FrameEnter();
}

// ---- view plug-ins --------------------------------------------------------------------------

TfraView* TViewPluginClass::CreateView(QWidget* Owner) const {
  const MetaClass* view = ViewClass();
  if (!view) return nullptr;
  TObject* obj = view->Create();
  auto* frame = dynamic_cast<TfraView*>(obj);
  if (!frame) {
    // The object was created here and is no view frame, so it is freed before the failure is
    // reported.
    obj->Free();
    return nullptr;
  }
  // The class factory takes no owner, so the parent is set afterwards. Without Owner the frame has
  // no parent until SetParentWindow gives it one.
  if (Owner) frame->setParent(Owner);
  frame->SetCreatorClass(&PluginClass());
  return frame;
}

// ---- the catalogue of view classes ----------------------------------------------------------

namespace {
std::mutex gViewClassesLock;
std::vector<const MetaClass*> gViewClasses;
}  // namespace

void RegisterViewClass(const MetaClass& Class) {
  std::lock_guard lock(gViewClassesLock);
  // Registering a class twice keeps its single entry and first position, so one
  // UnregisterViewClass removes it.
  if (std::find(gViewClasses.begin(), gViewClasses.end(), &Class) == gViewClasses.end())
    gViewClasses.push_back(&Class);
}

void UnregisterViewClass(const MetaClass& Class) {
  std::lock_guard lock(gViewClassesLock);
  gViewClasses.erase(std::remove(gViewClasses.begin(), gViewClasses.end(), &Class), gViewClasses.end());
}

std::vector<const MetaClass*> ViewClassesWithGUID(const Guid& ClassGUID) {
  // The matches are copied under the lock, so the caller can go through them and create views
  // without holding it.
  std::vector<const MetaClass*> result;
  std::lock_guard lock(gViewClassesLock);
  for (const MetaClass* c : gViewClasses)
    if (c->ClassGUID() == ClassGUID) result.push_back(c);
  return result;
}

}  // namespace qb
