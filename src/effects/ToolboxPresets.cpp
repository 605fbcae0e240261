/*
 * Supplies toolbox presets with their small pictures, and names, translates and sorts the folders
 * that hold them. GetSimpleThumbnail hands out a placeholder until CreateComplexThumbnail has
 * loaded a picture from the disk cache or rendered one; that call stores success and failure
 * alike, and InvalidateThumbnail clears the state so that the work can be done again. For file
 * presets the display text, the cache file and the default picture file all derive from FFileName.
 * The thumbnail fields are shared between threads under FLock, which is not held while a picture
 * is drawn, read or written.
 */
#include "effects/ToolboxPresets.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "bitmap/Bitmap32.h"
#include "bitmap/Bitmap32Tools.h"
#include "core/InterfaceFactory.h"
#include "core/Logging.h"
#include "core/MainThreadDispatcher.h"
#include "core/TextCodec.h"
#include "effects/BitmapFX.h"
#include "platform/FilePaths.h"
#include "streams/pictures/Bitmap32Cache.h"
#include "streams/pictures/Bitmap32Helpers.h"
#include "streams/pictures/RectTools.h"
#include "streams/services/ApplicationInfo.h"
#include "streams/services/LanguageAccessIntf.h"
#include "streams/services/SimpleTranslation.h"
#include "streams/tree/TreeImplement.h"

namespace qb {

namespace {

namespace fs = std::filesystem;

// Negative sizes are clamped to 0, so callers must test for an empty picture before drawing.
Ref<IBitmap32> EmptyPlaceholder(int32_t W, int32_t H) {
  Ref<IBitmap32> b = CreateInterfaceOf<IBitmap32>();
  b->SetSize(std::max(W, 0), std::max(H, 0));
  b->Clear(0);
  return b;
}

// The hourglass drawn as a shape of its own, since the fonts at hand have no such glyph: a box
// of the glyph's height (Round(H x 0.6)) and 0.6 of that wide, centred, holding two triangles
// that meet in the middle and a bar above and below; opaque black, edges by 4 x 4 sub-samples.
Ref<IBitmap32> HourglassPlaceholder(int32_t W, int32_t H) {
  Ref<IBitmap32> b = EmptyPlaceholder(W, H);
  if (IsEmptyPicture(b.get())) return b;
  // For H = 32 the height is Round(19.2) = 19 pixels, so s = 304, halfH = 152, halfW = 91 and bar
  // = 25. The bar is at least 8 sixteenths, half a pixel, so that it does not vanish in small
  // pictures.
  const int64_t s = RoundHalfEven(H * 0.6) * 16;  // lengths in sixteenths of a pixel
  const int64_t halfH = s / 2, halfW = s * 3 / 10, bar = std::max<int64_t>(s / 12, 8);
  // The centre in sixteenths is W x 16 / 2 = W x 8, which stays exact for odd sizes too.
  const int64_t cx = int64_t{W} * 8, cy = int64_t{H} * 8;
  auto inside = [&](int64_t X, int64_t Y) {
    const int64_t dx = X - cx < 0 ? cx - X : X - cx, dy = Y - cy < 0 ? cy - Y : Y - cy;
    if (dy > halfH || dx > halfW) return false;
    if (dy >= halfH - bar) return true;                     // the bars
    // The permitted half width grows linearly from 0 at the waist (dy = 0) to halfW - bar / 2
    // where the bar begins. With H = 32 that is dx x 127 <= 79 x dy; multiplying instead of
    // dividing keeps the test in exact integers.
    return dx * (halfH - bar) <= (halfW - bar / 2) * dy;    // the two glasses
  };
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      int32_t c = 0;
      // The samples lie at offsets 2, 6, 10 and 14 sixteenths, the centres of a 4 x 4 grid within
      // the pixel.
      for (int32_t sy = 0; sy < 4; ++sy)
        for (int32_t sx = 0; sx < 4; ++sx)
          if (inside(int64_t{x} * 16 + sx * 4 + 2, int64_t{y} * 16 + sy * 4 + 2)) ++c;
      // The count of 0 to 16 hits becomes the alpha, rounded: 16 gives 255, 8 gives 128 and 1
      // gives 16. Only the top byte is set, so the colour stays black, and pixels without a hit
      // keep the transparent background.
      if (c) b->SetPixel(x, y, static_cast<TColor32>((c * 255 + 8) / 16) << 24);
    }
  return b;
}

// A glyph of DejaVu Sans, centred, at the font size Round(H x 0.6), in opaque black.
Ref<IBitmap32> GlyphPlaceholder(int32_t W, int32_t H, char16_t Glyph) {
  Ref<IBitmap32> b = EmptyPlaceholder(W, H);
  if (IsEmptyPicture(b.get())) return b;
  Ref<IFont> font = b->GetFont();
  font->SetFontName(ToolboxPlaceholderFont);
  font->SetFontStyle(TFontStyles{});
  font->SetFontSize(static_cast<int32_t>(RoundHalfEven(H * 0.6)));
  b->UpdateFont();
  const std::u16string text(1, Glyph);
  // The extent is measured after the font has been set up, since the centring depends on the final
  // glyph size.
  const TSize extent = b->TextExtentW(text);
  const int32_t y = (H - extent.cy) / 2, x = (W - extent.cx) / 2;
  b->RenderTextW(x, y, text, 1, 0xFF000000u);
  return b;
}

// Modification time of a file; false when it cannot be read.
bool FileTime(const std::string& Name, fs::file_time_type& Time) {
  // The error_code overload reports a missing or unreadable file through ec instead of throwing;
  // Time is meaningful only when the result is true.
  std::error_code ec;
  Time = fs::last_write_time(fs::path(platform::ToSlashes(Name)), ec);
  return !ec;
}

// UTF-16 code of every character that is not an ASCII letter, written as "_" + decimal.
std::string EscapeText(const std::string& Text) {
  std::string out;
  // Digits and the underscore itself are escaped as well ("_" gives "_95"), so a code cannot run
  // into a literal digit that follows it. A character outside the 16-bit range yields two codes,
  // one for each surrogate.
  for (char16_t c : Utf8ToUtf16(Text)) {
    if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'))
      out += static_cast<char>(c);
    else
      out += "_" + std::to_string(static_cast<uint32_t>(c));
  }
  return out;
}

}  // namespace

