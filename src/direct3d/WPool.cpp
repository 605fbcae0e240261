/*
 * Holds a pool's drawing resources and takes them through init, restore, invalidate and delete as
 * the device comes and goes. A picture becomes a grid of tiles, each with its own texture, written
 * at init on the device's thread, in bands ahead of use, or later through BlockToTexture; sprites
 * cut their source rectangle along that grid and queue one quad per piece. Each collection guards
 * its items with an access lock that its methods take again while already holding it, so it has to
 * be recursive. The memory manager adds up what the collections hold and decides whether a tile
 * fits or older tiles must go.
 */
#include "direct3d/WPool.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/Exceptions.h"
#include "core/Format.h"
#include "bitmap/Bitmap32.h"
#include "direct3d/BitmapBinding.h"
#include "direct3d/D3DTools.h"
#include "platform/FilePaths.h"
#include "platform/SystemFolders.h"
#include "direct3d/D3DErrorCodes.h"
#include "direct3d/PixelShader.h"
#include "direct3d/WFonts.h"
#include "direct3d/WBillboards.h"
#include "direct3d/WObjects.h"
#include "direct3d/WParticleSystems.h"
#include "direct3d/WTerrains.h"
#include "direct3d/WText3Ds.h"
#include "direct3d/WXFiles.h"

