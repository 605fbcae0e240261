#pragma once
// The player's catalog window "Katalog": while a show plays, the viewer browses a copy of the
// show as thumbnails, reads the focused object's metadata, text and keywords, previews, mails,
// uses as wallpaper or opens the selected objects, searches, and picks the object to play on
// from. For its lifetime the window is an editor of its own: it begins a main application with
// its own document (a copy of the open document's show), document controller and view manager,
// and ends it when it closes, so browsing changes neither the editor's selection nor what the
// document saves.
#include <string>

#include <QDialog>

#include "core/ChangeNotificationAggregator.h"
#include "editor/SlideShowTreeControlView.h"
#include "editor/SlideShowViewController.h"

class QAction;
class QMainWindow;
class QToolBar;

namespace qb {

class TSlideShow;
class TSlideShowCatalog;
class TViewDockPanel;
class TsvcSlideShowPlayerCatalogViewManager;
struct IMainApplication;

QB_RESOURCESTRING(SPlayerCatalogStoryboard, "Katalog")
QB_RESOURCESTRING(SPlayerCatalogMetaData, "Metadaten")
QB_RESOURCESTRING(SPlayerCatalogText, "Text")
QB_RESOURCESTRING(SPlayerCatalogKeywords, "Stichworte")

// The view controller of the catalog: the per-object view state lives under "C" + the view's
// name and is not saved with the document.
class TSlideShowPlayerViewController : public TSlideShowViewController {
  QB_CLASS(TSlideShowPlayerViewController, TSlideShowViewController)
 public:
  TSlideShowPlayerViewController(TSlideShowControlView* AView, ISlideShowDocumentController* ADocumentController);
  Ref<ISlideShowControlViewExtraData> GetViewExtraData(IInterface* Object) override;
  // "C" + the view's name.
  const std::string& CatalogKey() const noexcept { return FCatalogKey; }

 private:
  std::string FCatalogKey;
};

// The read-only thumbnail catalog of the window's document. Its controller reads the selection
// and the focused object from the catalog through the tree answers below, so that what the user
// marks in the catalog is the document controller's selection (the window's commands, its
// object panels and "play from here" follow it).
class TSlideShowPlayerCatalog : public TSlideShowTreeControlView {
  QB_CLASS(TSlideShowPlayerCatalog, TSlideShowTreeControlView)
  QB_CLASS_GUID(TSlideShowPlayerCatalog, "{9E71143D-75F1-4E2D-9997-A27108D80AE3}")
 public:
  explicit TSlideShowPlayerCatalog(QWidget* Owner = nullptr);
  ~TSlideShowPlayerCatalog() override;
  static Guid StaticClassGUID() { return ClassGUIDValue_; }
  static std::string StaticCaption() { return LoadResString(SPlayerCatalogStoryboard); }
  TSlideShowCatalog* Catalog() const noexcept { return FCatalog; }
  // Shows the document's show again.
  void Reload();

  // ---- the tree answers, read from the catalog (selection in the catalog's order, without
  // nodes below a selected node)
  Ref<ISlideShowObject> GetFirstSelected() override;
  Ref<ISlideShowObject> GetNextSelected(ISlideShowObject* SlideShowObject) override;
  Ref<ISlideShowObject> GetLastSelected() override;
  int32_t SelectedCount() override;
  bool IsSlideShowObjectSelected(ISlideShowObject* SlideShowObject) override;
  Ref<ISlideShowObject> FocusedNode() override;
  bool GetExpanded(ISlideShowObject* SlideShowObject) override;

 protected:
  Ref<ISlideShowViewController> CreateController(ISlideShowDocument* Document,
                                                 ISlideShowDocumentController* Controller) override;
  void Init(ISlideShowDocument* Document, ISlideShowDocumentController* Controller) override;
  void DoDocumentInstanceChanging() override { Reload(); }
  void DoChangeSelection() override;
  void DoChangeFocusedObject() override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  // The catalog's selection and focus into the view controller.
  void CatalogSelectionChanged();
  TSlideShowCatalog* FCatalog = nullptr;
  bool FUpdating = false;
};

class TSlideShowPlayerCatalogForm : public QDialog {
 public:
  explicit TSlideShowPlayerCatalogForm(QWidget* Owner = nullptr);
  ~TSlideShowPlayerCatalogForm() override;

  // The show to browse when no editor is running (the player's own show).
  void SetSlideShow(TSlideShow* ASlideShow) { FSlideShow = ASlideShow; }
  // The object chosen with "play from here" (nil otherwise); read after the window closed.
  const Ref<ISlideShowObject>& PlayAt() const noexcept { return FPlayAt; }

  // The first activation sets the window up (later ones do nothing); showing the window
  // activates it.
  void FormActivate();
  // Ends the window's own editor (views cleared, the previous main application current again).
  void FormClose();
  void UpdateActions();

  // ---- commands
  void PreviewActionExecute();
  void SendEMailActionExecute();
  void WinBackgroundActionExecute();
  void OpenInApplicationActionExecute();
  void PlayAtActionExecute();
  void SearchActionExecute();
  void InfoActionExecute();

  // ---- parts
  QAction* QuitAction = nullptr;
  QAction* PlayAtAction = nullptr;
  QAction* InfoAction = nullptr;
  QAction* PreviewAction = nullptr;
  QAction* WinBackgroundAction = nullptr;
  QAction* SendEMailAction = nullptr;
  QAction* OpenInApplicationAction = nullptr;
  QAction* SearchAction = nullptr;
  TSlideShowPlayerCatalog* CatalogView() const noexcept { return FCatalogView; }
  const Ref<IMainApplication>& MainApplication() const noexcept { return FMainApplication; }
  const Ref<IMainApplication>& BackupMainApplication() const noexcept { return FBackupMainApplication; }
  Ref<IsvcViewManager> ViewManager() const;
  bool FirstActivation() const noexcept { return FFirstActivation; }

 protected:
  void showEvent(QShowEvent* Event) override;
  void done(int Result) override;

 private:
  void OnSelectionChanged(IChangeNotification* Notification);
  void OnViewDoubleClick(IChangeNotification* Notification);
  void OnViewAdded(IChangeNotification* Notification);
  Ref<IDocumentController> DocumentController() const;
  Ref<ISlideShowObject> FocusedObject() const;
  std::string MainApplicationKey() const;

  TSlideShow* FSlideShow = nullptr;
  Ref<IMainApplication> FBackupMainApplication;
  Ref<IMainApplication> FMainApplication;
  Ref<ISlideShowObject> FPlayAt;
  bool FFirstActivation = true;
  bool FClosed = false;
  Ref<IInterface> FViewManager;  // the view manager's interface
  TsvcSlideShowPlayerCatalogViewManager* FViewManagerObject = nullptr;
  Ref<IInterface> FClonedSlideShow;
  QMainWindow* FDockSite = nullptr;
  QToolBar* FToolBar = nullptr;
  TViewDockPanel* FCatalogPanel = nullptr;
  TViewDockPanel* FMetaDataPanel = nullptr;
  TViewDockPanel* FTextPanel = nullptr;
  TViewDockPanel* FKeywordsPanel = nullptr;
  TSlideShowPlayerCatalog* FCatalogView = nullptr;
};

// Registers the window as the player's storyboard catalog (ISlideShowPlayerCatalog, a new
// window per request) and the catalog view's class; the catalog library's unit calls them.
void RegisterSlideShowPlayerCatalog();
void UnregisterSlideShowPlayerCatalog();

}  // namespace qb
