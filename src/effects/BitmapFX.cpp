/*
 * Runs a tree of bitmap effects over a picture, and stores, copies and deploys such trees. A
 * picture travels as a pair, the bitmap and a matrix still to be applied to it: ApplyBitmapFXTree
 * passes the pair to ApplyBitmapFXItem, which recurses into children, and BakeMatrixIntoBitmap
 * turns the matrix into pixels where that is needed. An effect keeps its settings in a property
 * object, and cloning and assigning go through the same stream methods as saving. A tree is
 * written as a chunked stream of its own, also when it is nested in another one. The classes are
 * registered only after initialization.
 */
#include "effects/BitmapFX.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "animation/MathTools.h"
#include "bitmap/Bitmap32Tools.h"
#include "core/AfterInitialization.h"
#include "core/Format.h"
#include "core/ScopeGuard.h"
#include "core/TextCodec.h"
#include "core/InterfaceFactory.h"
#include "core/TextHelpers.h"
#include "effects/BitmapFXResources.h"
#include "platform/FilePaths.h"
#include "streams/chunked/KVFStream.h"
#include "streams/files/Filenames.h"
#include "streams/services/ApplicationInfo.h"
#include "streams/services/LoadReport.h"
#include "streams/services/ProgramFolders.h"
#include "streams/tree/TreeImplement.h"
#include "streams/tree/TreeStream.h"