namespace qb::d3d {

using namespace qb::gpu;

namespace {

// Changes the letters a to z only. Other bytes stay as they are, so names that differ in the case
// of an accented letter count as different names.
std::string Upper(const std::string& S) {
  std::string r = S;
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return r;
}

// The divisor is kept at 0.00001 or more, so a tile of size 0 gives about 100000 instead of a
// division by zero.
float Recip(float V) { return 1.0f / (V <= 0.00001f ? 0.00001f : V); }

// Block-compressed formats store squares of 4 x 4 texels, so their sizes are rounded up to a
// multiple of 4: 130 becomes 132 and 132 stays. Other formats keep the size.
float RoundUp4(float V, bool Dxt) { return Dxt ? std::ceil(V / 4.0f) * 4.0f : V; }

// A band of rows of a tile: the rows of Src (inside the bitmap) go to the texture level's rows
// from Row on, at its left edge. Level -1 writes level 0 only; with MakeLevels the device then
// makes the smaller levels from level 0 (once the band that completes it is written).
HResult CopyPixelsToTextureAt(const TColor32* Bits, int32_t bw, int32_t bh, const D3DRECT& Src, IGpuTexture& Texture,
                              int32_t Level, int32_t Row, bool MakeLevels) {
  D3DRECT s = Src;
  s.Left = std::max(s.Left, 0);
  s.Top = std::max(s.Top, 0);
  s.Right = std::min(s.Right, bw);
  s.Bottom = std::min(s.Bottom, bh);
  // Nothing left after clipping counts as success, as does a first row beyond the level below, so
  // callers need not test for empty parts.
  if (s.Right <= s.Left || s.Bottom <= s.Top || !Bits) return D3D_OK;
  D3DSURFACE_DESC d;
  if (Texture.GetLevelDesc(uint32_t(std::max(Level, 0)), d) != D3D_OK) return E_FAIL;
  if (Row < 0 || Row >= int32_t(d.Height)) return D3D_OK;
  const int32_t w = std::min(s.Right - s.Left, int32_t(d.Width));
  const int32_t h = std::min(s.Bottom - s.Top, int32_t(d.Height) - Row);
  // The target starts at column 0 whatever Src.Left is, because a tile's texture holds only that
  // tile's part of the bitmap.
  const D3DRECT dst{0, Row, w, Row + h};
  // The offset is computed in size_t, since rows times width of a large bitmap can pass the range
  // of int32_t. The pitch handed over below is the full bitmap row, so each following row starts
  // at the right pixel although only w pixels are taken.
  const TColor32* first = Bits + size_t(s.Top) * size_t(bw) + size_t(s.Left);
  if (MakeLevels) return Texture.UpdateRect(&dst, first, bw * 4);
  return Texture.UpdateLevelRect(uint32_t(std::max(Level, 0)), &dst, first, bw * 4);
}

// The rectangle of the bitmap's pixels as rows for the texture (row pitch = bitmap width); only
// the part that lies inside both the bitmap and the texture level is copied, to the level's
// top-left corner. Level 0 through UpdateRect (the device makes the other levels from it when the
// texture has them and the bitmap none), a given level through UpdateLevelRect.
HResult CopyPixelsToTexture(const TColor32* Bits, int32_t bw, int32_t bh, const D3DRECT& Src, IGpuTexture& Texture,
                            int32_t Level = -1) {
  return CopyPixelsToTextureAt(Bits, bw, bh, Src, Texture, Level, 0, Level < 0);
}

// Whether Src lies inside the bitmap and every pixel of it has alpha 255.
bool RectOpaque(const TColor32* Bits, int32_t bw, int32_t bh, const D3DRECT& Src) {
  if (!Bits || Src.Left < 0 || Src.Top < 0 || Src.Right > bw || Src.Bottom > bh) return false;
  const int32_t l = Src.Left, t = Src.Top, r = Src.Right, b = Src.Bottom;
  // Alpha survives the AND as 255 only if every pixel so far had 255. Testing once per row keeps
  // the inner loop free of branches and still stops early in a transparent picture. An empty
  // rectangle passes as opaque.
  TColor32 all = 0xFF000000u;
  for (int32_t y = t; y < b; ++y) {
    const TColor32* row = Bits + size_t(y) * size_t(bw);
    for (int32_t x = l; x < r; ++x) all &= row[x];
    if ((all >> 24) != 0xFF) return false;
  }
  return true;
}

// Whether Src (clipped to a bitmap of bw x bh) fills the whole of the texture's level, so that
// no texel of the level keeps what the texture held before.
bool CoversLevel(const D3DRECT& Src, int32_t bw, int32_t bh, IGpuTexture& Texture, uint32_t Level) {
  D3DSURFACE_DESC d;
  if (Texture.GetLevelDesc(Level, d) != D3D_OK) return false;
  // The widths are compared after clipping. A tile 130 wide in a compressed texture of 132 does
  // not cover it, so the two columns of padding keep the tile from being marked opaque.
  const int32_t w = std::min(Src.Right, bw) - std::max(Src.Left, 0);
  const int32_t h = std::min(Src.Bottom, bh) - std::max(Src.Top, 0);
  return w >= int32_t(d.Width) && h >= int32_t(d.Height);
}

HResult CopyBitmapToTexture(IBitmap32& Bitmap, const D3DRECT& Src, IGpuTexture& Texture) {
  return CopyPixelsToTexture(Bitmap.GetBits(), Bitmap.GetWidth(), Bitmap.GetHeight(), Src, Texture);
}

// The bytes a tile of WE x HE with Levels mip levels takes: the sum of the halved sizes
// (unsigned shifts), times 4 bytes, times 4 again for a compressed format's estimate.
uint64_t TileBytes(uint64_t WE, uint64_t HE, int32_t Levels, bool Dxt) {
  // For 256 x 256 with two levels the sum is 65536 + 16384 + 4096 = 86016 texels, or 344064 bytes
  // uncompressed. The bound of 64 on k avoids a shift by the full width of the type, which C++
  // leaves undefined.
  uint64_t n = WE * HE;
  for (int32_t k = 1; k <= Levels && k < 64; ++k) n += (WE >> k) * (HE >> k);
  return n * 4 * (Dxt ? 4 : 1);
}

}  // namespace

// ---- TWTexture --------------------------------------------------------------------------------

TWTexture::TWTexture(TWTextures& Collection) : FCollection(Collection) {
  // Name and file name start out equal. SetFilename renames a texture only while its name still
  // matches its file name, so this is what lets the first SetFilename give the texture its file's
  // name.
  FName = Collection.CreateUniqueName();
  FFilename = FName;
  FTextures.resize(1);
}

TWTexture::~TWTexture() {
  // A binding that still has this texture bound forgets it (the pool went first).
  if (FBinding) FBinding->TextureGone(this);
}

void TWTexture::Lock() const { FCollection.Lock(); }
void TWTexture::UnLock() const { FCollection.UnLock(); }

void TWTexture::SetName(const std::string& Value) {
  std::lock_guard g(FCollection.AccessLock());
  // A taken name is refused silently. The search ignores case and also finds this texture itself,
  // so changing only the case of its own name has no effect either.
  if (Value == FName || FCollection.NameExists(Value)) return;
  FName = Value;
}

// Lets go of the textures but keeps the records. Rectangles, sizes and time stamps survive, so a
// tile that was on the card before is still recognised as such by UploadAhead.
void TWTexture::ReleaseTiles() {
  for (auto& t : FTextures) {
    t.Texture = nullptr;
    t.Pending = nullptr;
    t.Opaque = false;
  }
}

bool TWTexture::TileInMemory(int32_t Index) const {
  std::lock_guard g(FCollection.AccessLock());
  // A tile that is still being written in bands sits in Pending and does not count as in memory
  // yet.
  return Index >= 0 && Index < int32_t(FTextures.size()) && FTextures[size_t(Index)].Texture;
}

// Builds the tiles anew from the first source there is: the bitmap, else the file, else a single
// empty record. The file path writes to FTextures[0], so the vector must have its one element
// before LoadFileTexture runs.
HResult TWTexture::InitDeviceObjects() {
  std::lock_guard g(FCollection.AccessLock());
  ReleaseTiles();
  FTextures.clear();
  HResult r = D3D_OK;
  if (FBitmap) {
    r = BitsToTextures(FBitmap->GetBits(), FWidth, FHeight);
  } else if (!FFilename.empty()) {
    FTextures.resize(1);
    r = LoadFileTexture();
  } else {
    FTextures.resize(1);
  }
  FCollection.MemoryLogging();
  return r;
}

void TWTexture::SetFilename(const std::string& Value) {
  std::lock_guard g(FCollection.AccessLock());
  if (Value == FFilename) return;
  // The name follows the file only while it still is the old file's name; a name given by hand is
  // kept.
  if (FName == platform::ExtractFileName(FFilename)) SetName(platform::ExtractFileName(Value));
  FFilename = Value;
  // No records means that the device objects were deleted. The new file is then read at the next
  // init instead of now.
  if (!FTextures.empty()) {
    DeleteDeviceObjects();
    InitDeviceObjects();
  }
}

// Fills tile 0 from a resource or, if that gives nothing, from a file found along the search
// paths. A missing file gives D3DERR_NOTFOUND, an unreadable or empty one D3DERR_INVALIDCALL.
// Exceptions of the bitmap loader end here and only count as not loaded.
HResult TWTexture::LoadFileTexture() {
  TW9DirectX* dx = FCollection.DX();
  // Loaded on the device's thread only; elsewhere the tile waits for the next init.
  if (!dx || !dx->D3DDevice() || !dx->OnDeviceThread()) return E_FAIL;
  Ref<IBitmap32> pixels(static_cast<IBitmap32*>(New<TBitmap32Imp>(true)));
  const std::string file = platform::ExtractFileName(FFilename);
  const std::string ext = platform::ExtractFileExt(file);
  bool loaded = false;
  if (LookInResource) {
    try {
      // The resource is looked up by the name without extension, with the extension less its dot
      // as its type: for logo.png that is logo and png.
      loaded = pixels->LoadFromResourceName(HInstance(), platform::ChangeFileExt(file, ""), ext.empty() ? "" : ext.substr(1));
    } catch (const Exception&) {
      loaded = false;
    }
  }
  if (!loaded) {
    std::string full;
    TWPool* pool = FCollection.GetOwner();
    if (!FindMediaFile(platform::ProgramFolder(), pool ? pool->PathTextures : std::string(), FCollection.ExtraSearchPath,
                       full, FFilename))
      return D3DERR_NOTFOUND;
    try {
      pixels->LoadFromFile(full);
      loaded = !pixels->Empty();
    } catch (const Exception&) {
      loaded = false;
    }
    if (!loaded) return D3DERR_INVALIDCALL;
  }
  if (ColorKeyCreate) {
    // Alpha is forced to 255 on both sides of the comparison, so only red, green and blue decide.
    // Matching pixels become 0, which is transparent black.
    const TColor32 key = Color32(TColor(ColorKeyColor)) | 0xFF000000u;
    TColor32* p = pixels->GetBits();
    for (size_t i = 0, n = size_t(pixels->GetWidth()) * size_t(pixels->GetHeight()); i < n; ++i)
      if ((p[i] | 0xFF000000u) == key) p[i] = 0;
  }
  TTextureTileRecord& t = FTextures[0];
  // The pixels of a file are not scanned for alpha, so its tile is never taken for opaque.
  t.Opaque = false;
  const HResult r = dx->D3DDevice()->CreateTexture(uint32_t(pixels->GetWidth()), uint32_t(pixels->GetHeight()), 0, 0,
                                                   D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, t.Texture);
  if (r != D3D_OK) {
    t.Texture = nullptr;
    return r;
  }
  // Level 0 from the picture; the device makes the smaller levels.
  return t.Texture->UpdateRect(nullptr, pixels->GetBits(), pixels->GetWidth() * 4);
}

HResult TWTexture::DeleteDeviceObjects() {
  std::lock_guard g(FCollection.AccessLock());
  ReleaseTiles();
  // Unlike ReleaseTiles alone this drops the records too, so the tile count is 0 until the next
  // init.
  FTextures.clear();
  return D3D_OK;
}

// Lays out the tiles for a picture of the given size and fills them where possible. Bits is never
// read here: the pixels come from FBitmap, and for a render target Bits only tells whether there
// is something to copy.
HResult TWTexture::BitsToTextures(const void* Bits, int32_t Width, int32_t Height, bool) {
  std::lock_guard g(FCollection.AccessLock());
  TW9DirectX* dx = FCollection.DX();
  int32_t tileW = dx ? int32_t(dx->MaxTextureWidth()) : 0, tileH = dx ? int32_t(dx->MaxTextureHeight()) : 0;
  // Without a device, or with one that names no limit, tiles of up to 4096 x 4096 are assumed, so
  // that the layout can be computed before a device exists.
  if (tileW <= 0 || tileH <= 0) tileW = tileH = 4096;
  FStandardTileSizeX = tileW;
  FStandardTileSizeY = tileH;
  FTiled = false;
  FWidth = Width;
  FHeight = Height;
  // A render target is a single tile of the full size, since drawing goes to one surface. The
  // device's size limit is not applied to it.
  if (FRenderTarget) {
    FTilesX = FTilesY = 1;
    FTextures.assign(1, TTextureTileRecord{});
    TTextureTileRecord& t = FTextures[0];
    t.Rect = TD3DFloatRect{0, 0, float(Width), float(Height)};
    t.Width = t.WidthExt = float(Width);
    t.Height = t.HeightExt = float(Height);
    t.WidthR = Recip(t.WidthExt);
    t.HeightR = Recip(t.HeightExt);
    if (!dx || !dx->OnDeviceThread()) return D3D_OK;  // made at the first LoadTexture
    return RenderTargetTile(Bits);
  }
  // Tries the largest tiles first and halves both sides after a failure, for example 4096, 2048,
  // 1024, 512 and 256. CreateTiles reports a failure only for tile 0, so trouble with later tiles
  // does not shrink the layout.
  for (;;) {
    FStandardTileSizeX = tileW;
    FStandardTileSizeY = tileH;
    const HResult r = CreateTiles(tileW, tileH);
    if (r == D3D_OK) return D3D_OK;
    TWMemoryManager* mm = FCollection.GetOwner() ? &FCollection.GetOwner()->MemoryManager() : nullptr;
    // Once the tiles are no larger than 2048 and the textures that may be dropped hold at least
    // one tile's bytes, the current layout is kept and the failure goes to the caller.
    if (tileW <= 2048 && tileH <= 2048 && mm && mm->FitsInDynamicMemory(uint64_t(tileW) * uint64_t(tileH) * 4))
      return r;
    tileW /= 2;
    tileH /= 2;
    // After a failed try at 256 the search ends. FStandardTileSizeX and FStandardTileSizeY still
    // hold the size last tried, not the halved one, and so agree with the tile records.
    if (tileW < 256 && tileH < 256) return D3D_OK;
  }
}

// RenderTargetToCard has to succeed first, because the lines after it use the texture of tile 0.
// Then the bitmap is copied in if there is one; a target without pixels is filled with transparent
// black only if FClearOnCreate asks for it.
HResult TWTexture::RenderTargetTile(const void* Bits) {
  TW9DirectX* dx = FCollection.DX();
  if (!dx->RenderTargetToCard(*this, true)) return E_FAIL;
  Ref<IGpuSurface> level;
  CheckD3DResult(FTextures[0].Texture->GetSurfaceLevel(0, level), "Filling RenderTarget");
  if (Bits && FBitmap) {
    CopyBitmapToTexture(*FBitmap, D3DRECT{0, 0, FWidth, FHeight}, *FTextures[0].Texture);
  } else if (!Bits && FClearOnCreate) {
    dx->D3DDevice()->ColorFill(level.get(), nullptr, 0);
  }
  return D3D_OK;
}

// Cuts the picture into a grid of tiles, row by row, so that tile i is row * FTilesX + column;
// TWSprite::DrawTransform finds its tiles by the same formula. A picture without width or height
// gets no tiles. Old tiles are let go before new ones are made, which leaves their memory free for
// the new textures.
HResult TWTexture::CreateTiles(int32_t TileW, int32_t TileH) {
  // A width of 5000 with tiles of 2048 gives three columns; the last one is 5000 - 4096 = 904
  // pixels wide.
  FTilesX = int32_t(std::ceil(double(FWidth) / double(TileW)));
  FTilesY = int32_t(std::ceil(double(FHeight) / double(TileH)));
  ReleaseTiles();
  FTextures.assign(size_t(std::max(FTilesX * FTilesY, 0)), TTextureTileRecord{});
  FTiled = FTextures.size() > 1;
  const bool dxt = IsDXTFormat(FTextureFormat);
  TW9DirectX* dx = FCollection.DX();
  // Elsewhere than on the device's thread the tiles stay empty until their first draw.
  const bool upload = dx && dx->D3DDevice() && dx->OnDeviceThread();
  HResult first = D3D_OK;
  int32_t i = 0;
  for (int32_t r = 0; r < FTilesY; ++r) {
    const int32_t h = std::min(TileH, FHeight - r * TileH);
    for (int32_t c = 0; c < FTilesX; ++c, ++i) {
      const int32_t w = std::min(TileW, FWidth - c * TileW);
      TTextureTileRecord& t = FTextures[size_t(i)];
      // Rect is in pixels of the whole picture. Width is the part that holds picture, WidthExt the
      // texture's real width and WidthR its reciprocal, which turns pixels into texture
      // coordinates. With 130 pixels in a texture of 132 the picture ends at coordinate 130 / 132.
      t.Rect = TD3DFloatRect{float(c * TileW), float(r * TileH), float(c * TileW + w), float(r * TileH + h)};
      t.Width = float(w);
      t.Height = float(h);
      t.WidthExt = RoundUp4(t.Width, dxt);
      t.HeightExt = RoundUp4(t.Height, dxt);
      t.WidthR = Recip(t.WidthExt);
      t.HeightR = Recip(t.HeightExt);
      if (!upload) continue;
      const HResult br = BlockToTexture(i, true);
      // Only the first tile decides the result, and with it whether BitsToTextures tries smaller
      // tiles.
      if (i == 0 && br < 0) first = E_FAIL;
    }
  }
  return first;
}

// The edges are kept as floats, so they are rounded to the nearest pixel. Plain truncation could
// lose a pixel if a value came out slightly too small.
D3DRECT TWTexture::TileSourceRect(const TTextureTileRecord& Tile) {
  return D3DRECT{int32_t(std::lround(Tile.Rect.Left)), int32_t(std::lround(Tile.Rect.Top)),
                 int32_t(std::lround(Tile.Rect.Right)), int32_t(std::lround(Tile.Rect.Bottom))};
}

// Makes an empty texture for a tile and puts it into the reference given, which is the tile's
// Texture for a direct write and its Pending for a write in bands. On failure that reference is
// null or untouched, and no pixels are written in either case.
HResult TWTexture::CreateTileTexture(const TTextureTileRecord& Tile, Ref<IGpuTexture>& Texture) {
  TW9DirectX* dx = FCollection.DX();
  TBitmap32* source = FBitmap ? AsTBitmap32(FBitmap) : nullptr;
  const int32_t levels = source ? source->MipMapLevels() : 0;
  const uint64_t we = uint64_t(std::lround(Tile.WidthExt)), he = uint64_t(std::lround(Tile.HeightExt));
  const bool dxt = IsDXTFormat(FTextureFormat);
  TWMemoryManager* mm = FCollection.GetOwner() ? &FCollection.GetOwner()->MemoryManager() : nullptr;
  // The whole chain must fit; when only level 0 does, the creation is still tried with all
  // levels (the one-level retry below catches a refusal).
  if (mm && !mm->FitsInMemory(TileBytes(we, he, levels, dxt)) &&
      (levels == 0 || !mm->FitsInMemory(TileBytes(we, he, 0, dxt))))
    return E_FAIL;
  Texture = nullptr;
  // The level count includes level 0, hence levels + 1. If the device refuses the whole chain, a
  // texture with one level is tried, and BlockToTexture then sees a level count of 1 and writes
  // only that.
  if (dx->D3DDevice()->CreateTexture(uint32_t(we), uint32_t(he), uint32_t(levels + 1), D3DUSAGE_DYNAMIC,
                                     FTextureFormat, D3DPOOL_DEFAULT, Texture) != D3D_OK) {
    Texture = nullptr;
    if (levels == 0 || dx->D3DDevice()->CreateTexture(uint32_t(we), uint32_t(he), 1, D3DUSAGE_DYNAMIC, FTextureFormat,
                                                      D3DPOOL_DEFAULT, Texture) != D3D_OK) {
      Texture = nullptr;
      return E_FAIL;
    }
  }
  if (mm) mm->Log();
  return D3D_OK;
}

// Writes a tile's pixels. With Recreate the tile gets a new texture, or has its begun one
// completed; without it the existing texture is overwritten, and a tile that has none gives
// E_FAIL. The tile is marked opaque only at the end, when each level is known to be fully covered
// by pixels of alpha 255.
HResult TWTexture::BlockToTexture(int32_t TileIndex, bool Recreate) {
  std::lock_guard g(FCollection.AccessLock());
  TW9DirectX* dx = FCollection.DX();
  if (!dx || !dx->D3DDevice() || TileIndex < 0 || TileIndex >= int32_t(FTextures.size())) return E_FAIL;
  TTextureTileRecord& t = FTextures[size_t(TileIndex)];
  D3DRECT src = TileSourceRect(t);
  const int64_t start = PerformanceCounterNow();
  TBitmap32* source = FBitmap ? AsTBitmap32(FBitmap) : nullptr;
  if (Recreate && t.Pending && FBitmap) {
    // A tile written ahead in part: its remaining bands are written now, the bands already
    // there are kept.
    UploadTileBands(t, std::numeric_limits<int64_t>::max());
    // The bands were written with no time limit, so a missing texture here means that a write
    // failed. The tile is then made from scratch below.
    if (t.Texture) {
      // The counter is in microseconds, as UploadAhead adds its microsecond budget to it, so the
      // transfer time is kept in milliseconds.
      FTransferTime = int32_t((PerformanceCounterNow() - start) / 1000);
      return D3D_OK;
    }
  }
  // Cleared before anything is written, so that a failure on the way does not leave an old mark on
  // changed pixels.
  t.Opaque = false;
  if (Recreate) {
    t.Pending = nullptr;
    t.Texture = nullptr;
    if (CreateTileTexture(t, t.Texture) != D3D_OK) return E_FAIL;
  }
  if (!t.Texture) return E_FAIL;
  ++FTransferCount;
  // Without a bitmap there is nothing to copy; the texture counts as transferred but is not marked
  // opaque.
  if (!FBitmap) return D3D_OK;
  const uint32_t count = t.Texture->GetLevelCount();
  bool opaque = !FRenderTarget;
  if (!source || count <= 1 || source->MipMapLevels() == 0) {
    // One level, or a bitmap without mip maps: the device makes the smaller levels itself (from
    // an opaque level 0 they are opaque too).
    opaque = opaque && RectOpaque(FBitmap->GetBits(), FBitmap->GetWidth(), FBitmap->GetHeight(), src) &&
             CoversLevel(src, FBitmap->GetWidth(), FBitmap->GetHeight(), *t.Texture, 0);
    CopyBitmapToTexture(*FBitmap, src, *t.Texture);
  } else {
    uint32_t i = 0;
    for (; i < count; ++i) {
      TBitmap32* level = source->GetMipMapLevel(int32_t(i));
      if (!level) break;
      opaque = opaque && RectOpaque(level->Bits(), level->GetWidth(), level->GetHeight(), src) &&
               CoversLevel(src, level->GetWidth(), level->GetHeight(), *t.Texture, i);
      if (CopyPixelsToTexture(level->Bits(), level->GetWidth(), level->GetHeight(), src, *t.Texture, int32_t(i)) != D3D_OK)
        return E_FAIL;
      // Halves the rectangle for the next level, rounding the left and top edges down and the
      // right and bottom edges up so that no border pixel is lost. Edges 3 and 8 become 1 and 4,
      // then 0 and 2.
      src = D3DRECT{src.Left >> 1, src.Top >> 1, (src.Right + 1) >> 1, (src.Bottom + 1) >> 1};
    }
    // Levels the bitmap has no pixels for hold whatever the texture held.
    opaque = opaque && i == count;
  }
  t.Opaque = opaque;
  FTransferTime = int32_t((PerformanceCounterNow() - start) / 1000);
  return D3D_OK;
}

// Writes tiles ahead of their first draw until Deadline. It returns false only when time ran out,
// and true when the walk reached the end, even if some tiles were passed over. The next call picks
// up a half-written tile where it stopped, because the progress is stored in the tile record.
bool TWTexture::UploadAhead(int64_t Deadline, bool Wait) {
  std::lock_guard g(FCollection.AccessLock());
  TW9DirectX* dx = FCollection.DX();
  if (!dx || !dx->D3DDevice() || FRenderTarget || !FBitmap || !FBitmap->GetBits()) return true;
  for (TTextureTileRecord& t : FTextures) {
    // Only tiles never on the card: a tile evicted for memory comes back when it is drawn.
    if (t.Texture || t.TimeStamp != 0) continue;
    if (PerformanceCounterNow() >= Deadline) return false;
    if (!t.Pending) {
      // A device that makes textures on another thread makes one of the tile's kind meanwhile
      // (a software renderer allocates and clears a photograph's texture for tens of
      // milliseconds); the tile waits for a later frame.
      TBitmap32* source = AsTBitmap32(FBitmap);
      const uint32_t levels = uint32_t(source ? source->MipMapLevels() : 0) + 1;
      const uint32_t we = uint32_t(std::lround(t.WidthExt)), he = uint32_t(std::lround(t.HeightExt));
      if (!dx->D3DDevice()->PrepareTexture(we, he, levels, D3DUSAGE_DYNAMIC, FTextureFormat, D3DPOOL_DEFAULT) && !Wait)
        continue;
      // The new texture goes to Pending and not to Texture, so nothing draws the tile before all
      // of its bands are there.
      if (CreateTileTexture(t, t.Pending) != D3D_OK) {
        // Refused now: the first draw makes room for it.
        t.Pending = nullptr;
        // The tile still has no texture and no time stamp, so a later call tries it again unless a
        // draw comes first.
        continue;
      }
      t.PendingLevel = 0;
      t.PendingRows = 0;
      t.PendingOpaque = true;
    }
    if (!UploadTileBands(t, Deadline)) return false;
  }
  return true;
}

// Writes the rest of t.Pending, which must not be null, and then makes it the tile's texture.
// PendingLevel and PendingRows say where to go on, so the work can be split over any number of
// calls. It returns false only when Deadline has passed; after a failed write it returns true with
// Pending dropped.
bool TWTexture::UploadTileBands(TTextureTileRecord& t, int64_t Deadline) {
  TBitmap32* source = FBitmap ? AsTBitmap32(FBitmap) : nullptr;
  // About 0.5 MB of pixels a band: small against a frame's time, large enough to keep the calls few.
  constexpr int64_t kBandPixels = 128 * 1024;
  const uint32_t count = t.Pending->GetLevelCount();
  // Levels from the bitmap's mip maps where it has them; else level 0 only, and the device
  // makes the others when the last band of it is written.
  const bool ownLevels = source && count > 1 && source->MipMapLevels() > 0;
  const uint32_t written = ownLevels ? count : 1;
  while (uint32_t(t.PendingLevel) < written) {
    TBitmap32* level = ownLevels ? source->GetMipMapLevel(t.PendingLevel) : nullptr;
    if (ownLevels && !level) break;
    const TColor32* bits = level ? level->Bits() : FBitmap->GetBits();
    const int32_t bw = level ? level->GetWidth() : FBitmap->GetWidth();
    const int32_t bh = level ? level->GetHeight() : FBitmap->GetHeight();
    // The level's rectangle is worked out from level 0 each time, since a call may resume at any
    // level. The halving must match the one in BlockToTexture, so that both ways of writing a tile
    // give the same pixels.
    D3DRECT src = TileSourceRect(t);
    for (int32_t k = 0; k < t.PendingLevel; ++k)
      src = D3DRECT{src.Left >> 1, src.Top >> 1, (src.Right + 1) >> 1, (src.Bottom + 1) >> 1};
    D3DSURFACE_DESC d;
    if (t.Pending->GetLevelDesc(uint32_t(t.PendingLevel), d) != D3D_OK) break;
    const int32_t rows = std::min(src.Bottom, bh) - src.Top;
    const int32_t height = std::min(rows, int32_t(d.Height));
    // A tile 4096 wide is written 32 rows at a time, one 512 wide 256 rows at a time. At least one
    // row is taken, so a very wide tile still moves on.
    const int32_t band = int32_t(std::max<int64_t>(1, kBandPixels / std::max<int64_t>(1, src.Right - src.Left)));
    if (!CoversLevel(src, bw, bh, *t.Pending, uint32_t(t.PendingLevel))) t.PendingOpaque = false;
    while (t.PendingRows < height) {
      // Looked at before each band, so a call can overrun its time by about one band at most.
      if (PerformanceCounterNow() >= Deadline) return false;
      const int32_t n = std::min(band, height - t.PendingRows);
      const D3DRECT part{src.Left, src.Top + t.PendingRows, src.Right, src.Top + t.PendingRows + n};
      // Only the band that completes level 0 may let the device make the smaller levels. Doing so
      // earlier would build them from rows not written yet.
      const bool last = !ownLevels && count > 1 && t.PendingRows + n == height;
      t.PendingOpaque = t.PendingOpaque && RectOpaque(bits, bw, bh, part);
      if (CopyPixelsToTextureAt(bits, bw, bh, part, *t.Pending, (ownLevels || count == 1) ? t.PendingLevel : -1,
                                t.PendingRows, last) != D3D_OK)
        break;
      t.PendingRows += n;
    }
    if (t.PendingRows < height) {
      // A write failed: the first draw writes the tile whole.
      t.Pending = nullptr;
      return true;
    }
    ++t.PendingLevel;
    t.PendingRows = 0;
  }
  // Every level written from the bitmap (or made by the device from level 0).
  t.Opaque = t.PendingOpaque && !FRenderTarget && uint32_t(t.PendingLevel) == written;
  t.Texture = std::move(t.Pending);
  t.Pending = nullptr;
  // A value other than 0 keeps UploadAhead from taking the tile again after it was dropped for
  // memory, and gives MRUTextures an age to compare.
  t.TimeStamp = PerformanceCounterNow();
  ++FTransferCount;
  return true;
}

// Rebuilds the tiles at the size the texture already has, after tile 0 has gone through
// TileToCard.
void TWTexture::Refresh(const void* Data) {
  std::lock_guard g(FCollection.AccessLock());
  if (FCollection.DX()) FCollection.DX()->TileToCard(*this, 0);
  BitsToTextures(Data, FWidth, FHeight);
}

Ref<IGpuSurface> TWTexture::GetSurface(int32_t TileIndex, int32_t Level) {
  std::lock_guard g(FCollection.AccessLock());
  Ref<IGpuSurface> s;
  if (TileIndex < 0 || TileIndex >= int32_t(FTextures.size()) || !FTextures[size_t(TileIndex)].Texture) return s;
  // The caller may draw or write through the surface, after which the alpha is no longer known.
  // The mark is therefore taken away as soon as the surface is handed out.
  FTextures[size_t(TileIndex)].Opaque = false;
  FTextures[size_t(TileIndex)].Texture->GetSurfaceLevel(uint32_t(Level), s);
  return s;
}

void TWTexture::Clear(uint32_t Color, const D3DRECT*) {
  std::lock_guard g(FCollection.AccessLock());
  TW9DirectX* dx = FCollection.DX();
  if (!dx || !dx->D3DDevice()) return;
  for (auto& t : FTextures) {
    if (!t.Texture) continue;
    // The fill colour may be transparent, so the tile no longer counts as opaque.
    t.Opaque = false;
    Ref<IGpuSurface> s;
    if (t.Texture->GetSurfaceLevel(0, s) == D3D_OK) dx->D3DDevice()->ColorFill(s.get(), nullptr, Color);
  }
}

namespace {

// The pixels of Rect (null: all) of a render target or texture level, read back through a
// system-memory surface, as a new bitmap.
HResult ReadSurface(IGpuDevice& Device, IGpuSurface& Surface, const D3DRECT* Rect, Owned<TBitmap32>& Into) {
  D3DSURFACE_DESC d;
  if (HResult r = Surface.GetDesc(d); r != D3D_OK) return r;
  Ref<IGpuSurface> plain;
  // The device copies a render target only into a system-memory surface of the same size and
  // format. The whole surface is therefore read back, and Rect is cut out of it afterwards.
  if (HResult r = Device.CreateOffscreenPlainSurface(d.Width, d.Height, d.Format, D3DPOOL_SYSTEMMEM, plain); r != D3D_OK)
    return r;
  if (HResult r = Device.GetRenderTargetData(&Surface, plain.get()); r != D3D_OK) return r;
  D3DRECT part = Rect ? *Rect : D3DRECT{0, 0, int32_t(d.Width), int32_t(d.Height)};
  part.Left = std::clamp(part.Left, 0, int32_t(d.Width));
  // The right edge is bounded by the left one already corrected, so a rectangle outside the
  // surface or turned round gives width 0 and never a negative size. Top and bottom work the same
  // way.
  part.Right = std::clamp(part.Right, part.Left, int32_t(d.Width));
  part.Top = std::clamp(part.Top, 0, int32_t(d.Height));
  part.Bottom = std::clamp(part.Bottom, part.Top, int32_t(d.Height));
  D3DLOCKED_RECT l;
  if (HResult r = plain->LockRect(l); r != D3D_OK) return r;
  Owned<TBitmap32> b(New<TBitmap32>());
  b->SetSize(part.Right - part.Left, part.Bottom - part.Top);
  // Copied row by row, because the surface's pitch may be larger than the width times 4. Four
  // bytes a pixel are assumed, so the format has to be a 32-bit one.
  for (int32_t y = part.Top; y < part.Bottom; ++y)
    std::memcpy(b->GetScanLine(y - part.Top),
                static_cast<const uint8_t*>(l.pBits) + size_t(y) * size_t(l.Pitch) + size_t(part.Left) * 4,
                size_t(b->GetWidth()) * 4);
  plain->UnlockRect();
  Into = std::move(b);
  return D3D_OK;
}

}  // namespace

// Clears the texture by drawing: a texture of one pixel in the wanted colour is stretched over the
// whole target with blending off, so that the alpha is replaced too. The helper texture is removed
// again before the method ends.
void TWTexture::QuadClear(uint32_t Color) {
  TW9DirectX* dx = FCollection.DX();
  TWPool* pool = FCollection.GetOwner();
  if (!dx || !dx->D3DDevice() || !pool) return;
  Ref<IGpuSurface> target = GetSurface(0, 0);
  if (!target) return;
  const uint32_t pixel = Color;
  // Made as a render target, the helper gets neither mip maps nor the compressed format, and
  // MRUTextures passes it over.
  TWTexture* clear = FCollection.Add(&pixel, 1, 1, "ClearTexture", true, D3DFMT_A8R8G8B8, 0, true, false);
  if (!clear) return;
  dx->PushAndSetRenderTarget(target.get(), nullptr);
  TWSprite* sprite = pool->WSprites().GetItem(0);
  if (!sprite) sprite = pool->WSprites().Add();
  TSpriteMatrix m;
  // The source is one unit wide and high, so the matrix scales it directly to the texture's size.
  // The shift by half a pixel lines texels up with pixel centres, as Direct3D 9 places them.
  m.m11 = float(FWidth);
  m.m22 = float(FHeight);
  m.m41 = m.m42 = -0.5f;
  dx->D3DDevice()->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  dx->PrepareSquareDraw();
  sprite->DrawTransform(clear, TD3DFloatRect{0, 0, 1, 1}, 0xFFFFFFFFu, m);
  // The sprite has only queued its quad. It must be drawn while the blend state, the target and
  // the helper texture are still in place, so this comes before all three are changed.
  dx->FlushSquareBuffer(clear, nullptr);
  dx->D3DDevice()->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  FCollection.Rem(clear);
  dx->SetAndPopRenderTarget();
}

// Saves one level of tile 0. A missing device, surface or read-back gives false, whereas
// SurfaceToFile passes the failure to CheckD3DResult.
bool TWTexture::SaveToFile(int32_t Level, const std::string& Name) {
  std::lock_guard g(FCollection.AccessLock());
  TW9DirectX* dx = FCollection.DX();
  Ref<IGpuSurface> s = GetSurface(0, Level);
  Owned<TBitmap32> b;
  if (!dx || !dx->D3DDevice() || !s || ReadSurface(*dx->D3DDevice(), *s, nullptr, b) != D3D_OK) return false;
  b->SaveToFile(Name);
  return true;
}

bool TWTexture::SurfaceToFile(const std::string& Name, int32_t Tile) {
  std::lock_guard g(FCollection.AccessLock());
  TW9DirectX* dx = FCollection.DX();
  Ref<IGpuSurface> s = GetSurface(Tile, 0);
  Owned<TBitmap32> b;
  // ReadSurface cuts this rectangle to the surface. Padding beyond the picture's size is left out,
  // and a tile smaller than the whole picture is saved at its own size.
  const D3DRECT r{0, 0, FWidth, FHeight};
  CheckD3DResult(dx && dx->D3DDevice() && s ? ReadSurface(*dx->D3DDevice(), *s, &r, b) : D3DERR_INVALIDCALL,
                 "D3DXSaveSurfaceToFileA");
  b->SaveToFile(Name);
  return true;
}

// ---- TWTextures -------------------------------------------------------------------------------

TWTextures::~TWTextures() { Clear(); }

// Adds a texture that shows Bitmap. The mip maps are built before the lock is taken, so that other
// threads are not held up by that work. When the tiles cannot be made, NilOnError decides whether
// the texture is removed again or stays in the list and is returned.
TWTexture* TWTextures::Add(IBitmap32* Bitmap, const std::string& OwnerName, bool RenderTarget,
                           D3DFORMAT TextureFormat, int32_t MipMapLevels, bool NilOnError, bool ClearOnCreate,
                           const std::string& _Name) {
  // A picture drawn smaller than it is samples its mip maps: built once, by the bitmap.
  if (!RenderTarget && FDX && FDX->MipMapInfo.Use && Bitmap) {
    TBitmap32* b = AsTBitmap32(Bitmap);
    if (b && b->MipMapLevels() == 0)
      b->InitMipMaps(MipMapLevels, FDX->MipMapInfo.ResamplerClassName, FDX->MipMapInfo.KernelClassName);
  }
  std::lock_guard g(FAccessLock);
  TWTexture* t = AddItem(std::make_unique<TWTexture>(*this));
  // The constructor's single record and file name are cleared, so that init depends on the bitmap
  // alone and a texture without a bitmap does not look for a file.
  t->FTextures.clear();
  t->FBitmap = Bitmap;
  t->FWidth = Bitmap ? Bitmap->GetWidth() : 0;
  t->FHeight = Bitmap ? Bitmap->GetHeight() : 0;
  t->FFilename.clear();
  t->FTextureFormat = TextureFormat;
  if (!RenderTarget && FDX && FDX->TextureCompressionInfo.Supported && FDX->TextureCompressionInfo.Use)
    t->FTextureFormat = FDX->TextureCompressionInfo.Format;
  t->FRenderTarget = RenderTarget;
  t->FClearOnCreate = ClearOnCreate;
  const std::string n = _Name.empty() ? OwnerName : _Name;
  // Emptied before the search so that the texture does not find itself. If another one bears the
  // name, both get a number: a second logo turns the first into logo.1 and becomes logo.2, or
  // takes the next free number.
  t->FName.clear();
  if (TWTexture* holder = SearchName(n)) {
    holder->FName += ".1";
    for (int32_t k = 2;; ++k) {
      const std::string c = n + "." + std::to_string(k);
      if (!NameExists(c)) {
        t->FName = c;
        break;
      }
    }
  } else {
    t->FName = n;
  }
  if (!FDX) return t;  // the pool's init makes the tiles
  const HResult r = t->InitDeviceObjects();
  if (r != D3D_OK && NilOnError) {
    Rem(t);
    return nullptr;
  }
  return t;
}

TWTexture* TWTextures::Add(const uint32_t* Bits, int32_t Width, int32_t Height, const std::string& OwnerName,
                           bool RenderTarget, D3DFORMAT TextureFormat, int32_t MipMapLevels, bool NilOnError,
                           bool ClearOnCreate) {
  // The pixels are copied into a bitmap of its own, so the caller may free Bits after the call.
  Ref<IBitmap32> b(static_cast<IBitmap32*>(New<TBitmap32Imp>(true)));
  b->SetSize(Width, Height);
  if (Bits && b->GetBits()) std::copy(Bits, Bits + size_t(Width) * size_t(Height), b->GetBits());
  std::lock_guard g(FAccessLock);
  TWTexture* t = Add(b.get(), OwnerName, RenderTarget, TextureFormat, MipMapLevels, NilOnError, ClearOnCreate);
  // FOwnedSource keeps that bitmap alive for as long as the texture may need to write its tiles
  // again.
  if (t) t->FOwnedSource = std::move(b);
  return t;
}

TWTexture* TWTextures::Add(const std::string& Filename) { return Insert(-1, Filename); }

// Adds a texture loaded from a file, or returns the one already there under that name. Only the
// file name counts, without folder and case, so files of the same name in two folders share one
// texture. A negative Index appends, and an empty name gives null.
TWTexture* TWTextures::Insert(int32_t Index, const std::string& Filename) {
  if (Filename.empty()) return nullptr;
  std::lock_guard g(FAccessLock);
  std::string key = platform::ExtractFileName(Filename);
  for (char& c : key)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  if (TWTexture* found = SearchName(key)) return found;
  auto made = std::make_unique<TWTexture>(*this);
  TWTexture* t = Index < 0 ? AddItem(std::move(made)) : InsertItem(Index, std::move(made));
  t->SetFilename(Filename);
  t->SetName(key);  // refused while the texture bears the name in another case: it keeps the file's spelling
  t->FWidth = t->FHeight = 0;
  t->FRenderTarget = false;
  t->InitDeviceObjects();
  return t;
}

// Removes and destroys a texture; null and textures of another collection are ignored. The owner
// is declared outside the locked block, so the texture is destroyed and the memory figures are
// refreshed only after the lock is released.
void TWTextures::Rem(TWTexture* Texture) {
  if (!Texture) return;
  std::unique_ptr<TWTexture> p;
  {
    std::lock_guard g(FAccessLock);
    if (IndexOf(Texture) < 0) return;
    Texture->DeleteDeviceObjects();
    p = Extract(Texture);
  }
  MemoryLogging();
}

void TWTextures::Clear() {
  std::lock_guard g(FAccessLock);
  // The tiles are let go before the textures themselves are destroyed.
  for (auto& t : FItems) t->DeleteDeviceObjects();
  FItems.clear();
}

// Shares one deadline among the textures in list order, so earlier ones are served first. It does
// nothing off the device's thread or without a positive budget.
void TWTextures::UploadAhead(int64_t BudgetMicroseconds, bool Wait) {
  if (!FDX || !FDX->D3DDevice() || !FDX->OnDeviceThread() || BudgetMicroseconds <= 0) return;
  const int64_t deadline = PerformanceCounterNow() + BudgetMicroseconds;
  std::lock_guard g(FAccessLock);
  for (auto& t : FItems)
    if (!t->UploadAhead(deadline, Wait)) return;
}

// Returns the tile in memory with the smallest time stamp, so the one used longest ago, or null if
// there is none. Render targets are left out because their contents cannot be written again from a
// bitmap. The pointer leads into a texture's record vector and holds only until that is rebuilt,
// so callers should keep the lock.
TTextureTileRecord* TWTextures::MRUTextures() {
  std::lock_guard g(FAccessLock);
  TTextureTileRecord* best = nullptr;
  for (auto& t : FItems) {
    if (t->FRenderTarget) continue;
    for (auto& tile : t->FTextures)
      if (tile.Texture && (!best || tile.TimeStamp < best->TimeStamp)) best = &tile;
  }
  return best;
}

// Drops the oldest tiles until NeededBytes have been freed. It gives up when no tile is left or
// when the next one would take the total below MinDynamicMemory; tiles dropped up to then stay
// dropped.
bool TWTextures::RemDynamicTextures(uint64_t NeededBytes, uint64_t MinDynamicMemory) {
  std::lock_guard g(FAccessLock);
  uint64_t freed = 0;
  for (;;) {
    uint64_t inMemory = 0, dynamic = 0;
    MemoryInfo(inMemory, dynamic);
    TTextureTileRecord* victim = MRUTextures();
    if (!victim) return false;
    // Computed in double, as an unsigned difference could wrap round. With 10 MB in use, a tile of
    // 4 MB and a minimum of 8 MB, 6 MB would remain and the tile is kept.
    if (double(dynamic) - double(victim->Width) * double(victim->Height) * 4.0 < double(MinDynamicMemory))
      return false;
    // The time stamp is left alone, which tells UploadAhead that this tile has been on the card
    // and should wait for its next draw.
    victim->Texture = nullptr;
    victim->Opaque = false;
    uint64_t after = 0;
    MemoryInfo(inMemory, after);
    // What was freed is measured as the drop in the total, so it follows the same estimate as
    // MemoryInfo.
    freed += dynamic - after;
    if (freed >= NeededBytes) return true;
  }
}

bool TWTextures::NameExists(const std::string& Name) const { return SearchName(Name) != nullptr; }

TWTexture* TWTextures::SearchName(const std::string& Name) const {
  std::lock_guard g(FAccessLock);
  // The wanted name is converted once and each texture's name in turn. The first match in list
  // order wins.
  const std::string u = Upper(Name);
  for (auto& t : FItems)
    if (Upper(t->FName) == u) return t.get();
  return nullptr;
}

// Takes the lowest number that is free, so a gap left by a removed texture is filled again.
std::string TWTextures::CreateUniqueName() const {
  for (int32_t i = 1;; ++i) {
    const std::string n = Format("Name%d.bmp", i);
    if (!NameExists(n)) return n;
  }
}

// Counts the tile records whether or not they have a texture, while TilesInMemory counts only
// those that do. The difference is the number of tiles still to be written or already dropped.
int32_t TWTextures::TileCount() const {
  std::lock_guard g(FAccessLock);
  int32_t n = 0;
  for (auto& t : FItems)
    if (!t->FRenderTarget) n += int32_t(t->FTextures.size());
  return n;
}

int32_t TWTextures::TilesInMemory() const {
  std::lock_guard g(FAccessLock);
  int32_t n = 0;
  for (auto& t : FItems)
    if (!t->FRenderTarget)
      for (auto& tile : t->FTextures) n += tile.Texture ? 1 : 0;
  return n;
}

void TWTextures::MemoryInfo(uint64_t& InMemory, uint64_t& InDynamicMemory) const {
  std::lock_guard g(FAccessLock);
  InMemory = InDynamicMemory = 0;
  for (auto& t : FItems)
    for (auto& tile : t->FTextures) {
      if (!tile.Texture) continue;
      // An estimate from level 0 at 4 bytes a pixel: 512 x 256 gives 524288 bytes. Mip levels and
      // compression are not taken into account, unlike in TileBytes.
      const uint64_t bytes = uint64_t(std::llround(double(tile.Width) * double(tile.Height) * 4.0));
      InMemory += bytes;
      // Only textures that are no render targets count as dynamic, which is the share
      // RemDynamicTextures can free.
      if (!t->FRenderTarget) InDynamicMemory += bytes;
    }
}

void TWTextures::MemoryLogging() {
  if (FOwner) FOwner->MemoryLogging();
}

HResult TWTextures::InitDeviceObjects(TW9DirectX* DX) {
  std::lock_guard g(FAccessLock);
  // Set before the loop, because each texture reaches the device through its collection. A
  // negative result ends the loop and leaves the remaining textures for a later init.
  FDX = DX;
  HResult r = D3D_OK;
  for (auto& t : FItems) {
    r = t->InitDeviceObjects();
    if (r < 0) break;
  }
  return r;
}

HResult TWTextures::DeleteDeviceObjects() {
  {
    std::lock_guard g(FAccessLock);
    for (auto& t : FItems) t->DeleteDeviceObjects();
  }
  // Outside the block above, so that the pool reads its figures without this thread still holding
  // the texture lock.
  MemoryLogging();
  return D3D_OK;
}

// ---- render targets ---------------------------------------------------------------------------

TWRenderTarget::~TWRenderTarget() {
  InvalidateDeviceObjects();
  DeleteDeviceObjects();
}

// Makes the surface, replacing one already there. It is asked to be lockable only without
// multisampling, since Direct3D 9 does not allow locking a multisampled surface.
HResult TWRenderTarget::InitDeviceObjects() {
  TW9DirectX* dx = FCollection->DX();
  if (!dx || !dx->D3DDevice()) return E_FAIL;
  const D3DMULTISAMPLE_TYPE type = FUseAA ? dx->UsedMultiSampleType() : D3DMULTISAMPLE_NONE;
  const uint32_t quality = FUseAA ? dx->UsedMultiSampleQuality() : 0;
  FRenderTarget = nullptr;
  const HResult r = dx->D3DDevice()->CreateRenderTarget(uint32_t(FWidth), uint32_t(FHeight), FFormat, type, quality,
                                                        type == D3DMULTISAMPLE_NONE, FRenderTarget);
  if (r != D3D_OK) FRenderTarget = nullptr;
  // The memory figures are refreshed by the collection once it has let go of its lock.
  if (r != D3D_OK) return r;
  // A new surface has undefined contents, so it starts as transparent black.
  Clear(0, nullptr);
  return r;
}

HResult TWRenderTarget::DeleteDeviceObjects() {
  FRenderTarget = nullptr;
  return D3D_OK;
}

void TWRenderTarget::Clear(uint32_t Color, const D3DRECT* Rect) {
  std::lock_guard g(FCollection->AccessLock());
  TW9DirectX* dx = FCollection->DX();
  if (!dx || !dx->D3DDevice() || !FRenderTarget) return;
  CheckD3DResult(dx->D3DDevice()->ColorFill(FRenderTarget.get(), Rect, Color), "TWRenderTarget.Clear ColorFill");
}

namespace {
// Refreshes the pool's memory figures when it goes out of scope. Declared before a collection's
// lock, it runs after the lock is released: refreshing reads the texture collection too, and a
// texture being made holds the texture lock while it asks about the render targets, so the
// render-target lock must never be held while the textures are read.
struct TPoolMemoryLoggingAfterUnlock {
  TWRenderTargets& Collection;
  ~TPoolMemoryLoggingAfterUnlock() { Collection.MemoryLogging(); }
};
}  // namespace

// A width or height of 0 or less gives null whatever NilOnError says. If the creation fails
// without NilOnError, the code goes to CheckD3DResult while the target is still in the collection.
TWRenderTarget* TWRenderTargets::Add(int32_t Width, int32_t Height, D3DFORMAT Format, bool NilOnError, bool UseAA) {
  const TPoolMemoryLoggingAfterUnlock logging{*this};
  std::lock_guard g(FAccessLock);
  if (std::min(Width, Height) <= 0) return nullptr;
  TWRenderTarget* rt = AddItem(std::make_unique<TWRenderTarget>(*this));
  rt->FWidth = Width;
  rt->FHeight = Height;
  rt->FFormat = Format;
  rt->FUseAA = UseAA;
  const HResult code = rt->InitDeviceObjects();
  // A refused creation answers nil without raising when the caller asked for that.
  if (code != D3D_OK && NilOnError) {
    Rem(rt);
    return nullptr;
  }
  if (code != D3D_OK) CheckD3DResult(code, "Creating RenderTarget");
  return rt;
}

// Reports the outcome in InitCode. Unlike the other overload it accepts being called without a
// running device: the target is then returned without a surface and InitCode stays E_FAIL.
TWRenderTarget* TWRenderTargets::Add(int32_t Width, int32_t Height, HResult& InitCode, D3DFORMAT Format,
                                     bool NilOnError, bool UseAA) {
  const TPoolMemoryLoggingAfterUnlock logging{*this};
  std::lock_guard g(FAccessLock);
  InitCode = E_FAIL;
  if (std::min(Width, Height) <= 0) {
    InitCode = MakeResult(0x80070057);  // E_INVALIDARG
    return nullptr;
  }
  TWRenderTarget* rt = AddItem(std::make_unique<TWRenderTarget>(*this));
  rt->FWidth = Width;
  rt->FHeight = Height;
  rt->FFormat = Format;
  rt->FUseAA = UseAA;
  TW9DirectX* dx = FDX ? FDX : (FOwner ? FOwner->DX() : nullptr);
  if (!dx || !dx->Active() || !FDX) return rt;  // the pool's next init makes the surface
  InitCode = rt->InitDeviceObjects();
  if (InitCode != D3D_OK && NilOnError) {
    Rem(rt);
    return nullptr;
  }
  if (InitCode != D3D_OK) CheckD3DResult(InitCode, "Creating RenderTarget");
  return rt;
}

// Moves a target here from the collection that holds it; one that is already here is left as it
// is. If its old collection does not have it, the result is E_FAIL.
HResult TWRenderTargets::Add(TWRenderTarget* RT) {
  if (!RT) return E_FAIL;
  const TPoolMemoryLoggingAfterUnlock logging{*this};
  std::lock_guard g(FAccessLock);
  if (RT->FCollection == this) return D3D_OK;
  std::unique_ptr<TWRenderTarget> moved;
  {
    TWRenderTargets* from = RT->FCollection;
    std::lock_guard f(from->FAccessLock);
    moved = from->Extract(RT);
  }
  if (!moved) return E_FAIL;
  // Changed before the init, which takes the device and the lock from the target's collection. The
  // init makes a new surface, so the old contents are not carried over.
  moved->FCollection = this;
  TWRenderTarget* rt = AddItem(std::move(moved));
  TW9DirectX* dx = FDX ? FDX : (FOwner ? FOwner->DX() : nullptr);
  if (!dx || !dx->Active() || !FDX) return D3D_OK;
  return rt->InitDeviceObjects();
}

void TWRenderTargets::Rem(TWRenderTarget* RenderTarget) {
  if (!RenderTarget) return;
  std::lock_guard g(FAccessLock);
  auto p = Extract(RenderTarget);
}

void TWRenderTargets::Clear() {
  std::lock_guard g(FAccessLock);
  FItems.clear();
}

void TWRenderTargets::MemoryInfo(uint64_t& InMemory) const {
  std::lock_guard g(FAccessLock);
  InMemory = 0;
  for (auto& rt : FItems) {
    D3DSURFACE_DESC d;
    // Targets without a surface add nothing. The size comes from the surface itself at 4 bytes a
    // pixel, and the samples of a multisampled one are not multiplied in.
    if (rt->FRenderTarget && rt->FRenderTarget->GetDesc(d) == D3D_OK) InMemory += uint64_t(d.Width) * d.Height * 4;
  }
}

void TWRenderTargets::MemoryLogging() {
  if (FOwner) FOwner->MemoryLogging();
}

HResult TWRenderTargets::InitDeviceObjects(TW9DirectX* DX) {
  const TPoolMemoryLoggingAfterUnlock logging{*this};
  std::lock_guard g(FAccessLock);
  // The targets ask the collection for the device, so it has to be set before they are created.
  // The first negative result ends the loop.
  FDX = DX;
  HResult r = D3D_OK;
  for (auto& rt : FItems) {
    r = rt->InitDeviceObjects();
    if (r < 0) break;
  }
  return r;
}

// Nothing to do for restore and invalidate: the surfaces are made in InitDeviceObjects and let go
// in DeleteDeviceObjects.
HResult TWRenderTargets::RestoreDeviceObjects() { return D3D_OK; }

HResult TWRenderTargets::InvalidateDeviceObjects() { return D3D_OK; }

HResult TWRenderTargets::DeleteDeviceObjects() {
  std::lock_guard g(FAccessLock);
  for (auto& rt : FItems) rt->DeleteDeviceObjects();
  return D3D_OK;
}

// ---- sprites ----------------------------------------------------------------------------------

void TWSprite::DrawTransform(TWTexture* Texture, const TD3DFloatRect& SrcRect, uint32_t Color,
                             const TSpriteMatrix& Transform) {
  if (!Texture) return;
  std::lock_guard g(Texture->Collection().AccessLock());
  // The largest matrix entry serves as an estimate of how much the picture is enlarged. DrawPiece
  // uses it to judge the size on screen.
  const float scale = std::max(std::max(std::fabs(Transform.m11), std::fabs(Transform.m12)),
                               std::max(std::fabs(Transform.m21), std::fabs(Transform.m22)));
  if (!Texture->Tiled()) {
    DrawPiece(Texture, 0, Color, Transform, SrcRect, scale, 0);
    return;
  }
  const float tw = float(Texture->FStandardTileSizeX), th = float(Texture->FStandardTileSizeY);
  // First and last column and row of the tiles touched. Rounding up may take one too many: with
  // tiles of 2048 and a right edge of 2100, 2099 / 2048 rounds up to 2 although column 1 is the
  // last needed. The test for an empty piece below sorts such tiles out.
  const int32_t c0 = std::clamp(int32_t(std::floor(SrcRect.Left / tw)), 0, Texture->TilesX() - 1);
  const int32_t c1 = std::clamp(int32_t(std::ceil((SrcRect.Right - 1) / tw)), 0, Texture->TilesX() - 1);
  const int32_t r0 = std::clamp(int32_t(std::floor(SrcRect.Top / th)), 0, Texture->TilesY() - 1);
  const int32_t r1 = std::clamp(int32_t(std::ceil((SrcRect.Bottom - 1) / th)), 0, Texture->TilesY() - 1);
  for (int32_t r = r0; r <= r1; ++r)
    for (int32_t c = c0; c <= c1; ++c) {
      const int32_t i = r * Texture->TilesX() + c;
      const TD3DFloatRect& t = Texture->Tile(i).Rect;
      const TD3DFloatRect piece{std::max(SrcRect.Left, t.Left), std::max(SrcRect.Top, t.Top),
                                std::min(SrcRect.Right, t.Right), std::min(SrcRect.Bottom, t.Bottom)};
      if (piece.Left >= piece.Right || piece.Top >= piece.Bottom) continue;
      DrawPiece(Texture, i, Color, Transform, piece, scale, 0);
    }
}

// Goes through all tiles and draws what overlaps the source rectangle, or the whole texture if
// that is null. Each tile's piece is one quad; unlike the overload above it does not divide large
// pieces further.
void TWSprite::DrawTransform(TWTexture* Texture, const TRect* PSrcRect, uint32_t Color, const TSpriteMatrix& Transform) {
  if (!Texture) return;
  std::lock_guard g(Texture->Collection().AccessLock());
  const TD3DFloatRect src = PSrcRect ? TD3DFloatRect{float(PSrcRect->Left), float(PSrcRect->Top), float(PSrcRect->Right),
                                                     float(PSrcRect->Bottom)}
                                     : TD3DFloatRect{0, 0, float(Texture->Width()), float(Texture->Height())};
  for (int32_t i = 0; i < Texture->TileCount(); ++i) {
    const TD3DFloatRect& t = Texture->Tile(i).Rect;
    const TD3DFloatRect piece{std::max(src.Left, t.Left), std::max(src.Top, t.Top), std::min(src.Right, t.Right),
                              std::min(src.Bottom, t.Bottom)};
    if (piece.Left >= piece.Right || piece.Top >= piece.Bottom) continue;
    DrawAsPoly(Texture, i, Color, Transform, piece);
  }
}

// Divides a piece into quarters while its longer side is over 256 pixels on screen, at most twice,
// so one piece gives at most 16 quads. A side of 1000 at scale 1 goes to 500 and then 250; a side
// of 3000 stops at 750. Neighbours share the same middle values, so no gap opens between them.
void TWSprite::DrawPiece(TWTexture* Texture, int32_t Tile, uint32_t Color, const TSpriteMatrix& M,
                         const TD3DFloatRect& R, float Scale, int32_t Depth) {
  const float side = std::max(R.Right - R.Left, R.Bottom - R.Top);
  if (side * Scale > 256 && Depth < 2) {
    const float cx = (R.Left + R.Right) / 2, cy = (R.Top + R.Bottom) / 2;
    DrawPiece(Texture, Tile, Color, M, {R.Left, R.Top, cx, cy}, Scale, Depth + 1);
    DrawPiece(Texture, Tile, Color, M, {cx, R.Top, R.Right, cy}, Scale, Depth + 1);
    DrawPiece(Texture, Tile, Color, M, {R.Left, cy, cx, R.Bottom}, Scale, Depth + 1);
    DrawPiece(Texture, Tile, Color, M, {cx, cy, R.Right, R.Bottom}, Scale, Depth + 1);
    return;
  }
  DrawAsPoly(Texture, Tile, Color, M, R);
}

// Queues one quad for a piece of a tile, with SrcRect given in pixels of the whole picture.
// Nothing is drawn until the device object flushes its queue, so the texture has to live until
// then.
void TWSprite::DrawAsPoly(TWTexture* Texture, int32_t TextureIndex, uint32_t Color, const TSpriteMatrix& M,
                          TD3DFloatRect SrcRect) {
  TW9DirectX* dx = FCollection.DX();
  if (!Texture || !dx || TextureIndex < 0 || TextureIndex >= Texture->TileCount()) return;
  const TTextureTileRecord& tile = Texture->Tile(TextureIndex);
  const float gx = dx->GlobalViewPort.Left, gy = dx->GlobalViewPort.Top;
  // The corners run left top, left bottom, right top, right bottom, as QueueSquare receives them.
  const float xs[4] = {SrcRect.Left, SrcRect.Left, SrcRect.Right, SrcRect.Right};
  const float ys[4] = {SrcRect.Top, SrcRect.Bottom, SrcRect.Top, SrcRect.Bottom};
  TTriVertex v[4];
  for (int32_t k = 0; k < 4; ++k) {
    // The point is multiplied as a row vector with the matrix, then moved by the origin of the
    // global viewport.
    v[k].x = M.m11 * xs[k] + M.m21 * ys[k] + M.m41 + gx;
    v[k].y = M.m12 * xs[k] + M.m22 * ys[k] + M.m42 + gy;
    v[k].z = 0;
    v[k].RHW = 0.5f;
    v[k].DColor = Color;
    // Texture coordinates count from the tile's own edge. In a tile that starts at 2048 and is 904
    // wide, pixel 2500 gives 452 / 904 = 0.5.
    v[k].U0 = (xs[k] - tile.Rect.Left) * tile.WidthR;
    v[k].V0 = (ys[k] - tile.Rect.Top) * tile.HeightR;
  }
  dx->QueueSquare(v, Texture, TextureIndex);
}

// ---- effects ----------------------------------------------------------------------------------

TWEffect* TWEffects::Add(TEffect* Shader) {
  std::lock_guard g(FAccessLock);
  auto e = std::make_unique<TWEffect>();
  e->Shader = Shader;
  TWEffect* item = AddItem(std::move(e));
  TW9DirectX* dx = FOwner ? FOwner->DX() : nullptr;
  // The shader is initialised at once only if both device and pool are running. Otherwise it waits
  // for the pool's next InitDeviceObjects.
  if (dx && dx->UpAndRunning() && FOwner->UpAndRunning()) {
    FDX = dx;
    Shader->InitDeviceObjects();
  }
  return item;
}

// The shader's device objects are deleted while the effect is still in the list, and their result
// is kept for the caller. An effect that is not in the collection counts as removed.
HResult TWEffects::Rem(TWEffect* Effect) {
  std::lock_guard g(FAccessLock);
  if (IndexOf(Effect) < 0) return D3D_OK;
  const HResult r = Effect->Shader ? Effect->Shader->DeleteDeviceObjects() : D3D_OK;
  auto p = Extract(Effect);
  return r;
}

HResult TWEffects::InitDeviceObjects(TW9DirectX* DX) {
  std::lock_guard g(FAccessLock);
  FDX = DX;
  HResult r = D3D_OK;
  for (auto& e : FItems) {
    r = e->Shader->InitDeviceObjects();
    if (r < 0) break;
  }
  return r;
}

// A failure ends the walk but is not passed on; the result is D3D_OK either way. InitDeviceObjects
// and InvalidateDeviceObjects do return it.
HResult TWEffects::RestoreDeviceObjects() {
  std::lock_guard g(FAccessLock);
  for (auto& e : FItems)
    if (e->Shader->RestoreDeviceObjects() < 0) break;
  return D3D_OK;
}

HResult TWEffects::InvalidateDeviceObjects() {
  std::lock_guard g(FAccessLock);
  HResult r = D3D_OK;
  for (auto& e : FItems) {
    r = e->Shader->InvalidateDeviceObjects();
    if (r < 0) break;
  }
  return r;
}

HResult TWEffects::DeleteDeviceObjects() {
  std::lock_guard g(FAccessLock);
  for (auto& e : FItems)
    if (e->Shader->DeleteDeviceObjects() < 0) break;
  return D3D_OK;
}

// ---- memory manager ---------------------------------------------------------------------------

uint64_t MinMemoryFor(uint64_t Total) {
  // The reserve kept free grows in steps with the card's memory, tested from the largest down: 300
  // MB falls in the step from 256 MB and keeps 32 MB, and less than 64 MB keeps 8 MB.
  if (Total >= (512ull << 20)) return 64ull << 20;
  if (Total >= (256ull << 20)) return 32ull << 20;
  if (Total >= (128ull << 20)) return 16ull << 20;
  if (Total >= (64ull << 20)) return 12ull << 20;
  return 8ull << 20;
}

TWMemoryManager::TWMemoryManager(TWPool* Pool) : FWPool(Pool) { Measure(); }

void TWMemoryManager::Measure() {
  uint64_t total = 0, free = 0;
  // The result is stored so that the pool's InitDeviceObjects can measure again if this attempt
  // failed.
  FMeasured = GetVideoMem(total, free, false);
  FTotalMemory = total;
  FInitFreeMemory = free;
  FFreeMemory = free;
  FMinMemory = MinMemoryFor(FTotalMemory);
}

// Counts everything afresh from the collections, so the figures cannot drift. The bytes of video
// surfaces are the exception: they are not reset here, as only AllocatingVideoMem and
// FreedVideoMem know them. Without a pool or device the counts become 0 and FFreeMemory keeps its
// last value.
void TWMemoryManager::Update() {
  FCountFonts = FCountTextures = FCountRenderTargets = FCountBackBuffer = FCountVertexBuffer = 0;
  FBytesFonts = FBytesTextures = FBytesDynamicTextures = FBytesRenderTargets = FBytesBackbuffer =
      FBytesVertexBuffer = 0;
  FDynamicMemory = 0;
  if (!FWPool || !FWPool->DX()) return;
  TW9DirectX& dx = *FWPool->DX();
  FWPool->WFonts().MemoryInfo(FBytesFonts);
  FCountFonts = FWPool->WFonts().Count();
  FWPool->WTextures().MemoryInfo(FBytesTextures, FDynamicMemory);
  FCountTextures = FWPool->WTextures().Count();
  if (dx.AdapterToUse() == 0) {
    FWPool->WRenderTargets().MemoryInfo(FBytesRenderTargets);
    FCountRenderTargets = FWPool->WRenderTargets().Count();
  }
  const D3DPRESENT_PARAMETERS& pp = dx.PresentParams();
  // One buffer more than the back buffers is counted for the front buffer. At 1920 x 1080 with one
  // back buffer that is 1920 * 1080 * 4 * 2 = 16588800 bytes.
  FBytesBackbuffer = uint64_t(pp.BackBufferWidth) * pp.BackBufferHeight * 4 * (uint64_t(pp.BackBufferCount) + 1);
  FCountBackBuffer = int32_t(pp.BackBufferCount) + 1;
  FBytesVertexBuffer = dx.VertexBufferSize();
  FCountVertexBuffer = int32_t(FBytesVertexBuffer / 28);
  FUsedMemory = FMinMemory + FBytesFonts + FBytesTextures + FBytesRenderTargets + FBytesBackbuffer +
                FBytesVideoSurfaces + FBytesVertexBuffer;
  // Compared before subtracting, since the unsigned difference would wrap to a huge amount of free
  // memory.
  FFreeMemory = FUsedMemory > FTotalMemory ? 0 : FTotalMemory - FUsedMemory;
}

bool TWMemoryManager::FitsInMemory(uint64_t NeededBytes) {
  Update();
  return NeededBytes < FFreeMemory;
}

// Compares with what the droppable textures hold now, not with free memory. True means that
// dropping them could yield this many bytes.
bool TWMemoryManager::FitsInDynamicMemory(uint64_t NeededBytes) {
  Update();
  return NeededBytes <= FDynamicMemory;
}

// Books Count surfaces of the given size. Older textures are dropped only if the free memory of
// the last Update is not enough, and if no room can be made, nothing is booked.
void TWMemoryManager::AllocatingVideoMem(int32_t Count, const D3DSURFACE_DESC& Desc) {
  const uint64_t needed = uint64_t(Desc.Width) * Desc.Height * 4 * uint64_t(std::max(Count, 0));
  if (needed < FFreeMemory || (FWPool && FWPool->WTextures().RemDynamicTextures(needed, FMinDynamicMemory))) {
    FCountVideoSurfaces += Count;
    FBytesVideoSurfaces += needed;
    FDescVideoSurfaces = Desc;
  }
  Update();
}

void TWMemoryManager::FreedVideoMem(int32_t Count, const D3DSURFACE_DESC& Desc) {
  const uint64_t bytes = uint64_t(Desc.Width) * Desc.Height * 4 * uint64_t(std::max(Count, 0));
  // Held at 0 rather than wrapping, as a freed surface may never have been booked. When the last
  // surface goes, any remainder is cleared too.
  FBytesVideoSurfaces = bytes > FBytesVideoSurfaces ? 0 : FBytesVideoSurfaces - bytes;
  FCountVideoSurfaces = std::max(FCountVideoSurfaces - Count, 0);
  if (FCountVideoSurfaces == 0) FBytesVideoSurfaces = 0;
  Update();
}

// ---- lines ------------------------------------------------------------------------------------

void BuildLineQuads(const TLinePoint2* Points, int32_t Count, uint32_t Color, float Width, uint32_t Pattern,
                    float PatternScale, bool AntiAlias, std::vector<TTriVertex>& Quads) {
  // The test is written as not greater than 0 so that it also catches NaN. A pattern without set
  // bits draws nothing.
  if (!Points || Count < 2 || !(Width > 0) || !std::isfinite(Width) || Pattern == 0) return;
  const float scale = PatternScale > 0 && std::isfinite(PatternScale) ? PatternScale : 1.0f;
  const float half = Width / 2;
  // The line's own colour with alpha 0. The fringes fade only in alpha, so no dark edge appears
  // when they are blended.
  const uint32_t clear = Color & 0x00FFFFFFu;
  auto vertex = [](float X, float Y, uint32_t C) {
    TTriVertex v;
    v.x = X;
    v.y = Y;
    v.DColor = C;
    return v;
  };
  // One piece of a segment from A to B (unit direction D, normal N): the band and its fringes.
  auto piece = [&](float Ax, float Ay, float Bx, float By, float Nx, float Ny) {
    // Adds one quad between two distances from the centre line, its corners in order around it. A
    // width of 4 gives a band from 2 to -2; with smoothing there are also fringes from 3 to 2 and
    // from -2 to -3.
    auto band = [&](float From, float To, uint32_t CFrom, uint32_t CTo) {
      Quads.insert(Quads.end(), {vertex(Ax + Nx * From, Ay + Ny * From, CFrom), vertex(Bx + Nx * From, By + Ny * From, CFrom),
                                 vertex(Bx + Nx * To, By + Ny * To, CTo), vertex(Ax + Nx * To, Ay + Ny * To, CTo)});
    };
    band(half, -half, Color, Color);
    if (AntiAlias) {
      band(half + 1, half, clear, Color);
      band(-half, -half - 1, Color, clear);
    }
  };
  float along = 0;  // pixels of the pattern run so far
  const float period = 32 * scale;
  for (int32_t i = 0; i + 1 < Count; ++i) {
    const TLinePoint2 a = Points[i], b = Points[i + 1];
    const float dx = b.x - a.x, dy = b.y - a.y, len = std::sqrt(dx * dx + dy * dy);
    // Points that coincide have no direction and would lead to a division by zero. Such a segment
    // is skipped and does not advance the pattern.
    if (!(len > 0) || !std::isfinite(len)) continue;
    // The normal is the unit direction turned by 90 degrees.
    const float ux = dx / len, uy = dy / len, nx = -uy, ny = ux;
    if (Pattern == 0xFFFFFFFFu) {
      piece(a.x, a.y, b.x, b.y, nx, ny);
      along += len;
      continue;
    }
    // Runs of set bits, cut where the pattern's bit changes.
    float t = 0;
    // A segment longer than a million pattern steps is drawn solid rather than cut that often.
    if (len / scale > 1e6f) {
      piece(a.x, a.y, b.x, b.y, nx, ny);
      along += len;
      continue;
    }
    // With pattern 0xF0F0F0F0, scale 1 and a segment of length 10, bits 0 to 3 are off, so t goes
    // from 0 to 4; bits 4 to 7 are on and give a piece from 4 to 8; the rest is off. The next
    // segment then goes on at bit 10, so the pattern runs round corners without a break.
    while (t < len) {
      const float pos = std::fmod(along + t, period);
      // Rounding can bring the quotient up to 32, which is past the last bit.
      const int32_t bit = std::min(int32_t(pos / scale), 31);
      const float stepEnd = std::min(len, t + (float(bit + 1) * scale - pos));
      const bool on = (Pattern >> bit) & 1u;
      // Extend over following steps of the same state.
      float end = stepEnd;
      int32_t next = bit;
      while (end < len) {
        next = (next + 1) % 32;
        if (bool((Pattern >> next) & 1u) != on) break;
        end = std::min(len, end + scale);
      }
      if (on) piece(a.x + ux * t, a.y + uy * t, a.x + ux * end, a.y + uy * end, nx, ny);
      // A least step of 0.0001 guarantees an end even when rounding makes end equal to t.
      t = std::max(end, t + 1e-4f);
    }
    along += len;
  }
}

// Draws a line strip from points already in screen coordinates. Plain lines go straight to the
// device; styled ones are turned into quads, all in the colour of the first point.
void TWLine::Emit(std::vector<TTriVertex>& Points) {
  TW9DirectX* dx = FCollection.DX();
  if (!dx || !dx->D3DDevice() || Points.size() < 2) return;
  IGpuDevice* d = dx->D3DDevice().get();
  // Drawn at once, without a texture, in the built-in program's vertex colour.
  d->SetTexture(0, nullptr);
  d->SetProgram(nullptr);
  if (!Styled()) {
    d->DrawLineStrip(Points.data(), uint32_t(Points.size()));
    return;
  }
  std::vector<TLinePoint2> p(Points.size());
  for (size_t i = 0; i < p.size(); ++i) p[i] = {Points[i].x, Points[i].y};
  std::vector<TTriVertex> quads;
  BuildLineQuads(p.data(), int32_t(p.size()), Points[0].DColor, FLineWidth, FPattern, FPatternScale, FAntiAlias, quads);
  if (quads.empty()) return;
  uint32_t blend = 0, src = 0, dst = 0;
  // The fringes need alpha blending. The three states are read first and put back after the draw,
  // so smoothing does not change how later drawing blends.
  if (FAntiAlias) {
    d->GetRenderState(D3DRS_ALPHABLENDENABLE, blend);
    d->GetRenderState(D3DRS_SRCBLEND, src);
    d->GetRenderState(D3DRS_DESTBLEND, dst);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  }
  d->DrawQuads(quads.data(), uint32_t(quads.size() / 4));
  if (FAntiAlias) {
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, blend);
    d->SetRenderState(D3DRS_SRCBLEND, src);
    d->SetRenderState(D3DRS_DESTBLEND, dst);
  }
}