bool RunOnMainThreadAndWait(const std::function<void()>& Proc) {
  // Without a dispatcher Proc runs on the calling thread, whichever that is.
  Ref<IMainThreadDispatcher> dispatcher = TryCreateInterfaceOf<IMainThreadDispatcher>();
  if (!dispatcher) {
    Proc();
    return true;
  }
  return dispatcher->InvokeAndWait(Proc);
}

// ---- TToolBoxPreset --------------------------------------------------------------------------------

Ref<IBitmap32> TToolBoxPreset::CreateWaitThumbnail(int32_t W, int32_t H) { return HourglassPlaceholder(W, H); }

Ref<IBitmap32> TToolBoxPreset::CreateErrorThumbnail(int32_t W, int32_t H) {
  return GlyphPlaceholder(W, H, ToolboxErrorGlyph);
}

Ref<IBitmap32> TToolBoxPreset::CachedPlaceholder(bool Error, int32_t W, int32_t H) {
  // The class name is part of the key because descendants may override the Create methods and draw
  // something else. A preset of class TFoo asking for 48 x 32 uses "TFoo48x32" for waiting and
  // "TFooErr48x32" for errors. The picture may be shared by many presets, so callers must not draw
  // on it.
  const std::string key =
      std::string(ClassName()) + (Error ? "Err" : "") + std::to_string(W) + "x" + std::to_string(H);
  Ref<IBitmap32Cache> cache = TryCreateInterfaceOf<IBitmap32Cache>();
  if (cache)
    if (Ref<IBitmap32> shared = cache->GetBitmapReference(key)) return shared;
  Ref<IBitmap32> made = Error ? CreateErrorThumbnail(W, H) : CreateWaitThumbnail(W, H);
  if (cache && made) cache->AddThisBitmap(made, key);
  return made;
}

Ref<IBitmap32> TToolBoxPreset::GetWaitThumbnail(int32_t W, int32_t H) { return CachedPlaceholder(false, W, H); }
Ref<IBitmap32> TToolBoxPreset::GetErrorThumbnail(int32_t W, int32_t H) { return CachedPlaceholder(true, W, H); }

