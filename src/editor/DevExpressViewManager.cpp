#include "editor/DevExpressViewManager.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "controls/ScreenPlacement.h"
#include "controls/SubImageList.h"
#include "core/InterfaceFactory.h"
#include "core/Logging.h"
#include "core/Plugins.h"
#include "core/ScopeGuard.h"
#include "editor/ViewFrame.h"
#include "streams/settings/PropertyObjects.h"

namespace qb {

namespace {

TRect RectOf(const QRect& R) { return TRect{R.left(), R.top(), R.left() + R.width(), R.top() + R.height()}; }
QRect QRectOf(const TRect& R) { return QRect(R.Left, R.Top, R.Width(), R.Height()); }

Ref<IMemoryStream> NewMemory() { return Query<IMemoryStream>(New<TMemoryStreamImp>()->AsIInterface()); }

// A chunked stream without header over Memory.
Ref<IKVFStream> SimpleKVF(IStream* Memory, bool ReadOnly) {
  Ref<IKVFStream> kvf = CreateInterfaceOf<IKVFStream>();
  kvf->SetBaseStream(Memory, ReadOnly ? ssSimpleStreamReadOnly : ssSimpleStream);
  return kvf;
}

std::vector<uint8_t> BytesOf(IMemoryStream* Memory) {
  const auto* p = static_cast<const uint8_t*>(Memory->GetMemory());
  return std::vector<uint8_t>(p, p + Memory->GetSize());
}

Ref<IMemoryStream> MemoryOf(const std::vector<uint8_t>& Bytes) {
  Ref<IMemoryStream> memory = NewMemory();
  if (!Bytes.empty()) memory->WriteBuffer(Bytes.data(), static_cast<int32_t>(Bytes.size()));
  memory->SetPosition(0);
  return memory;
}

// The class GUID of a view class named Name, as older layouts name them: the class registry
// first, then the view classes of the registered view plug-ins; GUID_NULL when none is known.
Guid ClassGUIDOfName(std::string Name) {
  if (SameText(Name, "TBaseSlideShowObjectTaskPropertiesView")) Name = "TfraPropertiesView";
  if (const MetaClass* c = ClassRegistry::GetClass(Name)) return c->ClassGUID();
  if (TPlugins* plugins = Plugins()) {
    Owned<TPlugins> views = plugins->GetPlugins(TViewPlugin::StaticClass());
    for (int32_t i = 0; views && i < views->GetCount(); ++i) {
      const TViewPluginClass* ops = ViewPluginClassOf(*views->GetItem(i)->PluginClass());
      const MetaClass* view = ops ? ops->ViewClass() : nullptr;
      if (view && SameText(view->ClassName(), Name)) return view->ClassGUID();
    }
  }
  return GUID_NULL;
}

// Closes the docking controller's update bracket however the scope is left.
class TDockingUpdate {
 public:
  explicit TDockingUpdate(QWidget* Site) : FSite(Site), FWasEnabled(Site && Site->updatesEnabled()) {
    if (FSite) FSite->setUpdatesEnabled(false);
  }
  ~TDockingUpdate() {
    if (!FSite) return;
    FSite->setUpdatesEnabled(FWasEnabled);
    // Docks made inside the bracket took the site's disabled updates with them; those that float
    // now are windows of their own, which the site's switch no longer reaches.
    if (FWasEnabled)
      for (QDockWidget* dock : FSite->findChildren<QDockWidget*>())
        if (dock->isWindow() && !dock->updatesEnabled()) dock->setUpdatesEnabled(true);
  }
  TDockingUpdate(const TDockingUpdate&) = delete;
  TDockingUpdate& operator=(const TDockingUpdate&) = delete;