// Moves the points by the global viewport's origin, which is why it needs the device object before
// Emit checks for it. DrawTransform places its points by the matrix alone.
void TWLine::Draw(const TLinePoint2* VertexList, int32_t VertexListCount, uint32_t Color) {
  TW9DirectX* dx = FCollection.DX();
  if (!VertexList || VertexListCount < 2 || !dx) return;
  const float gx = dx->GlobalViewPort.Left, gy = dx->GlobalViewPort.Top;
  std::vector<TTriVertex> v(static_cast<size_t>(VertexListCount));
  for (int32_t i = 0; i < VertexListCount; ++i) {
    v[size_t(i)].x = VertexList[i].x + gx;
    v[size_t(i)].y = VertexList[i].y + gy;
    v[size_t(i)].DColor = Color;
  }
  std::lock_guard g(FCollection.AccessLock());
  Emit(v);
}

void TWLine::DrawTransform(const TLinePoint3* VertexList, int32_t VertexListCount, uint32_t Color,
                           const TSpriteMatrix& M) {
  if (!VertexList || VertexListCount < 2) return;
  std::vector<TTriVertex> v(static_cast<size_t>(VertexListCount));
  for (int32_t i = 0; i < VertexListCount; ++i) {
    const TLinePoint3& p = VertexList[i];
    // Only x and y of the point go into the result; its third coordinate is not used.
    v[size_t(i)].x = M.m11 * p.x + M.m21 * p.y + M.m41;
    v[size_t(i)].y = M.m12 * p.x + M.m22 * p.y + M.m42;
    v[size_t(i)].DColor = Color;
  }
  std::lock_guard g(FCollection.AccessLock());
  Emit(v);
}