Ref<IBitmap32> TToolBoxPreset::LoadCachedThumbnail() {
  const std::string name = GetThumbnailCacheFilename();
  if (name.empty() || !platform::FileExistsNotDir(name)) return nullptr;
  try {
    Ref<IBitmap32> b = CreateInterfaceOf<IBitmap32>();
    b->LoadFromFile(name);
    return b;
  } catch (const Exception&) {
    return nullptr;  // a damaged cache file is rendered again
  }
}

std::string TToolBoxPreset::GetThumbnailCacheDir() {
  std::string dir = platform::IncludeTrailingSlash(GetAppDataDir());
  if (Ref<IApplicationInfo> info = TryGetApplicationInfo())
    dir += platform::IncludeTrailingSlash(platform::ToSlashes(info->AppDataPath()));
  // The result ends with a slash, which GetThumbnailCacheFilename relies on when it appends the
  // file name directly.
  return dir + ToolboxThumbCacheFolder;
}

bool TToolBoxPreset::SaveThumbnailToCache(IBitmap32* Bitmap) {
  TBitmap32* b = AsTBitmap32(Bitmap);
  const std::string name = GetThumbnailCacheFilename();
  if (!b || name.empty()) return false;
  try {
    std::error_code ec;
    // The error code is tested rather than the result, because create_directories also answers
    // false when the folder already exists.
    fs::create_directories(fs::path(platform::ExtractFilePath(name)), ec);
    if (ec) return false;
    return platform::ReplaceFileAtomically(name, [&](const std::string& Written) {
      b->SaveToFile(Written);
      return true;
    });
  } catch (const std::exception&) {
    return false;
  }
}

bool TToolBoxPreset::IsThumbnailValid(int32_t W, int32_t H, IBitmap32* Bitmap) {
  if (!Bitmap) return true;
  const int32_t bw = Bitmap->GetWidth(), bh = Bitmap->GetHeight();
  if (bw == W && bh == H) return true;
  // A proportionally fitted picture seldom fills the whole box. A 100 x 50 picture is valid for
  // 100 x 100, but for 64 x 64 the fit is 64 x 32, so it is refused.
  const TRect fitted = FitRectProportional(TRect{0, 0, bw, bh}, TRect{0, 0, W, H}, false);
  return fitted.Width() == bw && fitted.Height() == bh;
}

// ---- TToolBoxSubCategory --------------------------------------------------------------------------

std::string TToolBoxSubCategory::GetTranslationKey() { return "cat" + EscapeText(GetText()); }

void TToolBoxSubCategory::GenerateTranslationStrings(IStringList* Strings) {
  if (Strings) Strings->Insert(0, GetTranslationKey() + "=" + GetText());
}

void TToolBoxSubCategory::TranslateStrings(TSimpleTranslation* Dictionary) {
  if (!Dictionary) return;
  // The key is built from the text as it stands before SetText replaces it, and that same text is
  // the fallback.
  if (Dictionary->LoadTranslation("Categories", false, true, false))
    SetText(Dictionary->Translate(GetTranslationKey(), GetText()));
}

// Orders the direct children only; deeper levels need their own call. The comparison is by bytes,
// so "Zebra" comes before "apple", and children with equal texts keep their order.
void TToolBoxSubCategory::Sort() {
  Ref<ITreeItemList> items = GetItems();
  if (!items || items->Count() < 2) return;
  std::vector<Ref<ITreeItem>> nodes;
  for (int32_t i = 0; i < items->Count(); ++i) nodes.push_back(items->GetItem(i));
  std::vector<std::pair<std::string, int32_t>> keys;
  for (int32_t i = 0; i < static_cast<int32_t>(nodes.size()); ++i)
    keys.emplace_back(nodes[static_cast<std::size_t>(i)] ? GetInterfaceText(nodes[static_cast<std::size_t>(i)].get())
                                                           : std::string(),
                      i);
  std::stable_sort(keys.begin(), keys.end(), [](const auto& A, const auto& B) { return A.first < B.first; });
  // The nodes are moved to their places (replacing entries would release the nodes' subtrees).
  auto* list = dynamic_cast<TCustomTreeItemList*>(items->Self());
  if (!list) return;
  // After step i the places 0 to i are final, so the next node is found at its place or behind it.
  // Children C, A, B become A, C, B at i = 0 and A, B, C at i = 1; the last step moves nothing.
  // IndexOf must be asked anew each time because every move shifts the nodes in between.
  for (int32_t i = 0; i < static_cast<int32_t>(keys.size()); ++i) {
    ITreeItem* node = nodes[static_cast<std::size_t>(keys[static_cast<std::size_t>(i)].second)].get();
    const int32_t at = list->IndexOf(node);
    if (at > i) list->Move(at, i);
  }
}

