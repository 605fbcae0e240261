#pragma once
// TSlideShowCatalog: the catalog grid bound to a slideshow. Each node stands for one slideshow
// object; each cell shows the object's thumbnail with its file name underneath, framed by a
// drop shadow, with selection, focus and disabled marks. Thumbnails already scaled to the cell
// are kept in a TThumbnailCache; while the thumbnail size changes live, cached pictures are
// stretched until the size has been still for a second. The control is the drag source and
// drop target of slideshow objects, files and toolbox presets and decides per target and
// position whether and how a drop is accepted.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "catalog/CatalogControl.h"
#include "catalog/ThumbnailCache.h"

class QTimer;

namespace qb {

namespace platform {
class TBackgroundWorker;
}
struct ISlideShowObject;
struct IToolboxPreset;
class TDragDropFormat;
class TSlideShow;
class TSlideShowObjectList;

class TSlideShowCatalogNode : public TCatalogNode {
  QB_CLASS(TSlideShowCatalogNode, TCatalogNode)
 public:
  TSlideShowCatalogNode() = default;
  Ref<ISlideShowObject> SlideShowObject;
  int32_t GetTrack() override;
  void SetTrack(int32_t Value) override;
  // What the last paint showed: 0 the thumbnail, 1 not made yet ("lade ..."), 2 the class glyph
  // of an object without thumbnails, 3 an unusable thumbnail ("Fehler"), 4 the empty frame of a
  // thumbnail being decoded in the background; -1 not painted.
  int32_t PaintedState = -1;
  // The picture's rectangle of the last paint (client coordinates).
  TRect PaintedPictureRect;
  bool PaintedFromCache = false;
};

class TSlideShowCatalog : public TCustomCatalog {
 public:
  explicit TSlideShowCatalog(QWidget* Parent = nullptr);
  ~TSlideShowCatalog() override;

  // ---- published settings
  int32_t Border = 10;
  bool ShowFilenames = true;
  TStretchFilter ThumbnailStretchFilter = sfLinear;
  bool RegisterSlideShowObjectDragDataFormatAdapter = true, RegisterSlideShowObjectRefDragDataFormatAdapter = true,
       RegisterApplicationHandleDragDataFormatAdapter = true, RegisterSlideShowPointerDragDataFormatAdapter = true,
       RegisterFilenameDragDataFormatAdapter = true, RegisterSlideShowObjectDropDataFormatAdapter = true,
       RegisterSlideShowObjectRefDropDataFormatAdapter = true, RegisterApplicationHandleDropDataFormatAdapter = true,
       RegisterSlideShowPointerDropDataFormatAdapter = true, RegisterFilenameDropDataFormatAdapter = true,
       RegisterToolBoxPresetDropDataFormatAdapter = true;
  // The slideshow whose objects are shown (the host sets it).
  TSlideShow* FSlideShow = nullptr;
  Ref<IBitmap32> DisabledCheck;
  // The same drawn twice as fine, for scaled screens (nil where there is none).
  Ref<IBitmap32> DisabledCheckFine;

  // ---- the cache
  Ref<IImageList> ThumbnailCache() const { return FThumbnailCacheList; }
  TThumbnailCache* ThumbnailCacheObject() const noexcept { return FThumbnailCache; }
  int32_t ThumbnailCacheWidth() const noexcept { return FThumbnailCacheWidth; }
  int32_t ThumbnailCacheHeight() const noexcept { return FThumbnailCacheHeight; }
  // Key of an object's cached picture at the current cache size.
  std::string CacheKey(ISlideShowObject* Object, bool WithCaption) const;
  // The cache holds the cells of the rows in sight and two more, and at least this many (a jump
  // or a scroll back finds them scaled already), within the byte limit.
  static constexpr int32_t kMinCachedCells = 400;
  static constexpr int64_t kMaxCachedBytes = 64 << 20;

  // ---- thumbnails decoded in the background
  // On (the program's setting when the control is made): a cell whose object offers its made
  // thumbnail for decoding elsewhere (IBackgroundThumbnail) and whose picture is not cached
  // draws an empty frame (state 4); the worker decodes, turns and scales the thumbnail, the
  // result goes into the cache and the cell is painted again. A thumbnail that fails to decode
  // there is decoded as the cell paints, as with the setting off.
  void SetDecodeInBackground(bool Value) noexcept { FDecodeInBackground = Value; }
  bool DecodeInBackground() const noexcept { return FDecodeInBackground; }
  int32_t PendingThumbnailDecodes() const noexcept { return static_cast<int32_t>(FPendingCells.size()); }
  // Blocks until the worker has decoded every cell asked for (the results are posted to the
  // dispatcher, not yet in the cache).
  void WaitForThumbnailDecoder();

  // ---- filling from objects
  // One top-level node per object of the list (the nodes below collections are made when they
  // open, from the collection's child list).
  void LoadObjects(TSlideShowObjectList* List);
  TSlideShowCatalogNode* AddObjectNode(TVirtualTreeDataNode* Parent, ISlideShowObject* Object);
  // The first node in tree order (also inside collapsed containers) showing the object.
  virtual TSlideShowCatalogNode* FindNode(ISlideShowObject* SlideShowObject);

