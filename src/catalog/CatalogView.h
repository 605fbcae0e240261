#pragma once
// TCatalogView, the "Storyboard": the editor view that shows the open slideshow's objects as a
// zoomable grid of thumbnails (a TSlideShowCatalog) with its own scroll bars and a zoom track
// bar in its bottom bar; Ctrl plus the mouse wheel zooms, a plain wheel scrolls. Hints tell each
// object's duration and start time. TCatalogViewProperties are the settings of all catalog views
// (in the program's settings); TCatalogViewPlugin registers the view.
#include <string>
#include <unordered_map>

#include "catalog/VirtualTreeDataView.h"
#include "streams/settings/Properties.h"

class QScrollBar;
class QSlider;
class QWidget;

namespace qb {

class TSlideShowCatalog;
class TSlideShowCatalogNode;
class TCatalogViewReadOnlyIntf;
class TCatalogViewEmptyTextIntf;

QB_RESOURCESTRING(SCatalogViewCaption, "Storyboard")
QB_RESOURCESTRING(SCatalogViewDescription, "Storyboardansicht der Fennick")
QB_RESOURCESTRING(SCatalogViewCategory, "Steuerelemente")
QB_RESOURCESTRING(SCatalogHintDuration, "Dauer: %s.%d")
QB_RESOURCESTRING(SCatalogHintStart, "Start: %s.%d")
QB_RESOURCESTRING(SCatalogEmptyText,
                  "Die Fennick ist leer.\n\nZum Einfügen von Bildern verwenden Sie das Menü \"Hinzufügen / Bilder\" oder "
                  "klicken Sie auf das \"Plus\"-Symbol.")

class TCatalogViewProperties : public TProperties {
  QB_CLASS(TCatalogViewProperties, TProperties)
 public:
  TCatalogViewProperties();
  bool SaveToKVFStream(TKVFStreamWinTypes& KVF) override;
  bool LoadFromKVFStream(TKVFStreamWinTypes& KVF) override;
  std::string PropertyEditorClassName() override;

  // The default zoom position for a screen of that height: 30 above 800 pixels, else 20.
  static int32_t DefaultZoomTrackBarPos(int32_t ScreenHeight);
  // The primary screen's height (800 without a screen).
  static int32_t ScreenHeight();

  // The text shown while the slideshow is empty (not stored).
  std::string FEmptyText;
  bool ShowFilenames = true;
  bool ShowHints = false;
  int32_t ZoomTrackBarPos = 30;
};

// The program-wide settings of the catalog views (nil until the start-up made them).
TCatalogViewProperties* GetCatalogViewProperties();

class TCatalogView : public TCustomVirtualTreeDataView {
  QB_CLASS(TCatalogView, TCustomVirtualTreeDataView)
  QB_CLASS_GUID(TCatalogView, "{2B4408DB-12D2-442A-A684-E38BB8165722}")
 public:
  explicit TCatalogView(QWidget* Owner = nullptr);
  ~TCatalogView() override;

  static std::string StaticCaption() { return LoadResString(SCatalogViewCaption); }
  static Guid StaticClassGUID() { return ClassGUIDValue_; }

  HResult QueryViewInterface(const Guid& iid, void** out) noexcept override;

  TSlideShowCatalog* Catalog() const noexcept { return FCatalog; }
  QSlider* SizeTrackBar() const noexcept { return FSizeTrackBar; }
  QScrollBar* OffsetXScrollBar() const noexcept { return FOffsetXScrollBar; }
  QScrollBar* OffsetYScrollBar() const noexcept { return FOffsetYScrollBar; }
  bool ReadOnly() const noexcept { return FReadOnly; }
  int32_t BaseThumbnailSize = 128;

  // ---- the view's hooks
  void Init(ISlideShowDocument* Document, ISlideShowDocumentController* Controller) override;
  void DoDocumentInstanceChanging() override;
  void DoProgramPropertiesModified() override;
  void DoSlideShowPropertiesModified() override;
  void SetReadOnly(bool Value);

  // ---- what the tree-data view asks
  Ref<ISlideShowObject> GetNodeObject(TVirtualTreeDataNode* Node) override;
  bool CanDrop() override { return true; }
  TVirtualTreeDataNode* FindNode(ISlideShowObject* SlideShowObject) override;
  void NodeModified(TVirtualTreeDataNode* Node, TUpdateItemMoreInfo More,
                    std::vector<TVirtualTreeDataNode*>& NodesToReset) override;
  void DoTreeCollapsed(TVirtualTreeDataNode* Node) override;

  // ---- zoom, scroll bars and hints
  // The thumbnail size of a track-bar position with the view's base size: Round(position /
  // maximum x base x 3) wide and three quarters of that high (halves to even).
  static void ThumbnailSizeOf(int32_t Position, int32_t Maximum, int32_t BaseSize, int32_t& Width, int32_t& Height);
  // Stores the position in the settings and sizes the thumbnails (with Delay the way a moving
  // track bar does); nothing without a document slideshow.
  void SetModifiedThumbnailSize(bool Delay);
  bool CatalogMouseWheel(bool Down, controls::TShiftState Shift);
  void CatalogSizeChanged();
  void CatalogOffsetXChanged();
  void CatalogOffsetYChanged();
  void CatalogInitNode(TVirtualTreeDataNode* ParentNode, TVirtualTreeDataNode* Node);
  void CatalogGetHint(TVirtualTreeDataNode* Node, std::string& Hint);
  // "m:ss" and the hundredths (two digits, cut) of a time in milliseconds, put into a hint
  // text's "%s" and "%d".
  static std::string FormatHintTime(const std::string& Template, int32_t Milliseconds);

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  TSlideShowCatalog* FCatalog = nullptr;
  QWidget* FPanel1 = nullptr;
  QWidget* FPanel2 = nullptr;
  QWidget* FPanel3 = nullptr;
  QWidget* FPanel4 = nullptr;
  QWidget* FPanel5 = nullptr;
  QSlider* FSizeTrackBar = nullptr;
  QScrollBar* FOffsetXScrollBar = nullptr;
  QScrollBar* FOffsetYScrollBar = nullptr;
  bool FReadOnly = false;
  Owned<TCatalogViewReadOnlyIntf> FReadOnlyIntf;
  Owned<TCatalogViewEmptyTextIntf> FEmptyTextIntf;  // IViewEmptyText
  // The node of each object as the nodes were made; a node answers only while it is made and
  // still shows the object.
  std::unordered_map<ISlideShowObject*, TVirtualTreeDataNode*> FNodeIndex;
};

class TCatalogViewPlugin : public TViewPlugin {
  QB_CLASS(TCatalogViewPlugin, TViewPlugin)
 public:
  static std::string Description() { return LoadResString(SCatalogViewDescription); }
  static TPluginVersion Version() { return {"1.0", ""}; }
  static const MetaClass* ViewClass() { return &TCatalogView::StaticClass(); }
};

// The catalog view's part of the catalog library's start-up and end.
void RegisterCatalogView();
void UnregisterCatalogView();

}  // namespace qb