// ---- TFileBasedToolboxPreset ---------------------------------------------------------------------

std::string TFileBasedToolboxPreset::GetText() {
  const std::string name = platform::ChangeFileExt(platform::ExtractFileName(FFileName), "");
  TSimpleTranslation* translation = GetSimpleTranslation();
  if (translation && !FFileName.empty() && translation->LoadTranslation(FFileName, true, true, true))
    return translation->Translate("title", name);
  return name;
}

std::string TFileBasedToolboxPreset::GetThumbnailCacheFilename() {
  // The class name is hashed too, so that two preset classes showing the same file do not share a
  // picture. The stored name is used, not the resolved one, so a changed file name leads to
  // another cache file.
  return GetThumbnailCacheDir() + MD5HexOfString(std::string(ClassName()) + FFileName) + ".bmp";
}

bool TFileBasedToolboxPreset::IsThumbnailValid(int32_t W, int32_t H, IBitmap32* Bitmap) {
  if (!TToolBoxPreset::IsThumbnailValid(W, H, Bitmap)) return false;
  fs::file_time_type preset, cache;
  // CreateComplexThumbnail first asks with a null picture: a missing or outdated cache file then
  // answers false before anything is loaded. Equal times count as valid.
  if (FileTime(FFileName, preset) && FileTime(GetThumbnailCacheFilename(), cache)) return cache >= preset;
  return Bitmap != nullptr;
}

std::string TFileBasedToolboxPreset::ResolvedFilename() {
  const std::vector<std::string> paths = GetSearchPaths();
  std::string found;
  try {
    if (FindFileInPaths(FFileName, std::string(), paths, found)) return found;
  } catch (const Exception&) {
    // A failed search is only logged, so callers still get a name, though not necessarily of an
    // existing file.
    LogSwallowedException("TFileBasedToolboxPreset.ResolvedFilename: the file name stays as stored");
  }
  return FFileName;
}

Ref<IStringList> TFileBasedToolboxPreset::GetAllFilenames() {
  Ref<IStringList> list(static_cast<IStringList*>(New<TInterfacedStringList>()));
  list->Add(ResolvedFilename());
  return list;
}

Ref<IStringList> TFileBasedToolboxPreset::GetAllRawFilenames() {
  Ref<IStringList> list(static_cast<IStringList*>(New<TInterfacedStringList>()));
  list->Add(FFileName);
  return list;
}

void TFileBasedToolboxPreset::ChangeFilename(const std::string& OldFilename, const std::string& NewFilename) {
  // Callers may know the file by its stored or its resolved name. Both comparisons are exact,
  // including case, and the search is skipped when the stored name already matches.
  if (OldFilename == FFileName || OldFilename == ResolvedFilename()) FFileName = NewFilename;
}

// ---- TFileBasedWithThumbnailToolboxPreset ------------------------------------------------------

Ref<IBitmap32> TFileBasedWithThumbnailToolboxPreset::GetSimpleThumbnail(int32_t PreferedWidth, int32_t PreferedHeight) {
  bool tried;
  {
    std::lock_guard<std::mutex> hold(FLock);
    if (FSimpleThumbnail) return FSimpleThumbnail;
    tried = FComplexThumbnailGenerated;
  }
  // The placeholders are made outside the lock (they go through the shared picture cache).
  Ref<IBitmap32> placeholder =
      tried ? GetErrorThumbnail(PreferedWidth, PreferedHeight) : GetWaitThumbnail(PreferedWidth, PreferedHeight);
  std::lock_guard<std::mutex> hold(FLock);
  // The field is tested again because CreateComplexThumbnail may have published the real picture
  // while the lock was free, and a placeholder must not overwrite it. Once stored, a picture is
  // returned for every requested size until it is replaced or invalidated.
  if (!FSimpleThumbnail) FSimpleThumbnail = placeholder;
  return FSimpleThumbnail;
}

