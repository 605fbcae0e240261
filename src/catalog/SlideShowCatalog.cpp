/*
 * Shows slide show objects as cells of a virtual tree, with a thumbnail, a caption, and drag and
 * drop. Nodes take their objects from LoadObjects or, below a collection, by index from the
 * parent's child list when they are initialized. PaintNode looks in the thumbnail cache first,
 * then asks StartBackgroundDecode for a worker job, and otherwise fetches the thumbnail itself; a
 * finished job comes back through ThumbnailDecoded, which fills the cache and repaints the cell.
 * The cache and the maps of pending and failed decodes share string keys beginning with the
 * object's address, so entries have to go when the object's node is freed. PrepareDragData writes
 * the selection into a drag, and GetAttachMode judges where dragged data may land.
 */
#include "catalog/SlideShowCatalog.h"

#include <QCoreApplication>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cstring>

#include "bitmap/Bitmap32.h"
#include "bitmap/Bitmap32Tools.h"
#include "catalog/ObjectIcons.h"
#include "core/Clock.h"
#include "core/Logging.h"
#include "document/DocumentIntf.h"
#include "document/SlideShow.h"
#include "document/SlideShowTools.h"
#include "editor/ClipboardFormats.h"
#include "effects/EffectToolboxPreset.h"
#include "pictureobjects/PictureIntf.h"
#include "platform/BackgroundWorker.h"
#include "platform/FilePaths.h"
#include "streams/files/Filenames.h"
#include "streams/plugins/EditorServices.h"