  // ---- thumbnail size
  virtual void SetThumbnailSize(int32_t Width, int32_t Height);
  void ResizeDelayed(int32_t Width, int32_t Height) override;
  // Fires the delayed-resize timer when it is due by the program's clock; answers whether it fired.
  bool CheckDelayTimer();
  bool DelayTimerEnabled() const noexcept { return FDelayTimerEnabled; }
  void InvalidateThumbnail(ISlideShowObject* SlideShowObject);
  // Runs for every node the control frees (a host that indexes nodes forgets it).
  std::function<void(TVirtualTreeDataNode* Node)> OnNodeFreed;
  // Drops every cached picture of the object, at every size (before the object may go).
  void ForgetObjectThumbnails(ISlideShowObject* SlideShowObject);
  bool InvalidateNode(TVirtualTreeDataNode* Node) override;
  void Resize() override;

  // ---- painting
  void PaintNode(TBitmap32* Canvas, TVirtualTreeDataNode* Node, const TRect& NodeRect, const TRect& ClipRect) override;
  TPaintButtonsResult PaintButtons(TBitmap32* Canvas, TVirtualTreeDataNode* Node, const TRect& NodeRect,
                                   const TRect& ClipRect) override;
  // The caption of a node's cell ("" for none).
  std::string CaptionOf(TSlideShowCatalogNode* Node) const;
  // The caption as its cell shows it: whole where it fits the cell's width (a few pixels less
  // than the cell, not the picture's width), else cut at a letter and ended with "…".
  std::string ShownCaption(const std::string& Caption);
  // Whether the node's caption is shown cut (the hint then names it whole).
  bool CaptionCut(TVirtualTreeDataNode* Node);

  // ---- drag and drop
  int32_t PrepareDragData(QMimeData* Data) override;
  void ClearDragData() override;
  TVirtualTreeDataAttachMode GetAttachMode(TVirtualTreeDataNode* Node, TPoint P, const TRect& NodeRect) override;
  void DoDragOver(controls::TShiftState ShiftState, TPoint APoint, int32_t& Effect) override;
  // The objects of the selected nodes in selection order, without nodes below a selected node.
  std::vector<Ref<ISlideShowObject>> SelectedObjects();

 protected:
  void NodeFreed(TVirtualTreeDataNode* Node) override;
  TCatalogNode* NewNodeOfClass() override;

 private:
  void InitObjectNode(TVirtualTreeDataNode* Parent, TVirtualTreeDataNode* Node);
  void InitObjectChildren(TVirtualTreeDataNode* Node, int32_t& ChildCount);
  // Sends the cell's decoding to the worker (once per key); false when the cell decodes as it
  // paints.
  bool StartBackgroundDecode(TVirtualTreeDataNode* Node, ISlideShowObject* Object, const std::string& Key,
                             int32_t AreaWidth, int32_t AreaHeight);
  void ThumbnailDecoded(const std::string& Key, uint64_t Generation, const Ref<IBitmap32>& Picture);
  // Forgets the decodings on their way (and failed ones) of keys starting with Prefix.
  void DropPendingDecodes(const std::string& Prefix);
  struct TPendingCell {
    uint64_t Generation = 0;
    TVirtualTreeDataNode* Node = nullptr;
    int32_t Tag = 0;
    uint32_t Age = 0;  // the thumbnail's age when it was asked for
  };
  bool FDecodeInBackground = false;
  uint64_t FDecodeGeneration = 0;
  std::map<std::string, TPendingCell> FPendingCells;
  // Keys whose decoding failed, with the age of the thumbnail that failed (a remade one is tried).
  std::map<std::string, uint32_t> FFailedDecodes;
  std::unique_ptr<platform::TBackgroundWorker> FThumbnailDecoder;
  TThumbnailCache* FThumbnailCache = nullptr;
  Ref<IImageList> FThumbnailCacheList;
  int32_t FThumbnailCacheWidth = 0;
  int32_t FThumbnailCacheHeight = 0;
  bool FDelayTimerEnabled = false;
  int64_t FDelayTimerDue = 0;
  QTimer* TimerDelayFinished = nullptr;
  controls::TShiftState FDragShift = 0;
  QMimeData* FDragData = nullptr;
  std::vector<Owned<TDragDropFormat>> FDragFormats;
};

// Puts the objects into the editor's object-reference format of Data, and reads them back (empty
// when the format is missing or damaged). The references live as long as Data when it is the
// program's own data object (TSlideShowMimeData), else as long as the format kept in Keep.
void SetObjectRefsMime(QMimeData* Data, const std::vector<Ref<ISlideShowObject>>& Objects,
                       std::vector<Owned<TDragDropFormat>>* Keep = nullptr);
std::vector<ISlideShowObject*> GetObjectRefsMime(const QMimeData* Data);
// The toolbox preset in the editor's preset format of Data; nil without one.
Ref<IToolboxPreset> GetToolBoxPresetMime(const QMimeData* Data);

}  // namespace qb
