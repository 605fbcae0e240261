#pragma once
// The search results view "Suchergebnisse": the result tree of the simple search, one row per
// searched document with finds and the found objects below it with start time, duration, file
// data, features, track and document. From it the user jumps to a find in the open document,
// selects all finds of the open document, opens another document or starts a second instance of
// the program on it.
#include <functional>
#include <memory>
#include <string>

#include "catalog/ColumnSizes.h"
#include "controls/ITreeView.h"
#include "editor/ViewFrame.h"
#include "streams/chunked/StreamBase.h"
#include "streams/settings/PropertyObjects.h"

class QAction;
class QToolBar;

namespace qb {

class TSlideShow;
class TSearchResultsView;

namespace controls {
class TSubImageList;
}

QB_RESOURCESTRING(SSearchResultsCaption, "Suchergebnisse")
QB_RESOURCESTRING(SSearchResultsDescription, "Liste, der durch die Suchfunktion gefunden Objekte")
QB_RESOURCESTRING(SSearchFileNotFound, "Datei nicht gefunden: \"%s\"")

// The result tree: read-only, eleven columns.
class TSearchResultTreeView : public controls::TITreeView {
 public:
  enum TColumn : int {
    colObject, colStartTime, colDuration, colFileSize, colFileDate, colFeatures, colTrack, colKeywords, colEXIF,
    colFileName, colDocument, ColumnCount
  };

  explicit TSearchResultTreeView(QWidget* Parent = nullptr);
  ~TSearchResultTreeView() override;

  void GetItemText(ITreeItem* Item, int Column, std::string& Text) override;
  void GetItemImageIndex(ITreeItem* Item, int Column, int& Index) override;
  bool CanDeleteItem(ITreeItem*) override { return false; }
  bool AllowDragging() override { return false; }
  bool AllowDrop(const QModelIndex&, const std::vector<Ref<ITreeItem>>&, controls::TDropPlacement) override {
    return false;
  }

  controls::TSubImageList* StateImages() const noexcept { return FImages; }

 private:
  controls::TSubImageList* FImages = nullptr;
};

// The column sizes of the view for the run of the program.
class TSearchResultsViewProperties : public TProperty {
  QB_CLASS(TSearchResultsViewProperties, TProperty)
 public:
  Guid GetGUID() override { return "{D0D28C1A-3049-44DD-94E9-997DB995DAB8}"_guid; }
  bool LoadFromStream(IKVFStream* Stream, TPropertyHeader& Header) override;
  bool SaveToStream(IKVFStream* Stream, TPropertyHeader& Header) override;
  using TProperty::LoadFromStream;
  using TProperty::SaveToStream;
  // A headerless chunked stream over the data, at its start (the data is not handed over).
  Ref<IKVFStream> GetStream();
  TMemoryStream& Data() noexcept { return FData; }

 private:
  TMemoryStream FData;
};

// The program-wide settings object (nil until the start-up made it).
TSearchResultsViewProperties* GetSearchResultsViewProperties();

class TSearchResultsView : public TfraView {
  QB_CLASS(TSearchResultsView, TfraView)
  QB_CLASS_GUID(TSearchResultsView, "{1387F75B-9577-48F3-9CDC-2DA89877E104}")
 public:
  explicit TSearchResultsView(QWidget* Owner = nullptr);
  ~TSearchResultsView() override;

  static std::string StaticCaption() { return LoadResString(SSearchResultsCaption); }
  static Guid StaticClassGUID() { return ClassGUIDValue_; }

  // Binds the document and its controller (ISlideShowDocument, IGotoPath and
  // ISlideShowObjectSelection are asked of them), then loads the column sizes.
  void Init(IInterface* Document, IInterface* Controller);
  // Takes a new result tree (nothing when both are nil), shows it expanded, updates the actions.
  void SetSearchResults(const Ref<ITree>& Results);
  const Ref<ITree>& SearchResults() const noexcept { return FResults; }

  TSearchResultTreeView* ResultTree() const noexcept { return tv_Results; }
  TVirtualTreeColumnSizeManager* ColumnManager() const noexcept { return FColumnManager; }
  QAction* OpenInSlideShowAction() const noexcept { return FOpenInSlideShowAction; }
  QAction* OpenNewSlideShowInstanceAction() const noexcept { return FOpenNewSlideShowInstanceAction; }
  QAction* GoToAction() const noexcept { return FGoToAction; }
  QAction* SelectResultsAction() const noexcept { return FSelectResultsAction; }

  void UpdateActions();
  // Whether a document row belongs to the open document (an unsaved document's row has no name).
  bool IsOpenDocumentRow(ITreeItem* Row);
  void GoTo();
  void OpenInSlideShow();
  void OpenNewSlideShowInstance();
  void SelectResults();

  // Opens a document in the editor; the default asks the document (ISlideShowDocument).
  std::function<bool(const std::string& FileName)> OnOpenDocument;

 private:
  std::string OpenDocumentFileName();
  TSlideShow* OpenSlideShow();
  Ref<ITreeItem> FocusedItem();
  Ref<ITreeItem> DocumentRowOf(ITreeItem* Item);
  void LoadColumnSizes();

  Ref<ITree> FResults;
  Ref<IInterface> FDocument;
  Ref<IInterface> FController;
  TSearchResultTreeView* tv_Results = nullptr;
  TVirtualTreeColumnSizeManager* FColumnManager = nullptr;
  QToolBar* FToolBar = nullptr;
  controls::TSubImageList* img_Toolbar = nullptr;
  QAction* FOpenInSlideShowAction = nullptr;
  QAction* FOpenNewSlideShowInstanceAction = nullptr;
  QAction* FGoToAction = nullptr;
  QAction* FSelectResultsAction = nullptr;
  bool FOwnsObjects = true;
};

class TSearchResultsViewPlugin : public TViewPlugin {
  QB_CLASS(TSearchResultsViewPlugin, TViewPlugin)
 public:
  static std::string Description() { return LoadResString(SSearchResultsDescription); }
  static const MetaClass* ViewClass() { return &TSearchResultsView::StaticClass(); }
};

}  // namespace qb
