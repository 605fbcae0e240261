#pragma once
// TMergeSlideShowObject, the collage: a picture-bearing object whose picture is its child objects
// merged into one bitmap. In play, stage 3 prepares every visible child with the collage's bitmap
// as target, draws it there once and lets it go again; from then on the collage plays like a
// picture with its own movement, panning, transition, transparency, fill and blend mode. A nested
// collage is merged as one picture. Without children the collage has no stages, plays nothing and
// shows an explanation in its error picture.
//
// Record, after the extended picture base's: one sub-chunk (version 0) with the title as a wide
// string; the older form carries the title as a string, from file format 0x305 on.
#include <string>

#include "core/TextHelpers.h"
#include "core/Units.h"
#include "document/DocumentIntf.h"
#include "document/ParallelSlideShowObject.h"
#include "pictureobjects/BaseExtBitmapSlideShowObject.h"
#include "pictureobjects/ObjectThumbnail.h"

namespace qb {

QB_RESOURCESTRING(SMergeCaption, "Collage")
QB_RESOURCESTRING(SMergeDescription,
                  "Alle Unterobjekte einer Collage werden zu einem Bild verschmolzen. Verwenden Sie das "
                  "Vorschaufenster um die Bilder innerhalb der Collage anzuordnen.")
QB_RESOURCESTRING(SMergeTextCaption, "Collagentitel")
QB_RESOURCESTRING(SMergeEmpty,
                  "Diese Collage ist leer. Fügen Sie Bilder hinzu, indem Sie diese in der Bilderliste auf die "
                  "Collage ziehen. Alternativ können Sie die Bilder auch mit Hilfe der Toolbox, dem Plus-Symbol "
                  "oder dem Menü \"Hinzufügen / Bilder\" neu einfügen.")

// Marks the collage for code that tells it from other picture-bearing objects.
struct IMergeSlideShowObject : IInterface {
  QB_INTERFACE(IMergeSlideShowObject, IInterface, "{80A05443-CCEB-47B2-989D-B9DF5836E397}")
};

class TMergeSlideShowObject
    : public Implements<TBaseExtBitmapSlideShowObject, ICollection, ICollage, IText, ITextCaption,
                        IMergeSlideShowObject, IThumbnail> {
  QB_CLASS(TMergeSlideShowObject, TBaseExtBitmapSlideShowObject)
 public:
  // The effects part is switched off; there is no bitmap until the children are merged.
  TMergeSlideShowObject();
  // The children go before the base.
  ~TMergeSlideShowObject() override;

  static std::string Caption() { return LoadResString(SMergeCaption); }
  static std::string Description() { return LoadResString(SMergeDescription); }
  static int32_t SortOrder() { return 5; }

  // ---- children
  TSlideShowObjectList* Collection() override { return FCollection; }
  // Made once (owned, this object as the list's owner); every change of the list makes all
  // children start with the collage again.
  TSlideShowObjectList* CreateCollection() override;
  // The child's own offset in its track becomes 0.
  virtual void ResetChildOffset(int32_t Index);
  // True when the collage has at least one child.
  bool HasChildren_() const;

  // ---- title
  std::string GetText() override { return FText; }
  // Line breaks become blanks.
  void SetText(const std::string& Value) override;
  std::string GetTextCaption() override { return LoadResString(SMergeTextCaption); }
  // The title, or the class caption without one.
  std::string ObjectCaption() override;

  void DoAssign(TSlideShowObject* Source) override;
  // The collage's duration, and the same for every child.
  void SetDuration(int32_t Value) override;
  TSlideShowObjectProperties GetProperties() override;
  TSlideShowObjectMediaType GetMediaType() override { return somMerge; }
  std::string GetPropertyFrameClassName() override { return "TMergeSlideShowObjectEditorFrame"; }
  // The children are drawn with their own transparency.
  bool HasAlphaFormat() override { return true; }

  // ---- record
  using TBaseExtBitmapSlideShowObject::SaveToKVFStream;
  bool SaveToKVFStream(TKVFStreamWinTypes& KVF, TPropertyHeader& Header) override;
  bool DoLoadFromKVFStreamV6(TKVFStreamWinTypes& KVF, TPropertyHeader& Header) override;
  bool DoLoadFromKVFStreamV5(TKVFStreamWinTypes& KVF) override;

  // ---- play: without children no stages and nothing drawn; else the picture stages and stage 3,
  // the merge.
  void AddInitializationStages(IBaseSlideShowPlayer* Player, int32_t Level) override;
  bool Initialize(TBitmap32* Dst, IBaseSlideShowPlayer* Player, int32_t ID) override;
  int32_t Play(IBaseSlideShowPlayer* Player, bool Last) override;

  // ---- editor preview: the children drawn into a bitmap of the preview's size.
  bool InitializePreview(TBitmap32* PreviewBitmap) override;
  bool PreviewInitialized() override { return Bitmap && InitError == 0; }

  // The empty collage: a black frame inset by one pixel, a white frame, and the explanation.
  void DrawErrorPicture(TBitmap32* Target) override;
  void DrawErrorFrame(TBitmap32* Target, const TRect& R) override;

  // ---- thumbnails (IThumbnail): a collage makes none and counts as up to date; a thumbnail
  // record read with it is kept and written back unchanged.
  bool HasThumbnail() override { return false; }
  Ref<IBitmap32> Thumbnail32Int(int32_t, int32_t) override { return nullptr; }
  bool ThumbnailCreated() override { return false; }
  uint32_t GetThumbnailAge() override { return 0; }
  bool SaveThumbnailToStream(IKVFStream* Stream) override;
  bool LoadThumbnailFromToStream(IKVFStream* Stream) override;
  void FreeThumbnail() override;
  bool CanCreateThumbnailThreadSave() override { return false; }
  bool CreateThumbnail(TSlideShowThumbnailInfo*) override { return false; }
  bool IsThumbnailUpToDate(TSlideShowThumbnailInfo*) override { return true; }
  void AssignThumbnail(IThumbnail*) override {}

 protected:
  // The size of the merged bitmap for a frame of FrameWidth x FrameHeight.
  void MergedSize(int32_t FrameWidth, int32_t FrameHeight, int32_t& Width, int32_t& Height);
  // Prepares, draws and remembers every visible playable child of List (recursing into children
  // with collections that are not collages).
  void MergeChildren(TSlideShowObjectList* List, IBaseSlideShowPlayer* Player, std::vector<Ref<IPlayable>>& Drawn);
  void DrawChildrenPreview(TSlideShowObjectList* List, TBitmap32* PreviewBitmap);

  TSlideShowObjectList* FCollection = nullptr;  // owned
  std::string FText;
  TObjectThumbnail FThumbnailHelper;  // only a thumbnail record read with the collage
};

// Registers the collage as plug-in and class, so that the editor offers it and documents load it.
extern Unit MergeSlideShowObjectUnit;

}  // namespace qb