namespace qb {

// What a cell shows while its thumbnail is made, and for a file that cannot be read.
QB_RESOURCESTRING(SSlideShowCatalogLoading, "lade ...")
QB_RESOURCESTRING(SSlideShowCatalogError, "Fehler")

namespace {

// Null for a null node as well as for a node of another class, so callers need one check only.
TSlideShowCatalogNode* AsNode(TVirtualTreeDataNode* N) { return dynamic_cast<TSlideShowCatalogNode*>(N); }

ISlideShowObject* ObjectOf(TVirtualTreeDataNode* N) {
  auto* n = AsNode(N);
  return n ? n->SlideShowObject.get() : nullptr;
}

Ref<ISlideShowObject> AsObject(TSlideShowObject* O) {
  return O ? Query<ISlideShowObject>(O->AsIInterface()) : nullptr;
}

// Null means that the object is no collection, which callers keep apart from a collection with a
// count of 0.
TSlideShowObjectList* ChildListOf(ISlideShowObject* O) {
  if (!O) return nullptr;
  Ref<ICollection> c = Query<ICollection>(O);
  return c ? c->Collection() : nullptr;
}

bool IsCollage(ISlideShowObject* O) { return O && Query<ICollage>(O); }

// The file-name part of a stored name (either separator in a name made on Windows).
std::string FileNamePart(const std::string& S) { return platform::ExtractFileName(S); }

// Moves each edge outwards by D: {10, 10, 50, 40} grown by 3 gives {7, 7, 53, 43}.
TRect Grow(TRect R, int32_t D) { return TRect{R.Left - D, R.Top - D, R.Right + D, R.Bottom + D}; }

// The palette's own alpha is dropped and the colour is made fully opaque.
TColor32 PaletteColor(const QWidget* W, QPalette::ColorRole Role) {
  const QColor c = W->palette().color(Role);
  return Color32FromRGBA(static_cast<uint8_t>(c.red()), static_cast<uint8_t>(c.green()), static_cast<uint8_t>(c.blue()),
                         0xFF);
}

TColor ToWinColor(TColor32 C) { return WinColor(C); }

}  // namespace

// Writes the objects into Data as references, skipping null entries and those without an
// underlying object. The format object passes to Keep when one is given; without Keep it is freed
// on return.
void SetObjectRefsMime(QMimeData* Data, const std::vector<Ref<ISlideShowObject>>& Objects,
                       std::vector<Owned<TDragDropFormat>>* Keep) {
  if (!Data) return;
  Owned<TSlideShowObjectList> list(New<TSlideShowObjectList>(nullptr, false));
  for (const auto& o : Objects)
    if (TSlideShowObject* so = o ? o->SlideShowObject() : nullptr) list->Add(so);
  Owned<TSlideShowObjectRefClipboardFormat> format(New<TSlideShowObjectRefClipboardFormat>());
  format->SetObjects(list.get());
  format->SetData(Data);
  if (Keep) Keep->emplace_back(format.Release());
}

// Reads back what SetObjectRefsMime wrote. Missing data, another format and damaged data all give
// an empty result. The returned pointers hold no reference, so they are good only while something
// else keeps the objects alive.
std::vector<ISlideShowObject*> GetObjectRefsMime(const QMimeData* Data) {
  std::vector<ISlideShowObject*> r;
  Owned<TSlideShowObjectRefDataFormat> format(New<TSlideShowObjectRefDataFormat>());
  if (!Data || !format->GetData(Data)) return r;
  try {
    Owned<TSlideShowObjectList> list(format->GetObjects());
    for (int32_t i = 0; list && i < list->Count(); ++i)
      if (Ref<ISlideShowObject> o = AsObject((*list)[i])) r.push_back(o.get());
  } catch (...) {
    // Damaged data names no object.
    LogSwallowedException("GetObjectRefsMime: the dropped data names no object");
    // Objects read before the exception are discarded too, so a caller gets the whole list or
    // nothing.
    r.clear();
  }
  return r;
}

// Null data is allowed and gives null, which lets GetAttachMode call this without checking first.
Ref<IToolboxPreset> GetToolBoxPresetMime(const QMimeData* Data) {
  Owned<TToolBoxPresetDataFormat> format(New<TToolBoxPresetDataFormat>());
  if (!Data || !format->GetData(Data)) return nullptr;
  return format->GetPreset();
}

// ---- nodes

int32_t TSlideShowCatalogNode::GetTrack() { return SlideShowObject ? SlideShowObject->GetTrack() : 0; }
void TSlideShowCatalogNode::SetTrack(int32_t Value) {
  if (SlideShowObject) SlideShowObject->SetTrack(Value);
}

// ---- control

TSlideShowCatalog::TSlideShowCatalog(QWidget* Parent) : TCustomCatalog(Parent) {
  DisabledCheck = LoadPngResource("CatalogDisabled");
  DisabledCheckFine = LoadPngResource(std::string("CatalogDisabled") + FinePictureSuffix);
  FThumbnailCache = New<TThumbnailCache>();
  // This interface reference is what the destructor lets go of; FThumbnailCache is the pointer
  // used for the calls and must not be used after that.
  FThumbnailCacheList = Ref<IImageList>(static_cast<IImageList*>(static_cast<IBaseImageList*>(FThumbnailCache)));
  // Only a starting value: Resize sets the count from the visible grid. The byte limit is not
  // touched there.
  FThumbnailCache->SetMaxCount(100);
  FThumbnailCache->SetMaxBytes(kMaxCachedBytes);
  FDecodeInBackground = platform::BackgroundDecodingEnabled();
  InitAllNodes = true;
  OnInitNode = [this](TVirtualTreeData*, TVirtualTreeDataNode* P, TVirtualTreeDataNode* N) { InitObjectNode(P, N); };
  OnInitChildren = [this](TVirtualTreeData*, TVirtualTreeDataNode* N, int32_t& C) { InitObjectChildren(N, C); };
}

TSlideShowCatalog::~TSlideShowCatalog() {
  // No decoded thumbnail arrives from here on.
  FThumbnailDecoder.reset();
  // The entries point to nodes, so they are dropped before Clear() frees those nodes.
  FPendingCells.clear();
  // Has to happen here and with the cache still present: NodeFreed removes entries from the cache,
  // and once this destructor has ended, virtual calls no longer reach this class's NodeFreed.
  Clear();
  FThumbnailCacheList = nullptr;
}

// AddObjectNode uses the result of AsNode without a null check, so nodes created for this control
// must be of this class.
TCatalogNode* TSlideShowCatalog::NewNodeOfClass() { return New<TSlideShowCatalogNode>(); }

// An object at address 4096 in cells of 120 by 110 gets "4096_120_110", or "4096_120_110T" with a
// caption. The caption has a key of its own because it takes height from the picture, which is
// then fitted smaller. The size in the key is the cache size, which lags behind the node size
// during ResizeDelayed.
std::string TSlideShowCatalog::CacheKey(ISlideShowObject* Object, bool WithCaption) const {
  return std::to_string(reinterpret_cast<uintptr_t>(Object)) + "_" + std::to_string(FThumbnailCacheWidth) + "_" +
         std::to_string(FThumbnailCacheHeight) + (WithCaption ? "T" : "");
}

// ---- filling

void TSlideShowCatalog::InitObjectNode(TVirtualTreeDataNode* Parent, TVirtualTreeDataNode* Node) {
  auto* n = AsNode(Node);
  // Nodes made by AddObjectNode already carry their object and are left as they are.
  if (!n || n->SlideShowObject) return;
  // A node below a collection shows the collection's child at its index.
  TSlideShowObjectList* list = Parent ? ChildListOf(ObjectOf(Parent)) : nullptr;
  // The index is checked against the list as it is now; a node beyond its end stays without an
  // object, and the other methods treat it as empty.
  if (list && Node->Index >= 0 && Node->Index < list->Count()) n->SlideShowObject = AsObject((*list)[Node->Index]);
  if (TSlideShowObjectList* children = ChildListOf(n->SlideShowObject.get()); children && children->Count() > 0)
    Node->States |= nsHasChildren;
  if (n->SlideShowObject && !n->SlideShowObject->GetEnabled()) Node->States |= nsDisabled;
}

void TSlideShowCatalog::InitObjectChildren(TVirtualTreeDataNode* Node, int32_t& ChildCount) {
  TSlideShowObjectList* list = ChildListOf(ObjectOf(Node));
  ChildCount = list ? list->Count() : 0;
}

// Adds a node for Object below Parent, or at the top level when Parent is null.
TSlideShowCatalogNode* TSlideShowCatalog::AddObjectNode(TVirtualTreeDataNode* Parent, ISlideShowObject* Object) {
  if (!Parent) Parent = FRootNode;
  auto* n = AsNode(CreateNode(Parent));
  // Object and child flag are set before the node joins the tree, so InitObjectNode later finds an
  // object and returns early. That is why the flag has to be worked out here as well.
  n->SlideShowObject = Ref<ISlideShowObject>(Object);
  if (TSlideShowObjectList* children = ChildListOf(Object); children && children->Count() > 0)
    n->States |= nsHasChildren;
  TCustomCatalog::AddChildNode(Parent, n, true);
  return n;
}

// Replaces the whole content with top-level nodes for the list. Deeper levels are left to
// InitObjectNode and InitObjectChildren, and a null list just empties the catalog.
void TSlideShowCatalog::LoadObjects(TSlideShowObjectList* List) {
  BeginUpdate();
  Clear();
  if (List)
    for (int32_t i = 0; i < List->Count(); ++i) AddObjectNode(nullptr, AsObject((*List)[i]).get());
  EndUpdate();
}

// Walks the nodes without initializing them, so an object inside a collection whose child nodes do
// not exist yet is not found and gives null.
TSlideShowCatalogNode* TSlideShowCatalog::FindNode(ISlideShowObject* SlideShowObject) {
  for (auto* n = GetFirstNoInit(); n; n = GetNextNoInit(n))
    if (ObjectOf(n) == SlideShowObject) return AsNode(n);
  return nullptr;
}

// ---- thumbnail size

void TSlideShowCatalog::SetThumbnailSize(int32_t Width, int32_t Height) {
  TBitmap32* buf = Buffer();
  const int32_t fontHeight = buf ? std::abs(buf->Font().Height) : 11;
  // Width and Height are the picture's size and the cell is built around it. For a height of 80
  // with a border of 5, captions on and a font height of 11, the node height is 80 + 10 + 16 =
  // 106; without captions it is 91.
  SetNodeWidth(Width + 2 * Border);
  SetNodeHeight(Height + 2 * Border + (ShowFilenames ? fontHeight + 5 : 1));
  // From here on CacheKey asks for pictures of the new size, so those cached for the old one are
  // no longer found. ResizeDelayed puts the old values back for that reason.
  FThumbnailCacheWidth = FNodeWidth;
  FThumbnailCacheHeight = FNodeHeight;
  FVisibleNodeCache.Invalidate();
  WindowChanged();
}

void TSlideShowCatalog::ResizeDelayed(int32_t Width, int32_t Height) {
  // Painting keeps finding the old, already scaled pictures and stretches them into the new
  // cells until the size has been still for a second.
  const int32_t w = FThumbnailCacheWidth, h = FThumbnailCacheHeight;
  SetThumbnailSize(Width, Height);
  FThumbnailCacheWidth = w;
  FThumbnailCacheHeight = h;
  Resize();
  if (!TimerDelayFinished) {
    TimerDelayFinished = new QTimer(this);
    TimerDelayFinished->setInterval(250);
    QObject::connect(TimerDelayFinished, &QTimer::timeout, this, [this] { CheckDelayTimer(); });
  }
  // A timer already running is not restarted.
  if (!FDelayTimerEnabled) {
    FDelayTimerEnabled = true;
    // The timer ticks every 250 ms and CheckDelayTimer compares the clock with this moment. When
    // started at tick 5000 the moment is 6000, and the first tick at or after it switches the
    // cache to the new size.
    FDelayTimerDue = static_cast<int64_t>(GetTickCount64()) + 1000;
    TimerDelayFinished->start();
  }
}

// Returns true only on the call that ends the delay. Setting the cache size to the node size
// changes the keys, so the repaint makes pictures in the final size.
bool TSlideShowCatalog::CheckDelayTimer() {
  if (!FDelayTimerEnabled || static_cast<int64_t>(GetTickCount64()) < FDelayTimerDue) return false;
  FDelayTimerEnabled = false;
  if (TimerDelayFinished) TimerDelayFinished->stop();
  FThumbnailCacheWidth = FNodeWidth;
  FThumbnailCacheHeight = FNodeHeight;
  FVisibleNodeCache.Invalidate();
  Invalidate(true, true);
  return true;
}

void TSlideShowCatalog::Resize() {
  TCustomCatalog::Resize();
  // Room for the visible cells plus two more rows, so that scrolling a little finds its pictures
  // again: 5 rows of 4 columns give (5 + 2) * 4 = 28, unless the lower limit is higher.
  FThumbnailCache->SetMaxCount(std::max((FRows + 2) * FColumns, kMinCachedCells));
}

// Removes the object's pictures for the current cache size, with and without caption. Decodes are
// dropped for all sizes, so one already running cannot put the outdated picture back.
void TSlideShowCatalog::InvalidateThumbnail(ISlideShowObject* SlideShowObject) {
  if (!SlideShowObject) return;
  FThumbnailCache->Remove(CacheKey(SlideShowObject, false));
  FThumbnailCache->Remove(CacheKey(SlideShowObject, true));
  DropPendingDecodes(std::to_string(reinterpret_cast<uintptr_t>(SlideShowObject)) + "_");
}

bool TSlideShowCatalog::InvalidateNode(TVirtualTreeDataNode* Node) {
  const bool r = TCustomCatalog::InvalidateNode(Node);
  // A node that was not initialized may have no object yet and has painted nothing that would need
  // removing.
  if (Node && Node->Has(nsInitialized)) InvalidateThumbnail(ObjectOf(Node));
  return r;
}

void TSlideShowCatalog::NodeFreed(TVirtualTreeDataNode* Node) {
  TCustomCatalog::NodeFreed(Node);
  // The cache key is the object's address, which a later object may reuse: the entries of a
  // freed node's object go with it, so that no other object is ever shown its picture.
  ForgetObjectThumbnails(ObjectOf(Node));
  if (OnNodeFreed) OnNodeFreed(Node);
}

// Unlike InvalidateThumbnail this removes the pictures of all sizes. The underscore ends the
// address, so the prefix "4096_" does not match the keys of an object at 40961.
void TSlideShowCatalog::ForgetObjectThumbnails(ISlideShowObject* SlideShowObject) {
  if (!SlideShowObject) return;
  const std::string prefix = std::to_string(reinterpret_cast<uintptr_t>(SlideShowObject)) + "_";
  FThumbnailCache->RemovePrefix(prefix);
  DropPendingDecodes(prefix);
}

// ---- thumbnails decoded in the background

bool TSlideShowCatalog::StartBackgroundDecode(TVirtualTreeDataNode* Node, ISlideShowObject* Object,
                                              const std::string& Key, int32_t AreaWidth, int32_t AreaHeight) {
  // True means that the cell has to wait for a picture to be delivered; false tells PaintNode to
  // fetch the thumbnail itself.
  if (!FDecodeInBackground || !Object) return false;
  // A repaint during a running decode submits no second job. It only renews the node, so the
  // delivery repaints the one painted last.
  if (auto it = FPendingCells.find(Key); it != FPendingCells.end()) {
    it->second.Node = Node;
    return true;
  }
  Ref<IThumbnail> thumb = Query<IThumbnail>(Object);
  const uint32_t age = thumb ? thumb->GetThumbnailAge() : 0;
  // A failed decode is not tried again while the thumbnail has the same age; otherwise each
  // repaint would start another job that fails. If it failed at age 5000, an age of 7000 shows
  // that the thumbnail was remade and allows a new try.
  if (auto failed = FFailedDecodes.find(Key); failed != FFailedDecodes.end() && failed->second == age) return false;
  Ref<IBackgroundThumbnail> background = Query<IBackgroundThumbnail>(Object);
  IBackgroundThumbnail::TThumbnailJob job =
      background ? background->ThumbnailDecodeJob() : IBackgroundThumbnail::TThumbnailJob();
  if (!job) return false;
  Ref<IOrientation> o = Query<IOrientation>(Object);
  // -1 stands for an object without orientation; the worker then skips the rotation.
  const int32_t orientation = o ? o->GetOrientationFinally() : -1;
  // Tells apart two decodes for the same key. If number 7 is dropped by InvalidateThumbnail and
  // the next paint submits number 8, the late delivery of 7 finds 8 in the entry and is ignored.
  const uint64_t generation = ++FDecodeGeneration;
  // The tag of the cached picture: a thumbnail remade after this moment is newer than it.
  const int32_t tag = static_cast<int32_t>(static_cast<uint32_t>(GetTickCount64()));
  FPendingCells[Key] = TPendingCell{generation, Node, tag, age};
  if (!FThumbnailDecoder) FThumbnailDecoder = std::make_unique<platform::TBackgroundWorker>("CellDecoder");
  // Copied here, like the orientation and the area, so that the worker reads no member of the
  // control while the user goes on working with it.
  const TStretchFilter filter = ThumbnailStretchFilter;
  FThumbnailDecoder->Submit(
      0, [this, job = std::move(job), orientation, AreaWidth, AreaHeight, filter, Key,
          generation]() -> platform::TBackgroundWorker::TDelivery {
        // Null means that the decode failed. It is still delivered, because ThumbnailDecoded has
        // to end the waiting and record the failure.
        Ref<IBitmap32> picture = job();
        if (picture) {
          if (orientation >= 0) RotateBitmap32ByOrientation(AsTBitmap32(picture.get()), orientation);
          // Fitted into the cell's picture area keeping its ratio, as the cell draws it.
          const TRect fit = FitRectProportional(TRect{0, 0, std::max(1, picture->GetWidth()), std::max(1, picture->GetHeight())},
                                                TRect{0, 0, std::max(1, AreaWidth), std::max(1, AreaHeight)}, false);
          // A picture of 400 by 300 in an area of 100 by 100 becomes 100 by 75. PaintNode works
          // out the same fit, so it can draw the cached picture without scaling while the cell
          // keeps its size.
          picture->SetStretchFilter(filter);
          ResizeBitmap32InPlace(picture.get(), std::max(1, fit.Width()), std::max(1, fit.Height()));
        }
        // ThumbnailDecoded changes the maps and the cache without a lock, so it must run on the
        // control's thread and not on the worker.
        return [this, Key, generation, picture] { ThumbnailDecoded(Key, generation, picture); };
      });
  return true;
}

void TSlideShowCatalog::ThumbnailDecoded(const std::string& Key, uint64_t Generation, const Ref<IBitmap32>& Picture) {
  auto it = FPendingCells.find(Key);
  // Its object's node went, or its thumbnail was remade, since: this picture is of no use.
  if (it == FPendingCells.end() || it->second.Generation != Generation) return;
  // Copied because erasing the entry ends the iterator's life, while tag, age and node are still
  // needed below.
  const TPendingCell cell = it->second;
  FPendingCells.erase(it);
  if (Picture) {
    // The tag is the time of the request, not of the delivery, so PaintNode rejects the picture if
    // the thumbnail was remade while the job ran.
    Picture->SetTag(cell.Tag);
    FThumbnailCache->AddImage(Picture, Key);
  } else {
    // The age at the request is stored. The repaint below then gets false from
    // StartBackgroundDecode and goes through the direct path, which ends in a picture, the loading
    // text or the error cross.
    FFailedDecodes[Key] = cell.Age;
  }
  // Painted again from the cache (the node's own invalidation would drop the cached picture).
  TCustomCatalog::InvalidateNode(cell.Node);
}

// Jobs already submitted are not stopped; their delivery finds no entry and returns. Recorded
// failures go as well, so the object gets a new try. Keys with the same prefix lie side by side in
// the sorted maps, hence the walk from lower_bound to the first key that differs.
void TSlideShowCatalog::DropPendingDecodes(const std::string& Prefix) {
  for (auto it = FPendingCells.lower_bound(Prefix); it != FPendingCells.end() && it->first.compare(0, Prefix.size(), Prefix) == 0;)
    it = FPendingCells.erase(it);
  for (auto it = FFailedDecodes.lower_bound(Prefix);
       it != FFailedDecodes.end() && it->first.compare(0, Prefix.size(), Prefix) == 0;)
    it = FFailedDecodes.erase(it);
}

void TSlideShowCatalog::WaitForThumbnailDecoder() {
  // Without a worker no decode was ever submitted, so there is nothing to wait for.
  if (FThumbnailDecoder) FThumbnailDecoder->WaitIdle();
}

// ---- painting

std::string TSlideShowCatalog::CaptionOf(TSlideShowCatalogNode* Node) const {
  // An empty caption also makes PaintNode leave out the text line and give its height to the
  // picture.
  if (!ShowFilenames || !Node || !Node->SlideShowObject) return {};
  if (Ref<IFilename> f = Query<IFilename>(Node->SlideShowObject.get())) {
    const std::string name = FileNamePart(f->GetRawFilename());
    if (!name.empty()) return name;
  }
  // Reached by objects without a file name or with an empty one, which show their text instead.
  if (Ref<ITextReadOnly> t = Query<ITextReadOnly>(Node->SlideShowObject.get())) return t->GetText();
  return {};
}

namespace {
// The caption's margin inside its cell on each side.
constexpr int32_t kCaptionInset = 3;
}  // namespace

// Returns the caption as the cell can show it. One that exactly fills the room is left alone, and
// without a buffer to measure with it comes back unchanged.
std::string TSlideShowCatalog::ShownCaption(const std::string& Caption) {
  TBitmap32* canvas = Buffer();
  const int32_t room = NodeWidth() - 2 * kCaptionInset;
  if (!canvas || canvas->TextWidth(Caption) <= room) return Caption;
  const std::string ellipsis = "\u2026";
  std::string shown = Caption;
  // The ellipsis is measured along with the text, as it needs room too. In a cell too narrow for
  // any text the loop ends with an empty string and only the ellipsis is shown.
  while (!shown.empty() && canvas->TextWidth(shown + ellipsis) > room) {
    shown.pop_back();
    while (!shown.empty() && (static_cast<unsigned char>(shown.back()) & 0xC0) == 0x80) shown.pop_back();
  }
  return shown + ellipsis;
}

// A shortened caption ends in an ellipsis and so differs from the full one; an empty caption never
// counts as cut.
bool TSlideShowCatalog::CaptionCut(TVirtualTreeDataNode* Node) {
  const std::string caption = CaptionOf(dynamic_cast<TSlideShowCatalogNode*>(Node));
  return !caption.empty() && ShownCaption(caption) != caption;
}

void TSlideShowCatalog::PaintNode(TBitmap32* Canvas, TVirtualTreeDataNode* Node, const TRect& NodeRect,
                                  const TRect& ClipRect) {
  TRect meet;
  if (IntersectRect(meet, NodeRect, ClipRect)) PaintGroupFrames(Canvas, Node, ClipRect, NodeRect);
  auto* node = AsNode(Node);
  if (!node) return;
  ISlideShowObject* object = node->SlideShowObject.get();
  const std::string caption = CaptionOf(node);
  const int32_t fontHeight = std::abs(Canvas->Font().Height);
  const TColor32 highlight = HighlightColor();

  // The cached picture, unless the object's thumbnail was remade or is gone since.
  Ref<IThumbnail> thumb = object ? Query<IThumbnail>(object) : nullptr;
  const std::string key = object ? CacheKey(object, !caption.empty()) : std::string();
  Ref<IBitmap32> picture = object ? FThumbnailCache->GetImage(key) : nullptr;
  // The tag is the tick at which the cached picture was made or requested. With tag 9000 and a
  // thumbnail age of 9500 the picture is outdated and made anew; with age 8000 it is used.
  if (picture && thumb &&
      (static_cast<uint32_t>(picture->GetTag()) < thumb->GetThumbnailAge() || !thumb->ThumbnailCreated()))
    picture = nullptr;
  const bool fromCache = picture != nullptr;
  // 0 is a thumbnail, 1 one still being made (loading text), 2 an object without a thumbnail, 3 a
  // thumbnail that was made but gives no picture (cross and error text), 4 a cell waiting for the
  // background decoder.
  int32_t state = fromCache ? 0 : 2;
  bool glyph = false;
  // The picture area.
  const int32_t areaW = NodeRect.Width() - 2 * Border;
  // The caption takes the font height plus 4. A cell 106 high with a border of 5 and a font height
  // of 11 leaves 106 - 10 - 15 = 81 for the picture.
  const int32_t areaH = NodeRect.Height() - 2 * Border - (caption.empty() ? 0 : fontHeight + 4);
  bool decoding = false;
  if (!picture && object) {
    if (thumb && thumb->HasThumbnail()) {
      if (StartBackgroundDecode(Node, object, key, areaW, areaH)) {
        decoding = true;
        state = 4;
      } else {
        // The direct path: picture and rotation are made during the paint. The background path
        // does the same work in its job, so each picture is rotated once.
        picture = thumb->Thumbnail32Int(0, 0);
        if (picture) {
          state = 0;
          if (Ref<IOrientation> o = Query<IOrientation>(object))
            RotateBitmap32ByOrientation(AsTBitmap32(picture.get()), o->GetOrientationFinally());
        } else {
          state = thumb->ThumbnailCreated() ? 3 : 1;
        }
      }
    }
    // No glyph while a decode is running: the picture area stays empty until the delivery repaints
    // the cell.
    if (!picture && !decoding) {
      // The class glyph is shared: the cell gets a copy it may resize. A class outside the
      // start-up's icon list shows its own icon or its nearest ancestor's.
      if (Ref<IBitmap32> g = object->ObjectGlyph32())
        picture = g->Clone();
      else
        picture = SlideShowObjectClassGlyph(object->SlideShowObject());
      glyph = picture != nullptr;
    }
  }
  if (fromCache && thumb && thumb->HasThumbnail()) state = 0;
  if (fromCache && (!thumb || !thumb->HasThumbnail())) state = 2;

  // The drawn rectangle.
  int32_t sw = NodeRect.Width() - 2 * Border, sh = NodeRect.Height() - 2 * Border;
  // For the loading and error states the rectangle follows the shape of the cell and not that of
  // the glyph, which gives the text more room.
  if (state != 1 && state != 3 && picture) {
    sw = picture->GetWidth();
    sh = picture->GetHeight();
  }
  const TRect fit = FitRectProportional(TRect{0, 0, std::max(1, sw), std::max(1, sh)},
                                        TRect{0, 0, std::max(1, areaW), std::max(1, areaH)}, false);
  const int32_t dw = std::max(1, fit.Width()), dh = std::max(1, fit.Height());
  // Centres the picture in its area: 100 by 75 in an area of 100 by 100 starts 12 pixels below the
  // border.
  const int32_t dl = NodeRect.Left + Border + (areaW - dw) / 2, dt = NodeRect.Top + Border + (areaH - dh) / 2;
  const TRect drawn{dl, dt, dl + dw, dt + dh};
  const bool selected = Node->Has(nsSelected);
  const bool focused = Node->Has(nsFocused) && hasFocus();

  // The highlight goes under the picture and 3 pixels beyond it. The selected picture is drawn
  // with alpha 180, so the highlight shines through.
  if (selected) Canvas->FillRectS(Grow(drawn, 3), highlight);
  // A class glyph on a scaled screen: drawn over the buffer at the screen's pixels from the glyph
  // drawn twice as fine (not where a text is written over it).
  const uint8_t pictureAlpha = selected ? 180 : 255;
  Ref<IBitmap32> fineGlyph = glyph && state != 1 && state != 3 && KeepsFinePictures(Canvas)
                                 ? SlideShowObjectClassGlyph(object->SlideShowObject(), true)
                                 : nullptr;
  if (fineGlyph && KeepFinePicture(Canvas, Node, drawn, fineGlyph.get(), nullptr, pictureAlpha)) {
    // Nothing in the buffer.
  } else if (picture) {
    picture->SetStretchFilter(glyph ? sfLinear : ThumbnailStretchFilter);
    // A cached picture is not resized, since it is shared with later paints. During ResizeDelayed
    // it still has the old size, and the Draw below stretches it into the cell.
    if (!fromCache) {
      ResizeBitmap32InPlace(picture.get(), dw, dh);
      // Only a thumbnail is kept: a class glyph stands in until the thumbnail is made or found
      // unusable, and kept it would be taken from the cache for a thumbnail (when the thumbnail
      // thread had finished before the glyph was stored, forever).
      if (!glyph) {
        // Tagged with the present tick, so a thumbnail remade later has a higher age and displaces
        // this picture.
        picture->SetTag(static_cast<int32_t>(static_cast<uint32_t>(GetTickCount64())));
        FThumbnailCache->AddImage(picture, key);
        if (Ref<IBitmap32> back = FThumbnailCache->GetImage(key)) picture = back;
      }
    }
    if (TBitmap32* p = AsTBitmap32(picture.get())) {
      p->SetDrawMode(dmBlend);
      p->SetMasterAlpha(pictureAlpha);
      Canvas->Draw(drawn, p->BoundsRect(), p);
      // The picture may be the cache's own, so the alpha of a selected cell must not stay on it
      // for the next paint.
      p->SetMasterAlpha(255);
    }
  }
  // The canvas serves the other cells too, so the font colour changed below is put back
  // afterwards.
  const TColor oldFontColor = Canvas->Font().Color;
  // Black text first, then white text one pixel up and to the left, which stays readable on dark
  // and light glyphs.
  if (state == 1) {
    Canvas->Font().Color = 0x000000;
    Canvas->Textout(drawn.Left + 4, drawn.Top + 3, LoadResString(SSlideShowCatalogLoading));
    Canvas->Font().Color = 0xFFFFFF;
    Canvas->Textout(drawn.Left + 3, drawn.Top + 2, LoadResString(SSlideShowCatalogLoading));
  } else if (state == 3) {
    const TColor32 text = PaletteColor(this, QPalette::WindowText), window = PaletteColor(this, QPalette::Window);
    // Right and Bottom lie just outside the rectangle, hence the - 1 for the last pixel inside.
    Canvas->LineS(drawn.Left, drawn.Top, drawn.Right - 1, drawn.Bottom - 1, text);
    Canvas->LineS(drawn.Right - 1, drawn.Top, drawn.Left, drawn.Bottom - 1, text);
    static const int32_t offsets[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}};
    Canvas->Font().Color = ToWinColor(window);
    // The text is drawn in the window colour at the eight neighbouring positions and then once in
    // the text colour on top, which gives it an outline against the crossing lines.
    for (const auto& o : offsets) {
      TRect r = drawn;
      OffsetRect(r, o[0], o[1]);
      Canvas->Textout(r, DT_CENTER | DT_VCENTER | DT_SINGLELINE, LoadResString(SSlideShowCatalogError));
    }
    Canvas->Font().Color = ToWinColor(text);
    Canvas->Textout(drawn, DT_CENTER | DT_VCENTER | DT_SINGLELINE, LoadResString(SSlideShowCatalogError));
  }
  Canvas->Font().Color = oldFontColor;