void TFileBasedWithThumbnailToolboxPreset::InvalidateThumbnail() {
  std::lock_guard<std::mutex> hold(FLock);
  // The finished picture must be handed over before its field is cleared. When there is none,
  // FSimpleThumbnail becomes null too, and the next GetSimpleThumbnail starts again with the
  // hourglass.
  FSimpleThumbnail = FComplexThumbnail;
  FComplexThumbnail = nullptr;
  FComplexThumbnailGenerated = false;
}

Ref<IBitmap32> TFileBasedWithThumbnailToolboxPreset::RenderComplexThumbnail(int32_t W, int32_t H,
                                                                           IInterface* /*UserData*/) {
  const std::string picture = GetPictureFilename();
  if (picture.empty() || !platform::FileExistsNotDir(picture)) return nullptr;
  try {
    Ref<IBitmap32> b = CreateInterfaceOf<IBitmap32>();
    b->LoadFromFile(picture);
    if (IsEmptyPicture(b.get())) return nullptr;
    b->SetStretchFilter(sfMitchell);
    return CreateResizedBitmap32(b.get(), W, H, true, false, 0);
  } catch (const Exception&) {
    return nullptr;
  }
}

std::string TFileBasedWithThumbnailToolboxPreset::GetPictureFilename() {
  // An empty name stays empty, which RenderComplexThumbnail takes as having no picture;
  // "Presets/Rahmen.ini" gives "Presets/Rahmen.png".
  return FFileName.empty() ? std::string() : platform::ChangeFileExt(FFileName, ".png");
}

void TFileBasedWithThumbnailToolboxPreset::CreateComplexThumbnail(int32_t PreferedWidth, int32_t PreferedHeight,
                                                                  IInterface* UserData) {
  {
    std::lock_guard<std::mutex> hold(FLock);
    // A failed attempt also ends here, so a preset without a usable picture is not rendered again
    // until InvalidateThumbnail is called.
    if (FComplexThumbnail || FComplexThumbnailGenerated) return;
  }
  const int32_t w = PreferedWidth, h = PreferedHeight;
  Ref<IBitmap32> picture;
  bool fromCache = false;
  if (UsesThumbnailCache() && IsThumbnailValid(w, h, nullptr)) {
    picture = LoadCachedThumbnail();
    // The second check has the loaded picture and so also compares its size; a cache file made for
    // another thumbnail size is dropped and rendered anew.
    if (picture && IsThumbnailValid(w, h, picture.get()))
      fromCache = true;
    else
      picture = nullptr;
  }
  if (!picture) picture = RenderComplexThumbnail(w, h, UserData);
  if (picture && UsesThumbnailCache() && !fromCache) {
    // The disk write is done by the main thread; a failed write keeps the picture in use.
    Ref<IBitmap32> keep = picture;
    // FLock must be free here: the main thread could be waiting for it in GetSimpleThumbnail while
    // this thread waits for the main thread. Capturing this relies on the call returning only
    // after the write.
    RunOnMainThreadAndWait([this, keep] { SaveThumbnailToCache(keep.get()); });
  }
  std::lock_guard<std::mutex> hold(FLock);
  FComplexThumbnail = picture;
  FComplexThumbnailGenerated = true;
  // After a failure this stores null over the hourglass, so that the next GetSimpleThumbnail sees
  // the attempt as done and supplies the cross.
  FSimpleThumbnail = picture;
}

Ref<IBitmap32> TFileBasedWithThumbnailToolboxPreset::GetComplexThumbnail() {
  std::lock_guard<std::mutex> hold(FLock);
  return FComplexThumbnail;
}

// True together with a null GetComplexThumbnail means that the attempt failed.
bool TFileBasedWithThumbnailToolboxPreset::GetComplexThumbnailGenerated() {
  std::lock_guard<std::mutex> hold(FLock);
  return FComplexThumbnailGenerated;
}

// A copy is returned, so the caller can invoke the handler without holding FLock; a handler that
// calls back into the preset would otherwise block on it.
TComplexThumbnailCreatedEvent TFileBasedWithThumbnailToolboxPreset::GetOnComplexThumbnailCreated() {
  std::lock_guard<std::mutex> hold(FLock);
  return FOnComplexThumbnailCreated;
}

void TFileBasedWithThumbnailToolboxPreset::SetOnComplexThumbnailCreated(TComplexThumbnailCreatedEvent Value) {
  std::lock_guard<std::mutex> hold(FLock);
  FOnComplexThumbnailCreated = std::move(Value);
}

}  // namespace qb
