#pragma once
// The docking view manager: every view sits on a dock panel (a QDockWidget) of the editor
// window's inner QMainWindow, its one dock site. A new view opens floating, centred on the work
// area at the view's client size or at the rectangle where it was last closed; it can be docked
// (nested or tabbed), fixed against docking ("Fixiert"), closed, and the whole arrangement is
// written to and read from the layout stream.
//
// The layout body (format 3073, version 512) is three sub-chunks:
//   1. docking blob, version 1: Int64 N, then N bytes; the bytes are ours: Int32 count, per dock
//      its object name (string) and its view class GUID (16 bytes), then Int64 length and the
//      bytes of QMainWindow::saveState(), then (where present: older blobs end before) Int32
//      width and height of the dock site and per dock Int32 width and height, in the list's
//      order: a layout comes back in proportion to the site it is restored into;
//   2. views, version 1: Int32 count, then one record per view (a sub-chunk of version 2: class
//      GUID, an unversioned sub-chunk with the panel path, an unversioned sub-chunk with the
//      item's state, then the view's own state);
//   3. floating rectangles, version 1: Int32 count, per entry GUID and Int32 left, top, right,
//      bottom.
// A panel path is [1, k]: the one dock site, and the k-th dock of the blob's list. Loading first
// makes empty docks of the blob's names (Qt restores docks by object name and makes none), then
// lets the main window restore their places, then puts each view into its dock. Older layouts
// (version-0 blobs, class-name records) load too: the old blob is skipped and their views open
// floating.
#include <QDockWidget>
#include <QFrame>
#include <QPointer>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "editor/ViewManager.h"

class QMainWindow;
class QPushButton;
class QObject;

namespace qb {

namespace controls {
class TSubImageList;
}

class TfraFloatingViewControls;
class TsvcDevExpressViewManager;
class TViewDockPanel;
class TfraView;
class TBarManager;

// A view item on a dock panel.
struct IDevExpressViewItem : IViewItem {
  QB_INTERFACE(IDevExpressViewItem, IViewItem, "{B1961E1B-A9F5-49BF-8A10-8A90105D6CAE}")
  virtual TViewDockPanel* GetDockPanel() = 0;
  virtual bool GetClosing() = 0;
  virtual void SetDockPanel(TViewDockPanel* Value) = 0;
  // Sets the panel's caption: NewCaption, else the view's static caption, else " ".
  virtual void ChangeCaption(const std::string& NewCaption) = 0;
  // Floats the panel at the screen rectangle R.
  virtual void ManualFloat(const TRect& R) = 0;
  // Finds or makes the panel's floating-controls bar.
  virtual void Prepare() = 0;
  virtual bool GetDockable() = 0;
  virtual void SetDockable(bool Value) = 0;
  virtual void SetClosing(bool Value) = 0;
  virtual void HideFloatControls() = 0;
  virtual void ShowFloatControls() = 0;
};

// The docking view manager's own operations beyond IsvcViewManager.
struct IsvcDevExpressViewManager : IsvcViewManager {
  QB_INTERFACE(IsvcDevExpressViewManager, IsvcViewManager, "{DB872F66-A062-4E88-A15D-DCED1805EEE6}")
  virtual QMainWindow* GetDockingManager() = 0;
  virtual void SetDockingManager(QMainWindow* Value) = 0;
  virtual QWidget* GetOwningForm() = 0;
  virtual TBarManager* GetBarManager() = 0;
  virtual bool GetAllowDocking() = 0;
  virtual void SetAllowDocking(bool Value) = 0;
};

// Whether docking is allowed at all, as one unversioned sub-chunk with a Boolean.
struct IsvcViewManagerState : IInterface {
  QB_INTERFACE(IsvcViewManagerState, IInterface, "{576D035A-5134-4AA9-A168-B6E61965C049}")
  virtual bool SaveState(IKVFStream* Stream) = 0;
  virtual bool LoadState(IKVFStream* Stream) = 0;
};

// The editor window's bar images: the manager finds it among the owning form's children.
class TBarManager : public QObject {
 public:
  explicit TBarManager(QObject* Parent);
  controls::TSubImageList* Images() const noexcept { return FImages; }

