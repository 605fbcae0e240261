#pragma once
// The effect base, the effect chain and how a chain is applied, stored and registered.
//
// TBitmapFX is one effect: a tree node with a settings object (a TBitmapFXProperty descendant
// named by PropertyClass) and a class GUID by which a stream makes it again. TBitmapFXTree is the
// chain: a tree whose top-level effects run in order; a collage effect's children each make a
// copy of the picture that is composed into one bitmap. ApplyBitmapFXTree runs a chain over a
// bitmap and carries the pending transformation from effect to effect; geometric effects mostly
// change that matrix, and it is drawn into the pixels once (by an effect that needs pixels in
// place, by a collage, or by the final bake).
//
// Stream forms: an effect writes one sub-chunk holding its settings object (version header,
// then each class level's own sub-chunk). A chain's file ("*.BitmapFX") is a chunked stream of
// format 0xD02, version 0x100, with one chunk of type 256 holding the tree record
// (streams/tree/TreeStream.h) of identified effects; inside other records a chain is that whole
// file in a nested stream.
#include <cstdint>
#include <string>

#include "core/Units.h"
#include "effects/BitmapFXIntf.h"
#include "streams/tree/Tree.h"

namespace qb {

QB_RESOURCESTRING(SBitmapFXFileFormatCaption, "Bildeffekte")
QB_RESOURCESTRING(SEffectPictureTooLarge, "Das Bild wäre nach dem Effekt zu groß (%d x %d Pixel)")

inline constexpr int32_t BitmapFXFileFormat = 0xD02;
inline constexpr int32_t BitmapFXFileFormatVersion = 0x100;
inline constexpr uint32_t BitmapFXChunkType = 256;
inline constexpr const char* BitmapFXDefaultExt = "BitmapFX";

// Length in the unit as pixels at DPI: Value x DPI / f, with f = 2.54 (cm), 25.4 (mm),
// 0.0254 (m), 72 (pixels: 72 dpi is the neutral resolution) and 1 (inch, percent, dpi).
float UnitToPixel(float Value, TUnitType Unit, float DPI) noexcept;

// The settings every effect has: its unit, its resolution (not stored) and its switch.
class TBitmapFXProperty : public TObjectProperty {
  QB_CLASS(TBitmapFXProperty, TObjectProperty)
 public:
  TBitmapFXProperty() = default;

  // The inherited copy, then the resolution, which the stream copy does not carry.
  TObjectProperty* CloneAsObject() override;
  float UnitToPixel(float Value) const noexcept { return qb::UnitToPixel(Value, FUnitType, FDPI); }

  bool LoadFromStream(IKVFStream* Stream, TPropertyHeader& Header) override;
  bool SaveToStream(IKVFStream* Stream, TPropertyHeader& Header) override;
  using TProperty::LoadFromStream;
  using TProperty::SaveToStream;

  TUnitType FUnitType = utPixel;
  float FDPI = 72.0f;
  bool FEnabled = true;