 private:
  QPointer<QWidget> FSite;
  bool FWasEnabled;
};

// The descendants of Root of class T (our widget classes carry no meta-object, so Qt's own
// typed search cannot tell them apart), in Qt's search order.
template <class T>
std::vector<T*> ChildrenOf(const QObject* Root, bool Recursive = true) {
  std::vector<T*> result;
  if (!Root) return result;
  const Qt::FindChildOptions options = Recursive ? Qt::FindChildrenRecursively : Qt::FindDirectChildrenOnly;
  for (QObject* o : Root->findChildren<QObject*>(QString(), options))
    if (T* t = dynamic_cast<T*>(o)) result.push_back(t);
  return result;
}

template <class T>
T* FirstChildOf(const QObject* Root) {
  std::vector<T*> all = ChildrenOf<T>(Root);
  return all.empty() ? nullptr : all.front();
}

// The dock panel of a widget, if the manager supervises it.
TViewDockPanel* PanelOf(QWidget* W, TsvcDevExpressViewManager* Manager) {
  for (; W; W = W->parentWidget())
    if (auto* panel = dynamic_cast<TViewDockPanel*>(W)) return panel->Manager() == Manager ? panel : nullptr;
  return nullptr;
}

// The smallest share of the site a docked pane comes back with: enough for a few rows of a
// list or a picture, and never more than a third of the site, so that three panes side by side
// (or above each other) still fit.
constexpr int kUsablePaneSize = 180;

int UsablePaneSize(int Site) { return std::max(1, std::min(kUsablePaneSize, Site / 3)); }

// The middle of a dock site (the left and right areas between the top and bottom ones, or the
// central widget between the left and right areas) has the room the outer areas leave it: a pane
// there cannot be given a size along Orientation by asking for it. Cuts the sizes the panes of the
// two outer areas ask for (Sizes, along Orientation, one per dock of Docks), so that a middle
// holding something keeps the usable size; each outer area gives in proportion to what it has
// above the usable size, and keeps at least that.
void LeaveTheMiddleUsable(const QMainWindow* Site, const QList<QDockWidget*>& Docks, QList<int>& Sizes,
                          Qt::Orientation Orientation) {
  const bool vertical = Orientation == Qt::Vertical;
  const Qt::DockWidgetArea outer[2] = {vertical ? Qt::TopDockWidgetArea : Qt::LeftDockWidgetArea,
                                       vertical ? Qt::BottomDockWidgetArea : Qt::RightDockWidgetArea};
  // A central widget that can have no size along Orientation holds nothing there (the dock site's
  // stand-in of the middle row has no width).
  const QWidget* central = Site->centralWidget();
  bool middle = central && central->isVisible() && (vertical ? central->maximumHeight() : central->maximumWidth()) > 0;
  int asked[2] = {0, 0};
  for (qsizetype i = 0; i < Docks.size(); ++i) {
    const Qt::DockWidgetArea area = Site->dockWidgetArea(Docks[i]);
    if (area == outer[0]) asked[0] = std::max(asked[0], Sizes[i]);
    else if (area == outer[1]) asked[1] = std::max(asked[1], Sizes[i]);
    else if (vertical) middle = true;  // a pane of the left or right area
  }
  if (!middle || asked[0] + asked[1] == 0) return;
  const int site = vertical ? Site->height() : Site->width();
  const int least = UsablePaneSize(site);
  const int separator = Site->style()->pixelMetric(QStyle::PM_DockWidgetSeparatorExtent, nullptr, Site);
  const int separators = (asked[0] > 0 ? separator : 0) + (asked[1] > 0 ? separator : 0);
  const int over = asked[0] + asked[1] - std::max(0, site - separators - least);
  if (over <= 0) return;
  const int spare[2] = {std::max(0, asked[0] - least), std::max(0, asked[1] - least)};
  if (spare[0] + spare[1] <= 0) return;
  const int give = std::min(over, spare[0] + spare[1]);
  const int first = static_cast<int>(static_cast<int64_t>(give) * spare[0] / (spare[0] + spare[1]));
  const int keep[2] = {asked[0] - first, asked[1] - (give - first)};
  for (qsizetype i = 0; i < Docks.size(); ++i) {
    const Qt::DockWidgetArea area = Site->dockWidgetArea(Docks[i]);
    if (area == outer[0]) Sizes[i] = std::min(Sizes[i], keep[0]);
    else if (area == outer[1]) Sizes[i] = std::min(Sizes[i], keep[1]);
  }
}

// Gives the docked panes of a restored layout their shares of the site: each pane the part of the
// site it had when the layout was saved (Saved: the site's size then, each pane's size then), so
// that a layout saved in a large window comes back in proportion in a small one instead of the
// site's absolute sizes squeezing some panes to slivers; and no pane below a usable size, the
// panes of the middle row (whose height is what the top and bottom rows leave) included. It
// fits when the site shows, and keeps the panes usable while the site's size settles within a
// moment after that (the window taking its final size); then it goes. Layouts saved without their
// sizes, and sites of about the saved size, are left as Qt restores them.
class TDockShareFitter : public QObject {
 public:
  TDockShareFitter(QMainWindow* Site, QSize Saved, std::vector<std::pair<QPointer<QDockWidget>, QSize>> Panes)
      : QObject(Site), FSite(Site), FSiteObject(Site), FSaved(Saved), FPanes(std::move(Panes)) {
    Site->installEventFilter(this);
    // The site may already be laid out in its final size: then the next turn of the loop fits.
    Schedule();
  }

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    // The type first: the site sends other events (a child removed) while it is taken apart, when
    // it is no longer a QMainWindow that its guard could name.
    if ((Event->type() == QEvent::Show || Event->type() == QEvent::Resize) && Watched == FSiteObject) Schedule();
    return false;
  }

 private:
  void Schedule() {
    if (FScheduled) return;
    FScheduled = true;
    QTimer::singleShot(0, this, [this] {
      FScheduled = false;
      Fit();
    });
  }

  void Fit() {
    if (!FSite || !FSite->isVisible() || FSite->width() <= 1 || FSite->height() <= 1) return;
    // Only a layout that comes back in a site much smaller than the one it was saved in (saved on a
    // large screen, opened on a small one) is fitted; in a site of about its own size Qt's restored
    // sizes are the layout as it was left.
    const QSize now = FSite->size();
    if (FSaved.width() <= 0 || FSaved.height() <= 0 ||
        (now.width() * 4 >= FSaved.width() * 3 && now.height() * 4 >= FSaved.height() * 3))
      return;
    // The saved shares are given once, when the site first shows; a later resize within the moment
    // (the window taking its final size, or the user widening it) only keeps the panes usable and
    // otherwise leaves the room to Qt's own sharing, as any resize does.
    const bool shares = !FFitted;
    if (!FFitted) {
      FFitted = true;
      QTimer::singleShot(2000, this, [this] { deleteLater(); });
    }
    QList<QDockWidget*> docks;
    QList<int> widths, heights;
    const QSize site = FSite->size();
    bool change = false;
    for (const auto& [dock, saved] : FPanes) {
      if (!dock || dock->isFloating() || !dock->isVisible() || FSite->dockWidgetArea(dock) == Qt::NoDockWidgetArea)
        continue;
      int w = dock->width(), h = dock->height();
      // A site of the size it was saved in has the panes' sizes already (Qt restores them).
      if (shares && FSaved.width() > 0 && FSaved.height() > 0 && saved.width() > 0 && saved.height() > 0 &&
          site != FSaved) {
        w = static_cast<int>((static_cast<int64_t>(saved.width()) * site.width() + FSaved.width() / 2) /
                             FSaved.width());
        h = static_cast<int>((static_cast<int64_t>(saved.height()) * site.height() + FSaved.height() / 2) /
                             FSaved.height());
      }
      w = std::max(w, UsablePaneSize(site.width()));
      h = std::max(h, UsablePaneSize(site.height()));
      docks.append(dock);
      widths.append(w);
      heights.append(h);
    }
    // A layout saved with a small middle row (a window enlarged by dragging gives its growth to
    // the bottom row) would leave the middle row's panes below the usable size.
    LeaveTheMiddleUsable(FSite, docks, widths, Qt::Horizontal);
    LeaveTheMiddleUsable(FSite, docks, heights, Qt::Vertical);
    for (qsizetype i = 0; i < docks.size(); ++i)
      change = change || std::abs(widths[i] - docks[i]->width()) > 1 || std::abs(heights[i] - docks[i]->height()) > 1;
    if (!change || docks.isEmpty()) return;
    FSite->resizeDocks(docks, widths, Qt::Horizontal);
    FSite->resizeDocks(docks, heights, Qt::Vertical);
  }

