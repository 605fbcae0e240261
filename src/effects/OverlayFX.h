#pragma once
// The collage and overlay effects.
//
// TFXCollage ("Vervielfachen") is a group effect: the chain gives each of its child effects a
// copy of the picture and lays the results over one another; the effect itself only says
// whether the unchanged picture is the first copy. TFXOverlay ("Collage") lays further pictures
// over the picture (files of the effect folders' "Images/", of the document's folder or of a
// package), each with its own scale, skew, alignment, shift and rotation, and enlarges the
// result to hold them all; the pending matrix moves so that the picture keeps its place. A
// picture that cannot be loaded shows as a white placeholder with a black frame and diagonals.
// Overlay pictures come from the picture cache as copies of their own: drawing settings are
// changed on those copies only. An empty picture passes unchanged.
#include <cstdint>
#include <memory>
#include <vector>

#include "core/StringLists.h"
#include "effects/BitmapFX.h"
#include "effects/GeometricFX.h"
#include "streams/files/Filenames.h"

namespace qb {

QB_RESOURCESTRING(SFXCollage, "Vervielfachen")
QB_RESOURCESTRING(SFXOverlay, "Collage")

class TFXCollageProperty : public TBitmapFXProperty {
  QB_CLASS(TFXCollageProperty, TBitmapFXProperty)
 public:
  Ref<IGUIDList> GetPropertySheets() override;
  bool LoadFromStream(IKVFStream* Stream, TPropertyHeader& Header) override;
  bool SaveToStream(IKVFStream* Stream, TPropertyHeader& Header) override;
  using TProperty::LoadFromStream;
  using TProperty::SaveToStream;

  bool KeepOriginal = false;
};

// Asks for the collage effect alone (operations of IBitmapFX).
struct IFXCollage : IBitmapFX {
  QB_INTERFACE(IFXCollage, IBitmapFX, "{7D2C536C-07D1-41D6-BC03-8FE13BE2316D}")
};

class TFXCollage : public Implements<TBitmapFXCustomCollage, IFXCollage> {
  QB_CLASS(TFXCollage, TBitmapFXCustomCollage)
  QB_CLASS_GUID(TFXCollage, "{0DC04F91-8A92-4626-A423-1208A8B0EB29}")
  QB_BITMAPFX_FORWARD
 public:
  static std::string Caption() { return LoadResString(SFXCollage); }
  const MetaClass& PropertyClass() const override { return TFXCollageProperty::StaticClass(); }
  // The chain composes the children; the effect itself changes nothing.
  void ApplyEffect(Ref<IBitmap32>& Bitmap, TFloatMatrix& Matrix) override {
    TBitmapFXCustomCollage::ApplyEffect(Bitmap, Matrix);
  }
  bool KeepOriginal() override { return Props<TFXCollageProperty>().KeepOriginal; }
};

enum TPicAlignment : uint8_t {
  paLeftTop = 0,
  paCenterTop = 1,
  paRightTop = 2,
  paLeftCenter = 3,
  paCenter = 4,
  paRightCenter = 5,
  paLeftBottom = 6,
  paCenterBottom = 7,
  paRightBottom = 8,
  paStretch = 9
};

// One overlay: candidate pictures (one is picked at random on each application), alignment and
// transformation.
class TOverlayItem {
 public:
  // The stored 52-byte image of an overlay's transformation (little-endian, offsets as laid out).
  struct TTransformationData {
    float TransX = 0;  // in the settings' unit
    float TransY = 0;
    float RotAngle = 0;  // degrees
    float RandomRotAngle = 0;
    float RotCenterX = 0.5f;  // fraction of the placed overlay's width
    float RotCenterY = 0.5f;
    float ScaleX = 1.0f;
    float ScaleY = 1.0f;
    float ScaleXcm = 5.0f;  // target size in the settings' unit
    float ScaleYcm = 5.0f;
    uint8_t ScaleRelative = 0;    // add 1 to the factors
    uint8_t ScaleFromBounds = 1;  // relative to the picture instead of the overlay
    uint8_t KeepRatio = 1;
    uint8_t ScaleUnit = suPercent;
    float SkewXcm = 0;
    float SkewYcm = 0;
  };
  static_assert(sizeof(TTransformationData) == 52);

