/*
 * Keeps a property object's sheet embedded in a widget and in step with the active list entry.
 * Setting a property or a list subscribes to the entry's changes and requests a show, which is
 * queued on the dispatcher or run directly. ShowSheet then picks the sheet GUID, keeps the current
 * sheet if it matches or closes it and finds another, and hands over host, property and background
 * provider before embedding. Sheets call back through a host object that the view cuts off when it
 * is destroyed, and queued calls hold the view weakly through FAlive. FEmbedding keeps the view's
 * own resizing from embedding the sheet again.
 */
#include "controls/PropertyView.h"

#include <QImage>
#include <QResizeEvent>
#include <atomic>
#include <cstring>

#include "controls/ControlTools.h"
#include "core/InterfaceFactory.h"
#include "core/PluginInterfaceFactory.h"
#include "core/ScopeGuard.h"
#include "platform/Dispatcher.h"

namespace qb::controls {

Guid FirstPropertySheetGUID(IProperty* Property) {
  if (!Property) return Guid{};
  Ref<IGUIDList> sheets = Property->GetPropertySheets();
  if (!sheets || sheets->GetCount() == 0) return Guid{};
  return sheets->GetItem(0);
}

// The view as its sheets see it. Holds the view weakly: a sheet that keeps its host past the
// view's end reaches nothing.
class TIPropertyView::THost : public Implements<TInterfacedObject, IPropertySheetHost> {
 public:
  explicit THost(TIPropertyView* View) : FView(View) {}
  void Detach() noexcept { FView = nullptr; }
  void RelinkSheetWithBounds() override {
    if (FView) FView->RelinkSheet(true);
  }
  void ApplyAutoSize() override {
    if (FView) FView->ApplyAutoSizeNow();
  }
  TRect GetClientRect() override {
    if (!FView) return {};
    const QRect r = FView->contentsRect();
    // QRect's right and bottom are the last pixels inside, while TRect's edges lie one past them:
    // contents 200 wide from 0 have right() 199 and give Right 200.
    return Rect(r.left(), r.top(), r.right() + 1, r.bottom() + 1);
  }
  void* GetUpdateInfo() override {
    void* dest = nullptr;
    if (FView && FView->OnGetUpdateInfo) FView->OnGetUpdateInfo(FView, dest);
    return dest;
  }
  TIPropertyView* GetView(TModuleHandle Instance) override { return Instance == HInstance() ? FView : nullptr; }