namespace qb {

namespace {

// Finishes a chunked stream made here so that its header is written; failures propagate.
void CloseKVF(IKVFStream* Stream) {
  if (auto* kvf = dynamic_cast<TKVFStream*>(Stream)) kvf->Close();
}

}  // namespace

// Goes through inches: at 96 DPI, a value of 36 in a unit with 72 to the inch gives 36 * 96 / 72 =
// 48 pixels.
float UnitToPixel(float Value, TUnitType Unit, float DPI) noexcept {
  return Value * DPI / static_cast<float>(UnitsPerInch(Unit));
}

// ---- TBitmapFXProperty ---------------------------------------------------------------------------

TObjectProperty* TBitmapFXProperty::CloneAsObject() {
  TObjectProperty* copy = TObjectProperty::CloneAsObject();
  // FDPI is not among the values SaveToStream writes, so it is carried over by hand.
  if (auto* fx = dynamic_cast<TBitmapFXProperty*>(copy)) fx->FDPI = FDPI;
  return copy;
}

bool TBitmapFXProperty::SaveToStream(IKVFStream* Stream, TPropertyHeader& Header) {
  if (!TObjectProperty::SaveToStream(Stream, Header)) return false;
  // The block follows the inherited data and holds the unit as one byte, then the enabled flag;
  // LoadFromStream has to read them in this order.
  return WriteOwnBlock(Stream, [&] {
    const uint8_t unit = FUnitType;
    Stream->WriteData(&unit, 1);
    Stream->WriteBool(FEnabled);
  });
}

bool TBitmapFXProperty::LoadFromStream(IKVFStream* Stream, TPropertyHeader& Header) {
  if (!TObjectProperty::LoadFromStream(Stream, Header)) return false;
  return ReadOwnBlock(Stream, [&](int32_t) {
    uint8_t unit = 0;
    Stream->ReadData(&unit, 1);
    // A unit this program does not know would make every length meaningless; keep the default.
    if (unit <= utDPI) FUnitType = static_cast<TUnitType>(unit);
    FEnabled = Stream->ReadBool();
  });
}

// ---- TBitmapFX -------------------------------------------------------------------------------------

TBitmapFX::~TBitmapFX() = default;

// Creates the property object. A class that does not derive from TBitmapFXProperty is freed and
// raises, so after this method FProperties is set; the other methods use it without a null check.
void TBitmapFX::AfterConstruction() {
  TObject* obj = PropertyClass().Create();
  auto* props = dynamic_cast<TBitmapFXProperty*>(obj);
  if (!props) {
    obj->Free();
    throw EInvalidCast("Invalid class typecast");
  }
  FProperties.Reset(props);
  inherited::AfterConstruction();
}

// Asks the effect itself first and its property object second; the first one to offer its
// interface answers alone. RelocateResource asks in the same order, so it changes names in the
// place that reported them.
Ref<IStringList> TBitmapFX::GetResources() {
  if (Ref<IFilename> names = Query<IFilename>(static_cast<IBitmapFX*>(this))) return names->GetAllFilenames();
  if (Ref<IResourceReferences> refs = Query<IResourceReferences>(static_cast<IProperty*>(FProperties.get())))
    return refs->GetResources();
  return nullptr;
}

void TBitmapFX::RelocateResource(const std::string& AResource, const std::string& RelocatedResource) {
  if (Ref<IFilename> names = Query<IFilename>(static_cast<IBitmapFX*>(this))) {
    names->ChangeFilename(AResource, RelocatedResource);
    return;
  }
  if (Ref<IResourceReferences> refs = Query<IResourceReferences>(static_cast<IProperty*>(FProperties.get())))
    refs->RelocateResource(AResource, RelocatedResource);
}

// Each stage has its own handler, so a failure while writing the properties still closes the
// subchunk and keeps the nesting balanced for whatever the caller writes next. The failure itself
// comes back as false.
bool TBitmapFX::SaveToStream(IKVFStream* Stream) {
  try {
    Stream->BeginSubChunk(0);
  } catch (const Exception&) {
    return false;
  }
  bool ok;
  try {
    ok = FProperties->SaveToStream(Stream);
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

bool TBitmapFX::LoadFromStream(IKVFStream* Stream) {
  try {
    Stream->BeginReadSubChunk();
  } catch (const Exception&) {
    return false;
  }
  bool ok;
  try {
    ok = FProperties->LoadFromStream(Stream);
  } catch (const Exception&) {
    ok = false;
  }
  try {
    // Moves to the end of the subchunk however much was read, so that a failed or partial load
    // leaves the stream ready for the next item.
    Stream->SkipSubChunk();
  } catch (const Exception&) {
    ok = false;
  }
  return ok;
}

// Copies by streaming Src into this object, so it covers what the stream methods carry; FDPI is
// not streamed and follows separately. A null Src or the object itself changes nothing.
void TBitmapFX::Assign(TBitmapFX* Src) {
  if (!Src || Src == this) return;
  (void)CopyStreamable(static_cast<IKVFStreamable*>(Src), static_cast<IKVFStreamable*>(this));
  FProperties->FDPI = Src->FProperties->FDPI;
}

Ref<TBitmapFX> TBitmapFX::CloneEffect() {
  // ClassType gives the runtime class, so the clone of a derived effect is of that derived class
  // too.
  TObject* obj = ClassType().Create();
  auto* fx = dynamic_cast<TBitmapFX*>(obj);
  if (!fx) {
    obj->Free();
    return nullptr;
  }
  Ref<TBitmapFX> copy(fx);
  copy->Assign(this);
  return copy;
}

Ref<IInterface> TBitmapFX::Clone() {
  Ref<TBitmapFX> copy = CloneEffect();
  return copy ? Ref<IInterface>(static_cast<IBitmapFX*>(copy.get())) : nullptr;
}

Ref<IProperty> TBitmapFX::GetProperties() { return Ref<IProperty>(static_cast<IProperty*>(FProperties.get())); }

// Leaves Name as it was when no owner offers a document path. GetDocumentDir relies on this: it
// starts with an empty string and takes a still empty one to mean that there is no document.
void TBitmapFX::GetDocumentFilename(std::string& Name) {
  Ref<IDocumentPathString> doc;
  if (FindOwnerSupporting(static_cast<ITreeItem*>(this), doc) && doc) Name = doc->GetDocumentPathString();
}

std::string TBitmapFX::GetDocumentDir() {
  std::string name;
  GetDocumentFilename(name);
  return name.empty() ? std::string() : platform::ExtractFilePath(name);
}

bool TBitmapFX::FindResource(const std::string& Name, const std::string& SubFolder, std::string& FullName) {
  return FindBitmapFXResource(this, Name, SubFolder, FullName);
}

std::string TBitmapFX::ResolveResource(const std::string& Name, const std::string& SubFolder) {
  std::string full;
  // An empty result means not found; anything a failed search left in full is dropped.
  return FindResource(Name, SubFolder, full) ? full : std::string();
}

// ---- TBitmapFXTreeProperty -------------------------------------------------------------------------

bool TBitmapFXTreeProperty::SaveToStream(IKVFStream* Stream, TPropertyHeader& Header) {
  if (!TObjectProperty::SaveToStream(Stream, Header)) return false;
  try {
    Stream->BeginSubChunk(0);
    try {
      Stream->WriteString(Caption);
    } catch (const Exception&) {
      // Closes the open subchunk before reporting the failure, to keep the nesting balanced. If
      // this throws as well, the outer handler still turns it into false.
      Stream->EndSubChunk();
      return false;
    }
    Stream->EndSubChunk();
    return true;
  } catch (const Exception&) {
    return false;
  }
}

bool TBitmapFXTreeProperty::LoadFromStream(IKVFStream* Stream, TPropertyHeader& Header) {
  if (!TObjectProperty::LoadFromStream(Stream, Header)) return false;
  try {
    Stream->BeginReadSubChunk();
    try {
      // Below version 2 the caption is stored as a wide string and is converted to UTF-8 here;
      // from version 2 on it is read the way SaveToStream writes it.
      if (Header.Version < 2) {
        const std::u16string wide = Stream->ReadWidestring();
        Caption = Utf16ToUtf8(wide);
      } else {
        Caption = Stream->ReadString();
      }
    } catch (const Exception&) {
      Stream->SkipSubChunk();
      return false;
    }
    Stream->SkipSubChunk();
    return true;
  } catch (const Exception&) {
    return false;
  }
}

// ---- TBitmapFXTree ---------------------------------------------------------------------------------

TBitmapFXTree::TBitmapFXTree() : FProperties(NewOwned<TBitmapFXTreeProperty>()) {}

void TBitmapFXTree::Clear() {
  TInterfacedTree::Clear();
  FProperties->Caption.clear();
}

// Streams this tree into a new one, so the copy has effect objects of its own; DeployToFile can
// rewrite their file names without touching this tree.
Ref<IBitmapFXTree> TBitmapFXTree::CloneTree() {
  Ref<IBitmapFXTree> copy(static_cast<IBitmapFXTree*>(New<TBitmapFXTree>()));
  (void)CopyStreamable(static_cast<IKVFStreamable*>(this), Query<IKVFStreamable>(copy).get());
  return copy;
}

bool TBitmapFXTree::SaveToStream(IStream* Stream, IErrorCounter* ErrorCounter) {
  try {
    Ref<IKVFStream> kvf = CreateInterfaceOf<IKVFStream>();
    kvf->SetBaseStream(Stream, ssStreamCreate);
    kvf->SetFormat(BitmapFXFileFormat);
    kvf->SetFileFormatVersion(BitmapFXFileFormatVersion);
    bool result;
    kvf->BeginChunk(BitmapFXChunkType);
    {
      // Ends the chunk even when an item throws. The inner scope matters: the chunk has to be
      // ended before CloseKVF finishes the stream.
      auto endChunk = Finally([&] { kvf->EndChunk(); });
      result = SaveTreeItemList(FItems, kvf.get());
    }
    CloseKVF(kvf.get());
    return result;
  } catch (const Exception& e) {
    if (ErrorCounter) ErrorCounter->AddError(e.Message(), -1, etCriticalError);
    return false;
  }
}

bool TBitmapFXTree::LoadFromStream(IStream* Stream, IErrorCounter* ErrorCounter) {
  // Runs before the stream is checked, so the old effects are gone even when the format turns out
  // to be wrong.
  Clear();
  // An effect whose class GUID no registered class has is dropped (with the effects nested in
  // it), but reported as an unknown class: to the load reports open around this load (a
  // document's), and as a warning entry to ErrorCounter.
  TLoadReportScope report(ErrorCounter);
  try {
    Ref<IKVFStream> kvf = CreateInterfaceOf<IKVFStream>();
    kvf->SetBaseStream(Stream, ssStreamOpenRead);
    // Another format or chunk type gives a plain false; a critical entry in ErrorCounter is made
    // only for an exception.
    if (kvf->GetFormat() != BitmapFXFileFormat) return false;
    TKVFChunkHeader header{};
    kvf->BeginReadChunk(header);
    if (header.Type_ != BitmapFXChunkType) {
      kvf->SkipChunk();
      return false;
    }
    {
      auto skipChunk = Finally([&] { kvf->SkipChunk(); });
      LoadTreeItemList(FItems, kvf.get(), [](const Guid& Ident) { ReportUnknownClass(Ident.ToString()); });
    }
    return true;
  } catch (const Exception& e) {
    if (ErrorCounter) ErrorCounter->AddError(e.Message(), -1, etCriticalError);
    return false;
  }
}

// Writes a complete tree stream, with its own header, into a sub-stream of the caller's, so nested
// trees and files share one format. No error counter is passed on, so a failure shows only as
// false.
bool TBitmapFXTree::SaveToStream(IKVFStream* Stream) {
  try {
    Ref<IKVFStream> sub = Stream->CreateSubStreamAsInterface(cssaNone, true);
    if (!sub) return false;
    const bool result = SaveToStream(sub->GetStream().get(), nullptr);
    Stream->EndSubStreamAsInterface(sub.get());
    return result;
  } catch (const Exception&) {
    return false;
  }
}

bool TBitmapFXTree::LoadFromStream(IKVFStream* Stream) {
  try {
    Ref<IKVFStream> sub = Stream->CreateSubStreamAsInterface(cssaReadKVFHeader, false);
    if (!sub) {
      // The other overload clears the tree itself, but without a sub-stream it is not reached, so
      // the old effects are removed here.
      Clear();
      return false;
    }
    Ref<IStream> window = sub->GetStream();
    // The call below reads the header itself, so the window must stand at its start, wherever
    // creating the sub-stream left it.
    window->SetPosition(0);
    const bool result = LoadFromStream(window.get(), nullptr);
    Stream->EndSubStreamAsInterface(sub.get());
    return result;
  } catch (const Exception&) {
    return false;
  }
}

// An exception from opening the file passes to the caller, because it arises outside
// LoadFromStream's handler; errors in the content come back as false, with an entry in
// ErrorCounter.
bool TBitmapFXTree::LoadFromFile(const std::string& Filename, IErrorCounter* ErrorCounter) {
  Ref<IStream> file(
      static_cast<IStream*>(New<TTStreamWrapper>(New<TFileStream>(Filename, fmOpenRead | fmShareDenyWrite), true)));
  return LoadFromStream(file.get(), ErrorCounter);
}

bool TBitmapFXTree::SaveToFile(const std::string& Filename, IErrorCounter* ErrorCounter) {
  // The new file replaces the old one only when the chain was written completely: a failed save
  // leaves the previous file as it was.
  bool written = false;
  const bool replaced = platform::ReplaceFileAtomically(Filename, [&](const std::string& Written) {
    Ref<IStream> file(static_cast<IStream*>(New<TTStreamWrapper>(New<TFileStream>(Written, fmOpenReadWrite), true)));
    written = SaveToStream(file.get(), ErrorCounter);
    return written;
  });
  // The content was written but could not take the old file's place. SaveToStream knows nothing of
  // that and made no entry, so it is raised with the system's reason; a failed write just returns
  // false.
  if (written && !replaced)
    throw EFCreateError(Format(LoadResString(SFCreateErrorEx), Filename, std::string(std::strerror(errno))));
  return written && replaced;
}

Ref<IStringList> TBitmapFXTree::FileExts() {
  Ref<IStringList> list(static_cast<IStringList*>(New<TInterfacedStringList>()));
  list->Add(BitmapFXDefaultExt);
  return list;
}

// Items without IResourceReferences, or with a null list, add nothing; when no item names a
// resource the result is an empty list, not null.
Ref<IStringList> TBitmapFXTree::GetResources() {
  Ref<IStringList> result(static_cast<IStringList*>(New<TInterfacedStringList>()));
  TTreeImplement::Walk(
      this,
      [&](ITreeItem* Item, void*) -> int32_t {
        if (Ref<IResourceReferences> refs = Query<IResourceReferences>(Item)) {
          if (Ref<IStringList> list = refs->GetResources()) result->Add(list.get());
        }
        return 0;
      },
      true, nullptr);
  return result;
}

void TBitmapFXTree::RelocateResource(const std::string& AResource, const std::string& RelocatedResource) {
  TTreeImplement::Walk(
      this,
      [&](ITreeItem* Item, void*) -> int32_t {
        if (Ref<IResourceReferences> refs = Query<IResourceReferences>(Item))
          refs->RelocateResource(AResource, RelocatedResource);
        return 0;
      },
      true, nullptr);
}

bool TBitmapFXTree::DeployToFile(const std::string& AFileName, IErrorCounter* ErrorCounter) {
  // Works on a clone, so the names in the tree being edited stay as they are; only the copy is
  // rewritten and saved.
  Ref<IBitmapFXTree> copy = CloneTree();
  Ref<ITree> tree = Query<ITree>(copy);
  // The target path and the resource names both go through ToSlashes, so that ExtractRelativePath
  // compares them in one form.
  const std::string targetDir = platform::ExtractFilePath(platform::ToSlashes(AFileName));
  TTreeImplement::Walk(
      tree.get(),
      [&](ITreeItem* Item, void*) -> int32_t {
        Ref<IFilename> names = Query<IFilename>(Item);
        if (!names) return 0;
        Ref<IStringList> raw = names->GetAllRawFilenames();
        const int32_t n = raw ? raw->GetCount() : 0;
        for (int32_t i = 0; i < n; ++i) {
          const std::string name = raw->Get(i);
          TBitmapFXResourceInfoV1 info;
          // A name for which no resource information is found stays as it is stored.
          if (!GetBitmapFXResourceInfo(name, info)) continue;
          // An rlApplication resource is reduced to its bare file name. Any other becomes relative
          // to the target folder: with the target in /a/fx/, the picture /a/img/p.png is stored as
          // ../img/p.png.
          if (info.Location == rlApplication)
            names->ChangeFilename(name, platform::ExtractFileName(name));
          else
            names->ChangeFilename(name, platform::ExtractRelativePath(targetDir, platform::ToSlashes(name)));
        }
        return 0;
      },
      true, nullptr);
  Ref<IFileStorable> storable = Query<IFileStorable>(copy);
  return storable->SaveToFile(AFileName, ErrorCounter);
}

// ---- creators --------------------------------------------------------------------------------------

Ref<IInterface> TBitmapFXCreator::CreateInterface() {
  TObject* obj = BitmapFXClass->Create();
  auto* fx = dynamic_cast<TBitmapFX*>(obj);
  if (!fx) {
    obj->Free();
    return nullptr;
  }
  return Ref<IInterface>(static_cast<IBitmapFX*>(fx));
}

Ref<IInterface> TBitmapFXTreeCreator::CreateInterface() {
  return Ref<IInterface>(static_cast<IBitmapFXTree*>(New<TBitmapFXTree>()));
}

// ---- applying --------------------------------------------------------------------------------------

bool IsTranslationOnlyMatrix(const TFloatMatrix& M) noexcept {
  // Compares exactly, so a scale of 1.001 already counts as a transformation. The offsets M[2][0]
  // and M[2][1] are not tested: any shift passes, a fractional one too.
  return M[0][0] == 1 && M[0][1] == 0 && M[0][2] == 0 && M[1][0] == 0 && M[1][1] == 1 && M[1][2] == 0 &&
         M[2][2] == 1;
}

void DrawTransformed(IBitmap32* Src, IBitmap32* Dst, TFloatMatrix& Matrix, bool SuperSampling) {
  Src->SetCombineMode(cmMerge);
  const float x = std::trunc(Matrix[2][0]);
  const float y = std::trunc(Matrix[2][1]);
  // With scaling only and whole-number offsets, a stretched draw is enough: a 100 x 50 picture
  // scaled by 2 and 0.5 at (10, 20) goes to the rectangle (10, 20, 210, 45). An offset of 10.5
  // fails the truncation test and takes the transformer.
  if (Matrix[0][1] == 0 && Matrix[0][2] == 0 && Matrix[1][0] == 0 && Matrix[1][2] == 0 && Matrix[2][2] == 1 &&
      x == Matrix[2][0] && y == Matrix[2][1]) {
    const int32_t X = static_cast<int32_t>(x);
    const int32_t Y = static_cast<int32_t>(y);
    const int32_t W = RoundSaturated(static_cast<double>(Src->GetWidth()) * Matrix[0][0]);
    const int32_t H = RoundSaturated(static_cast<double>(Src->GetHeight()) * Matrix[1][1]);
    Src->DrawTo(Dst, Rect(X, Y, X + W, Y + H));
  } else {
    Ref<IBitmap32Transformer> transformer = CreateInterfaceOf<IBitmap32Transformer>();
    transformer->Transform(Src, Dst, Matrix, SuperSampling, nullptr);
  }
  // The matrix is now in the pixels. Callers rely on getting the identity back, so that it is not
  // applied twice.
  Matrix = IdentityFloatMatrix;
}

void CheckPictureSize(int64_t W, int64_t H) {
  // Besides the limit on each side, the area may be at most 2^28 pixels: 16384 x 16384 is exactly
  // that and passes, while 20000 x 20000 raises. The sides are tested first, so the product cannot
  // overflow.
  if (W < 0 || H < 0 || W > 65536 || H > 65536 || W * H > (int64_t{1} << 28))
    throw EInvalidOperation(Format(LoadResString(SEffectPictureTooLarge), W, H));
}

namespace {

// Copies the drawing settings only; size, pixels and master alpha are left to the caller.
Ref<IBitmap32> NewBitmapLike(IBitmap32* Model) {
  Ref<IBitmap32> b = CreateInterfaceOf<IBitmap32>();
  b->SetDrawMode(Model->GetDrawMode());
  b->SetCombineMode(Model->GetCombineMode());
  b->SetStretchFilter(Model->GetStretchFilter());
  return b;
}

void TransformIntoBitmap(IBitmap32* Src, IBitmap32* Dst, TFloatMatrix& Matrix, int32_t Width, int32_t Height) {
  const TRect r = TransformRectPixelBounds(FloatRect(Src->BoundsRect()), Matrix);
  // Zero means the size of the transformed picture. The edges are subtracted in 64 bits, so
  // extreme bounds reach the size check without overflowing.
  const int64_t w64 = Width != 0 ? Width : int64_t{r.Right} - r.Left;
  const int64_t h64 = Height != 0 ? Height : int64_t{r.Bottom} - r.Top;
  CheckPictureSize(w64, h64);
  const auto w = static_cast<int32_t>(w64), h = static_cast<int32_t>(h64);
  Dst->SetSize(w, h);
  Dst->Clear(0);
  // Moves the transformed picture to the origin of Dst: bounds that start at (-20, 5) are shifted
  // by (20, -5), so nothing is cut off at the left or top.
  MatrixTranslate(Matrix, static_cast<float>(-r.Left), static_cast<float>(-r.Top));
  DrawTransformed(Src, Dst, Matrix, false);
  // DrawTransformed left the identity, so Matrix now holds just the offset, (-20, 5) in that
  // example, which puts the baked picture back in its place.
  MatrixTranslate(Matrix, static_cast<float>(r.Left), static_cast<float>(r.Top));
}

// One layer of a collage: a picture and the matrix still to be applied to it.
struct TBitmapItem {
  Ref<IBitmap32> BitmapItem;
  TFloatMatrix MatrixItem;
};

// An item that does not offer IItemEnabled counts as enabled.
bool ItemDisabled(IInterface* Item) {
  Ref<IItemEnabled> enabled = Query<IItemEnabled>(Item);
  return enabled && !enabled->GetEnabled();
}

// Applies one effect and then its children. A disabled item cuts off its whole branch. Bitmap may
// come back as a different object and Matrix with new values, so the caller has to go on with
// both.
void ApplyBitmapFXItem(ITreeItem* Item, Ref<IBitmap32>& Bitmap, TFloatMatrix& Matrix, TFXQuality Quality,
                       float DPI) {
  if (!Item || ItemDisabled(Item)) return;
  if (Ref<IBitmapFX> fx = Query<IBitmapFX>(Item)) {
    fx->SetQuality(Quality);
    fx->SetPixelsPerInch(DPI);
    fx->ApplyEffect(Bitmap, Matrix);
  }
  Ref<ITreeItemList> children = Item->GetItems();
  if (!children || children->Count() == 0) return;

  if (Ref<IBitmapFXCollage> collage = Query<IBitmapFXCollage>(Item)) {
    std::vector<TBitmapItem> layers;
    // Baked first, so that the layers can start from the identity matrix and Matrix keeps only an
    // offset, to which the collage's own is added at the end.
    BakeMatrixIntoBitmap(Bitmap, Matrix, 0, 0);
    if (IsEmptyPicture(Bitmap.get())) return;  // nothing to copy: the empty picture stays
    Ref<IBitmap32> source;
    // Bitmap becomes the target that is resized and cleared below, so the source has to be a
    // separate object. With KeepOriginal it is a clone that also serves as the lowest layer;
    // otherwise source takes over the old bitmap and Bitmap gets a new one.
    if (collage->KeepOriginal()) {
      source = Bitmap->Clone();
      source->SetDrawMode(Bitmap->GetDrawMode());
      layers.push_back({source, IdentityFloatMatrix});
    } else {
      source = Bitmap;
      Bitmap = CreateInterfaceOf<IBitmap32>();
      Bitmap->SetDrawMode(source->GetDrawMode());
      Bitmap->SetStretchFilter(source->GetStretchFilter());
      Bitmap->SetSize(0, 0);
    }
    const int32_t n = children->Count();
    for (int32_t i = 0; i < n; ++i) {
      Ref<ITreeItem> child = children->GetItem(i);
      if (!child || ItemDisabled(child.get())) continue;
      // Each child works on its own copy of the source, so the children of a collage do not see
      // each other's results.
      Ref<IBitmap32> layer = source->Clone();
      TFloatMatrix layerMatrix = IdentityFloatMatrix;
      ApplyBitmapFXItem(child.get(), layer, layerMatrix, Quality, DPI);
      layers.push_back({layer, layerMatrix});
    }
    TRect bounds{0, 0, 0, 0};
    for (const TBitmapItem& l : layers) {
      if (IsEmptyPicture(l.BitmapItem.get())) continue;  // an emptied layer adds no area
      const TRect t = TransformRectPixelBounds(FloatRect(l.BitmapItem->BoundsRect()), l.MatrixItem);
      // The zero rectangle stands for no layer yet, so the first layer replaces it. Layers at (-5,
      // -5, 105, 55) and (10, 10, 120, 60) give (-5, -5, 120, 60), a picture of 125 x 65. If all
      // layers are empty it stays zero, and so does the picture's size.
      if (bounds == TRect{0, 0, 0, 0}) bounds = t;
      UnionRect(bounds, bounds, t);
    }
    CheckPictureSize(int64_t{bounds.Right} - bounds.Left, int64_t{bounds.Bottom} - bounds.Top);
    Bitmap->SetSize(bounds.Right - bounds.Left, bounds.Bottom - bounds.Top);
    Bitmap->Clear(0);
    for (TBitmapItem& l : layers) {
      if (IsEmptyPicture(l.BitmapItem.get())) continue;
      l.BitmapItem->SetDrawMode(dmBlend);
      l.BitmapItem->SetCombineMode(cmMerge);
      // Shifts from picture to target coordinates: with bounds.Left at -5, a layer at x = 0 is
      // drawn at x = 5.
      MatrixTranslate(l.MatrixItem, static_cast<float>(-bounds.Left), static_cast<float>(-bounds.Top));
      DrawTransformed(l.BitmapItem.get(), Bitmap.get(), l.MatrixItem, false);
    }
    // Hands the corner of the bounds to the caller as an offset, so the larger picture still lines
    // up with the original position.
    MatrixTranslate(Matrix, static_cast<float>(bounds.Left), static_cast<float>(bounds.Top));
    return;
  }

  // Outside a collage the children form a chain: each gets the bitmap and matrix its predecessor
  // left. Matrix itself is set only after the last child has run.
  TFloatMatrix working = Matrix;
  const int32_t n = children->Count();
  for (int32_t i = 0; i < n; ++i) {
    Ref<ITreeItem> child = children->GetItem(i);
    ApplyBitmapFXItem(child.get(), Bitmap, working, Quality, DPI);
  }
  Matrix = working;
}

}  // namespace

// Leaves at most an offset in Matrix, with everything else drawn into the pixels. The result is a
// new bitmap put into the caller's reference, so other holders of the old one keep their picture.
// An empty picture changes neither argument.
void BakeMatrixIntoBitmap(Ref<IBitmap32>& Bitmap, TFloatMatrix& Matrix, int32_t Width, int32_t Height) {
  if (IsEmptyPicture(Bitmap.get())) return;
  // A mere offset needs no redrawing, only a master alpha below 255 is worked into the pixels;
  // Width and Height play no part on this path.
  if (IsTranslationOnlyMatrix(Matrix)) {
    if (Bitmap->GetMasterAlpha() != 255) Bitmap = BakeMasterAlpha(Bitmap.get());
    return;
  }
  Ref<IBitmap32> result = NewBitmapLike(Bitmap.get());
  TransformIntoBitmap(Bitmap.get(), result.get(), Matrix, Width, Height);
  Bitmap = result;
}

void ApplyBitmapFXTree(IInterface* Tree, Ref<IBitmap32>& Bitmap, TFloatMatrix& Matrix, TFXQuality Quality, float DPI,
                       bool BakeMatrix) {
  if (!Tree) return;
  Ref<ITree> tree = Query<ITree>(Tree);
  if (!tree) throw EInvalidCast("Interface not supported");
  Ref<ITreeItemList> items = tree->GetItems();
  const int32_t n = items ? items->Count() : 0;
  for (int32_t i = 0; i < n; ++i) {
    Ref<ITreeItem> item = items->GetItem(i);
    ApplyBitmapFXItem(item.get(), Bitmap, Matrix, Quality, DPI);
  }
  // Without baking the caller receives a matrix that still has to be applied when the bitmap is
  // drawn. A null tree returned earlier, so it bakes nothing either.
  if (BakeMatrix) BakeMatrixIntoBitmap(Bitmap, Matrix, 0, 0);
}

// Looks at the top level only, which matches how effects are applied: a disabled item stops its
// whole branch, so enabled children below it would not run.
bool HasEnabledEffects(ITree* Tree) {
  if (!Tree) return false;
  Ref<ITreeItemList> items = Tree->GetItems();
  const int32_t n = items ? items->Count() : 0;
  for (int32_t i = 0; i < n; ++i) {
    Ref<IItemEnabled> enabled = Query<IItemEnabled>(items->GetItem(i));
    if (enabled && enabled->GetEnabled()) return true;
  }
  return false;
}

// ---- registration ----------------------------------------------------------------------------------

void RegisterBitmapFXClasses() {
  GetInterfaceFactory()->RegisterOnDemand(IBitmapFXTree::IID, New<TBitmapFXTreeCreator>(), HInstance());
  Ref<IPluginInterfaceFactory> plugins = GetPluginInterfaceFactory();
  for (const TBitmapFXClassEntry& e : BitmapFXClassTable()) {
    if (!e.Class) continue;
    // Each class is entered twice: here as a creator of IBitmapFX, and below as an identity that
    // ties its class GUID to a second creator.
    plugins->RegisterOnDemand(IBitmapFX::IID, New<TBitmapFXCreator>(*e.Class), HInstance(), nullptr);
    Ref<ICreator> creator(New<TBitmapFXCreator>(*e.Class));
    Ref<IInterface> ident(static_cast<IInterfaceIdent*>(New<TInterfaceIdent>(e.Class->ClassGUID(), creator.get())));
    plugins->RegisterSingleton(IInterfaceIdent::IID, ident.get(), HInstance());
  }
}

namespace {
// Only queues the registration, so the factories and the class table are not touched while units
// are still being initialized.
void InitBitmapFXUnit() { GetAfterInitialization()->AddAnonymousProcedure(TProcRefPointer(&RegisterBitmapFXClasses)); }
void FinalBitmapFXUnit() {}
}  // namespace

Unit BitmapFXUnit{"BitmapFX", &InitBitmapFXUnit, &FinalBitmapFXUnit};

}  // namespace qb
