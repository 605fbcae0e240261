#pragma once
// The page on which the user composes a slideshow: the editor's docking area with its views
// (laid out as the user left them, or by the built-in layout "createpiclistbaseview" on a first
// start) under a toolbar for the document (new, open, save, save as) and its contents (add
// pictures, remove, add a folder, preview). Every action goes through an editor service of the
// main application's document or controller; a missing service makes it do nothing. The
// toolbar's state follows the document and the selection.
//
// TfraScreenSaverCreateSlideShow is the screen-saver window's variant: a background-music
// button after the add-folder button, views named for the screen saver and an empty-list text
// that points at the "Plus" button.
#include <string>

#include "controls/OutlookAppFrame.h"
#include "core/ChangeNotifier.h"
#include "core/Exceptions.h"
#include "core/Units.h"

class QAction;
class QToolBar;

namespace qb {
struct IsvcViewManager;
struct IsvcThumbnailThread;
struct IsvcInsertPreset;
struct IDocumentController;
struct IChangeNotification;
class TfrmSlideShowAppForm;
namespace controls {
class TSubImageList;
}
}  // namespace qb

namespace qb::shell {

QB_RESOURCESTRING(SCreateSlideShowCaption, "Bilder hinzufügen")
QB_RESOURCESTRING(SCreateSlideShowHint, "Fügen Sie Bilder zu Ihrer Bilderliste hinzu.")
QB_RESOURCESTRING(SAddFilesHint, "Bilder hinzufügen")
QB_RESOURCESTRING(SRemoveHint, "Bilder entfernen")
QB_RESOURCESTRING(SAddDirectoryHint, "Verzeichnisse hinzufügen")
QB_RESOURCESTRING(SPreviewObjectHint, "Originalansicht")
QB_RESOURCESTRING(SNewSlideShowHint, "Neue Bilderliste")
QB_RESOURCESTRING(SLoadSlideShowHint, "Bilderliste öffnen")
QB_RESOURCESTRING(SSaveSlideShowHint, "Bilderliste speichern")
QB_RESOURCESTRING(SSaveSlideShowAsHint, "Bilderliste speichern unter...")
QB_RESOURCESTRING(SAddBGMusicHint, "Hintergrundmusik hinzufügen")
QB_RESOURCESTRING(SScreenSaverEmptyText,
                  "Sie haben noch keine Bilder eingefügt.\r\n\r\nZum Hinzufügen von Bildern klicken Sie auf das "
                  "\"Plus\"-Symbol.")
QB_RESOURCESTRING(SPreviewViewCaption, "Vorschau")
QB_RESOURCESTRING(SCreateSlideShowThumbnailsCaption, "Miniaturansichten")
QB_RESOURCESTRING(STextViewScreenSaverCaption, "Beschriftung")

// The registry value of the page's last layout (below the program's key), and the name of the
// built-in layout resource.
inline constexpr const char* LastUsedLayoutValueName = "LastUsedLayoutU";
inline constexpr const char* BuiltInLayoutResourceName = "createpiclistbaseview";

// The page's panes: the views of its built-in layout, each with the dock area the layout puts it
// in. The layout tool lays them out so; the dock site's menu offers them, so that a closed one
// can be opened again.
struct TComposePageView {
  const char* ClassName;
  Qt::DockWidgetArea Area;
};
inline constexpr TComposePageView ComposePageViews[] = {{"TSlideShowTreeView", Qt::LeftDockWidgetArea},
                                                        {"TPreviewWindowView", Qt::RightDockWidgetArea},
                                                        {"TCatalogView", Qt::BottomDockWidgetArea},
                                                        {"TITextView", Qt::BottomDockWidgetArea}};

// What the main window asks of a composing page before it frees it.
class ICreateSlideShowPage {
 public:
  static constexpr Guid IID = "{CCE98549-E7E3-4849-8C31-959DC85967BB}"_guid;
  virtual ~ICreateSlideShowPage() = default;
  // Saves the layout and closes every view.
  virtual void DeInit() = 0;
  // Saves the layout as the panes are now, the main window closing: what the program's end does
  // to the panes afterwards (it closes a floating one) is not saved over it.
  virtual void SaveLayoutOnClose() = 0;
};

// Runs an insert service the way the page does: the controller, one preset per file, the
// settings' sort mode, at the focus when the settings say so, no target, no new row. Answers
// the service's result (false without a service).
bool InsertThroughPageService(IsvcInsertPreset* Service, IDocumentController* Controller);

class TBaseCreateSlideShowFrame : public controls::TBaseOutlookAppFrame, public ICreateSlideShowPage {
 public:
  explicit TBaseCreateSlideShowFrame(QWidget* Parent = nullptr);
  ~TBaseCreateSlideShowFrame() override;