// ---- pool -------------------------------------------------------------------------------------

TWPool::TWPool()
    : FFonts(std::make_unique<TWFonts>(this)),
      FObjects(std::make_unique<TWObjects>(this)),
      FLights(std::make_unique<TWLights>(this)),
      FText3Ds(std::make_unique<TWText3Ds>(this)),
      FTerrains(std::make_unique<TWTerrains>(this)),
      FRenderTargets(std::make_unique<TWRenderTargets>(this)),
      FTextures(std::make_unique<TWTextures>(this)),
      FParticleSystems(std::make_unique<TWParticleSystems>(this)),
      FSprites(std::make_unique<TWSprites>(this)),
      FXFiles(std::make_unique<TWXFiles>(this)),
      FLines(std::make_unique<TWLines>(this)),
      FBillboards(std::make_unique<TWBillboards>(this)),
      FEffects(std::make_unique<TWEffects>(this)),
      FMemoryManager(std::make_unique<TWMemoryManager>(this)) {}

// The pool leaves the device before its collections are destroyed. They go in a fixed order, with
// the memory manager after the collections it reads.
TWPool::~TWPool() {
  if (FDX) FDX->RemovePool(this);
  FFonts.reset();
  FObjects.reset();
  FLights.reset();
  FText3Ds.reset();
  FTerrains.reset();
  FRenderTargets.reset();
  FTextures.reset();
  FParticleSystems.reset();
  FSprites.reset();
  FXFiles.reset();
  FLines.reset();
  FBillboards.reset();
  FEffects.reset();
  FMemoryManager.reset();
}