  // One sub-chunk: the transformation image, the file list as one text, the alignment.
  bool LoadFromStream(IKVFStream* Stream);
  bool SaveToStream(IKVFStream* Stream);

  TStringList FFiles;
  TPicAlignment FAlignment = paCenter;
  TTransformationData Transformation;
};

class TOverlayList {
 public:
  // Appends a new default item; its index.
  int32_t Add();
  int32_t Add(std::unique_ptr<TOverlayItem> Item);
  TOverlayItem& Items(int32_t Index) const { return *FItems.at(static_cast<std::size_t>(Index)); }
  int32_t Count() const noexcept { return static_cast<int32_t>(FItems.size()); }
  void Clear() { FItems.clear(); }

 private:
  std::vector<std::unique_ptr<TOverlayItem>> FItems;
};

class TFXOverlayProperty : public TBitmapFXProperty {
  QB_CLASS(TFXOverlayProperty, TBitmapFXProperty)
 public:
  TFXOverlayProperty();
  Ref<IGUIDList> GetPropertySheets() override;
  bool LoadFromStream(IKVFStream* Stream, TPropertyHeader& Header) override;
  bool SaveToStream(IKVFStream* Stream, TPropertyHeader& Header) override;
  using TProperty::LoadFromStream;
  using TProperty::SaveToStream;

  TOverlayList& OverlayList() noexcept { return FOverlayList; }
  // The transformation of an OW x OH overlay on a PW x PH picture (identity for an empty
  // overlay or picture). A random rotation spread is drawn anew on every call.
  TFloatMatrix OverlayMatrix(const TOverlayItem& Item, int32_t OW, int32_t OH, int32_t PW, int32_t PH,
                             float Factor) const;

  TOverlayList FOverlayList;
};

struct IFXOverlay : IBitmapFX {
  QB_INTERFACE(IFXOverlay, IBitmapFX, "{B04FBD8B-CB84-4743-AD70-8C77F41FEE15}")
};

class TFXOverlay : public Implements<TBitmapFX, IFXOverlay, IEncryptableFilename> {
  QB_CLASS(TFXOverlay, TBitmapFX)
  QB_CLASS_GUID(TFXOverlay, "{DFD00FFE-C5AC-4277-A839-7733B7CB55A3}")
  QB_BITMAPFX_FORWARD
 public:
  static std::string Caption() { return LoadResString(SFXOverlay); }
  const MetaClass& PropertyClass() const override { return TFXOverlayProperty::StaticClass(); }
  void ApplyEffect(Ref<IBitmap32>& Bitmap, TFloatMatrix& Matrix) override;

  // IFilename / IEncryptableFilename over the files of every overlay item.
  std::string GetFilename() override;
  void SetFilename(const std::string& Value) override;
  Ref<IStringList> GetAllFilenames() override;
  void ChangeFilename(const std::string& OldFilename, const std::string& NewFilename) override;
  Ref<IStringList> GetAllRawFilenames() override;
  std::string GetRawFilename() override;
  void AddFilename(const std::string& Filename) override;
  int32_t AcceptedFileCount() override;
  Ref<IStringList> GetEncryptableFilenames() override { return GetAllFilenames(); }

  TFXOverlayProperty& Settings() const noexcept { return Props<TFXOverlayProperty>(); }
};

// The picture shown for an overlay that cannot be loaded: 100 x 100 opaque white with a black
// frame and both diagonals.
Ref<IBitmap32> MakeOverlayPlaceholder();

}  // namespace qb
