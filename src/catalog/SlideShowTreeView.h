#pragma once
// TSlideShowTreeView, the view "Bilderliste": the slideshow's objects as a numbered tree with
// columns (an embedded TSlideShowTree) in which the user selects, focuses, opens and closes
// objects. The view keeps the tree and its view controller in step both ways, shows a centred
// grey text while the slideshow is empty, shows the incremental search's text in a panel over
// the header (hidden 1800 ms after the last key), keeps its column sizes with its layout and its
// scroll position with its state. The visible columns and the empty text come from the
// program-wide TSlideShowTreeViewProperties.
#include <string>
#include <vector>

#include <QImage>
#include <QRect>

#include "editor/SlideShowTreeControlView.h"

class QLabel;
class QTimer;

namespace qb {

class TSlideShowTree;
class TVirtualTreeColumnSizeManager;
class TSlideShowTreeViewStateIntf;

QB_RESOURCESTRING(SSlideShowTreeViewCaption, "Bilderliste")
QB_RESOURCESTRING(SSlideShowTreeViewDescription, "Baumdarstellung aller Bilder und Objekte der Fennick")
QB_RESOURCESTRING(SSlideShowTreeViewSearch, "Suche")

class TSlideShowTreeView : public TSlideShowTreeControlView {
  QB_CLASS(TSlideShowTreeView, TSlideShowTreeControlView)
  QB_CLASS_GUID(TSlideShowTreeView, "{E7DF09EB-0CB9-4DF5-B45D-E7D6E8D3BDC0}")
 public:
  explicit TSlideShowTreeView(QWidget* Owner = nullptr);
  ~TSlideShowTreeView() override;

  static std::string StaticCaption() { return LoadResString(SSlideShowTreeViewCaption); }
  static Guid StaticClassGUID() { return ClassGUIDValue_; }

  TSlideShowTree* Tree() const noexcept { return FTree; }
  TVirtualTreeColumnSizeManager* ColumnManager() const noexcept { return FColumnManager; }
  QLabel* IncrementalSearchPanel() const noexcept { return FSearchPanel; }
  // Runs once the search has paused: hides the panel. Its interval is the tree's search timeout
  // minus 200 ms; tests call IncrementalSearchTimerTimer instead of waiting.
  QTimer* IncrementalSearchTimer() const noexcept { return FSearchTimer; }
  void IncrementalSearchTimerTimer();
  // The picture behind the tree while the slideshow is empty (null otherwise) and where its text
  // stands in the tree's viewport.
  const QImage& BackgroundPicture() const noexcept { return FBackground; }
  QRect EmptyTextRect() const noexcept { return FEmptyTextRect; }
  // The text the picture shows (empty without picture).
  const std::string& ShownEmptyText() const noexcept { return FShownEmptyText; }
  bool Updating() const noexcept { return FUpdating; }

  // ---- the frame
  void DoChanged() override;
  bool LoadFromStream(IKVFStream* Stream) override;
  bool SaveToStream(IKVFStream* Stream) override;
  HResult QueryViewInterface(const Guid& iid, void** out) noexcept override;
  // ---- the state (ITreeViewState): the tree's scroll offset
  bool SaveState(IKVFStream* Stream);
  bool LoadState(IKVFStream* Stream);

  // ---- the control view
  void DoProgramPropertiesModified() override;
  void DoSlideShowModified() override;
  void DoChangeFocusedObject() override;
  void DoChangeExpanded(IInterface* SlideShowObject) override;
  void DoChangeSelection() override;
  void DoGoto(IPath* Path) override;
  void DoDocumentInstanceChanging() override;
  void Init(ISlideShowDocument* Document, ISlideShowDocumentController* Controller) override;

  // ---- the tree's answers
  bool GetExpanded(ISlideShowObject* Object) override;
  Ref<ISlideShowObject> GetFirstSelected() override;
  Ref<ISlideShowObject> GetNextSelected(ISlideShowObject* Object) override;
  int32_t SelectedCount() override;
  Ref<ISimpleSlideShowObjectList> GetSortedSelection() override;
  Ref<ISimpleSlideShowObjectList> GetSortedSelectionWithoutChildren() override;
  bool IsSlideShowObjectSelected(ISlideShowObject* Object) override;
  Ref<ISlideShowObject> FocusedNode() override;
  Ref<ISlideShowObject> GotoSlideShowObjectPath(IPath* Path) override;
  void SetFocusedNode(ISlideShowObject* Object) override;
  Ref<ISimpleSlideShowObjectList> GetVisibleSelection() override;
  void SetExpanded(ISlideShowObject* Object, bool Expanded) override;
  void SetSelected(ISlideShowObject* Object, bool Selected) override;
  Ref<ISlideShowObject> GetLastSelected() override;
  void SelectSlideShowObject(ISlideShowObject* SlideShowObject, bool WithChildren, bool DoSelection) override;
  void SelectSlideShowObjects(ISimpleSlideShowObjectList* List, bool WithChildren) override;
  void ClearSelection() override;
  void InvertSelection() override;
  void SelectAll() override;
  bool IsFocused() override;

  // ---- new
  // The tree asks for files to drop (nothing here).
  virtual void TreeGetFiles(TSlideShowTree* Sender, std::vector<std::string>& Files);
  // Takes the current widths: the object column takes what the others leave, the rest keep
  // their widths in pixels.
  virtual void ResetColumnSizes();
  // Shows the columns of the settings' set (none above 255) and applies the sizes.
  void ApplyColumnVisibility();
  // Draws the empty text into the background picture (none once the slideshow has objects); the
  // tree is painted again only where a picture was or is shown.
  void UpdateBackground();

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;

 private:
  void TreeFocusChanged();
  void TreeSelectionChanged();
  void TreeIncrementalSearch(const std::string& Text);
  void PlaceSearchPanel();
  bool SlideShowHasObjects() const;
  // The least width of the auto-size column (the object column): what the names in the tree need
  // (0: no more than its stored floor).
  int AutoSizeColumnWidth(int Column);

  TSlideShowTree* FTree = nullptr;
  TVirtualTreeColumnSizeManager* FColumnManager = nullptr;
  int FNamesWidth = -1;  // what the names needed when last measured
  bool FNamesWidthValid = false;
  QLabel* FSearchPanel = nullptr;
  QTimer* FSearchTimer = nullptr;
  QImage FBackground;
  QRect FEmptyTextRect;
  std::string FShownEmptyText;
  bool FUpdating = false;
  Owned<TSlideShowTreeViewStateIntf> FStateIntf;
};

class TSlideShowTreeViewPlugin : public TViewPlugin {
  QB_CLASS(TSlideShowTreeViewPlugin, TViewPlugin)
 public:
  static std::string Description() { return LoadResString(SSlideShowTreeViewDescription); }
  static TPluginVersion Version() { return {"1.0", ""}; }
  static const MetaClass* ViewClass() { return &TSlideShowTreeView::StaticClass(); }
};

// The view's part of its unit's start and end (the plug-in and the view class).
void RegisterSlideShowTreeView();
void UnregisterSlideShowTreeView();

}  // namespace qb