  QPointer<QMainWindow> FSite;
  const QObject* FSiteObject;  // the site, for telling its events apart only
  QSize FSaved;
  std::vector<std::pair<QPointer<QDockWidget>, QSize>> FPanes;
  bool FScheduled = false;
  bool FFitted = false;
};

QB_RESOURCESTRING(SDuplicateFloatRect, "Die Fensterposition einer Ansicht ist doppelt gespeichert.")
// The bar of a floating view.
QB_RESOURCESTRING(SFloatingViewDockable, "Dockbar")
QB_RESOURCESTRING(SFloatingViewFixed, "Fixiert")
QB_RESOURCESTRING(SFloatingViewDockingHint, "Erlaubt oder verhindert das Eindocken dieses Fensters.")
QB_RESOURCESTRING(SFloatingViewClose, "&Schließen")
// A stored window layout that cannot be read back.
QB_RESOURCESTRING(SViewLayoutBadPanelCount, "Ungültige Anzahl angedockter Ansichten.")
QB_RESOURCESTRING(SViewLayoutBadLength, "Ungültige Länge der Fensteranordnung.")
QB_RESOURCESTRING(SViewLayoutNotRestored, "Die Fensteranordnung konnte nicht geladen werden.")

}  // namespace

// ---- TBarManager ------------------------------------------------------------------------------

TBarManager::TBarManager(QObject* Parent) : QObject(Parent), FImages(new controls::TSubImageList(this)) {}

// ---- TViewDockPanel ---------------------------------------------------------------------------

TViewDockPanel::TViewDockPanel(QWidget* Parent) : QDockWidget(Parent), FViewHost(nullptr) {
  auto* content = new QWidget(this);
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  FViewHost = new QWidget(content);
  layout->addWidget(FViewHost, 1);
  setWidget(content);
}

void TViewDockPanel::AddBar(TfraFloatingViewControls* Bar) {
  widget()->layout()->addWidget(Bar);
}

void TViewDockPanel::closeEvent(QCloseEvent* Event) {
  QDockWidget::closeEvent(Event);
  if (!Event->isAccepted() || !FManager) return;
  TsvcDevExpressViewManager* manager = FManager;
  manager->PanelClosed(this);
  // The closed panel is disposed of here, as the docking library does with a closed panel.
  deleteLater();
}

void TViewDockPanel::resizeEvent(QResizeEvent* Event) {
  QDockWidget::resizeEvent(Event);
  if (!isFloating()) FDockedSize = size();
  if (FManager) FManager->PanelResized(this);
}

bool TViewDockPanel::event(QEvent* Event) {
  // "Fixiert": a floating panel that may not dock is not docked by a double click on its title
  // either (Qt docks it so whatever its allowed areas are).
  if (Event->type() == QEvent::MouseButtonDblClick && isFloating() && allowedAreas() == Qt::NoDockWidgetArea) {
    Event->accept();
    return true;
  }
  return QDockWidget::event(Event);
}