  DrawPictureShadow(Canvas, Grow(drawn, 1));

  if (!caption.empty()) {
    const TSize ext = Canvas->TextExtent(caption);
    // The caption starts 7 pixels below the drawn picture, not at a fixed height in the cell, and
    // is cut off at the cell's lower edge.
    TRect cr{NodeRect.Left + kCaptionInset, drawn.Bottom + 7, NodeRect.Right - kCaptionInset,
             std::min(NodeRect.Bottom, drawn.Bottom + 7 + ext.cy)};
    TColor32 textColor = PaletteColor(this, QPalette::ButtonText);
    if (selected) {
      textColor = PaletteColor(this, QPalette::HighlightedText);
      Canvas->FillRectS(Grow(cr, 1), highlight);
      if (focused) {
        const TColor32 dots[2] = {0x78000000u, 0xC8FFFFFFu};
        Canvas->SetStipple(dots);
        Canvas->SetStippleStep(1);
        const TRect f = Grow(cr, 1);
        Canvas->FrameRectTSP(f.Left, f.Top, f.Right, f.Bottom);
      }
    }
    const std::string shown = ShownCaption(caption);
    if (PreserveAlphaChannel) {
      // This call gets no centring flag, so the left edge is worked out here: a text 60 wide in a
      // box of 114 starts 27 pixels in. The lower limit of 0 keeps a wider text from starting left
      // of the box.
      DrawTextAlpha(Canvas, TRect{cr.Left + std::max(0, (cr.Width() - Canvas->TextWidth(shown)) / 2), cr.Top, cr.Right,
                                  cr.Bottom},
                    shown, DT_SINGLELINE, textColor);
    } else {
      Canvas->Font().Color = ToWinColor(textColor);
      Canvas->Textout(cr, DT_CENTER, shown);
      Canvas->Font().Color = oldFontColor;
    }
  }