 private:
  controls::TSubImageList* FImages;
};

// A dock panel of the docking view manager: the view above, the floating-controls bar below.
class TViewDockPanel : public QDockWidget {
 public:
  explicit TViewDockPanel(QWidget* Parent);
  // Where the view goes (it fills it).
  QWidget* ViewHost() const noexcept { return FViewHost; }
  // Adds the bar below the view.
  void AddBar(TfraFloatingViewControls* Bar);
  // The manager whose handlers receive the panel's events; null detaches them.
  void SetManager(TsvcDevExpressViewManager* Value) noexcept { FManager = Value; }
  TsvcDevExpressViewManager* Manager() const noexcept { return FManager; }
  // The panel floated (true) or docked again (false): a floating panel gets the window manager's
  // frame with its title bar; docked again, it takes the size it had before it floated.
  void FloatingChanged(bool Floating);

 protected:
  bool event(QEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;

 private:
  void FrameWhenReleased();

  QWidget* FViewHost;
  TsvcDevExpressViewManager* FManager = nullptr;
  QSize FDockedSize;  // the size it last had docked
  // When it floated: the docked sizes of it and of the panels docked beside it, given back when
  // it docks again; empty when none are due.
  std::vector<std::pair<QPointer<TViewDockPanel>, QSize>> FSizesBeforeFloat;
};

// The bar at the bottom of a floating view: "Dockbar"/"Fixiert" and "&Schließen".
class TfraFloatingViewControls : public QFrame {
 public:
  explicit TfraFloatingViewControls(QWidget* Parent = nullptr);
  QPushButton* GetAllowDockButton() const noexcept { return btn_AllowDocking; }
  QPushButton* CloseButton() const noexcept { return btn_Close; }
  Ref<IDevExpressViewItem> FViewItem;

 private:
  void AllowDockingClick(bool Pressed);
  void CloseClick();

  QPushButton* btn_AllowDocking;
  QPushButton* btn_Close;
};

class TDevExpressViewItem : public Implements<TViewItem, IDevExpressViewItem> {
  QB_CLASS(TDevExpressViewItem, TViewItem)
 public:
  TDevExpressViewItem() = default;
  ~TDevExpressViewItem() override;

  // ---- IViewItem
  Ref<IfraView> GetView() override { return TViewItem::GetView(); }
  void SetView(IfraView* Value) override { TViewItem::SetView(Value); }
  Guid GetClassGUID() override { return TViewItem::GetClassGUID(); }
  void SetClassGUID(const Guid& Value) override { TViewItem::SetClassGUID(Value); }
  void Show() override;
  // One unversioned sub-chunk with Dockable; false on any error.
  bool SaveToStream(IKVFStream* Stream) override;
  bool LoadFromStream(IKVFStream* Stream) override;

  // ---- IDevExpressViewItem
  TViewDockPanel* GetDockPanel() override { return FDockPanel; }
  bool GetClosing() override { return FClosing; }
  void SetDockPanel(TViewDockPanel* Value) override { FDockPanel = Value; }
  void ChangeCaption(const std::string& NewCaption) override;
  void ManualFloat(const TRect& R) override;
  void Prepare() override;
  bool GetDockable() override;
  void SetDockable(bool Value) override;
  void SetClosing(bool Value) override { FClosing = Value; }
  void HideFloatControls() override;
  void ShowFloatControls() override;

 private:
  QPointer<TViewDockPanel> FDockPanel;  // not owned
  QPointer<TfraFloatingViewControls> FViewControls;
  bool FDockable = true;
  bool FClosing = false;
};

class TsvcDevExpressViewManager : public Implements<TsvcViewManager, IsvcDevExpressViewManager, IsvcViewManagerState> {
  QB_CLASS(TsvcDevExpressViewManager, TsvcViewManager)
 public:
  // OwningForm holds the panels' dock site DockingManager (it may be the main window itself).
  TsvcDevExpressViewManager(QWidget* OwningForm, QMainWindow* DockingManager);
  ~TsvcDevExpressViewManager() override;

  const MetaClass& ViewItemClass() override { return TDevExpressViewItem::StaticClass(); }
  int32_t LayoutFormat() override { return 3073; }
  int32_t LayoutVersion() override { return 512; }
  bool LoadViewItem(IKVFStream* Stream) override;
  bool SaveViewItem(IKVFStream* Stream, IViewItem* Item) override;
  bool DoSaveToStream(IKVFStream* Stream) override;
  bool DoLoadFromStream(IKVFStream* Stream) override;
  void DoViewCaptionChanged(IChangeNotification* Notification) override;
  bool PrepareViewItem(IViewItem* Item) override;
  bool BeforeRemoveView(IViewItem* Item) override;
  bool AfterRemoveView(IViewItem* Item) override;

