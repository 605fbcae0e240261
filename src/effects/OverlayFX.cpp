/*
 * Places pictures over the processed one and enlarges the result where they reach beyond its
 * edges. Each overlay item holds a list of files and a transformation; ApplyEffect picks one file
 * per item at random, has OverlayMatrix compute its placing and draws the layers in list order
 * above the original. The file name methods work on the same item lists, mostly flattened into one
 * list across the items. The collage settings kept here store a single flag.
 */
#include "effects/OverlayFX.h"

#include <algorithm>
#include <cmath>

#include "animation/MathTools.h"
#include "bitmap/Bitmap32.h"
#include "core/InterfaceFactory.h"
#include "core/Random.h"
#include "effects/BitmapFXResources.h"
#include "streams/pictures/FileAccessGraphics.h"

namespace qb {

namespace {

Ref<IStringList> NewOverlayStringList() { return Ref<IStringList>(static_cast<IStringList*>(New<TInterfacedStringList>())); }

// True when no element is infinite or NaN; ApplyEffect asks this before a matrix can enter the
// bounds calculation.
bool FiniteMatrix(const TFloatMatrix& M) {
  for (const auto& column : M)
    for (float v : column)
      if (!std::isfinite(v)) return false;
  return true;
}

}  // namespace

// ---- collage -------------------------------------------------------------------------------------

Ref<IGUIDList> TFXCollageProperty::GetPropertySheets() {
  Ref<IGUIDList> list = TBitmapFXProperty::GetPropertySheets();
  list->Add("{F88602EA-9438-4477-953B-66B4685ACCA9}"_guid);
  return list;
}

bool TFXCollageProperty::SaveToStream(IKVFStream* S, TPropertyHeader& H) {
  if (!TBitmapFXProperty::SaveToStream(S, H)) return false;
  return WriteOwnBlock(S, [&] { S->WriteBool(KeepOriginal); });
}

bool TFXCollageProperty::LoadFromStream(IKVFStream* S, TPropertyHeader& H) {
  if (!TBitmapFXProperty::LoadFromStream(S, H)) return false;
  return ReadOwnBlock(S, [&](int32_t) { KeepOriginal = S->ReadBool(); });
}

// ---- overlay items -------------------------------------------------------------------------------

bool TOverlayItem::SaveToStream(IKVFStream* S) {
  // If the chunk cannot be opened there is nothing to close, so the method leaves at once. After
  // this point EndSubChunk runs even when a write has failed, which keeps the chunks properly
  // nested.
  try {
    S->BeginSubChunk(0);
  } catch (const Exception&) {
    return false;
  }
  bool ok = true;
  try {
    // The transformation is written as raw memory, so the layout of the struct is part of the
    // stored format: changing a field's order or size breaks existing data.
    S->WriteData(&Transformation, sizeof Transformation);
    S->WriteString(FFiles.GetText());
    const uint8_t align = FAlignment;
    S->WriteData(&align, 1);
  } catch (const Exception&) {
    ok = false;
  }
  try {
    S->EndSubChunk();
  } catch (const Exception&) {
    ok = false;
  }
  return ok;
}

bool TOverlayItem::LoadFromStream(IKVFStream* S) {
  int32_t payload = 0;
  try {
    payload = S->BeginReadSubChunk();
  } catch (const Exception&) {
    return false;
  }
  bool ok = true;
  try {
    // A payload shorter than the struct is refused before reading, because the read would run past
    // this item into the data that follows.
    if (payload < static_cast<int32_t>(sizeof(TTransformationData))) throw EReadError(LoadResString(SKVFReadError));
    // Read into a local first, so the item's own transformation is replaced only once the read has
    // returned.
    TTransformationData data;
    S->ReadData(&data, sizeof data);
    Transformation = data;
    FFiles.SetText(S->ReadString());
    uint8_t align = 0;
    S->ReadData(&align, 1);
    // An unknown ordinal leaves the alignment as it was and does not fail the item.
    if (align <= paStretch) FAlignment = static_cast<TPicAlignment>(align);
  } catch (const Exception&) {
    ok = false;
  }
  try {
    // Runs after success and failure alike. It also passes over bytes this reader does not use, so
    // the next item starts at its own chunk.
    S->SkipSubChunk();
  } catch (const Exception&) {
    ok = false;
  }
  return ok;
}

int32_t TOverlayList::Add() { return Add(std::make_unique<TOverlayItem>()); }

int32_t TOverlayList::Add(std::unique_ptr<TOverlayItem> Item) {
  FItems.push_back(std::move(Item));
  // The new item is the last one, so its index is the count less one; AddFilename uses it to reach
  // the item.
  return Count() - 1;
}

// ---- overlay settings ----------------------------------------------------------------------------

TFXOverlayProperty::TFXOverlayProperty() {
  FUnitType = utCentimeter;
  // Start with one item, because SetFilename writes into the first item and does nothing when the
  // list is empty.
  FOverlayList.Add();
}

Ref<IGUIDList> TFXOverlayProperty::GetPropertySheets() {
  Ref<IGUIDList> list = TBitmapFXProperty::GetPropertySheets();
  list->Add("{E924CFE5-E8FA-46F5-8ECD-996887F11E2D}"_guid);
  return list;
}

bool TFXOverlayProperty::SaveToStream(IKVFStream* S, TPropertyHeader& H) {
  if (!TBitmapFXProperty::SaveToStream(S, H)) return false;
  return WriteOwnBlock(S, [&] {
    S->WriteInteger(FOverlayList.Count());
    // An item reports failure by its result; throwing here stops the block instead of storing
    // fewer items than the count promises.
    for (int32_t i = 0; i < FOverlayList.Count(); ++i)
      if (!FOverlayList.Items(i).SaveToStream(S)) throw EWriteError(LoadResString(SKVFWriteError));
  });
}

bool TFXOverlayProperty::LoadFromStream(IKVFStream* S, TPropertyHeader& H) {
  if (!TBitmapFXProperty::LoadFromStream(S, H)) return false;
  return ReadOwnBlock(S, [&](int32_t) {
    // Drops the item added by the constructor, which would otherwise stay in front of the loaded
    // ones. A count of zero or below then leaves the list empty.
    FOverlayList.Clear();
    const int32_t count = S->ReadInteger();
    for (int32_t i = 0; i < count; ++i) {
      auto item = std::make_unique<TOverlayItem>();
      if (!item->LoadFromStream(S)) throw EReadError(LoadResString(SKVFReadError));
      FOverlayList.Add(std::move(item));
    }
  });
}

// Builds the placing in a fixed order: scale, skew, align and shift, then rotate. The bounding box
// is measured again after each of the first three steps, because the next one depends on the size
// or position reached so far. With a random rotation range set, repeated calls can give different
// matrices.
TFloatMatrix TFXOverlayProperty::OverlayMatrix(const TOverlayItem& Item, int32_t OW, int32_t OH, int32_t PW,
                                               int32_t PH, float Factor) const {
  TFloatMatrix m = IdentityFloatMatrix;
  // Sizes are divisors below: an empty overlay or picture places nothing.
  if (OW < 1 || OH < 1 || PW < 1 || PH < 1) return m;
  const TOverlayItem::TTransformationData& t = Item.Transformation;
  const float ow = static_cast<float>(OW), oh = static_cast<float>(OH);
  const float pw = static_cast<float>(PW), ph = static_cast<float>(PH);
  float sx = t.ScaleX, sy = t.ScaleY;
  // Turns a target size into a factor by dividing the rounded pixels by the side the factor refers
  // to. 100 pixels for an overlay 200 wide give 0.5; measured from a picture 800 wide they give
  // 0.125, which the step below turns into 800 x 0.125 / 200 = 0.5 again.
  if (t.ScaleUnit == suCentimeter) {
    const float a = t.ScaleFromBounds ? pw : ow, b = t.ScaleFromBounds ? ph : oh;
    sx = static_cast<float>(RoundSaturated(UnitToPixel(t.ScaleXcm))) / a;
    sy = static_cast<float>(RoundSaturated(UnitToPixel(t.ScaleYcm))) / b;
  }
  // With ScaleFromBounds the two values are still shares of different sides and cannot be compared
  // yet, so the ratio is then settled after the conversion below.
  if (t.KeepRatio && !t.ScaleFromBounds) sx = sy = std::min(sx, sy);
  // Relative values are stored as a change: 0 keeps the size and 0.5 means 1.5 times.
  if (t.ScaleRelative) {
    sx += 1;
    sy += 1;
  }
  // Converts shares of the picture into factors of the overlay. A share of 0.5 with a 200 x 100
  // overlay on an 800 x 600 picture gives 2 and 3; KeepRatio takes the smaller, so the overlay
  // becomes 400 x 200 and stays within both shares.
  if (t.ScaleFromBounds) {
    sx = pw * sx / ow;
    sy = ph * sy / oh;
    if (t.KeepRatio) sx = sy = std::min(sx, sy);
  }
  MatrixScale(m, sx * Factor, sy * Factor);

  const TFloatRect own{0, 0, ow, oh};
  TRect r = TransformRectBounds(own, m, false);
  // At least 1, since both are divisors in the next line and a tiny scale can round the box down
  // to nothing.
  const float rw = static_cast<float>(std::max(r.Width(), 1)), rh = static_cast<float>(std::max(r.Height(), 1));
  // The stored skew is a distance, the matrix needs a slope: 20 pixels across a height of 100 give
  // 0.2.
  MatrixSkew(m, UnitToPixel(t.SkewXcm) / rh, UnitToPixel(t.SkewYcm) / rw);
  MatrixTranslate(m, UnitToPixel(std::fabs(t.SkewXcm)) / 2, 0);

  r = TransformRectBounds(own, m, false);
  // The alignments count row by row through a 3 x 3 grid: ordinal 5 gives column 2 and row 1, the
  // right side at middle height. Stretch is placed like the top left one.
  const int32_t column = Item.FAlignment == paStretch ? 0 : Item.FAlignment % 3;
  const int32_t row = Item.FAlignment == paStretch ? 0 : Item.FAlignment / 3;
  // A box 400 wide on a picture 800 wide moves by 0, 200 or 400. A box wider than the picture
  // gives a negative offset and sticks out.
  const int32_t hx = column == 0 ? 0 : column == 1 ? (PW - r.Width()) / 2 : PW - r.Width();
  const int32_t vy = row == 0 ? 0 : row == 1 ? (PH - r.Height()) / 2 : PH - r.Height();
  MatrixTranslate(m, static_cast<float>(hx) + UnitToPixel(t.TransX), static_cast<float>(vy) + UnitToPixel(t.TransY));

  r = TransformRectBounds(own, m, false);
  float angle = t.RotAngle;
  // Spreads the angle around RotAngle in whole steps: with 10 and a range of 30, Random gives 0 to
  // 29 and the angle lies between 25 and -4.
  if (t.RandomRotAngle != 0)
    angle = t.RotAngle + t.RandomRotAngle / 2 - static_cast<float>(Random(RoundSaturated(t.RandomRotAngle)));
  // The rotation centre is a share of the current box, so 0.5 and 0.5 turn the overlay about its
  // middle. The box has to be measured after the shift for this.
  MatrixRotate(m, angle, static_cast<float>(r.Left) + static_cast<float>(r.Width()) * t.RotCenterX,
               static_cast<float>(r.Top) + static_cast<float>(r.Height()) * t.RotCenterY);
  return m;
}

// ---- overlay effect ------------------------------------------------------------------------------

Ref<IBitmap32> MakeOverlayPlaceholder() {
  // An opaque white square with a black frame and both diagonals. ApplyEffect puts it in place of
  // an overlay that gave no picture, so the item's position and size still show.
  Ref<IBitmap32> b = CreateInterfaceOf<IBitmap32>();
  b->SetSize(100, 100);
  b->Clear(0xFFFFFFFFu);
  b->FrameRectS(0, 0, 100, 100, 0xFF000000u);
  b->LineS(0, 0, 99, 99, 0xFF000000u, true);
  b->LineS(99, 0, 0, 99, 0xFF000000u, true);
  return b;
}

void TFXOverlay::ApplyEffect(Ref<IBitmap32>& Bitmap, TFloatMatrix& Matrix) {
  BakeMatrixIntoBitmap(Bitmap, Matrix);
  if (IsEmptyPicture(Bitmap.get())) return;
  TFXOverlayProperty& p = Settings();
  TOverlayList& list = p.OverlayList();
  bool anyFiles = false;
  for (int32_t i = 0; i < list.Count(); ++i) anyFiles = anyFiles || list.Items(i).FFiles.Count() > 0;
  // With no file in any item the picture keeps its size and content, apart from the matrix already
  // baked in.
  if (!anyFiles) return;

  struct TLayer {
    Ref<IBitmap32> BitmapItem;
    TFloatMatrix MatrixItem;
  };
  std::vector<TLayer> layers;
  // The original is copied first because Bitmap itself is resized and cleared below. As the first
  // layer it is drawn beneath the overlays.
  layers.push_back({Bitmap->Clone(), IdentityFloatMatrix});
  const int32_t pw = Bitmap->GetWidth(), ph = Bitmap->GetHeight();
  TFileAccessOptionsV1 options;
  const std::string documentDir = GetDocumentDir();
  if (!documentDir.empty()) options.SearchPaths.push_back(documentDir);

  for (int32_t i = 0; i < list.Count(); ++i) {
    const TOverlayItem& item = list.Items(i);
    const int32_t files = item.FFiles.Count();
    if (files == 0) continue;
    // The files of an item are alternatives: each run draws one of them, so applying the effect
    // again may show another.
    const std::string& name = item.FFiles.Get(Random(files));
    std::string path = name;
    // A name beginning with "|" skips the folder search. Other names are resolved, and one that is
    // not found is tried as stored.
    if (name.empty() || name[0] != '|') {
      path = ResolveResource(name, ImagesSubFolder);
      if (path.empty()) path = name;
    }
    // The cache hands out a copy of its own: the settings below change only that copy.
    Ref<IBitmap32> overlay;
    LoadBitmap32Cached(path, 0, 0, overlay, &options);
    if (IsEmptyPicture(overlay.get())) overlay = MakeOverlayPlaceholder();
    const TFloatMatrix m = p.OverlayMatrix(item, overlay->GetWidth(), overlay->GetHeight(), pw, ph, 1.0f);
    if (!FiniteMatrix(m)) continue;  // stored values that make no number place nothing
    layers.push_back({overlay, m});
  }

  // Starting from the picture's own bounds means the result can grow but not shrink.
  TRect u = Bitmap->BoundsRect();
  for (const TLayer& l : layers) UnionRect(u, u, TransformRectBounds(FloatRect(l.BitmapItem->BoundsRect()), l.MatrixItem, false));
  // The sides are computed in 64 bits, so far-apart edges cannot overflow, and they are checked
  // before the picture is resized.
  CheckPictureSize(int64_t{u.Right} - u.Left, int64_t{u.Bottom} - u.Top);

  Bitmap->SetSize(u.Width(), u.Height());
  Bitmap->Clear(0);
  const bool final = FQuality == fxqNonRealtime;
  for (TLayer& l : layers) {
    l.BitmapItem->SetDrawMode(dmBlend);
    l.BitmapItem->SetCombineMode(cmMerge);
    l.BitmapItem->SetStretchFilter(final ? sfLanczos : sfLinear);
    // The union's corner becomes the new origin. If an overlay sticks out 30 pixels to the left,
    // u.Left is -30 and every layer moves right by 30.
    MatrixTranslate(l.MatrixItem, static_cast<float>(-u.Left), static_cast<float>(-u.Top));
    DrawTransformed(l.BitmapItem.get(), Bitmap.get(), l.MatrixItem, final);
  }
  // Hands the opposite shift to the caller's matrix, -30 in that example, so the original content
  // stays where it was despite the larger picture.
  MatrixTranslate(Matrix, static_cast<float>(u.Left), static_cast<float>(u.Top));
}

std::string TFXOverlay::GetFilename() {
  Ref<IStringList> all = GetAllFilenames();
  return all->GetCount() > 0 ? all->Get(0) : std::string();
}

std::string TFXOverlay::GetRawFilename() {
  Ref<IStringList> all = GetAllRawFilenames();
  return all->GetCount() > 0 ? all->Get(0) : std::string();
}

// Replaces only the first file of the first item, or adds it there; other files and items stay.
void TFXOverlay::SetFilename(const std::string& Value) {
  TOverlayList& list = Settings().OverlayList();
  if (list.Count() == 0) return;
  TStringList& files = list.Items(0).FFiles;
  if (files.Count() == 0)
    files.Add(Value);
  else
    files.Put(0, Value);
}

Ref<IStringList> TFXOverlay::GetAllRawFilenames() {
  Ref<IStringList> result = NewOverlayStringList();
  TOverlayList& list = Settings().OverlayList();
  for (int32_t i = 0; i < list.Count(); ++i) {
    const TStringList& files = list.Items(i).FFiles;
    for (int32_t j = 0; j < files.Count(); ++j) result->Add(files.Get(j));
  }
  return result;
}

Ref<IStringList> TFXOverlay::GetAllFilenames() {
  Ref<IStringList> raw = GetAllRawFilenames();
  Ref<IStringList> result = NewOverlayStringList();
  // Adds one entry for each raw name in the same order, so an index means the same file in both
  // lists.
  for (int32_t i = 0; i < raw->GetCount(); ++i) result->Add(ResolveResource(raw->Get(i), ImagesSubFolder));
  return result;
}

void TFXOverlay::ChangeFilename(const std::string& OldFilename, const std::string& NewFilename) {
  TOverlayList& list = Settings().OverlayList();
  for (int32_t i = 0; i < list.Count(); ++i) {
    TStringList& files = list.Items(i).FFiles;
    for (int32_t j = 0; j < files.Count(); ++j) {
      // A copy, because Put may overwrite the entry while it is still needed.
      const std::string entry = files.Get(j);
      if (entry == OldFilename) {
        files.Put(j, NewFilename);
        continue;
      }
      const std::string resolved = ResolveResource(entry, ImagesSubFolder);
      // A name that does not resolve gives an empty path, which must not match an empty
      // OldFilename.
      if (!resolved.empty() && resolved == OldFilename) files.Put(j, NewFilename);
    }
  }
}

void TFXOverlay::AddFilename(const std::string& Filename) {
  TOverlayList& list = Settings().OverlayList();
  // Each added file gets an item of its own and so becomes a further layer, not another random
  // choice within an existing item.
  list.Items(list.Add()).FFiles.Add(Filename);
}

// One more than the files present, so there is room for another after every addition.
int32_t TFXOverlay::AcceptedFileCount() { return 1 + GetAllRawFilenames()->GetCount(); }

}  // namespace qb