  DrawPictureFrame(Canvas, Grow(drawn, 1), selected ? 0x78FFFFFFu : 0xC8000000u);
  if (focused) {
    const TColor32 dots[2] = {0x78000000u, 0xC8FFFFFFu};
    Canvas->SetStipple(dots);
    Canvas->SetStippleStep(1);
    const TRect f = Grow(drawn, 4);
    Canvas->FrameRectTSP(f.Left, f.Top, f.Right, f.Bottom);
  }
  // Comes after picture, frame and caption so that the buttons lie on top of them.
  PaintButtons(Canvas, Node, NodeRect, ClipRect);

  node->PaintedState = state;
  node->PaintedPictureRect = drawn;
  node->PaintedFromCache = fromCache;
}

TPaintButtonsResult TSlideShowCatalog::PaintButtons(TBitmap32* Canvas, TVirtualTreeDataNode* Node,
                                                    const TRect& NodeRect, const TRect& ClipRect) {
  // The inherited buttons come first, so the mark of a disabled object covers them. The result is
  // theirs and is not changed by the mark.
  const TPaintButtonsResult r = TCustomCatalog::PaintButtons(Canvas, Node, NodeRect, ClipRect);
  ISlideShowObject* o = ObjectOf(Node);
  if (o && !o->GetEnabled()) {
    if (TBitmap32* d = AsTBitmap32(DisabledCheck.get())) {
      const TPoint p = GetButtonPos(Node, NodeRect);
      d->SetDrawMode(dmBlend);
      // When the fine picture is not taken over for the screen, the ordinary one is drawn into the
      // buffer instead.
      if (!KeepFinePicture(Canvas, Node, TRect{p.X, p.Y, p.X + d->GetWidth(), p.Y + d->GetHeight()},
                           DisabledCheckFine.get(), DisabledCheck.get()))
        Canvas->Draw(p.X, p.Y, d);
    }
  }
  return r;
}