void TViewDockPanel::FloatingChanged(bool Floating) {
  auto* site = qobject_cast<QMainWindow*>(parentWidget());
  if (Floating) {
    FSizesBeforeFloat.clear();
    if (site && FDockedSize.isValid()) {
      FSizesBeforeFloat.emplace_back(this, FDockedSize);
      for (QDockWidget* dock : site->findChildren<QDockWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (auto* other = dynamic_cast<TViewDockPanel*>(dock);
            other && other != this && !other->isFloating() && !other->isHidden() && other->FDockedSize.isValid())
          FSizesBeforeFloat.emplace_back(other, other->FDockedSize);
    }
    FrameWhenReleased();
    return;
  }
  if (FSizesBeforeFloat.empty()) return;
  // Qt puts it back where it was, but with the room its neighbours took while it floated: it
  // and the panels docked beside it get the sizes they had, once the site has laid it out (and
  // again when the site's docking animation is over).
  auto sizes = std::exchange(FSizesBeforeFloat, {});
  const auto giveBack = [this, sizes] {
    auto* dockSite = qobject_cast<QMainWindow*>(parentWidget());
    if (!dockSite || isFloating() || dockSite->dockWidgetArea(this) == Qt::NoDockWidgetArea) return;
    QList<QDockWidget*> docks;
    QList<int> widths, heights;
    for (const auto& [panel, size] : sizes)
      if (panel && !panel->isFloating() && !panel->isHidden()) {
        docks << panel.data();
        widths << size.width();
        heights << size.height();
      }
    dockSite->resizeDocks(docks, widths, Qt::Horizontal);
    dockSite->resizeDocks(docks, heights, Qt::Vertical);
  };
  QTimer::singleShot(0, this, giveBack);
  QTimer::singleShot(400, this, giveBack);
}

// Qt shows a floating dock on X11 without the window manager's frame, so that it can be moved
// only by its own title. Once the mouse is let go (a drag out of the site ends first), the panel
// becomes a framed tool window: a title bar to move it by, as every window has.
void TViewDockPanel::FrameWhenReleased() {
  QTimer::singleShot(50, this, [this] {
    if (!isFloating() || !(windowFlags() & Qt::FramelessWindowHint)) return;
    if (QGuiApplication::mouseButtons() != Qt::NoButton) {
      FrameWhenReleased();
      return;
    }
    const QRect bounds = geometry();
    const bool shown = isVisible();
    setWindowFlags((windowFlags() & ~Qt::FramelessWindowHint) | Qt::WindowTitleHint);
    setGeometry(bounds);
    if (shown) show();
    // Framed, it is placed wholly on the screen again, its frame included.
    controls::KeepOnScreen(this);
  });
}

// ---- TfraFloatingViewControls -----------------------------------------------------------------

TfraFloatingViewControls::TfraFloatingViewControls(QWidget* Parent) : QFrame(Parent) {
  setObjectName("fraFloatingViewControls");
  resize(346, 31);
  setFixedHeight(31);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(3, 3, 3, 3);
  btn_AllowDocking = new QPushButton(QString::fromStdString(LoadResString(SFloatingViewDockable)), this);
  btn_AllowDocking->setObjectName("btn_AllowDocking");
  btn_AllowDocking->setCheckable(true);
  btn_AllowDocking->setFixedSize(62, 25);
  btn_AllowDocking->setToolTip(QString::fromStdString(LoadResString(SFloatingViewDockingHint)));
  btn_Close = new QPushButton(QString::fromStdString(LoadResString(SFloatingViewClose)), this);
  btn_Close->setObjectName("btn_Close");
  btn_Close->setFixedSize(107, 25);
  layout->addWidget(btn_AllowDocking);
  layout->addStretch(1);
  layout->addWidget(btn_Close);
  QObject::connect(btn_AllowDocking, &QPushButton::clicked, this, [this](bool Pressed) { AllowDockingClick(Pressed); });
  QObject::connect(btn_Close, &QPushButton::clicked, this, [this] { CloseClick(); });
}

void TfraFloatingViewControls::AllowDockingClick(bool Pressed) {
  if (Ref<IDevExpressViewItem> item = FViewItem) item->SetDockable(!Pressed);
}

void TfraFloatingViewControls::CloseClick() {
  Ref<IDevExpressViewItem> item = FViewItem;
  FViewItem = nullptr;
  TViewDockPanel* panel = item ? item->GetDockPanel() : nullptr;
  for (QWidget* w = parentWidget(); w && !panel; w = w->parentWidget()) panel = dynamic_cast<TViewDockPanel*>(w);
  if (panel) panel->close();
}

// ---- TDevExpressViewItem ----------------------------------------------------------------------

TDevExpressViewItem::~TDevExpressViewItem() { FDockPanel = nullptr; }

void TDevExpressViewItem::Show() {
  TViewItem::Show();
  if (FDockPanel) FDockPanel->show();
}

bool TDevExpressViewItem::SaveToStream(IKVFStream* Stream) {
  try {
    if (!TViewItem::SaveToStream(Stream)) return false;
    Stream->BeginSubChunk(0);
    Stream->WriteBool(FDockable);
    Stream->EndSubChunk();
    return true;
  } catch (...) {
    LogSwallowedException("TDevExpressViewItem.SaveToStream: the view's state is not saved");
    return false;
  }
}

bool TDevExpressViewItem::LoadFromStream(IKVFStream* Stream) {
  try {
    if (!TViewItem::LoadFromStream(Stream)) return false;
    Stream->BeginReadSubChunk();
    FDockable = Stream->ReadBool();
    Stream->SkipSubChunk();
    return true;
  } catch (...) {
    LogSwallowedException("TDevExpressViewItem.LoadFromStream: the view's state is not restored");
    return false;
  }
}

void TDevExpressViewItem::ChangeCaption(const std::string& NewCaption) {
  std::string caption = NewCaption;
  if (caption.empty())
    if (Ref<IfraView> view = GetView()) caption = view->GetStaticCaption();
  if (caption.empty()) caption = " ";
  if (!FDockPanel) return;
  const QString text = QString::fromStdString(caption);
  if (FDockPanel->windowTitle() != text) FDockPanel->setWindowTitle(text);
}

void TDevExpressViewItem::ManualFloat(const TRect& R) {
  if (!FDockPanel) return;
  FDockPanel->setFloating(true);
  FDockPanel->setGeometry(QRectOf(R));
  controls::KeepOnScreen(FDockPanel);
}

void TDevExpressViewItem::Prepare() {
  if (!FDockPanel) return;
  if (TfraFloatingViewControls* bar = FindFloatingViewControls(FDockPanel)) {
    FViewControls = bar;
    return;
  }
  if (FViewControls) return;
  auto* bar = new TfraFloatingViewControls(FDockPanel->widget());
  bar->setUpdatesEnabled(false);
  FDockPanel->AddBar(bar);
  bar->setVisible(FDockPanel->isFloating());
  bar->FViewItem = Ref<IDevExpressViewItem>(this);
  FViewControls = bar;
  SetDockable(FDockable);
  bar->setUpdatesEnabled(true);
}

bool TDevExpressViewItem::GetDockable() {
  return FViewControls ? !FViewControls->GetAllowDockButton()->isChecked() : FDockable;
}

void TDevExpressViewItem::SetDockable(bool Value) {
  const bool floating = FDockPanel && FDockPanel->isFloating();
  const QRect bounds = floating ? FDockPanel->geometry() : QRect();
  auto keepBounds = Finally([&] {
    if (floating && FDockPanel) FDockPanel->setGeometry(bounds);
    FDockable = Value;
  });
  {
    if (FDockPanel) FDockPanel->setAllowedAreas(Value ? Qt::AllDockWidgetAreas : Qt::NoDockWidgetArea);
    if (FViewControls) {
      QPushButton* button = FViewControls->GetAllowDockButton();
      const QSignalBlocker silent(button);
      button->setChecked(!Value);
      button->setText(QString::fromStdString(LoadResString(Value ? SFloatingViewDockable : SFloatingViewFixed)));
    }
  }
}

void TDevExpressViewItem::HideFloatControls() {
  if (FViewControls) FViewControls->GetAllowDockButton()->hide();
}

void TDevExpressViewItem::ShowFloatControls() {
  if (FViewControls) FViewControls->GetAllowDockButton()->show();
}

// ---- TsvcDevExpressViewManager ----------------------------------------------------------------

TsvcDevExpressViewManager::TsvcDevExpressViewManager(QWidget* OwningForm, QMainWindow* DockingManager)
    : FDockingManager(DockingManager), FOwningForm(OwningForm), FSignals(std::make_unique<QObject>()) {
  // Activation: the focus moving into or out of a panel's widgets.
  QObject::connect(qApp, &QApplication::focusChanged, FSignals.get(), [this](QWidget* Old, QWidget* Now) {
    TViewDockPanel* from = PanelOf(Old, this);
    TViewDockPanel* to = PanelOf(Now, this);
    if (from == to) return;
    if (from) PanelActiveChanged(from, false);
    if (to) PanelActiveChanged(to, true);
  });
}

TsvcDevExpressViewManager::~TsvcDevExpressViewManager() {
  FSignals.reset();
  // Panels still open (a manager freed without its views removed) must not reach it any more.
  for (QPointer<TViewDockPanel>& p : FBlobPanels)
    if (p) p->SetManager(nullptr);
}

void TsvcDevExpressViewManager::LayoutChanged() {
  GetNotificationBroker()->Notify("ViewManagerLayoutChanged", nullptr, Self());
}

TViewDockPanel* TsvcDevExpressViewManager::NewPanel(const std::string& Name) {
  auto* panel = new TViewDockPanel(FDockingManager);
  panel->setObjectName(QString::fromStdString(Name));
  panel->setAllowedAreas(Qt::NoDockWidgetArea);
  QObject::connect(panel, &QDockWidget::dockLocationChanged, FSignals.get(), [this] { LayoutChanged(); });
  QObject::connect(panel, &QDockWidget::visibilityChanged, FSignals.get(), [this] { LayoutChanged(); });
  QPointer<TViewDockPanel> guard(panel);
  QObject::connect(panel, &QDockWidget::topLevelChanged, FSignals.get(), [this, guard](bool Floating) {
    if (!guard) return;
    DockPanelParentChanged(guard);
    if (!Floating && guard->Manager() == this)
      if (Ref<IDevExpressViewItem> item = ItemOfPanel(guard))
        if (Ref<IfraView> view = item->GetView())
          view->GetNotificationBroker()->Notify("ViewDocking", nullptr, Self());
    LayoutChanged();
  });
  return panel;
}

TRect TsvcDevExpressViewManager::WorkArea() const {
  QScreen* screen = FOwningForm && FOwningForm->screen() ? FOwningForm->screen() : QGuiApplication::primaryScreen();
  return screen ? RectOf(screen->availableGeometry()) : TRect{0, 0, 1024, 768};
}

Qt::DockWidgetArea TsvcDevExpressViewManager::ClosedDockArea(const Guid& ClassGUID) const {
  auto it = FClosedDockAreas.find(ClassGUID);
  return it == FClosedDockAreas.end() ? Qt::NoDockWidgetArea : it->second;
}

const TsvcDevExpressViewManager::TClosedLayout* TsvcDevExpressViewManager::ClosedLayout(const Guid& ClassGUID) const {
  auto it = FClosedLayouts.find(ClassGUID);
  return it == FClosedLayouts.end() ? nullptr : &it->second;
}

bool TsvcDevExpressViewManager::FloatRect(const Guid& ClassGUID, TRect& R) const {
  auto it = FFloatRects.find(ClassGUID);
  if (it == FFloatRects.end()) return false;
  R = it->second;
  return true;
}

bool TsvcDevExpressViewManager::PrepareViewItem(IViewItem* Item) {
  Ref<IDevExpressViewItem> item = Query<IDevExpressViewItem>(Item);
  Ref<IfraView> view = Item->GetView();
  if (!item || !view || !FDockingManager) return false;
  const Guid key = Item->GetClassGUID();
  TRect r;
  if (!FloatRect(key, r)) view->GetInitialFloatPosition(WorkArea(), r);
  // Named by the view class: names are what the layout restores docks by, and a manager holds
  // one view per class.
  TViewDockPanel* panel = NewPanel("DP_" + key.ToString());
  item->SetDockPanel(panel);
  FDockingManager->addDockWidget(Qt::LeftDockWidgetArea, panel);
  panel->setFloating(true);
  panel->setGeometry(QRectOf(r));
  // A rectangle kept from another display or dragged partly off the screen comes back on it.
  controls::KeepOnScreen(panel);
  if (FDockingManager->isVisible()) panel->show();
  return true;
}

bool TsvcDevExpressViewManager::SuperviseView(IViewItem* Item) {
  Ref<IDevExpressViewItem> item = Query<IDevExpressViewItem>(Item);
  Ref<IfraView> view = Item->GetView();
  TViewDockPanel* panel = item ? item->GetDockPanel() : nullptr;
  if (panel && view) {
    view->DisableAlign();
    view->SetAlign(alClient);
    view->SetParent(panel->ViewHost());
    item->Prepare();
    item->ChangeCaption(std::string());
    view->EnableAlign();
    panel->SetManager(this);
  }
  return TsvcViewManager::SuperviseView(Item);
}

bool TsvcDevExpressViewManager::BeforeRemoveView(IViewItem* Item) {
  if (Ref<IDevExpressViewItem> item = Query<IDevExpressViewItem>(Item))
    if (TViewDockPanel* panel = item->GetDockPanel()) panel->SetManager(nullptr);
  return TsvcViewManager::BeforeRemoveView(Item);
}

bool TsvcDevExpressViewManager::AfterRemoveView(IViewItem* Item) {
  Ref<IDevExpressViewItem> item = Query<IDevExpressViewItem>(Item);
  if (!item) return true;
  TViewDockPanel* panel = item->GetDockPanel();
  if (panel && !item->GetClosing()) {
    if (TfraFloatingViewControls* bar = FindFloatingViewControls(panel)) bar->FViewItem = nullptr;
    if (FDockingManager) FDockingManager->removeDockWidget(panel);
    delete panel;  // the view goes with it
  }
  item->SetDockPanel(nullptr);
  return true;
}

void TsvcDevExpressViewManager::Clear() {
  TDockingUpdate update(FDockingManager);
  TsvcViewManager::Clear();
}

Ref<IDevExpressViewItem> TsvcDevExpressViewManager::ItemOfPanel(TViewDockPanel* Panel) {
  Ref<IViewItemEnumerator> e = GetEnumerator();
  while (e->MoveNext()) {
    Ref<IDevExpressViewItem> item = Query<IDevExpressViewItem>(e->GetCurrent());
    if (item && item->GetDockPanel() == Panel) return item;
  }
  return nullptr;
}

void TsvcDevExpressViewManager::PanelClosed(TViewDockPanel* Panel) {
  for (TfraFloatingViewControls* bar : ChildrenOf<TfraFloatingViewControls>(Panel)) bar->FViewItem = nullptr;
  Ref<IDevExpressViewItem> item = ItemOfPanel(Panel);
  if (!item) return;
  item->SetClosing(true);
  const Guid key = item->GetClassGUID();
  if (Panel->isFloating()) {
    FFloatRects[key] = RectOf(Panel->geometry());
    FClosedDockAreas.erase(key);
    FClosedLayouts.erase(key);
  } else if (FDockingManager) {
    FClosedDockAreas[key] = FDockingManager->dockWidgetArea(Panel);
    TClosedLayout& layout = FClosedLayouts[key];
    layout.State = FDockingManager->saveState();
    layout.OthersFloating.clear();
    for (QDockWidget* dock : FDockingManager->findChildren<QDockWidget*>(QString(), Qt::FindDirectChildrenOnly))
      if (dock != Panel && !dock->isHidden()) layout.OthersFloating[dock->objectName()] = dock->isFloating();
  }
  RemoveView(key);
}

void TsvcDevExpressViewManager::PanelResized(TViewDockPanel* Panel) {
  Ref<IDevExpressViewItem> item = ItemOfPanel(Panel);
  Ref<IfraView> view = item ? item->GetView() : nullptr;
  if (view) view->GetNotificationBroker()->Notify("ViewResizing", nullptr, Self());
}

void TsvcDevExpressViewManager::PanelActiveChanged(TViewDockPanel* Panel, bool Active) {
  Ref<IDevExpressViewItem> item = ItemOfPanel(Panel);
  if (!item || !item->GetView()) return;
  NotifyItem(Active ? "ViewActivating" : "ViewDeactivating", item.get());
}

void TsvcDevExpressViewManager::DockPanelParentChanged(TViewDockPanel* Panel) {
  Panel->FloatingChanged(Panel->isFloating());
  if (TfraFloatingViewControls* bar = FindFloatingViewControls(Panel)) bar->setVisible(Panel->isFloating());
}

void TsvcDevExpressViewManager::DoViewCaptionChanged(IChangeNotification* Notification) {
  Ref<IMessage> first = Notification->GetFirstMessage();
  Ref<IfraView> view = first ? Query<IfraView>(first->GetSender()) : nullptr;
  Ref<IInterfaceIdent> ident = Query<IInterfaceIdent>(view);
  if (!ident) return;
  Ref<IDevExpressViewItem> item = Query<IDevExpressViewItem>(FindView(ident->InterfaceIdent()));
  if (item) item->ChangeCaption(view->GetCaption());
}

TBarManager* TsvcDevExpressViewManager::GetBarManager() {
  return FirstChildOf<TBarManager>(FOwningForm);
}

void TsvcDevExpressViewManager::SetAllowDocking(bool Value) {
  FAllowDocking = Value;
  if (!FOwningForm) return;
  const QDockWidget::DockWidgetFeatures features =
      Value ? (QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable)
            : QDockWidget::NoDockWidgetFeatures;
  for (QDockWidget* dock : FOwningForm->findChildren<QDockWidget*>()) dock->setFeatures(features);
}

bool TsvcDevExpressViewManager::SaveState(IKVFStream* Stream) {
  try {
    Stream->BeginSubChunk(0);
    Stream->WriteBool(FAllowDocking);
    Stream->EndSubChunk();
    return true;
  } catch (...) {
    LogSwallowedException("TsvcDevExpressViewManager.SaveState: the docking switch is not saved");
    return false;
  }
}

bool TsvcDevExpressViewManager::LoadState(IKVFStream* Stream) {
  try {
    Stream->BeginReadSubChunk();
    const bool allow = Stream->ReadBool();
    Stream->SkipSubChunk();
    SetAllowDocking(allow);
    return true;
  } catch (...) {
    LogSwallowedException("TsvcDevExpressViewManager.LoadState: the docking switch is not restored");
    return false;
  }
}

// ---- the layout body --------------------------------------------------------------------------

bool TsvcDevExpressViewManager::DoSaveToStream(IKVFStream* Stream) {
  if (!TsvcViewManager::DoSaveToStream(Stream)) return false;
  try {
    std::vector<Ref<IViewItem>> items;
    for (Ref<IViewItemEnumerator> e = GetEnumerator(); e->MoveNext();) items.push_back(e->GetCurrent());
    // The docking blob: the docks (name and view class) in item order, then the arrangement.
    FBlobPanels.clear();
    std::vector<Guid> classes;
    for (const Ref<IViewItem>& i : items) {
      Ref<IDevExpressViewItem> item = Query<IDevExpressViewItem>(i);
      if (TViewDockPanel* panel = item ? item->GetDockPanel() : nullptr) {
        FBlobPanels.emplace_back(panel);
        classes.push_back(i->GetClassGUID());
      }
    }
    Ref<IMemoryStream> memory = NewMemory();
    {
      Ref<IKVFStream> blob = SimpleKVF(memory.get(), false);
      blob->WriteInteger(static_cast<int32_t>(FBlobPanels.size()));
      for (std::size_t k = 0; k < FBlobPanels.size(); ++k) {
        blob->WriteString(FBlobPanels[k]->objectName().toStdString());
        WriteGUID(blob.get(), classes[k]);
      }
      const QByteArray state = FDockingManager ? FDockingManager->saveState() : QByteArray();
      blob->WriteInt64(state.size());
      if (!state.isEmpty()) blob->WriteData(state.constData(), static_cast<int32_t>(state.size()));
      // After the arrangement: the site's size and each dock's, so that the docks come back in
      // proportion to the site they are restored into (readers without them stop before).
      const QSize site = FDockingManager ? FDockingManager->size() : QSize();
      blob->WriteInteger(site.width());
      blob->WriteInteger(site.height());
      for (const QPointer<TViewDockPanel>& panel : FBlobPanels) {
        blob->WriteInteger(panel ? panel->width() : 0);
        blob->WriteInteger(panel ? panel->height() : 0);
      }
    }
    const std::vector<uint8_t> bytes = BytesOf(memory.get());
    Stream->BeginSubChunk(1);
    Stream->WriteInt64(static_cast<int64_t>(bytes.size()));
    if (!bytes.empty()) Stream->WriteData(bytes.data(), static_cast<int32_t>(bytes.size()));
    Stream->EndSubChunk();

    Stream->BeginSubChunk(1);
    Stream->WriteInteger(static_cast<int32_t>(items.size()));
    for (const Ref<IViewItem>& i : items) SaveViewItem(Stream, i.get());
    Stream->EndSubChunk();

    Stream->BeginSubChunk(1);
    Stream->WriteInteger(static_cast<int32_t>(FFloatRects.size()));
    for (const auto& [guid, r] : FFloatRects) {
      WriteGUID(Stream, guid);
      Stream->WriteInteger(r.Left);
      Stream->WriteInteger(r.Top);
      Stream->WriteInteger(r.Right);
      Stream->WriteInteger(r.Bottom);
    }
    Stream->EndSubChunk();
    FBlobPanels.clear();
    return true;
  } catch (...) {
    LogSwallowedException("TsvcDevExpressViewManager.DoSaveToStream: the view layout is not saved");
    FBlobPanels.clear();
    return false;
  }
}

bool TsvcDevExpressViewManager::SaveViewItem(IKVFStream* Stream, IViewItem* Item) {
  Ref<IDevExpressViewItem> item = Query<IDevExpressViewItem>(Item);
  Stream->BeginSubChunk(2);
  WriteGUID(Stream, Item->GetClassGUID());
  // The panel path: the one dock site, then the dock's place in the blob's list.
  std::vector<int32_t> path;
  TViewDockPanel* panel = item ? item->GetDockPanel() : nullptr;
  for (std::size_t k = 0; panel && k < FBlobPanels.size(); ++k)
    if (FBlobPanels[k] == panel) path = {1, static_cast<int32_t>(k + 1)};
  Stream->BeginSubChunk(0);
  Stream->WriteInteger(static_cast<int32_t>(path.size()));
  for (int32_t n : path) Stream->WriteInteger(n);
  Stream->EndSubChunk();
  Stream->BeginSubChunk(0);
  if (Ref<IKVFStreamable> state = Query<IKVFStreamable>(Item)) state->SaveToStream(Stream);
  Stream->EndSubChunk();
  bool result = true;
  if (Ref<IKVFStreamable> view = Query<IKVFStreamable>(Item->GetView())) result = view->SaveToStream(Stream);
  Stream->EndSubChunk();
  return result;
}

void TsvcDevExpressViewManager::ReadBlob(const std::vector<uint8_t>& Blob) {
  Ref<IMemoryStream> memory = MemoryOf(Blob);
  Ref<IKVFStream> blob = SimpleKVF(memory.get(), true);
  const int32_t count = blob->ReadInteger();
  if (count < 0) throw EReadError(SViewLayoutBadPanelCount);
  for (int32_t k = 0; k < count; ++k) {
    const std::string name = blob->ReadString();
    Guid classGUID;
    ReadGUID(blob.get(), classGUID);
    TViewDockPanel* panel = NewPanel(name);
    FDockingManager->addDockWidget(Qt::LeftDockWidgetArea, panel);
    FBlobPanels.emplace_back(panel);
  }
  const int64_t size = blob->ReadInt64();
  if (size < 0 || size > static_cast<int64_t>(Blob.size())) throw EReadError(SViewLayoutBadLength);
  QByteArray state(static_cast<qsizetype>(size), '\0');
  if (size > 0) blob->ReadData(state.data(), static_cast<int32_t>(size));
  if (!FDockingManager->restoreState(state)) throw EReadError(SViewLayoutNotRestored);
  // A site may show or hide a stand-in of its middle row once it sees which areas the docks took
  // (on its next layout request); the sizes it then shares out would differ from the saved ones by
  // the stand-in's separator. So the site sees the docks' areas at once, and the sizes are laid out
  // again with the middle row as it now stands.
  QEvent layoutRequest(QEvent::LayoutRequest);
  QCoreApplication::sendEvent(FDockingManager, &layoutRequest);
  FDockingManager->restoreState(state);
  // The site's and the docks' sizes when the layout was saved, where the layout has them.
  QSize savedSite;
  std::vector<std::pair<QPointer<QDockWidget>, QSize>> panes;
  for (const QPointer<TViewDockPanel>& panel : FBlobPanels) panes.emplace_back(panel.data(), QSize());
  const int64_t sizesLength = 8 + 8 * static_cast<int64_t>(FBlobPanels.size());
  if (memory->GetSize() - memory->GetPosition() >= sizesLength) {
    const int32_t w = blob->ReadInteger(), h = blob->ReadInteger();
    savedSite = QSize(w, h);
    for (auto& pane : panes) {
      const int32_t pw = blob->ReadInteger(), ph = blob->ReadInteger();
      pane.second = QSize(pw, ph);
    }
  }
  // The fitter of a layout loaded before goes: this layout's shares count.
  for (TDockShareFitter* earlier : ChildrenOf<TDockShareFitter>(FDockingManager, false)) delete earlier;
  new TDockShareFitter(FDockingManager, savedSite, std::move(panes));
  // Floating panes come back wholly on a screen, their close buttons within reach.
  for (QPointer<TViewDockPanel>& panel : FBlobPanels)
    if (panel && panel->isFloating()) controls::KeepOnScreen(panel);
}

void TsvcDevExpressViewManager::DropUnusedLoadedPanels() {
  for (QPointer<TViewDockPanel>& p : FBlobPanels)
    if (p && !ItemOfPanel(p)) {
      if (FDockingManager) FDockingManager->removeDockWidget(p);
      delete p.data();
    }
  FBlobPanels.clear();
}

bool TsvcDevExpressViewManager::DoLoadFromStream(IKVFStream* Stream) {
  if (!TsvcViewManager::DoLoadFromStream(Stream)) return false;
  TDockingUpdate update(FDockingManager);
  bool result = false;
  try {
    Clear();
    FBlobPanels.clear();
    int32_t version = 0;
    Stream->BeginReadSubChunk(version);
    if (version >= 1) {
      const int64_t n = Stream->ReadInt64();
      if (n < 0 || n > Stream->GetSize()) throw EReadError(SViewLayoutBadLength);
      std::vector<uint8_t> blob(static_cast<std::size_t>(n));
      if (n > 0) Stream->ReadData(blob.data(), static_cast<int32_t>(n));
      Stream->SkipSubChunk();
      if (FDockingManager) ReadBlob(blob);
    } else {
      // The older docking library's arrangement means nothing here: its views open floating.
      Stream->SkipSubChunk();
    }

    int32_t viewsVersion = 0;
    Stream->BeginReadSubChunk(viewsVersion);
    const int32_t count = Stream->ReadInteger();
    for (int32_t i = 0; i < count; ++i) LoadViewItem(Stream);
    Stream->SkipSubChunk();

    FFloatRects.clear();
    if (viewsVersion > 0) {
      int32_t rectsVersion = 0;
      Stream->BeginReadSubChunk(rectsVersion);
      const int32_t entries = Stream->ReadInteger();
      for (int32_t i = 0; i < entries; ++i) {
        Guid key;
        if (rectsVersion <= 0)
          key = ClassGUIDOfName(Stream->ReadString());
        else
          ReadGUID(Stream, key);
        TRect r;
        r.Left = Stream->ReadInteger();
        r.Top = Stream->ReadInteger();
        r.Right = Stream->ReadInteger();
        r.Bottom = Stream->ReadInteger();
        if (key == GUID_NULL) continue;
        if (!FFloatRects.emplace(key, r).second) throw EListError(LoadResString(SDuplicateFloatRect));
      }
      Stream->SkipSubChunk();
    }
    result = true;
  } catch (...) {
    LogSwallowedException("TsvcDevExpressViewManager.DoLoadFromStream: the view layout is not restored");
    result = false;
  }
  DropUnusedLoadedPanels();
  return result;
}

bool TsvcDevExpressViewManager::LoadViewItem(IKVFStream* Stream) {
  try {
    int32_t version = 0;
    Stream->BeginReadSubChunk(version);
    Guid classGUID = GUID_NULL;
    if (version <= 0) {
      const std::string className = Stream->ReadString();
      (void)Stream->ReadString();
      classGUID = ClassGUIDOfName(className);
    } else {
      ReadGUID(Stream, classGUID);
    }
    std::vector<int32_t> path;
    Stream->BeginReadSubChunk();
    const int32_t steps = Stream->ReadInteger();
    for (int32_t i = 0; i < steps; ++i) path.push_back(Stream->ReadInteger());
    Stream->SkipSubChunk();
    std::vector<uint8_t> itemState;
    if (version >= 2) {
      const int32_t length = Stream->BeginReadSubChunk();
      itemState.resize(static_cast<std::size_t>(std::max(length, 0)));
      if (!itemState.empty()) Stream->ReadData(itemState.data(), static_cast<int32_t>(itemState.size()));
      Stream->SkipSubChunk();
    }

    TViewDockPanel* panel = nullptr;
    if (path.size() == 2 && path[0] == 1 && path[1] >= 1 && static_cast<std::size_t>(path[1]) <= FBlobPanels.size())
      panel = FBlobPanels[static_cast<std::size_t>(path[1] - 1)];
    if (panel && ItemOfPanel(panel)) panel = nullptr;

    Ref<IViewItem> item;
    Ref<IfraView> view;
    if (panel && !FindView(classGUID) && CreateViewForGUID(classGUID, view) && view) {
      item = CreateViewItem();
      Ref<IDevExpressViewItem> dx = Query<IDevExpressViewItem>(item);
      dx->SetDockPanel(panel);
      item->SetClassGUID(classGUID);
      item->SetView(view.get());
      view->DisableAlign();
      if (!itemState.empty()) {
        Ref<IMemoryStream> memory = MemoryOf(itemState);
        Ref<IKVFStream> state = SimpleKVF(memory.get(), true);
        if (Ref<IKVFStreamable> s = Query<IKVFStreamable>(item)) s->LoadFromStream(state.get());
      }
      SuperviseView(item.get());
      view->EnableAlign();
    }
    if (!item) item = AddView(classGUID);
    if (item)
      if (Ref<IKVFStreamable> own = Query<IKVFStreamable>(item->GetView())) own->LoadFromStream(Stream);
    // Whatever newer versions add after the view's own state is skipped.
    Stream->SkipSubChunk();
    return true;
  } catch (...) {
    LogSwallowedException("TsvcDevExpressViewManager.LoadViewItem: a view of the layout is not restored");
    return false;
  }
}

// ---- routines for other parts -----------------------------------------------------------------

TBarManager* GetEditorBarManager(IInterface* Manager) {
  Ref<IsvcDevExpressViewManager> m = Manager ? Query<IsvcDevExpressViewManager>(Manager)
                                             : Query<IsvcDevExpressViewManager>(GetMainViewManager());
  return m ? m->GetBarManager() : nullptr;
}

controls::TSubImageList* GetBarImages(IInterface* Manager) {
  TBarManager* bars = GetEditorBarManager(Manager);
  return bars ? bars->Images() : nullptr;
}

int ImageIndexOf(const std::string& Name, IInterface* Manager) {
  controls::TSubImageList* images = GetBarImages(Manager);
  return images ? images->IndexOf(QString::fromStdString(Name)) : -1;
}

void SuperviseDockSiteViews(TsvcDevExpressViewManager* Manager, QWidget* DockSite, bool Nested) {
  if (!Manager || !DockSite) return;
  for (TViewDockPanel* panel : ChildrenOf<TViewDockPanel>(DockSite, Nested)) {
    for (TfraView* frame : ChildrenOf<TfraView>(panel)) {
      Ref<IViewItem> item = Manager->CreateViewItem();
      item->SetView(frame->AsIfraView().get());
      item->SetClassGUID(frame->InterfaceIdent());
      if (Ref<IDevExpressViewItem> dx = Query<IDevExpressViewItem>(item)) dx->SetDockPanel(panel);
      Manager->SuperviseView(item.get());
    }
  }
}

TfraFloatingViewControls* FindFloatingViewControls(QWidget* Panel) {
  return FirstChildOf<TfraFloatingViewControls>(Panel);
}

TfraView* FindViewInPanel(QWidget* Panel) { return FirstChildOf<TfraView>(Panel); }

}  // namespace qb
