/*
 * Draws a picture frame around a bitmap, using piece pictures whose names stand in the frame's ini
 * file. The settings hold the ini's name, the distance, the scaling and a list that maps piece
 * names to replacement names. The naming methods and ApplyEffect start from LoadIni and take a nil
 * ini as no frame to work on. ApplyEffect measures the scaled pieces first to size a new canvas,
 * then draws background, picture, side bands and corners in that order. At the end it swaps the
 * bitmap and shifts the matrix, so the picture keeps its place.
 */
#include "effects/FrameFX.h"

#include <algorithm>
#include <cmath>

#include "animation/MathTools.h"
#include "bitmap/Bitmap32.h"
#include "core/InterfaceFactory.h"
#include "effects/BitmapFXResources.h"
#include "platform/FilePaths.h"
#include "streams/files/FileAccess.h"
#include "streams/pictures/Bitmap32Helpers.h"
#include "streams/pictures/FileAccessGraphics.h"

namespace qb {

namespace {

Ref<IStringList> NewStringList() { return Ref<IStringList>(static_cast<IStringList*>(New<TInterfacedStringList>())); }

// The comparison ignores case. An empty Prefix matches every string, which GetAllFilenames needs
// for package frames.
bool StartsWithText(const std::string& S, const std::string& Prefix) {
  return S.size() >= Prefix.size() && SameText(std::string_view(S).substr(0, Prefix.size()), Prefix);
}

// Draws Piece along a horizontal (or vertical) band from From to To at the fixed coordinate:
// whole pieces while they fit, then the leading part of the piece that fills the rest.
void TileBand(IBitmap32* Dst, IBitmap32* Piece, bool Horizontal, int32_t From, int32_t To, int32_t At) {
  if (!Piece) return;
  const int32_t len = Horizontal ? Piece->GetWidth() : Piece->GetHeight();
  // A length of zero would never advance pos, and the loop below would not end.
  if (len <= 0) return;
  int32_t pos = From;
  // With From 10, To 75 and a piece 30 long, whole pieces go to 10 and 40, and the last 5 pixels
  // come from the start of a third. When To lies before From, nothing is drawn.
  while (To - pos >= len) {
    if (Horizontal)
      Dst->Draw(pos, At, Piece);
    else
      Dst->Draw(At, pos, Piece);
    pos += len;
  }
  const int32_t rest = To - pos;
  if (rest > 0) {
    if (Horizontal)
      Dst->Draw(pos, At, Rect(0, 0, rest, Piece->GetHeight()), Piece);
    else
      Dst->Draw(At, pos, Rect(0, 0, Piece->GetWidth(), rest), Piece);
  }
}

}  // namespace

// ---- settings ------------------------------------------------------------------------------------

Ref<IGUIDList> TFXFrameProperty::GetPropertySheets() {
  Ref<IGUIDList> list = TBitmapFXProperty::GetPropertySheets();
  list->Add("{E6E405EB-DDBE-4449-A873-6830B8D3C70B}"_guid);
  return list;
}

// The order of the fields is the record's format: LoadFromStream reads them back in exactly this
// order, so a new field belongs at the end, behind a matching end test in the reader.
bool TFXFrameProperty::SaveToStream(IKVFStream* S, TPropertyHeader& H) {
  if (!TBitmapFXProperty::SaveToStream(S, H)) return false;
  return WriteOwnBlock(S, [&] {
    S->WriteString(FFileName);
    S->WriteString(FName);
    S->WriteSingle(FDistance);
    S->WriteDouble(FScaling);
    // The list has a sub-chunk of its own, so the reader can leave it as a unit before it goes on
    // to the two switches.
    S->BeginSubChunk(0);
    S->WriteInteger(static_cast<int32_t>(FEncryptedNameHash.size()));
    for (const TEncryptedPiece& piece : FEncryptedNameHash) {
      S->WriteString(piece.OriginalFileName);
      S->WriteString(piece.EncryptedName);
    }
    S->EndSubChunk();
    S->WriteBool(FPaintCompletePieces);
    S->WriteBool(FFillBackground);
  });
}

bool TFXFrameProperty::LoadFromStream(IKVFStream* S, TPropertyHeader& H) {
  if (!TBitmapFXProperty::LoadFromStream(S, H)) return false;
  // The entries are appended while reading, so an object that is loaded again must start with an
  // empty list.
  FEncryptedNameHash.clear();
  return ReadOwnBlock(S, [&](int32_t) {
    FFileName = S->ReadString();
    FName = S->ReadString();
    FDistance = S->ReadSingle();
    FScaling = S->ReadDouble();
    // Older records end here; the list and the switches keep their defaults.
    if (S->SubChunkEnd()) return;
    S->BeginReadSubChunk();
    const int32_t count = S->ReadInteger();
    // A count of zero or less reads no entries.
    for (int32_t i = 0; i < count; ++i) {
      TEncryptedPiece piece;
      piece.OriginalFileName = S->ReadString();
      piece.EncryptedName = S->ReadString();
      FEncryptedNameHash.push_back(std::move(piece));
    }
    S->SkipSubChunk();
    // A record may also end after the list; both switches then keep the values they had.
    if (S->SubChunkEnd()) return;
    FPaintCompletePieces = S->ReadBool();
    FFillBackground = S->ReadBool();
  });
}

// ---- names ---------------------------------------------------------------------------------------

std::string TFXFrame::ExpandedFileName() {
  const std::string& name = Settings().FFileName;
  // A package frame's name is used as stored; other names are resolved against the frames folder.
  if (IsPackageFrame()) return name;
  return ResolveResource(name, FramesSubFolder);
}

// Resolves the stored name in every case, while ExpandedFileName leaves a package frame's name
// alone.
std::string TFXFrame::GetFilename() { return ResolveResource(Settings().FFileName, FramesSubFolder); }

TFileAccessOptionsV1 TFXFrame::AccessOptions() {
  TFileAccessOptionsV1 options;
  const std::string documentDir = GetDocumentDir();
  // Lets the file access also look in the document's folder, when there is one.
  if (!documentDir.empty()) options.SearchPaths.push_back(documentDir);
  return options;
}

// Answers nil for an empty name, a file that cannot be opened or an exception while reading, so
// callers need only one test.
std::unique_ptr<TMemIniFile> TFXFrame::LoadIni() {
  std::string name = ExpandedFileName();
  // When resolving finds nothing, the stored name is still tried, since the file access has search
  // paths of its own.
  if (name.empty()) name = Settings().FFileName;
  if (name.empty()) return nullptr;
  TFileAccessOptionsV1 options = AccessOptions();
  try {
    Owned<TStream> stream;
    // The extendable access takes precedence; the plain one is asked only when there is no
    // extendable one.
    if (Ref<IExtendableFileAccess> extendable = GetExtendableFileAccess())
      stream = extendable->GetFile(name, &options);
    else if (Ref<IFileAccess> access = GetFileAccess())
      stream = access->GetFile(name, &options);
    if (!stream) return nullptr;
    return TMemIniFile::FromStream(*stream, name);
  } catch (const Exception&) {
    return nullptr;
  }
}

// PieceFullName puts the piece's name directly behind this folder, so the trailing separator must
// stay.
std::string TFXFrame::IniFolder() {
  std::string name = ExpandedFileName();
  if (name.empty()) name = Settings().FFileName;
  return platform::ExtractFilePath(name);
}

// A leading "|" marks a piece inside the package: "top.png" becomes "|top.png" there, and the
// ini's folder plus "top.png" otherwise.
std::string TFXFrame::PieceFullName(const std::string& Value) {
  return IsPackageFrame() ? "|" + Value : IniFolder() + Value;
}

// The first entry with exactly this name counts, case included. An empty answer means there is no
// entry, or one with an empty name.
std::string TFXFrame::EncryptedNameOf(const std::string& Value) const {
  for (const TEncryptedPiece& piece : Settings().FEncryptedNameHash)
    if (piece.OriginalFileName == Value) return piece.EncryptedName;
  return {};
}

// Lists the pieces in key order with their replacements applied, then the frame file itself, which
// is added even when the ini cannot be read.
Ref<IStringList> TFXFrame::GetAllFilenames() {
  Ref<IStringList> result = NewStringList();
  if (std::unique_ptr<TMemIniFile> ini = LoadIni()) {
    const std::string folder = IsPackageFrame() ? std::string() : IniFolder();
    for (const char* key : FramePieceKeys) {
      const std::string value = ini->ReadString(FrameIniSection, key, "");
      if (value.empty()) continue;
      std::string name = PieceFullName(value);
      const std::string bare = platform::ExtractFileName(value);
      for (const TEncryptedPiece& piece : Settings().FEncryptedNameHash) {
        if (piece.OriginalFileName != bare) continue;
        // A replacement that already starts with the ini's folder is taken as it is, others get
        // the folder in front. For a package the folder is empty, so the replacement stays
        // unchanged.
        name = StartsWithText(piece.EncryptedName, folder) ? piece.EncryptedName : folder + piece.EncryptedName;
        break;
      }
      result->Add(name);
    }
  }
  result->Add(ExpandedFileName());
  return result;
}

// Gives the names as the ini and the settings state them, without folders or replacements.
Ref<IStringList> TFXFrame::GetAllRawFilenames() {
  Ref<IStringList> result = NewStringList();
  if (std::unique_ptr<TMemIniFile> ini = LoadIni()) {
    for (const char* key : FramePieceKeys) {
      const std::string value = ini->ReadString(FrameIniSection, key, "");
      if (!value.empty()) result->Add(IsPackageFrame() ? "|" + value : value);
    }
  }
  result->Add(Settings().FFileName);
  return result;
}

// Renames the frame file in the settings or, failing that, a piece. The ini is never written: a
// piece's new name goes into the replacement list, and OldFilename must be the full name built
// from the ini's value.
void TFXFrame::ChangeFilename(const std::string& OldFilename, const std::string& NewFilename) {
  TFXFrameProperty& p = Settings();
  if (p.FFileName == OldFilename || ExpandedFileName() == OldFilename) {
    p.FFileName = NewFilename;
    return;
  }
  std::unique_ptr<TMemIniFile> ini = LoadIni();
  if (!ini) return;
  for (const char* key : FramePieceKeys) {
    const std::string value = ini->ReadString(FrameIniSection, key, "");
    if (value.empty() || PieceFullName(value) != OldFilename) continue;
    // An existing entry is overwritten, because lookups stop at the first match and would go on
    // finding the old name.
    auto it = std::find_if(p.FEncryptedNameHash.begin(), p.FEncryptedNameHash.end(),
                           [&](const TEncryptedPiece& e) { return e.OriginalFileName == value; });
    if (it != p.FEncryptedNameHash.end())
      it->EncryptedName = NewFilename;
    else
      p.FEncryptedNameHash.push_back(TEncryptedPiece{value, NewFilename});
  }
}

// ---- pieces --------------------------------------------------------------------------------------

IBitmap32* TFramePieces::Piece(const std::string& Key) {
  // The map keeps the reference, so the caller gets a borrowed pointer. Missing pieces are not
  // remembered and are looked up again at each call.
  if (auto it = FPieces.find(Key); it != FPieces.end()) return it->second.get();
  const std::string value = FIni.ReadString(FrameIniSection, Key, "");
  if (value.empty()) return nullptr;
  std::string name;
  if (FFrame.IsPackageFrame()) {
    name = "|" + value;
  } else {
    bool encrypted = false;
    for (const TEncryptedPiece& piece : FFrame.Settings().FEncryptedNameHash)
      if (piece.OriginalFileName == value) {
        name = piece.EncryptedName;
        encrypted = true;
        break;
      }
    // A replacement name is used as stored, without a search in the frames folder.
    if (encrypted) {
      if (name.empty()) return nullptr;
    } else if (!FFrame.FindResource(FFrame.IniFolder() + value, FramesSubFolder, name)) {
      return nullptr;
    }
  }
  TFileAccessOptionsV1 options = FFrame.AccessOptions();
  // The cache hands out a copy of its own: scaling and settings change only that copy.
  Ref<IBitmap32> piece;
  LoadBitmap32Cached(name, 0, 0, piece, &options);
  if (IsEmptyPicture(piece.get())) return nullptr;
  piece->SetDrawMode(dmOpaque);
  piece->SetStretchFilter(sfMitchell);
  const double dpi = FFrame.Settings().FDPI;
  const double f = dpi / 96;
  // FScaling works as a percentage. At 96 dpi a scaling of 50 gives 4800 / 9600 = 0.5, so a side
  // of 40 becomes 20; at 192 dpi the side is first doubled to 80 and ends at 40. The lower limit
  // of 1 keeps thin pieces from vanishing.
  const double s = static_cast<double>(RoundSaturated(FFrame.Settings().FScaling * dpi)) / (100 * dpi);
  auto scaled = [&](int32_t Side) {
    return std::max(RoundSaturated(static_cast<double>(RoundSaturated(Side * f)) * s), 1);
  };
  const int32_t w = scaled(piece->GetWidth()), h = scaled(piece->GetHeight());
  CheckPictureSize(w, h);
  if (w != piece->GetWidth() || h != piece->GetHeight()) piece = StretchToNewBitmap32(piece.get(), w, h);
  // Set after the stretching, which may have put a new bitmap in place of the loaded one.
  piece->SetDrawMode(dmBlend);
  piece->SetCombineMode(cmMerge);
  IBitmap32* result = piece.get();
  FPieces[Key] = piece;
  return result;
}

// ---- applying ------------------------------------------------------------------------------------

void TFXFrame::ApplyEffect(Ref<IBitmap32>& Bitmap, TFloatMatrix& Matrix) {
  // The frame is built from upright rectangles, so the matrix must be in the pixels before the
  // picture is measured.
  BakeMatrixIntoBitmap(Bitmap, Matrix);
  if (IsEmptyPicture(Bitmap.get())) return;
  std::unique_ptr<TMemIniFile> ini = LoadIni();
  if (!ini) return;
  const TFXFrameProperty& p = Settings();
  try {
    TFramePieces pieces(*this, *ini);
    auto W = [&](const char* K) { return pieces.W(K); };
    auto H = [&](const char* K) { return pieces.H(K); };

    // A distance that is not finite counts as 0, and the clamp keeps the rounding and the sums
    // below in range.
    int64_t d = RoundSaturated(std::isfinite(p.FDistance) ? std::clamp(p.UnitToPixel(p.FDistance), -1.0e7f, 1.0e7f) : 0.0f);
    // A negative distance pulls the frame over the picture, but never so far that the canvas gets
    // smaller than the picture. With t and b 20 high, l and r 30 wide and d = -50, the limits are
    // -20 and -30, so d becomes -20.
    if (d < 0) d = std::max({d, int64_t{(H("t") + H("b")) / -2}, int64_t{(W("l") + W("r")) / -2}});
    int64_t nw = int64_t{W("l")} + W("r") + 2 * d + Bitmap->GetWidth();
    int64_t nh = int64_t{H("t")} + H("b") + 2 * d + Bitmap->GetHeight();
    int64_t ox = d, oy = d;
    if (p.FPaintCompletePieces) {
      const int64_t topEnds = int64_t{W("lt")} + W("llt") + W("rrt") + W("rt");
      int64_t inner = nw - topEnds;
      // Widens the canvas until the top band holds whole pieces only. An inner width of 250 with
      // pieces of 100 grows to 300, and the picture moves right by 25 to stay centred.
      if (W("t") > 0 && inner % W("t") != 0) {
        const int64_t n = W("t") * (inner / W("t") + 1);
        ox += (n - inner) / 2;
        inner = n;
        nw = inner + topEnds;
      }
      const int64_t leftEnds = int64_t{H("lt")} + H("ltt") + H("lbb") + H("lb");
      inner = nh - leftEnds;
      // The same for the height, measured on the left column.
      if (H("l") > 0 && inner % H("l") != 0) {
        const int64_t n = H("l") * (inner / H("l") + 1);
        oy += (n - inner) / 2;
        inner = n;
        nh = inner + leftEnds;
      }
    }
    if (nw <= 0 || nh <= 0) return;  // a frame pulled over more than the whole picture
    // Checked while still 64 bits wide, before the sizes are narrowed.
    CheckPictureSize(nw, nh);
    const auto NW = static_cast<int32_t>(nw), NH = static_cast<int32_t>(nh);

    Ref<IBitmap32> result = CreateInterfaceOf<IBitmap32>();
    result->SetDrawMode(Bitmap->GetDrawMode());
    result->SetStretchFilter(Bitmap->GetStretchFilter());
    result->SetCombineMode(Bitmap->GetCombineMode());
    result->SetSize(NW, NH);
    result->Clear(0);  // edges the pieces leave open stay transparent

    const TDrawMode pictureMode = Bitmap->GetDrawMode();
    const TCombineMode pictureCombine = Bitmap->GetCombineMode();
    IBitmap32* content = p.FFillBackground ? pieces.Piece(FrameContentKey) : nullptr;
    const TRect inner = Rect(W("l"), H("t"), NW - W("r"), NH - H("b"));
    if (content && !inner.IsEmpty() && !IsEmptyPicture(content)) {
      // The tiles at the right and lower edges may reach beyond the inner area; the clip keeps
      // them out of the frame.
      result->SetClipRect(inner);
      content->SetDrawMode(dmOpaque);
      for (int32_t y = inner.Top; y < inner.Bottom; y += content->GetHeight())
        for (int32_t x = inner.Left; x < inner.Right; x += content->GetWidth()) result->Draw(x, y, content);
      // The piece is shared through the map, so its usual mode is put back.
      content->SetDrawMode(dmBlend);
      result->ResetClipRect();
      // Over a background the picture must blend, so that the tiles show through its transparent
      // parts; on the empty canvas below it is simply copied.
      Bitmap->SetDrawMode(dmBlend);
      Bitmap->SetCombineMode(cmMerge);
    } else {
      Bitmap->SetDrawMode(dmOpaque);
    }
    const int32_t px = static_cast<int32_t>(W("l") + ox), py = static_cast<int32_t>(H("t") + oy);
    result->Draw(px, py, Bitmap.get());
    Bitmap->SetDrawMode(pictureMode);
    Bitmap->SetCombineMode(pictureCombine);

    IBitmap32* dst = result.get();
    // Bands come first, then the pieces beside the corners, then the corners, so that where they
    // overlap the later ones lie on top.
    TileBand(dst, pieces.Piece("t"), true, W("lt") + W("llt"), NW - W("rt") - W("rrt"), 0);
    TileBand(dst, pieces.Piece("l"), false, H("lt") + H("ltt"), NH - H("lb") - H("lbb"), 0);
    TileBand(dst, pieces.Piece("r"), false, H("rt") + H("rtt"), NH - H("rb") - H("rbb"), NW - W("r") - 1);
    TileBand(dst, pieces.Piece("b"), true, W("lb") + W("llb"), NW - W("rb") - W("rrb"), NH - H("b") - 1);
    // A piece the frame does not have leaves its place as it is.
    auto once = [&](const char* Key, int32_t X, int32_t Y) {
      if (IBitmap32* piece = pieces.Piece(Key)) dst->Draw(X, Y, piece);
    };
    once("llt", W("lt"), 0);
    once("rrt", NW - W("rt") - W("rrt") - 1, 0);
    once("ltt", 0, H("lt"));
    once("lbb", 0, NH - H("lb") - H("lbb") - 1);
    once("rtt", NW - W("rtt") - 1, H("rt"));
    once("rbb", NW - W("rbb") - 1, NH - H("rb") - H("rbb") - 1);
    once("llb", W("lb"), NH - H("llb") - 1);
    once("rrb", NW - W("rb") - W("rrb") - 1, NH - H("rrb") - 1);
    once("lt", 0, 0);
    once("rt", NW - W("rt") - 1, 0);
    once("lb", 0, NH - H("lb") - 1);
    once("rb", NW - W("rb") - 1, NH - H("rb") - 1);

    // Replaced only once all drawing has succeeded, so an exception before this still leaves the
    // caller its unframed picture.
    Bitmap = result;
    // The picture now starts at (px, py) of the larger bitmap. With a left piece 20 wide and a
    // distance of 5, px is 25 and the matrix moves by -25.
    MatrixTranslate(Matrix, static_cast<float>(-px), static_cast<float>(-py));
  } catch (const Exception&) {
    // A frame that cannot be drawn leaves the picture as it was.
  }
}

}  // namespace qb