// Leaves the old device before joining the new one. FDX is set before AddPool, so the pool already
// has its device during that call.
void TWPool::SetDX(TW9DirectX* Value) {
  if (Value == FDX) return;
  if (FDX) FDX->RemovePool(this);
  FDX = Value;
  if (FDX) FDX->AddPool(this);
}

void TWPool::SetActive(bool Value) {
  if (Value == FActive) return;
  // Set before Start, because InitDeviceObjects and RestoreDeviceObjects do nothing while the pool
  // is inactive. The two steps of Stop have no such test and still run after the flag is cleared.
  FActive = Value;
  if (Value)
    Start();
  else
    Stop();
}

// If the device is not running yet, the pool is marked as up without making anything, and its
// objects wait for a later init. Without a device the mark stays off.
void TWPool::Start() {
  if (!FDX) return;
  if (FDX->UpAndRunning()) {
    InitDeviceObjects();
    RestoreDeviceObjects();
  }
  FUpAndRunning = true;
}

void TWPool::Stop() {
  InvalidateDeviceObjects();
  DeleteDeviceObjects();
  FUpAndRunning = false;
}

// The device objects are released while FDX is still set, and only then does the pool let go of
// the device. FActive is not changed.
void TWPool::DeviceFreed() {
  if (FUpAndRunning) Stop();
  SetDX(nullptr);
}