  // ---- IsvcViewManager (the interface's own slots reach the overrides of the base)
  Ref<IViewItem> AddView(const Guid& ClassGUID) override { return TsvcViewManager::AddView(ClassGUID); }
  bool SuperviseView(IViewItem* Item) override;
  bool RemoveView(const Guid& ClassGUID) override { return TsvcViewManager::RemoveView(ClassGUID); }
  int32_t ViewCount() override { return TsvcViewManager::ViewCount(); }
  Ref<IViewItem> FindView(const Guid& ClassGUID) override { return TsvcViewManager::FindView(ClassGUID); }
  void Clear() override;
  Ref<INotificationBroker> GetNotificationBroker() override { return TsvcViewManager::GetNotificationBroker(); }
  Ref<IViewItemEnumerator> GetEnumerator() override { return TsvcViewManager::GetEnumerator(); }
  Ref<IViewItem> CreateViewItem() override { return TsvcViewManager::CreateViewItem(); }

  // ---- IsvcDevExpressViewManager
  QMainWindow* GetDockingManager() override { return FDockingManager; }
  void SetDockingManager(QMainWindow* Value) override { FDockingManager = Value; }
  QWidget* GetOwningForm() override { return FOwningForm; }
  TBarManager* GetBarManager() override;
  bool GetAllowDocking() override { return FAllowDocking; }
  void SetAllowDocking(bool Value) override;

  // ---- IsvcViewManagerState
  bool SaveState(IKVFStream* Stream) override;
  bool LoadState(IKVFStream* Stream) override;

  // ---- the panels' events
  void PanelClosed(TViewDockPanel* Panel);
  void PanelResized(TViewDockPanel* Panel);
  void PanelActiveChanged(TViewDockPanel* Panel, bool Active);
  void DockPanelParentChanged(TViewDockPanel* Panel);

  // The remembered floating rectangle of a view class; false when there is none.
  bool FloatRect(const Guid& ClassGUID, TRect& R) const;
  // The dock area a view class's panel was docked in when the user closed it (in this run);
  // Qt::NoDockWidgetArea when it was floating or never closed docked.
  Qt::DockWidgetArea ClosedDockArea(const Guid& ClassGUID) const;
  // The dock site's layout as it was when the user closed that view class's docked panel (in
  // this run), with the floating state of every other panel then; empty when there is none.
  struct TClosedLayout {
    QByteArray State;
    std::map<QString, bool> OthersFloating;  // by panel name
  };
  const TClosedLayout* ClosedLayout(const Guid& ClassGUID) const;
  // The work area new views are centred on.
  TRect WorkArea() const;

 protected:
  IInterface* Self() { return static_cast<IsvcViewManager*>(static_cast<IsvcDevExpressViewManager*>(this)); }

 private:
  Ref<IDevExpressViewItem> ItemOfPanel(TViewDockPanel* Panel);
  TViewDockPanel* NewPanel(const std::string& Name);
  void LayoutChanged();
  void ReadBlob(const std::vector<uint8_t>& Blob);
  void DropUnusedLoadedPanels();

  QMainWindow* FDockingManager;
  bool FAllowDocking = true;
  QWidget* FOwningForm;
  std::map<Guid, TRect> FFloatRects;
  std::map<Guid, Qt::DockWidgetArea> FClosedDockAreas;
  std::map<Guid, TClosedLayout> FClosedLayouts;
  // The context of every signal connection: deleting it disconnects them all.
  std::unique_ptr<QObject> FSignals;
  // While saving: the docks in the blob's order. While loading: the docks the blob made.
  std::vector<QPointer<TViewDockPanel>> FBlobPanels;
};

// The bar manager of the given manager or, with nil, of the main application's view manager.
TBarManager* GetEditorBarManager(IInterface* Manager = nullptr);
// The bar images of that bar manager; null when there is none.
controls::TSubImageList* GetBarImages(IInterface* Manager = nullptr);
// The index of the named bar image; -1 without a list.
int ImageIndexOf(const std::string& Name, IInterface* Manager = nullptr);
// Hands every view on the site's panels (with Nested, also of panels below nested widgets) to
// the manager as a new item.
void SuperviseDockSiteViews(TsvcDevExpressViewManager* Manager, QWidget* DockSite, bool Nested);
TfraFloatingViewControls* FindFloatingViewControls(QWidget* Panel);
TfraView* FindViewInPanel(QWidget* Panel);

}  // namespace qb