  static std::string Caption() { return LoadResString(SCreateSlideShowCaption); }
  // An empty short hint and the long hint.
  static std::string Hint() { return "|" + LoadResString(SCreateSlideShowHint); }
  static std::string HelpContext() { return {}; }

  // Prepares the views (view manager, layout), then CheckButtons.
  void UpdateFrame() override;
  void DeInit() override;
  void SaveLayoutOnClose() override;

  // The handler of AddFilesAction.
  virtual bool AddActionExecute();
  // "ViewManagerAddedView": the first slideshow view becomes the active view controller when
  // the document controller has none.
  virtual void ViewAdded(IChangeNotification* Notification);
  // Remove and preview need a selection; save and save as need an object in the slideshow.
  virtual void CheckButtons();

  // Opens a file silently (a modified document stays).
  bool LoadSlideShowFromFile(const std::string& FileName);
  // The caption the page gives a view of that class (in the base: the view's own caption).
  virtual std::string PaneCaption(const MetaClass& ViewClass) const;

  QToolBar* ToolBar() const noexcept { return FToolBar; }
  TfrmSlideShowAppForm* AppForm() const noexcept { return FAppForm; }
  const Ref<IsvcViewManager>& ViewManager() const noexcept { return FViewManager; }
  // The service that keeps the page's document's thumbnails made (its walker thread).
  IsvcThumbnailThread* ThumbnailThread() const noexcept { return FThumbnailThread.get(); }
  controls::TSubImageList* ImageList() const noexcept { return FImageList; }
  QAction* AddFilesAction() const noexcept { return FAddFilesAction; }
  QAction* RemoveAction() const noexcept { return FRemoveAction; }
  QAction* AddDirectoryAction() const noexcept { return FAddDirectoryAction; }
  QAction* PreviewSlideShowObjectAction() const noexcept { return FPreviewAction; }
  QAction* NewAction() const noexcept { return FNewAction; }
  QAction* LoadSlideShowAction() const noexcept { return FLoadAction; }
  QAction* SaveSlideShowAction() const noexcept { return FSaveAction; }
  QAction* SaveSlideShowAsAction() const noexcept { return FSaveAsAction; }

 protected:
  // Finds the view manager on first use and restores the layout (the user's last one, else the
  // built-in one).
  virtual void PrepareViews();
  // The action's icon from the page's image list.
  QAction* MakeAction(const char* ImageName, const std::string& Hint);

 private:
  void Subscribe(bool On);
  void OnDocInstanceChanged(IChangeNotification*);
  void OnFocusOrSelectionChanged(IChangeNotification*) { CheckButtons(); }
  void OnViewDoubleClick(IChangeNotification*);
  void OnViewAdded(IChangeNotification* Notification) { ViewAdded(Notification); }
  void RestoreLayout();

  TfrmSlideShowAppForm* FAppForm = nullptr;
  QToolBar* FToolBar = nullptr;
  controls::TSubImageList* FImageList = nullptr;
  Ref<IsvcViewManager> FViewManager;
  bool FLayoutSavedOnClose = false;
  Ref<IsvcThumbnailThread> FThumbnailThread;
  Ref<IInterface> FSubscribedDocument;
  Ref<IInterface> FSubscribedController;
  QAction* FAddFilesAction = nullptr;
  QAction* FRemoveAction = nullptr;
  QAction* FAddDirectoryAction = nullptr;
  QAction* FPreviewAction = nullptr;
  QAction* FNewAction = nullptr;
  QAction* FLoadAction = nullptr;
  QAction* FSaveAction = nullptr;
  QAction* FSaveAsAction = nullptr;

 protected:
  // Actions of the toolbar, for descendants that place theirs among them.
  QAction* FAddDirectorySeparatorAnchor = nullptr;
};

class TfraScreenSaverCreateSlideShow : public TBaseCreateSlideShowFrame {
 public:
  explicit TfraScreenSaverCreateSlideShow(QWidget* Parent = nullptr);

  void ViewAdded(IChangeNotification* Notification) override;
  // "Vorschau", "Miniaturansichten" and "Beschriftung" for the layout designer, the storyboard and the
  // text view.
  std::string PaneCaption(const MetaClass& ViewClass) const override;
  // Opens the slideshow's options on the background-music page.
  void AddBGMusic();

  QAction* AddBGMusicAction() const noexcept { return FAddBGMusicAction; }
  // The four buttons of the "Debug" category: hidden, and they do nothing.
  const std::vector<QAction*>& DebugActions() const noexcept { return FDebugActions; }

 private:
  QAction* FAddBGMusicAction = nullptr;
  std::vector<QAction*> FDebugActions;
};

// Registers the page class "TfraScreenSaverCreateSlideShow" with the main window's page classes
// and queues the slideshow-object icon list in the after-initialization queue.
extern Unit CreateSlideShowFrameUnit;

}  // namespace qb::shell