// ---- drag source

std::vector<Ref<ISlideShowObject>> TSlideShowCatalog::SelectedObjects() {
  std::vector<Ref<ISlideShowObject>> r;
  // A node with a selected parent is left out because the parent's object already brings it along:
  // a collection selected together with two of its children gives one object, not three.
  for (auto* n = GetFirstSelected(); n; n = GetNextSelected(n))
    if (!ParentSelected(n))
      if (ISlideShowObject* o = ObjectOf(n)) r.emplace_back(o);
  return r;
}

int32_t TSlideShowCatalog::PrepareDragData(QMimeData* Data) {
  // Lets go of the formats of an earlier drag, even when no new data is given.
  ClearDragData();
  if (!Data) return 0;
  FDragData = Data;
  const auto objects = SelectedObjects();
  int32_t formats = 0;
  // The reference formats hold their objects for as long as the data (the program's own data
  // object) or this drag (any other data object) lasts.
  if (RegisterSlideShowObjectRefDragDataFormatAdapter && !CF_SLIDESHOWOBJECTREFLIST().empty()) {
    SetObjectRefsMime(Data, objects, &FDragFormats);
    ++formats;
  }
  if (RegisterApplicationHandleDragDataFormatAdapter) {
    Owned<TApplicationHandleClipboardFormat> handle(New<TApplicationHandleClipboardFormat>());
    handle->SetApplicationHandle(ApplicationInstanceToken());
    if (handle->SetData(Data)) ++formats;
  }
  // Offered only when a slide show is set. The format object is kept in FDragFormats until the
  // next ClearDragData.
  if (RegisterSlideShowPointerDragDataFormatAdapter && FSlideShow) {
    Owned<TSlideShowPointerClipboardFormat> pointer(New<TSlideShowPointerClipboardFormat>());
    pointer->SetSlideShow(FSlideShow);
    if (pointer->SetData(Data)) ++formats;
    FDragFormats.emplace_back(pointer.Release());
  }
  if (RegisterFilenameDragDataFormatAdapter) {
    std::vector<std::string> files;
    // Collects file names depth first: an object's own name, then those of its children at any
    // depth. A file used by two objects is listed twice. It is a std::function because a lambda
    // cannot call itself by name.
    std::function<void(ISlideShowObject*)> collect = [&](ISlideShowObject* o) {
      if (Ref<IFilename> f = Query<IFilename>(o)) {
        const std::string name = f->GetFilename();
        if (!name.empty()) files.push_back(name);
      }
      if (TSlideShowObjectList* list = ChildListOf(o))
        for (int32_t i = 0; i < list->Count(); ++i) collect(AsObject((*list)[i]).get());
    };
    for (const auto& o : objects) collect(o.get());
    // Without a file name no links are written, so a receiver does not take the drag for a file
    // drop.
    if (!files.empty()) {
      FileListToMimeData(files, Data);
      ++formats;
    }
  }
  return formats;
}