 private:
  TIPropertyView* FView;
};

IPropertySheetHost* TIPropertyView::Host() const noexcept { return FHost.get(); }

TIPropertyView::TIPropertyView(QWidget* Parent) : QWidget(Parent), FHost(New<THost>(this)) {
  setObjectName("TIPropertyView");
  FBackground = nullptr;  // made on first request
}

// The sheet is closed while the host still reaches the view, since detaching may make it call
// back. Detach comes last, for sheets that hold on to the host.
TIPropertyView::~TIPropertyView() {
  CloseSheet();
  Unsubscribe();
  FPropertiesList = nullptr;
  FHost->Detach();
}

Ref<IProperty> TIPropertyView::Properties() const {
  // SetPropertiesList takes any index unchecked, so an index outside the list is answered here
  // with nil.
  if (!FPropertiesList || FActiveProperty < 0 || FActiveProperty >= FPropertiesList->GetCount()) return nullptr;
  return FPropertiesList->Get(FActiveProperty);
}

void TIPropertyView::PropertyChanged(IInterface*, void*, void*) {
  if (OnPropertiesChanged) OnPropertiesChanged(this);
}

void TIPropertyView::Subscribe() {
  Ref<IProperty> p = Properties();
  if (!p) return;
  // The notifier itself is remembered, so that Unsubscribe still reaches the right one after the
  // active entry has been replaced.
  FSubscribed = p->OnChangeNotifier();
  if (FSubscribed) FSubscribed->AddChangeNotifier(TMethodNotifyCallBack(this, &TIPropertyView::PropertyChanged), nullptr);
}

void TIPropertyView::Unsubscribe() {
  if (FSubscribed) FSubscribed->RemoveChangeNotifier(TMethodNotifyCallBack(this, &TIPropertyView::PropertyChanged));
  FSubscribed = nullptr;
}

// Unsubscribing comes first, while FSubscribed still belongs to the old entry. On an empty view
// index 0 is not below count 0, so the value is added and its index becomes active; the next call
// replaces that entry. A list received through SetPropertiesList is held by reference, so its
// owner sees these changes too.
void TIPropertyView::SetProperties(IProperty* Value) {
  Unsubscribe();
  if (Value) {
    if (!FPropertiesList) FPropertiesList = NewInterfaceList<IProperty>();
    if (FActiveProperty >= 0 && FActiveProperty < FPropertiesList->GetCount())
      FPropertiesList->Put(FActiveProperty, Ref<IProperty>(Value));
    else
      FActiveProperty = FPropertiesList->Add(Ref<IProperty>(Value));
    Subscribe();
    if (OnShowPropertySheet) OnShowPropertySheet(this);
    RequestShowSheet();
    return;
  }
  CloseSheet();
  if (FPropertiesList) {
    if (FActiveProperty >= 0 && FActiveProperty < FPropertiesList->GetCount()) FPropertiesList->Delete(FActiveProperty);
    if (FPropertiesList->GetCount() == 0) {
      FPropertiesList = nullptr;
      FActiveProperty = 0;
    }
  }
}

// Nil closes the sheet at once instead of queueing. A show request still pending then finds no
// property and leaves the view empty.
void TIPropertyView::SetPropertiesList(IInterfaceList<IProperty>* AList, int32_t AnActiveProperty) {
  Unsubscribe();
  if (AList) {
    FPropertiesList = Ref<IInterfaceList<IProperty>>(AList);
    FActiveProperty = AnActiveProperty;
    Subscribe();
    if (OnShowPropertySheet) OnShowPropertySheet(this);
    RequestShowSheet();
    return;
  }
  CloseSheet();
  FPropertiesList = nullptr;
}

bool TIPropertyView::ShowsSheet(const Guid& Intf) const {
  if (!FCurrentPropertySheet) return false;
  void* p = nullptr;
  if (FCurrentPropertySheet->QueryInterface(Intf, &p) != S_OK || !p) return false;
  // A successful query adds a reference; only the yes or no matters here, so it is given back at
  // once.
  static_cast<IInterface*>(p)->_Release();
  return true;
}

void TIPropertyView::RequestShowSheet() {
  if (!FDecoupledEmbedding) {
    ShowSheet();
    return;
  }
  Ref<platform::IDispatcher> dispatcher = platform::GetDispatcher();
  // Without a dispatcher nothing would ever run a queued request, so the sheet is shown directly.
  if (!dispatcher) {
    ShowSheet();
    return;
  }
  // One key per view: a burst of requests before the loop comes round shows the sheet once.
  static std::atomic<uint64_t> nextKey{0};
  // Made on first use, 0 meaning none yet. The fixed prefix fills the top 16 bits and a counter
  // the rest, so the first view gets 0x1107000000000001 and no two views share a key.
  if (FShowKey == 0) FShowKey = (uint64_t{0x1107} << 48) | ++nextKey;
  // The view may be destroyed before the loop comes round; FAlive goes with it and the queued call
  // then does nothing.
  std::weak_ptr<TIPropertyView*> alive = FAlive;
  (void)dispatcher->PostCoalesced(FShowKey, [alive] {
    if (std::shared_ptr<TIPropertyView*> view = alive.lock()) (*view)->ShowSheet();
  });
}

void TIPropertyView::ShowSheet() {
  Ref<IProperty> property = Properties();
  Guid wanted = FirstPropertySheetGUID(property.get());
  // The requested sheet counts only if the property names it; otherwise its first sheet is shown.
  if (FSelectedSheet != Guid{} && property) {
    Ref<IGUIDList> sheets = property->GetPropertySheets();
    if (sheets && sheets->IndexOf(FSelectedSheet) >= 0) wanted = FSelectedSheet;
  }
  // The same sheet is kept and merely receives the property again. The null GUID is excluded so
  // that a property without sheets takes the other branch, which closes the old sheet.
  if (wanted == FCurrentPropertySheetGUID && wanted != Guid{}) {
    if (FCurrentPropertySheet) {
      RelinkSheet(false);
      HandOverProperty();
    }
  } else {
    CloseSheet();
    Ref<IPropertySheet> sheet = wanted == Guid{} ? nullptr : FindSheet(wanted);
    if (sheet) {
      FCurrentPropertySheet = sheet;
      FCurrentPropertySheetGUID = wanted;
      // The host is set before the property and the embedding, so the sheet can already call back
      // during both.
      sheet->SetHost(FHost.get());
      HandOverProperty();
      std::weak_ptr<TIPropertyView*> alive = FAlive;
      sheet->SetBackgroundProvider([alive](IBitmap32* Background) {
        if (std::shared_ptr<TIPropertyView*> view = alive.lock()) (*view)->GetBackground(Background);
      });
      if (OnPropertySheetCreated) OnPropertySheetCreated(this, sheet.get());
      RelinkSheet(true);
    }
  }
  // Reached by kept and new sheets alike, after embedding; the check avoids activating a sheet
  // twice.
  if (FCurrentPropertySheet)
    if (Ref<IPropertySheetLayout> layout = Query<IPropertySheetLayout>(FCurrentPropertySheet))
      if (!layout->IsActive()) layout->Activate();
}

void TIPropertyView::HandOverProperty() {
  if (!FCurrentPropertySheet) return;
  if (Ref<IMultiPropertySheet> multi = Query<IMultiPropertySheet>(FCurrentPropertySheet))
    multi->SetPropertiesList(FPropertiesList.get(), FActiveProperty);
  else
    FCurrentPropertySheet->SetProperty(Properties().get());
}

// On-demand plug-ins come before singletons, and the first entry found wins. The interface factory
// is asked only when neither has one.
Ref<IPropertySheet> TIPropertyView::FindSheet(const Guid& SheetID) {
  if (Ref<IPluginInterfaceFactory> plugins = GetPluginInterfaceFactory()) {
    Ref<IInterfaceList<>> found = plugins->GetOnDemandPlugins(SheetID, HInstance());
    if (!found || found->GetCount() == 0) found = plugins->GetSingletonPlugins(SheetID, HInstance());
    if (found && found->GetCount() > 0) return Query<IPropertySheet>(found->Get(0));
  }
  // Not among the plug-ins: the interface factory may know the GUID.
  if (InterfaceFactoryAssigned())
    return Query<IPropertySheet>(GetInterfaceFactory()->TryCreateInterface(SheetID, HInstance()));
  return nullptr;
}

void TIPropertyView::CloseSheet() {
  if (!FCurrentPropertySheet) {
    FCurrentPropertySheetGUID = Guid{};
    return;
  }
  // This reference keeps the sheet alive until the end, after the field has been cleared. The
  // provider goes first, so the sheet cannot ask for a background while it is being taken down.
  Ref<IPropertySheet> sheet = FCurrentPropertySheet;
  sheet->SetBackgroundProvider(nullptr);
  if (Ref<IPropertySheetLayout> layout = Query<IPropertySheetLayout>(sheet)) layout->Deactivate();
  sheet->Embed(nullptr, TRect{});
  sheet->SetHost(nullptr);
  FCurrentPropertySheet = nullptr;
  FCurrentPropertySheetGUID = Guid{};
  update();
}

// The alignment decides which measures the sheet may set. With bounds from 10, 20 to 310, 220 an
// unaligned view moves to 10, 20 and becomes 300 x 200, while a top-aligned one takes just the
// height of 200.
void TIPropertyView::AdaptToSheetBounds() {
  Ref<IPropertySheetLayout> layout = Query<IPropertySheetLayout>(FCurrentPropertySheet);
  if (!layout || !layout->UsesOwnBounds()) return;
  const TRect r = layout->GetBoundsRect();
  switch (FAlign) {
    case alNone:
      setGeometry(r.Left, r.Top, r.Width(), r.Height());
      break;
    case alTop:
    case alBottom:
      resize(width(), r.Height());
      break;
    case alLeft:
    case alRight:
      resize(r.Width(), height());
      break;
    default:
      break;  // client-aligned views keep their size
  }
}

void TIPropertyView::RelinkSheet(bool UpdateBoundsRect) {
  if (!FCurrentPropertySheet) return;
  // Adapting to the sheet's bounds resizes the view, and its resizeEvent would embed the sheet
  // again from inside this call. The guard clears the flag on exceptions too.
  FEmbedding = true;
  auto endEmbedding = Finally([&] { FEmbedding = false; });
  if (UpdateBoundsRect) {
    AdaptToSheetBounds();
    FCurrentPropertySheet->Embed(this, FHost->GetClientRect());
  } else {
    // The parent window is given, so the empty rectangle does not detach the sheet as it does in
    // CloseSheet.
    FCurrentPropertySheet->Embed(this, TRect{});
  }
}

void TIPropertyView::RecreateSheet() {
  if (Ref<IPropertySheetLayout> layout = Query<IPropertySheetLayout>(FCurrentPropertySheet)) layout->Recreate();
}

void TIPropertyView::GetBackground(IBitmap32* Background) {
  if (!Background) return;
  // A view without a window has nothing to show, which the sheet sees as a 0 x 0 picture.
  if (!testAttribute(Qt::WA_WState_Created)) {  // no window yet
    Background->SetSize(0, 0);
    return;
  }
  if (Background->GetWidth() != width() || Background->GetHeight() != height())
    Background->SetSize(width(), height());
  if (width() <= 0 || height() <= 0) return;
  QImage image(width(), height(), QImage::Format_ARGB32);
  // The plain colour is also the fallback when painting the parent's background fails.
  if (!(FParentBackground && parentWidget() && PaintParentBackground(this, image, false, false)))
    image.fill(palette().color(backgroundRole()));
  // Copied line by line, since the two pictures may space their lines differently. At 4 bytes per
  // pixel a view 200 wide copies 800 bytes a line.
  for (int y = 0; y < height(); ++y)
    std::memcpy(Background->GetScanLine(y), image.constScanLine(y), static_cast<std::size_t>(width()) * 4);
}

void TIPropertyView::ApplyAutoSizeNow() {
  if (!FCurrentPropertySheet || !FAutoSize) return;
  if (Ref<IPropertySheetLayout> layout = Query<IPropertySheetLayout>(FCurrentPropertySheet)) {
    const TRect r = layout->GetPreferredRect();
    // Outside an embedding this resize reaches resizeEvent, which passes the new client area on to
    // the sheet.
    resize(r.Width(), r.Height());
  }
}

void TIPropertyView::SetAutoSizeSheet(bool Value) {
  // Turning the option off leaves the view at its present size.
  if (Value == FAutoSize) return;
  FAutoSize = Value;
  ApplyAutoSizeNow();
}

void TIPropertyView::resizeEvent(QResizeEvent* Event) {
  QWidget::resizeEvent(Event);
  if (FEmbedding || !FCurrentPropertySheet) return;
  if (Ref<IPropertySheetLayout> layout = Query<IPropertySheetLayout>(FCurrentPropertySheet))
    layout->SetClientRect(FHost->GetClientRect(), true);
  // Must not update the bounds: with true, a sheet with its own bounds would set the view back to
  // them and undo the resize.
  RelinkSheet(false);
}

}  // namespace qb::controls