 protected:
  // Opens a class level's own sub-chunk for reading or writing and always closes it; Body's
  // exceptions make the answer false.
  template <class F>
  static bool WriteOwnBlock(IKVFStream* Stream, F Body);
  template <class F>
  static bool ReadOwnBlock(IKVFStream* Stream, F Body);
};

template <class F>
bool TBitmapFXProperty::WriteOwnBlock(IKVFStream* Stream, F Body) {
  try {
    Stream->BeginSubChunk(0);
  } catch (const Exception&) {
    return false;
  }
  bool ok = true;
  try {
    Body();
  } catch (const Exception&) {
    ok = false;
  }
  try {
    Stream->EndSubChunk();
  } catch (const Exception&) {
    ok = false;
  }
  return ok;
}

template <class F>
bool TBitmapFXProperty::ReadOwnBlock(IKVFStream* Stream, F Body) {
  int32_t payload = 0;
  try {
    payload = Stream->BeginReadSubChunk();
  } catch (const Exception&) {
    return false;
  }
  bool ok = true;
  try {
    Body(payload);
  } catch (const Exception&) {
    ok = false;
  }
  try {
    Stream->SkipSubChunk();
  } catch (const Exception&) {
    ok = false;
  }
  return ok;
}

// Base of every effect. Each class names its caption (static Caption), its settings class
// (PropertyClass), its class GUID (QB_CLASS_GUID) and its ApplyEffect.
class TBitmapFX
    : public Implements<TCustomTreeItem, IResourceReferences, IInterfaceIdent, IItemEnabled, IKVFStreamable,
                        ICloneable, ITextReadOnly, IBitmapFXProperties, IBitmapFX> {
  QB_CLASS(TBitmapFX, TCustomTreeItem)
 public:
  TBitmapFX() = default;
  ~TBitmapFX() override;

  // Makes the settings object of PropertyClass before the construction hold is released.
  void AfterConstruction() override;

  // The settings class of the effect.
  virtual const MetaClass& PropertyClass() const { return TBitmapFXProperty::StaticClass(); }
  // The class GUID of this effect's class (each class has its own).
  Guid ClassGUID() const noexcept { return ClassType().ClassGUID(); }
  std::string Caption() const { return ClassType().Caption(); }

  // IResourceReferences: through the effect's IFilename when it has one, else the settings'.
  Ref<IStringList> GetResources() override;
  void RelocateResource(const std::string& AResource, const std::string& RelocatedResource) override;
  // IInterfaceIdent
  Guid InterfaceIdent() override { return ClassGUID(); }
  // IItemEnabled
  void SetEnabled(bool Value) override { FProperties->FEnabled = Value; }
  bool GetEnabled() override { return FProperties->FEnabled; }
  // IKVFStreamable: one sub-chunk holding the settings object. False on any failure; the
  // sub-chunk is closed (saving) or skipped (loading) all the same.
  bool SaveToStream(IKVFStream* Stream) override;
  bool LoadFromStream(IKVFStream* Stream) override;
  // ICloneable: a new effect of the same class with the same settings and resolution.
  Ref<IInterface> Clone() override;
  // ITextReadOnly
  std::string GetText() override { return Caption(); }
  // IBitmapFXProperties
  Ref<IProperty> GetProperties() override;
  // IBitmapFX
  float GetPixelsPerInch() override { return FProperties->FDPI; }
  void SetPixelsPerInch(float Value) override { FProperties->FDPI = Value; }
  TFXQuality GetQuality() override { return FQuality; }
  void SetQuality(TFXQuality Value) override { FQuality = Value; }

  // Copies Src's saved state and resolution (not the quality).
  void Assign(TBitmapFX* Src);
  // A new effect of this class assigned from this one.
  Ref<TBitmapFX> CloneEffect();

  // The file name of the slideshow that owns the effect (through the owner links); Name stays
  // as it is when there is none.
  void GetDocumentFilename(std::string& Name);
  // Its folder, or empty.
  std::string GetDocumentDir();
  // The effect's resource file resolved through the effect folders (FindBitmapFXResource).
  bool FindResource(const std::string& Name, const std::string& SubFolder, std::string& FullName);
  // The resolved name, or empty.
  std::string ResolveResource(const std::string& Name, const std::string& SubFolder);

  TBitmapFXProperty& Properties() const noexcept { return *FProperties; }

 protected:
  template <class P>
  P& Props() const noexcept {
    return static_cast<P&>(*FProperties);
  }

  Owned<TBitmapFXProperty> FProperties;
  TFXQuality FQuality = fxqNonRealtime;
};

// An effect class that also answers an interface of its own derived from IBitmapFX has a
// second IBitmapFX base; this forwards its operations to the effect's own (the class declares
// ApplyEffect itself, which overrides both).
#define QB_BITMAPFX_FORWARD                                                                        \
 public:                                                                                          \
  float GetPixelsPerInch() override { return TBitmapFX::GetPixelsPerInch(); }                     \
  void SetPixelsPerInch(float Value) override { TBitmapFX::SetPixelsPerInch(Value); }             \
  TFXQuality GetQuality() override { return TBitmapFX::GetQuality(); }                            \
  void SetQuality(TFXQuality Value) override { TBitmapFX::SetQuality(Value); }                    \
                                                                                                  \
 private:

// Base of effects whose children are composed side by side; its own apply does nothing.
class TBitmapFXCustomCollage : public Implements<TBitmapFX, IBitmapFXCollage> {
  QB_CLASS(TBitmapFXCustomCollage, TBitmapFX)
 public:
  void ApplyEffect(Ref<IBitmap32>& /*Bitmap*/, TFloatMatrix& /*Matrix*/) override {}
};

// The settings of a chain: its caption (kept by the editor; not in the chain's file).
class TBitmapFXTreeProperty : public TObjectProperty {
  QB_CLASS(TBitmapFXTreeProperty, TObjectProperty)
 public:
  Guid GetGUID() override { return "{6D52B9E1-FC7A-4D74-AE33-1C878DE6FF9D}"_guid; }
  int32_t StreamVersion() const override { return 2; }
  bool LoadFromStream(IKVFStream* Stream, TPropertyHeader& Header) override;
  bool SaveToStream(IKVFStream* Stream, TPropertyHeader& Header) override;
  using TProperty::LoadFromStream;
  using TProperty::SaveToStream;