// Initialises all collections even if one fails and returns the first result that was not D3D_OK.
// An inactive pool or one without a device reports success without doing anything.
HResult TWPool::InitDeviceObjects() {
  if (!FActive || !FDX) return D3D_OK;
  // A measurement that failed in the constructor is repeated here, before the tiles ask whether
  // they fit.
  if (!FMemoryManager->Measured()) FMemoryManager->Measure();
  HResult first = D3D_OK;
  auto note = [&](HResult r) {
    if (first == D3D_OK && r != D3D_OK) first = r;
  };
  note(FFonts->InitDeviceObjects(FDX));
  note(FObjects->InitDeviceObjects(FDX));
  note(FLights->InitDeviceObjects(FDX));
  note(FText3Ds->InitDeviceObjects(FDX));
  note(FTerrains->InitDeviceObjects(FDX));
  note(FRenderTargets->InitDeviceObjects(FDX));
  note(FTextures->InitDeviceObjects(FDX));
  note(FParticleSystems->InitDeviceObjects(FDX));
  note(FSprites->InitDeviceObjects(FDX));
  note(FXFiles->InitDeviceObjects(FDX, this));
  note(FLines->InitDeviceObjects(FDX));
  note(FBillboards->InitDeviceObjects(FDX, this));
  note(FEffects->InitDeviceObjects(FDX));
  return first;
}

