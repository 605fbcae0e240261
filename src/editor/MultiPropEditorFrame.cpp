/*
 * Shows a list of property sources as docked property views in a scroll area, and ties a frame to
 * the preview editor of a slideshow object. Init builds a panel, an optional splitter and a view
 * per source entry and marks each with its alignment, which TAlignLayout reads to place them.
 * UpdatePropertyViews keeps the views when the new entries match them by GUID and otherwise
 * rebuilds through Done and Init. The object frame listens to its editor's change and destroy
 * notifiers and gathers refresh requests into one queued pass. Editors can also be made by class
 * name through a locked table.
 */
#include "editor/MultiPropEditorFrame.h"

#include <QFrame>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVariant>
#include <map>
#include <mutex>

#include "controls/PropertyView.h"
#include "core/ChangeNotifier.h"
#include "core/ScopeGuard.h"
#include "designbase/PreviewEditorObject.h"
#include "designbase/VisualDesignHelperIntf.h"
#include "document/SlideShow.h"
#include "document/UpdateList.h"
#include "streams/tree/PathIntf.h"

namespace qb {

using controls::TIPropertyView;

namespace {

// Dynamic widget properties: the first carries the alignment for the layout, the second tells
// panels, splitters and views apart, as all three are direct children of the same content widget.
constexpr const char* kAlignProperty = "qbAlign";
constexpr const char* kRoleProperty = "qbMultiPropRole";

}  // namespace

// ---- TAlignLayout -----------------------------------------------------------------------------

TAlignLayout::TAlignLayout(QWidget* Parent) : QLayout(Parent) { setContentsMargins(0, 0, 0, 0); }

// A Qt layout owns its items but not the widgets in them, so only the items are deleted here.
TAlignLayout::~TAlignLayout() {
  for (QLayoutItem* item : FItems) delete item;
}

// Only records the alignment; the widget moves when the layout next runs.
void TAlignLayout::SetWidgetAlign(QWidget* Widget, TAlign Align) { Widget->setProperty(kAlignProperty, int(Align)); }

TAlign TAlignLayout::WidgetAlign(const QWidget* Widget) {
  const QVariant v = Widget->property(kAlignProperty);
  // A widget never given an alignment counts as alNone, which setGeometry does not place, so it
  // keeps its own position and size.
  return v.isValid() ? static_cast<TAlign>(v.toInt()) : alNone;
}

// The order of adding is the docking order: of two alTop widgets, the one added first lies above
// the other.
void TAlignLayout::addItem(QLayoutItem* Item) { FItems.push_back(Item); }

// Qt walks a layout by raising the index until it gets null, so an index out of range has to
// answer null rather than fail.
QLayoutItem* TAlignLayout::itemAt(int Index) const {
  return Index >= 0 && Index < count() ? FItems[static_cast<std::size_t>(Index)] : nullptr;
}

// The item leaves the list without being deleted; the caller owns it from here on.
QLayoutItem* TAlignLayout::takeAt(int Index) {
  if (Index < 0 || Index >= count()) return nullptr;
  QLayoutItem* item = FItems[static_cast<std::size_t>(Index)];
  FItems.erase(FItems.begin() + Index);
  return item;
}

int TAlignLayout::count() const { return static_cast<int>(FItems.size()); }

QSize TAlignLayout::sizeHint() const { return minimumSize(); }

// Uses the current heights, because docking leaves the height of top and bottom widgets unchanged.
// An alTop widget 100 high, an alBottom one 40 high and an alClient one give a height of 140; the
// last adds nothing but its minimum width.
QSize TAlignLayout::minimumSize() const {
  // What the top and bottom widgets need stacked, and the widest of them.
  int h = 0, w = 0;
  for (QLayoutItem* item : FItems) {
    QWidget* widget = item->widget();
    if (!widget || widget->isHidden()) continue;
    const TAlign a = WidgetAlign(widget);
    if (a == alTop || a == alBottom) h += widget->height();
    w = std::max(w, widget->minimumWidth());
  }
  return {w, h};
}

// Each placed widget cuts its strip off the remaining rectangle. In an area 300 wide and 200 high
// at 0,0, an alTop widget 50 high moves the top to 50, an alBottom one 30 high is put at 170 and
// moves the bottom to 169, and alClient gets the 120 rows between.
void TAlignLayout::setGeometry(const QRect& Rect) {
  QLayout::setGeometry(Rect);
  QRect rest = Rect;
  const auto place = [&](TAlign Align) {
    for (QLayoutItem* item : FItems) {
      QWidget* w = item->widget();
      if (!w || w->isHidden() || WidgetAlign(w) != Align) continue;
      switch (Align) {
        case alTop:
          w->setGeometry(rest.left(), rest.top(), rest.width(), w->height());
          rest.setTop(rest.top() + w->height());
          break;
        case alBottom:
          // QRect::bottom() is the last row inside the rectangle, one less than top plus height,
          // hence the + 1; right() below works the same way.
          w->setGeometry(rest.left(), rest.bottom() + 1 - w->height(), rest.width(), w->height());
          rest.setBottom(rest.bottom() - w->height());
          break;
        case alLeft:
          w->setGeometry(rest.left(), rest.top(), w->width(), rest.height());
          rest.setLeft(rest.left() + w->width());
          break;
        case alRight:
          w->setGeometry(rest.right() + 1 - w->width(), rest.top(), w->width(), rest.height());
          rest.setRight(rest.right() - w->width());
          break;
        case alClient:
          // The remaining rectangle is not reduced, so several alClient widgets are all given the
          // same area.
          w->setGeometry(rest);
          break;
        default:
          break;
      }
    }
  };
  // The order decides who gets the corners: top and bottom widgets span the full width, left and
  // right ones fit between them, and alClient must come last to take what is left.
  for (TAlign a : {alTop, alBottom, alLeft, alRight, alClient}) place(a);
}

// ---- TfraBaseMultiPropEditor ------------------------------------------------------------------

TfraBaseMultiPropEditor::TfraBaseMultiPropEditor(QWidget* Parent) : QWidget(Parent) {
  setObjectName("TfraBaseMultiPropEditor");
  FPanelClient = new QFrame(this);
  FPanelClient->setObjectName("Panel_Client");
  FPanelClient->setFrameShape(QFrame::NoFrame);
  FScrollBox = new QScrollArea(FPanelClient);
  FScrollBox->setObjectName("ScrollBox1");
  FScrollBox->setFrameShape(QFrame::NoFrame);
  FScrollBox->setWidgetResizable(true);
  // Created without a parent because setWidget below hands it to the scroll area, which then owns
  // it.
  FContent = new QWidget;
  FContent->setObjectName("ScrollBox1Content");
  FLayout = new TAlignLayout(FContent);
  FScrollBox->setWidget(FContent);
  FScrollBox->viewport()->setAutoFillBackground(false);  // the parent's background shows
}

// Has to run before QWidget deletes the children, otherwise property sheets still sitting in a
// view would be deleted along with it.
TfraBaseMultiPropEditor::~TfraBaseMultiPropEditor() { Done(); }

void TfraBaseMultiPropEditor::resizeEvent(QResizeEvent* Event) {
  QWidget::resizeEvent(Event);
  // These two have no layout of their own, so their size is carried over by hand.
  FPanelClient->setGeometry(0, 0, width(), height());
  FScrollBox->setGeometry(0, 0, width(), height());
}

std::vector<QWidget*> TfraBaseMultiPropEditor::Panels() const {
  std::vector<QWidget*> r;
  for (QWidget* w : FContent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (w->property(kRoleProperty).toString() == "panel") r.push_back(w);
  return r;
}

std::vector<QWidget*> TfraBaseMultiPropEditor::Splitters() const {
  std::vector<QWidget*> r;
  for (QWidget* w : FContent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (w->property(kRoleProperty).toString() == "splitter") r.push_back(w);
  return r;
}

void TfraBaseMultiPropEditor::Init(IBaseMultiPropEditorSrcList* ISrc, TNotifyEvent AOnPropertiesChanged) {
  // Stored first because the other Init attaches it to each view it creates. It stays set, so
  // later rebuilds attach it too.
  OnPropertiesChanged = std::move(AOnPropertiesChanged);
  Init(ISrc);
}

void TfraBaseMultiPropEditor::Init(IBaseMultiPropEditorSrcList* ISrc) {
  // Comes before the null check, so a null list empties the editor.
  Done();
  if (!ISrc) return;
  for (int32_t i = 0; i < ISrc->GetCount(); ++i) {
    Ref<IBaseMultiPropEditorSrcListItem> item = ISrc->Get(i);
    const TAlign align = item->GetAlign();
    const TPropViewSizeConstraints c = item->GetSizeConstraints();
    auto* panel = new QFrame(FContent);
    panel->setProperty(kRoleProperty, "panel");
    // The view for this entry is added further down, so the current count is already its index:
    // the first panel gets 0 and belongs to FPropertyViews[0].
    panel->setProperty("Tag", static_cast<int>(FPropertyViews.size()));
    panel->setFrameShape(QFrame::NoFrame);
    panel->setLineWidth(1);
    // Zero or less means no limit. The limits are set before resize, which Qt keeps within them.
    if (c.MinWidth > 0) panel->setMinimumWidth(c.MinWidth);
    if (c.MaxWidth > 0) panel->setMaximumWidth(c.MaxWidth);
    if (c.MinHeight > 0) panel->setMinimumHeight(c.MinHeight);
    if (c.MaxHeight > 0) panel->setMaximumHeight(c.MaxHeight);
    panel->resize(item->GetWidth(), item->GetHeight());
    if (item->GetAlignWithMargins()) panel->setContentsMargins(3, 3, 3, 3);
    TAlignLayout::SetWidgetAlign(panel, align);
    FLayout->addWidget(panel);
    if (item->GetHasSplitter() && (align == alTop || align == alBottom || align == alLeft || align == alRight)) {
      auto* splitter = new QFrame(FContent);
      splitter->setProperty(kRoleProperty, "splitter");
      splitter->setFrameShape(QFrame::Panel);
      splitter->setFrameShadow(QFrame::Raised);
      // Only the size across the docking direction matters; the layout stretches the other one
      // along the edge.
      splitter->resize(4, 4);
      splitter->setCursor(align == alTop || align == alBottom ? Qt::SplitVCursor : Qt::SplitHCursor);
      TAlignLayout::SetWidgetAlign(splitter, align);
      FLayout->addWidget(splitter);  // placed just beyond its panel by the layout's order
    }
    // The view is a sibling of the panel, not its child, and is docked after it and the splitter.
    auto* view = new TIPropertyView(FContent);
    view->setProperty(kRoleProperty, "view");
    view->SetAlign(align);
    view->SetParentBackground(true);
    view->resize(item->GetWidth(), item->GetHeight());
    TAlignLayout::SetWidgetAlign(view, align);
    FLayout->addWidget(view);
    // The callback and the OnInitPropertyView hook come before SetPropertiesList, so the hook sees
    // the view before this entry's properties are in it, and changes reported while it fills
    // already reach the callback.
    if (OnPropertiesChanged) view->OnPropertiesChanged = OnPropertiesChanged;
    FPropertyViews.push_back(view);
    if (OnInitPropertyView) OnInitPropertyView(this, view, item.get());
    view->SetPropertiesList(item->GetItems().get(), item->GetMasterProperty());
  }
  FLayout->activate();
}

void TfraBaseMultiPropEditor::Done() {
  for (TIPropertyView* view : FPropertyViews) {
    // The sheets belong to their providers: detached, never freed with the view.
    view->ClearProperties();
    view->SetPropertiesList(nullptr, 0);
    // Qt deletes children with their parent, so sheets still in the view are given no parent
    // before the view goes.
    for (QWidget* child : view->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      if (child->property("PropertySheet").toBool()) child->setParent(nullptr);
    FLayout->removeWidget(view);
    // Taken out of the content widget so that the next loop, which deletes all its direct
    // children, leaves the view for the last loop; otherwise it would be deleted twice.
    view->setParent(nullptr);
  }
  // findChildren returns a list of its own, so deleting widgets while walking it does not disturb
  // the loop.
  for (QWidget* w : FContent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    FLayout->removeWidget(w);
    delete w;
  }
  for (TIPropertyView* view : FPropertyViews) delete view;
  FPropertyViews.clear();
}

// Views can be kept only if the count is equal and each entry has the master index its view shows
// and the same GUID for that property. Two views against three entries fail at once. Alignment,
// size and splitters are not compared.
bool TfraBaseMultiPropEditor::CanRelinkPropertyViews(IBaseMultiPropEditorSrcList* ISrc) {
  if (!ISrc || ISrc->GetCount() != static_cast<int32_t>(FPropertyViews.size())) return false;
  for (int32_t i = 0; i < ISrc->GetCount(); ++i) {
    TIPropertyView* view = FPropertyViews[static_cast<std::size_t>(i)];
    Ref<IBaseMultiPropEditorSrcListItem> item = ISrc->Get(i);
    if (!view || item->GetMasterProperty() != view->ActiveProperty() || !view->PropertiesList()) return false;
    Ref<IPropertyInterfaceList> items = item->GetItems();
    const int32_t m = item->GetMasterProperty();
    if (!items || m < 0 || m >= items->GetCount()) return false;
    Ref<IItemGUID> a = Query<IItemGUID>(items->Get(m)), b = Query<IItemGUID>(view->Properties());
    if (!a || !b) return false;
    try {
      if (a->GetGUID() != b->GetGUID()) return false;
    } catch (const Exception&) {
      return false;  // a property without an identity cannot be matched
    }
  }
  return true;
}

// Answers true when the existing views were kept and false when they were rebuilt. The scope guard
// resets FUpdating even if a view throws.
bool TfraBaseMultiPropEditor::UpdatePropertyViews(IBaseMultiPropEditorSrcList* ISrc) {
  FUpdating = true;
  bool relinked = false;
  auto endUpdating = Finally([&] { FUpdating = false; });
  {
    if (CanRelinkPropertyViews(ISrc)) {
      for (int32_t i = 0; i < ISrc->GetCount(); ++i) {
        Ref<IBaseMultiPropEditorSrcListItem> item = ISrc->Get(i);
        FPropertyViews[static_cast<std::size_t>(i)]->SetPropertiesList(item->GetItems().get(), item->GetMasterProperty());
      }
      relinked = true;
    } else {
      Done();
      // The one-argument form keeps the OnPropertiesChanged set earlier and gives it to the new
      // views. A null list also ends up here and leaves the editor empty.
      Init(ISrc);
      show();
    }
  }
  return relinked;
}

void TfraBaseMultiPropEditor::RelinkPropertyViews() {
  for (TIPropertyView* view : FPropertyViews) view->RelinkSheet(true);
}

void TfraBaseMultiPropEditor::RecreatePropertyViews() {
  for (TIPropertyView* view : FPropertyViews) view->RecreateSheet();
}

// ---- TSlideShowObjectPropertyFrame ------------------------------------------------------------

TSlideShowObjectPropertyFrame::TSlideShowObjectPropertyFrame(QWidget* Parent)
    : QWidget(Parent), FSender(New<TObject>()) {}

// Removes the callbacks while the frame still exists; the notifiers would otherwise keep pointing
// to it.
TSlideShowObjectPropertyFrame::~TSlideShowObjectPropertyFrame() { ReleasePreviewEditor(); }

IVisualDesignHelper* TSlideShowObjectPropertyFrame::PreviewEditor() const noexcept { return FPreviewEditor.get(); }

void TSlideShowObjectPropertyFrame::OnChangeNotify(IInterface* Sender, void*, void*) { PreviewEditorChanged(Sender); }

void TSlideShowObjectPropertyFrame::OnDestroyNotify(IInterface* Sender, void*, void*) { PreviewEditorDestroyed(Sender); }

void TSlideShowObjectPropertyFrame::ReleasePreviewEditor() {
  if (!FPreviewEditor) return;
  // A second reference holds the editor until both callbacks are removed, even if FPreviewEditor
  // is cleared in between.
  Ref<IVisualDesignHelper> editor = FPreviewEditor;
  // Either notifier may be null. The object and method given must be the same pair that
  // SetSlideShowObject added.
  if (Ref<IChangeNotifier> n = editor->OnChange())
    n->RemoveChangeNotifier(TMethodNotifyCallBack(this, &TSlideShowObjectPropertyFrame::OnChangeNotify));
  if (Ref<IChangeNotifier> n = editor->OnDestroy())
    n->RemoveChangeNotifier(TMethodNotifyCallBack(this, &TSlideShowObjectPropertyFrame::OnDestroyNotify));
  FPreviewEditor = nullptr;
}

// Drops only the link to the editor; FSlideShowObject stays as it is.
void TSlideShowObjectPropertyFrame::PreviewEditorDestroyed(IInterface*) { ReleasePreviewEditor(); }

// Setting the same object again does nothing. Otherwise the old editor is let go first, so the
// frame listens to one editor at most. An object without a preview editor is still remembered,
// just without callbacks.
void TSlideShowObjectPropertyFrame::SetSlideShowObject(TSlideShowObject* Value) {
  if (Value == FSlideShowObject) return;
  ReleasePreviewEditor();
  FSlideShowObject = Value;
  if (!Value) return;
  Ref<IHasPreviewEditor> has = Query<IHasPreviewEditor>(Value->AsIInterface());
  Ref<IVisualDesignHelper> editor = has ? has->GetPreviewEditor() : nullptr;
  if (!editor) return;
  FPreviewEditor = editor;
  if (Ref<IChangeNotifier> n = editor->OnChange())
    n->AddChangeNotifier(TMethodNotifyCallBack(this, &TSlideShowObjectPropertyFrame::OnChangeNotify), nullptr);
  if (Ref<IChangeNotifier> n = editor->OnDestroy())
    n->AddChangeNotifier(TMethodNotifyCallBack(this, &TSlideShowObjectPropertyFrame::OnDestroyNotify), nullptr);
}

void TSlideShowObjectPropertyFrame::RemoveSlideShow() { ReleasePreviewEditor(); }

void TSlideShowObjectPropertyFrame::UpdateFrame() {
  if (FUpdatePending) return;  // one pass for any number of requests before the loop
  FUpdatePending = true;
  // The queued call holds only a weak reference, so it neither keeps the frame's token alive nor
  // touches a frame that is gone by the time it runs.
  std::weak_ptr<TSlideShowObjectPropertyFrame*> alive = FAlive;
  QMetaObject::invokeMethod(
      this,
      [alive] {
        // The pending flag is cleared before the controls are updated, so a request made during
        // the update queues another pass instead of being lost.
        if (std::shared_ptr<TSlideShowObjectPropertyFrame*> frame = alive.lock()) {
          (*frame)->FUpdatePending = false;
          (*frame)->UpdateControls();
          (*frame)->AfterUpdateControls();
        }
      },
      Qt::QueuedConnection);
}

void TSlideShowObjectPropertyFrame::DoOnSlideShowModified(IInterface*, const TUpdateItem& UpdateItem) {
  if (UpdateItem.UpdateType != utModified) return;
  // Updates sent under this frame's own FSender are ignored, so they do not make it refresh
  // itself.
  if (UpdateItem.Sender == FSender.get()) return;
  // More is a set of bits numbered by the uim values; one of the two wanted bits is enough to ask
  // for a refresh.
  const TUpdateItemMoreInfo wanted = (1u << uimContentChanged) | (1u << uimTextChanged);
  if (UpdateItem.More & wanted) UpdateFrame();
}

namespace {
std::mutex gMakersLock;
// A local static is built on first use, so the table exists however early a unit registers a
// maker.
std::map<std::string, std::function<TfraBaseMultiPropEditor*(QWidget*)>>& Makers() {
  static std::map<std::string, std::function<TfraBaseMultiPropEditor*(QWidget*)>> makers;
  return makers;
}
}  // namespace

TfraBaseMultiPropEditor* CreateMultiPropEditorByName(const std::string& ClassName, QWidget* Parent) {
  // The lock is held while the maker runs, and std::mutex cannot be locked twice by one thread, so
  // a maker must not create another editor by name or change the table. An unknown name answers
  // null.
  std::lock_guard lock(gMakersLock);
  auto it = Makers().find(ClassName);
  return it == Makers().end() ? nullptr : it->second(Parent);
}

// Registers the maker at start-up and removes it at shutdown, after which the name is no longer
// found.
Unit MultiPropEditorFrameUnit{"MultiPropEditorFrame",
                              [] {
                                std::lock_guard lock(gMakersLock);
                                Makers()["TfraBaseMultiPropEditor"] = [](QWidget* Parent) {
                                  return new TfraBaseMultiPropEditor(Parent);
                                };
                              },
                              [] {
                                std::lock_guard lock(gMakersLock);
                                Makers().erase("TfraBaseMultiPropEditor");
                              }};

}  // namespace qb