void TSlideShowCatalog::ClearDragData() {
  // The data object is only forgotten here, not deleted.
  FDragData = nullptr;
  FDragFormats.clear();
}

// ---- drop acceptance

void TSlideShowCatalog::DoDragOver(controls::TShiftState ShiftState, TPoint APoint, int32_t& Effect) {
  // Stored before the inherited handling, so that GetAttachMode sees the keys of this very move.
  FDragShift = ShiftState;
  TCustomCatalog::DoDragOver(ShiftState, APoint, Effect);
}

TVirtualTreeDataAttachMode TSlideShowCatalog::GetAttachMode(TVirtualTreeDataNode* Node, TPoint P, const TRect& NodeRect) {
  if (!Node) return amNoWhere;
  TTreeDataDragInfoCache& cache = FDragDropInfoCache;
  const TVirtualTreeDataDropMode position = GetDropMode(P, NodeRect, true, false, Node);
  // Moving within the same part of the same node reuses the stored answer, which spares decoding
  // the dragged data on each mouse move. A Mode of -1 marks the store as empty.
  if (cache.Mode != -1 && cache.FLastTarget == Node && cache.FLastPosition == position)
    return static_cast<TVirtualTreeDataAttachMode>(cache.FEffectEx);
  cache.Mode = 0;
  cache.FLastTarget = Node;
  cache.FLastPosition = position;
  cache.FHandled = false;
  cache.FEffect = 0;
  cache.FEffectEx = 0;
  cache.ForcedEffect = 0;

  ISlideShowObject* target = ObjectOf(Node);
  // An empty collection has no child flag but still takes a drop, hence the second test.
  const bool targetIsCollection = Node->Has(nsHasChildren) || (target && Query<ICollection>(target));
  // The answer from position and target alone; the branches below start from it and mostly narrow
  // it.
  const TVirtualTreeDataAttachMode basic = position == vtddmBeforeNode  ? amInsertBefore
                                           : position == vtddmAfterNode ? amInsertAfter
                                           : targetIsCollection         ? amAddChildLast
                                                                        : amNoWhere;
  const bool ctrl = FDragShift & controls::ssCtrl;
  const QMimeData* data = cache.DataObject;
  auto listOf = [](const std::vector<ISlideShowObject*>& v) {
    Ref<ISimpleSlideShowObjectList> l = NewSimpleSlideShowObjectList();
    for (ISlideShowObject* o : v) l->Add(o);
    return l;
  };
  // True when the target is one of the dragged objects or lies below one. Moving there would put a
  // collection inside itself, so the callers refuse it unless Ctrl is held.
  auto insideDragged = [&](const std::vector<ISlideShowObject*>& dragged) {
    return target && (std::find(dragged.begin(), dragged.end(), target) != dragged.end() ||
                      IsChildOfAnyIn(target, listOf(dragged).get()));
  };
  // The target's object or its parent node's object is a collage.
  const bool collageHere = IsCollage(target) || IsCollage(ObjectOf(Node->Parent));
  TVirtualTreeDataAttachMode result = amNoWhere;

  // The first branch that matches decides. A drag begun in this control is therefore judged by its
  // objects even though its data may carry file links as well.
  if (InternalTreeDrag() && InstanceStartedDrag) {
    result = basic;
    const auto dragged = GetObjectRefsMime(data);
    if (insideDragged(dragged)) {
      if (!ctrl) result = amNoWhere;
    } else {
      // The nearest collage at or above the target.
      ISlideShowObject* collage = nullptr;
      // Climbs from the target to the top level and stops at the first collage.
      for (auto* n = Node; n && n != FRootNode && !collage; n = n->Parent)
        if (IsCollage(ObjectOf(n))) collage = ObjectOf(n);
      // Chapters may not land in a collage. With a collage as the target, only the place before it
      // remains; on a picture directly inside the collage each position is refused.
      if (collage && collageHere && AnyContainsChapter(listOf(dragged).get()))
        result = (result == amInsertBefore && target == collage) ? amInsertBefore : amNoWhere;
    }
  } else if (data && data->hasUrls()) {
    // For files only the position counts; the links themselves are not looked at here.
    result = basic;
  } else if (Ref<IToolboxPreset> preset = GetToolBoxPresetMime(data)) {
    if (Ref<IBitmapFXEffectToolboxPreset> fx = Query<IBitmapFXEffectToolboxPreset>(preset)) {
      // An effect is applied to an object and not inserted, so it needs a drop right on a node
      // whose object accepts it. Elsewhere the answer stays amNoWhere.
      if (position == vtddmOnNode && target && fx->AcceptsTarget(target)) {
        result = amApply;
        cache.ForcedEffect = DROPEFFECT_COPY;
      }
    }
  } else if (data && !CF_SLIDESHOWOBJECTREFLIST().empty() &&
             data->hasFormat(QString::fromStdString(CF_SLIDESHOWOBJECTREFLIST()))) {
    result = basic;
    const auto refs = GetObjectRefsMime(data);
    if (insideDragged(refs)) {
      if (!ctrl) result = amNoWhere;
    } else if (position == vtddmOnNode && !(target && Query<ICollection>(target))) {
      result = amNoWhere;
    }
    // Stricter than for a drag within this control: chapters are refused at each position, the one
    // before the collage included.
    if (result != amNoWhere && collageHere && AnyContainsChapter(listOf(refs).get())) result = amNoWhere;
  } else if (data && !CF_SLIDESHOWOBJECTLIST().empty() &&
             data->hasFormat(QString::fromStdString(CF_SLIDESHOWOBJECTLIST()))) {
    // The objects in this format are not read here, so only position and target decide.
    result = basic;
    if (position == vtddmOnNode && !(target && Query<ICollection>(target))) result = amNoWhere;
  }
  // Stored as a number and cast back by the early return above.
  cache.FEffectEx = result;
  return result;
}

}  // namespace qb