// Same rule as in InitDeviceObjects: all are called and the first problem is returned. Sprites and
// lines take no part in restore, invalidate and delete.
HResult TWPool::RestoreDeviceObjects() {
  if (!FActive || !FDX) return D3D_OK;
  HResult first = D3D_OK;
  auto note = [&](HResult r) {
    if (first == D3D_OK && r != D3D_OK) first = r;
  };
  note(FFonts->RestoreDeviceObjects());
  note(FObjects->RestoreDeviceObjects());
  note(FLights->RestoreDeviceObjects());
  note(FText3Ds->RestoreDeviceObjects());
  note(FTerrains->RestoreDeviceObjects());
  note(FTextures->RestoreDeviceObjects());
  note(FRenderTargets->RestoreDeviceObjects());
  note(FParticleSystems->RestoreDeviceObjects());
  note(FXFiles->RestoreDeviceObjects());
  note(FBillboards->RestoreDeviceObjects());
  note(FEffects->RestoreDeviceObjects());
  return first;
}

// Results are ignored so that a failure in one collection does not keep the others from letting go
// of their resources.
HResult TWPool::InvalidateDeviceObjects() {
  FFonts->InvalidateDeviceObjects();
  FObjects->InvalidateDeviceObjects();
  FLights->InvalidateDeviceObjects();
  FText3Ds->InvalidateDeviceObjects();
  FTerrains->InvalidateDeviceObjects();
  FRenderTargets->InvalidateDeviceObjects();
  FTextures->InvalidateDeviceObjects();
  FParticleSystems->InvalidateDeviceObjects();
  FXFiles->InvalidateDeviceObjects();
  FBillboards->InvalidateDeviceObjects();
  FEffects->InvalidateDeviceObjects();
  // The scene's program goes with the device's other resources.
  FScene.ReleaseDeviceObjects();
  return D3D_OK;
}

HResult TWPool::DeleteDeviceObjects() {
  FFonts->DeleteDeviceObjects();
  FObjects->DeleteDeviceObjects();
  FLights->DeleteDeviceObjects();
  FText3Ds->DeleteDeviceObjects();
  FTerrains->DeleteDeviceObjects();
  FTextures->DeleteDeviceObjects();
  FRenderTargets->DeleteDeviceObjects();
  FParticleSystems->DeleteDeviceObjects();
  FXFiles->DeleteDeviceObjects();
  FBillboards->DeleteDeviceObjects();
  FEffects->DeleteDeviceObjects();
  // Released here as well as in InvalidateDeviceObjects, so the scene's resources go whichever of
  // the two is called.
  FScene.ReleaseDeviceObjects();
  return D3D_OK;
}

}  // namespace qb::d3d