  std::string Caption;
};

// The effect chain.
class TBitmapFXTree
    : public Implements<TInterfacedTree, IStreamStorable, IDeployable, IResourceReferences, IKVFStreamable,
                        ICloneable, IFileStorable, IFileFormatDescription, IBitmapFXTree> {
  QB_CLASS(TBitmapFXTree, TInterfacedTree)
 public:
  TBitmapFXTree();

  // Removes every effect and the caption.
  void Clear() override;
  // IBitmapFXTree
  void SetCaption(const std::string& Value) override { FProperties->Caption = Value; }
  std::string GetCaption() override { return FProperties->Caption; }
  // A copy through the embedded form: shares nothing, caption empty.
  Ref<IBitmapFXTree> CloneTree() override;
  // ICloneable
  Ref<IInterface> Clone() override { return Ref<IInterface>(CloneTree().get()); }
  // IStreamStorable: the effect file. Failures of the stream classes add an entry to the counter
  // (when given) and answer false; another header format loads nothing and answers false
  // without an entry.
  bool LoadFromStream(IStream* Stream, IErrorCounter* ErrorCounter) override;
  bool SaveToStream(IStream* Stream, IErrorCounter* ErrorCounter) override;
  // IKVFStreamable: the effect file in a nested stream of the enclosing one.
  bool SaveToStream(IKVFStream* Stream) override;
  bool LoadFromStream(IKVFStream* Stream) override;
  // IFileStorable. The file is opened outside the protected part: open errors propagate.
  // Saving writes a new file beside the old one and replaces it only when complete.
  bool LoadFromFile(const std::string& Filename, IErrorCounter* ErrorCounter) override;
  bool SaveToFile(const std::string& Filename, IErrorCounter* ErrorCounter) override;
  // IDeployable: a copy whose resource names suit a file at AFileName.
  bool DeployToFile(const std::string& AFileName, IErrorCounter* ErrorCounter) override;
  // IResourceReferences: every effect's resources in pre-order.
  Ref<IStringList> GetResources() override;
  void RelocateResource(const std::string& AResource, const std::string& RelocatedResource) override;
  // IFileFormatDescription
  std::string FileFormatCaption() override { return LoadResString(SBitmapFXFileFormatCaption); }
  Ref<IStringList> FileExts() override;
  std::string DefaultExt() override { return BitmapFXDefaultExt; }

  TBitmapFXTreeProperty& Properties() const noexcept { return *FProperties; }

 private:
  Owned<TBitmapFXTreeProperty> FProperties;
};

// Makes effects of one class.
class TBitmapFXCreator : public TICreatorImplement {
  QB_CLASS(TBitmapFXCreator, TICreatorImplement)
 public:
  explicit TBitmapFXCreator(const MetaClass& ABitmapFXClass) : BitmapFXClass(&ABitmapFXClass) {}
  Ref<IInterface> CreateInterface() override;
  const MetaClass* BitmapFXClass;
};

// Makes new, empty chains.
class TBitmapFXTreeCreator : public TICreatorImplement {
  QB_CLASS(TBitmapFXTreeCreator, TICreatorImplement)
 public:
  Ref<IInterface> CreateInterface() override;
};

// ---- applying ----------------------------------------------------------------------------------

// Runs the chain Tree (any interface answering ITree; nil does nothing at all) over Bitmap with
// the pending Matrix, every effect at Quality and DPI; with BakeMatrix the result holds every
// transformation in its pixels and Matrix is left a pure translation. Exceptions of effects
// reach the caller. An interface that is not a tree raises EInvalidCast; a transformation whose
// picture would exceed 65536 pixels a side or 2^28 pixels raises EInvalidOperation.
void ApplyBitmapFXTree(IInterface* Tree, Ref<IBitmap32>& Bitmap, TFloatMatrix& Matrix, TFXQuality Quality, float DPI,
                       bool BakeMatrix);
// True when a top-level effect is enabled.
bool HasEnabledEffects(ITree* Tree);
// Draws the pending Matrix into the pixels (a new bitmap of the transformed bounds, or of
// Width x Height when they are not 0); Matrix becomes the translation to the new bitmap's
// top-left. A translation alone only bakes a master alpha below 255. An empty picture (0 x 0 or
// nil) and its matrix stay as they are.
void BakeMatrixIntoBitmap(Ref<IBitmap32>& Bitmap, TFloatMatrix& Matrix, int32_t Width = 0, int32_t Height = 0);
// m00 = m11 = m22 = 1 and the other linear entries 0, compared exactly (translation not tested).
bool IsTranslationOnlyMatrix(const TFloatMatrix& Matrix) noexcept;
// Draws Src onto Dst through Matrix (a plain stretched draw when there is no rotation or shear
// and the translation is whole), then resets Matrix to the identity.
void DrawTransformed(IBitmap32* Src, IBitmap32* Dst, TFloatMatrix& Matrix, bool SuperSampling);
// A size read from a file or computed from stored settings may be anything: a new picture is
// refused before anything is allocated when a side exceeds 65536 pixels or the whole 2^28
// pixels (EInvalidOperation).
void CheckPictureSize(int64_t W, int64_t H);
// True for nil and 0-pixel pictures.
inline bool IsEmptyPicture(IBitmap32* Bitmap) {
  return !Bitmap || Bitmap->GetWidth() <= 0 || Bitmap->GetHeight() <= 0;
}

// ---- registration ------------------------------------------------------------------------------

// One row of the effect classes table, in registration order.
struct TBitmapFXClassEntry {
  const char* ClassName;     // as the class is named
  Guid ClassGUID;            // the stored identity
  const MetaClass* Class;    // nil while the class is not built yet: it is not registered
};
// The 24 effect classes in registration order.
const std::vector<TBitmapFXClassEntry>& BitmapFXClassTable();
// Registers the chain creator with the interface factory and every built effect class with the
// plug-in factory (creators under IBitmapFX, identities under IInterfaceIdent).
void RegisterBitmapFXClasses();
// Queues RegisterBitmapFXClasses on the after-initialization queue.
extern Unit BitmapFXUnit;

}  // namespace qb
