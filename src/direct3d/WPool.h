#pragma once
// The resource pool of one device: the collections of device resources (tiled textures, render
// targets, sprites, lines, effects, fonts), the video-memory estimate that decides whether a
// texture still fits, and the relay of the device's four phases to the collections.
//
// Every collection has a re-entrant lock that worker threads and the rendering thread share;
// an item locks by locking its collection. OpenGL objects are made only on the device's thread:
// textures added on another thread keep empty tiles that the first LoadTexture on the device's
// thread uploads.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "direct3d/D3DScene.h"
#include "direct3d/D3DTools.h"
#include "direct3d/W9DirectX.h"
#include "platform/gpu/GpuDevice.h"
#include "streams/pictures/Bitmap32Intf.h"

namespace qb::d3d {

class TWPool;
class TEffect;
class TWFonts;
class TWObjects;
class TWLights;
class TWText3Ds;
class TWTerrains;
class TWParticleSystems;
class TWXFiles;
class TWBillboards;

// A collection whose operations share one re-entrant lock.
template <class TItem>
class TThreadSafeCollection {
 public:
  explicit TThreadSafeCollection(TWPool* Owner) : FOwner(Owner) {}
  virtual ~TThreadSafeCollection() = default;
  TThreadSafeCollection(const TThreadSafeCollection&) = delete;
  TThreadSafeCollection& operator=(const TThreadSafeCollection&) = delete;

  void Lock() const { FAccessLock.lock(); }
  void UnLock() const { FAccessLock.unlock(); }
  std::recursive_mutex& AccessLock() const { return FAccessLock; }
  int32_t Count() const {
    std::lock_guard g(FAccessLock);
    return int32_t(FItems.size());
  }
  TItem* GetItem(int32_t Index) const {
    std::lock_guard g(FAccessLock);
    return Index >= 0 && Index < int32_t(FItems.size()) ? FItems[size_t(Index)].get() : nullptr;
  }
  int32_t IndexOf(const TItem* Item) const {
    std::lock_guard g(FAccessLock);
    for (size_t i = 0; i < FItems.size(); ++i)
      if (FItems[i].get() == Item) return int32_t(i);
    return -1;
  }
  TWPool* GetOwner() const { return FOwner; }
  TW9DirectX* DX() const { return FDX; }

 protected:
  // A device phase over the items in order: stopping at the first failure and answering the
  // last result (init, restore), or visiting all and answering 0 (invalidate, delete).
  template <class M>
  HResult EachUntilFailure(M Method) {
    HResult r = 0;
    for (auto& i : FItems) {
      r = ((*i).*Method)();
      if (r < 0) break;
    }
    return r;
  }
  template <class M>
  HResult EachItem(M Method) {
    for (auto& i : FItems) ((*i).*Method)();
    return 0;
  }

  TItem* AddItem(std::unique_ptr<TItem> Item) {
    std::lock_guard g(FAccessLock);
    FItems.push_back(std::move(Item));
    return FItems.back().get();
  }
  // At Index (clamped to the list).
  TItem* InsertItem(int32_t Index, std::unique_ptr<TItem> Item) {
    std::lock_guard g(FAccessLock);
    const auto at = FItems.begin() + std::clamp<ptrdiff_t>(Index, 0, ptrdiff_t(FItems.size()));
    return FItems.insert(at, std::move(Item))->get();
  }
  // Takes the item out of the collection (the caller frees it).
  std::unique_ptr<TItem> Extract(const TItem* Item) {
    std::lock_guard g(FAccessLock);
    for (auto it = FItems.begin(); it != FItems.end(); ++it)
      if (it->get() == Item) {
        auto p = std::move(*it);
        FItems.erase(it);
        return p;
      }
    return nullptr;
  }

  mutable std::recursive_mutex FAccessLock;
  std::vector<std::unique_ptr<TItem>> FItems;
  TWPool* FOwner = nullptr;
  TW9DirectX* FDX = nullptr;
};

// ---- tiled textures ---------------------------------------------------------------------------

struct TTextureTileRecord {
  int64_t TimeStamp = 0;
  float Width = 0, Height = 0;
  float WidthExt = 0, HeightExt = 0;
  float WidthR = 0, HeightR = 0;
  Ref<gpu::IGpuTexture> Texture;
  TD3DFloatRect Rect;
  // A tile written ahead of its first draw, a band of rows at a time (TWTextures::UploadAhead):
  // its texture, the level being written and the rows of that level written so far. The
  // texture becomes Texture once every level is written; a draw that comes first writes the
  // remaining bands.
  Ref<gpu::IGpuTexture> Pending;
  int32_t PendingLevel = 0, PendingRows = 0;
  // Texture holds the bitmap's pixels, every level of it written from the bitmap, and all of
  // them have alpha 255: drawn at full vertex alpha the tile covers what lies below exactly, so
  // the square batch draws it without blending. Cleared whenever the texture may hold anything
  // else. PendingOpaque is the same for the bands of Pending written so far.
  bool Opaque = false;
  bool PendingOpaque = true;
};

class TWTextures;
class TBitmapBinding;

// A picture on the card as a grid of tiles, each its own texture, uploaded from the source
// bitmap when made and again whenever a tile is needed after it lost its texture.
class TWTexture {
 public:
  explicit TWTexture(TWTextures& Collection);
  ~TWTexture();
  TWTexture(const TWTexture&) = delete;
  TWTexture& operator=(const TWTexture&) = delete;

  HResult InitDeviceObjects();
  HResult RestoreDeviceObjects() { return D3D_OK; }
  HResult InvalidateDeviceObjects() { return D3D_OK; }
  HResult DeleteDeviceObjects();
  // Builds the tile grid from the bitmap (Bits only tells a render target whether to fill).
  HResult BitsToTextures(const void* Bits, int32_t Width, int32_t Height, bool Recreate = true);
  // Creates (Recreate) and fills one tile from the bitmap; a tile written ahead in part gets
  // its remaining bands.
  HResult BlockToTexture(int32_t TileIndex, bool Recreate);
  // Writes bands of the tiles not yet on the card (made on the device's thread from a bitmap,
  // never drawn nor written before) until the performance counter passes Deadline; false when
  // the deadline came first.
  bool UploadAhead(int64_t Deadline, bool Wait = false);
  void Refresh(const void* Data);
  // The tile's level surface; null when the tile is not on the card (nothing is uploaded). The
  // surface may be drawn into: the tile no longer counts as opaque.
  Ref<gpu::IGpuSurface> GetSurface(int32_t TileIndex, int32_t Level);
  // Fills every tile's level 0 with Color (the rectangle is not applied).
  void Clear(uint32_t Color, const D3DRECT* Rect = nullptr);
  // Fills tile 0 with Color by drawing a 1 x 1 texture of that colour over it, blending off.
  void QuadClear(uint32_t Color);
  // Writes level Level of tile 0 (the argument selects the level, not the tile) as a Windows
  // bitmap file; false when that level cannot be read.
  bool SaveToFile(int32_t Level, const std::string& Name);
  // Writes (0, 0, Width, Height) of level 0 of tile Tile as a Windows bitmap file; a failing
  // device call raises its error text with " D3DXSaveSurfaceToFileA". Answers true.
  bool SurfaceToFile(const std::string& Name, int32_t Tile);
  bool TileInMemory(int32_t Index) const;
  void Lock() const;
  void UnLock() const;

  const std::string& Name() const { return FName; }
  void SetName(const std::string& Value);
  const std::string& Filename() const { return FFilename; }
  // A new file name: a texture named after the old file takes the new file's name; a texture
  // with tiles loads again.
  void SetFilename(const std::string& Value);
  const std::string& GetDisplayName() const { return FName; }
  bool RenderTarget() const { return FRenderTarget; }
  gpu::D3DFORMAT TextureFormat() const { return FTextureFormat; }
  int32_t Width() const { return FWidth; }
  int32_t Height() const { return FHeight; }
  bool Tiled() const { return FTiled; }
  int32_t TilesX() const { return FTilesX; }
  int32_t TilesY() const { return FTilesY; }
  int32_t TileCount() const { return int32_t(FTextures.size()); }
  TTextureTileRecord& Tile(int32_t Index) { return FTextures[size_t(Index)]; }
  const TTextureTileRecord& Tile(int32_t Index) const { return FTextures[size_t(Index)]; }
  // The source bitmap. It stays its owner's: the texture does not keep it alive (only the pixel
  // form of Add makes a bitmap the texture owns), so a bitmap that binds its own texture forms
  // no reference cycle.
  IBitmap32* Bitmap() const { return FBitmap; }
  TWTextures& Collection() const { return FCollection; }

  bool FReadAlpha = true;
  bool FClearOnCreate = false;
  // File textures: looked for among the program's resources first (by the file-name part
  // without extension), then as a file; pixels of the key colour (0x00BBGGRR) become
  // transparent black when ColorKeyCreate.
  bool LookInResource = true;
  bool ColorKeyCreate = false;
  uint32_t ColorKeyColor = 0;
  int32_t FTransferTime = 0;
  int32_t FTransferCount = 0;
  int32_t FStandardTileSizeX = 0, FStandardTileSizeY = 0;

 private:
  friend class TWTextures;
  friend class TW9DirectX;
  friend class TBitmapBinding;
  HResult CreateTiles(int32_t TileW, int32_t TileH);
  // Makes the texture of a tile (with the bitmap's mip levels where they fit); E_FAIL when the
  // memory manager or the device refuses.
  HResult CreateTileTexture(const TTextureTileRecord& Tile, Ref<gpu::IGpuTexture>& Texture);
  // The tile's rectangle of the bitmap.
  static D3DRECT TileSourceRect(const TTextureTileRecord& Tile);
  // Writes the bands of a tile written ahead (Tile.Pending) until Deadline; true when the tile
  // is done (its texture made Texture) or dropped after a failed write, false at the deadline.
  bool UploadTileBands(TTextureTileRecord& Tile, int64_t Deadline);
  HResult LoadFileTexture();
  HResult RenderTargetTile(const void* Bits);
  void ReleaseTiles();

  TWTextures& FCollection;
  std::string FName;
  IBitmap32* FBitmap = nullptr;
  // Set for the pixel form of Add: the texture owns its bitmap.
  Ref<IBitmap32> FOwnedSource;
  // The bitmap binding that has this texture bound; told when the texture goes.
  TBitmapBinding* FBinding = nullptr;
  std::string FFilename;
  bool FRenderTarget = false;
  gpu::D3DFORMAT FTextureFormat = gpu::D3DFMT_A8R8G8B8;
  int32_t FWidth = 0, FHeight = 0;
  bool FTiled = false;
  int32_t FTilesX = 0, FTilesY = 0;
  std::vector<TTextureTileRecord> FTextures;
};

class TWTextures : public TThreadSafeCollection<TWTexture> {
 public:
  explicit TWTextures(TWPool* Owner) : TThreadSafeCollection(Owner) {}
  ~TWTextures() override;

  // A texture for Bitmap (the caller keeps the bitmap alive through its reference). Named
  // _Name, else OwnerName; a name already borne renames the holder N.1 and this one N.2 (N.k).
  TWTexture* Add(IBitmap32* Bitmap, const std::string& OwnerName, bool RenderTarget, gpu::D3DFORMAT TextureFormat,
                 int32_t MipMapLevels, bool NilOnError, bool ClearOnCreate, const std::string& _Name = {});
  // A texture over a copy of tightly packed pixels (null: an empty bitmap of that size).
  TWTexture* Add(const uint32_t* Bits, int32_t Width, int32_t Height, const std::string& OwnerName, bool RenderTarget,
                 gpu::D3DFORMAT TextureFormat, int32_t MipMapLevels, bool NilOnError, bool ClearOnCreate);
  // A texture loaded from a picture file or resource, found by its lower-case file-name part
  // when already loaded; nil for an empty name. File textures have no size of their own (0 x 0)
  // and count nothing in the budget.
  TWTexture* Add(const std::string& Filename);
  TWTexture* Insert(int32_t Index, const std::string& Filename);
  void Rem(TWTexture* Texture);
  void Clear();
  // Evicts least recently used tiles until NeededBytes are freed, never below MinDynamicMemory
  // bytes of evictable tiles.
  bool RemDynamicTextures(uint64_t NeededBytes, uint64_t MinDynamicMemory);
  // On the device's thread, between frames: writes the tiles of pictures prepared on other
  // threads (whose tiles wait for the device's thread) a band of rows at a time, the oldest
  // texture first, for about BudgetMicroseconds, so that a picture's first frame does not write
  // all of it at once. A tile whose texture the device makes on another thread (PrepareTexture)
  // is left for a later call until the texture is made; with Wait it is waited for (before a
  // show's first frame). Nothing happens off the device's thread.
  void UploadAhead(int64_t BudgetMicroseconds, bool Wait = false);
  // The tile to evict next (oldest stamp of a texture that is no render target), or null.
  TTextureTileRecord* MRUTextures();
  bool NameExists(const std::string& Name) const;
  TWTexture* SearchName(const std::string& Name) const;
  std::string CreateUniqueName() const;
  int32_t TileCount() const;
  int32_t TilesInMemory() const;
  void MemoryInfo(uint64_t& InMemory, uint64_t& InDynamicMemory) const;
  void MemoryLogging();

  HResult InitDeviceObjects(TW9DirectX* DX);
  HResult RestoreDeviceObjects() { return D3D_OK; }
  HResult InvalidateDeviceObjects() { return D3D_OK; }
  HResult DeleteDeviceObjects();

  // Searched for file textures after the program folder and the pool's PathTextures.
  std::string ExtraSearchPath;

 private:
  friend class TWTexture;
};

// ---- render targets ---------------------------------------------------------------------------

class TWRenderTargets;

class TWRenderTarget {
 public:
  explicit TWRenderTarget(TWRenderTargets& Collection) : FCollection(&Collection) {}
  ~TWRenderTarget();
  HResult InitDeviceObjects();
  HResult RestoreDeviceObjects() { return D3D_OK; }
  HResult InvalidateDeviceObjects() { return D3D_OK; }
  HResult DeleteDeviceObjects();
  void Clear(uint32_t Color, const D3DRECT* Rect = nullptr);
  const Ref<gpu::IGpuSurface>& Surface() const { return FRenderTarget; }
  int32_t Width() const { return FWidth; }
  int32_t Height() const { return FHeight; }

 private:
  friend class TWRenderTargets;
  TWRenderTargets* FCollection;
  Ref<gpu::IGpuSurface> FRenderTarget;
  int32_t FWidth = 0, FHeight = 0;
  gpu::D3DFORMAT FFormat = gpu::D3DFMT_A8R8G8B8;
  bool FUseAA = false;
};

class TWRenderTargets : public TThreadSafeCollection<TWRenderTarget> {
 public:
  explicit TWRenderTargets(TWPool* Owner) : TThreadSafeCollection(Owner) {}
  ~TWRenderTargets() override { Clear(); }
  TWRenderTarget* Add(int32_t Width, int32_t Height, gpu::D3DFORMAT Format, bool NilOnError, bool UseAA);
  TWRenderTarget* Add(int32_t Width, int32_t Height, HResult& InitCode, gpu::D3DFORMAT Format, bool NilOnError,
                      bool UseAA);
  // Adopts RT: it leaves the collection it was in and joins this one; with the device active
  // its surface is made anew on this collection's device (the answer), else 0.
  HResult Add(TWRenderTarget* RT);
  void Rem(TWRenderTarget* RenderTarget);
  void Clear();
  void MemoryInfo(uint64_t& InMemory) const;
  void MemoryLogging();
  HResult InitDeviceObjects(TW9DirectX* DX);
  HResult RestoreDeviceObjects();
  HResult InvalidateDeviceObjects();
  HResult DeleteDeviceObjects();

 private:
  friend class TWRenderTarget;
};

// ---- sprites and lines ------------------------------------------------------------------------

// A 4 x 4 transformation; the square batch reads m11, m12, m21, m22, m41 and m42.
struct TSpriteMatrix {
  float m11 = 1, m12 = 0, m21 = 0, m22 = 1, m41 = 0, m42 = 0;
};

class TWSprites;

class TWSprite {
 public:
  explicit TWSprite(TWSprites& Collection) : FCollection(Collection) {}
  // Draws SrcRect (picture pixels) of Texture through the square batch: tiles it touches,
  // split into quarters while a piece is larger than 256 screen pixels (at most twice).
  void DrawTransform(TWTexture* Texture, const TD3DFloatRect& SrcRect, uint32_t Color, const TSpriteMatrix& Transform);
  // The integer form (null: the whole picture): one square per tile it touches, the part of
  // the rectangle that lies in that tile, without splitting.
  void DrawTransform(TWTexture* Texture, const TRect* PSrcRect, uint32_t Color, const TSpriteMatrix& Transform);
  // Queues one square of tile TextureIndex.
  void DrawAsPoly(TWTexture* Texture, int32_t TextureIndex, uint32_t Color, const TSpriteMatrix& Transform,
                  TD3DFloatRect SrcRect);

 private:
  void DrawPiece(TWTexture* Texture, int32_t Tile, uint32_t Color, const TSpriteMatrix& M, const TD3DFloatRect& R,
                 float Scale, int32_t Depth);
  TWSprites& FCollection;
};

class TWSprites : public TThreadSafeCollection<TWSprite> {
 public:
  explicit TWSprites(TWPool* Owner) : TThreadSafeCollection(Owner) {}
  TWSprite* Add() { return AddItem(std::make_unique<TWSprite>(*this)); }
  HResult InitDeviceObjects(TW9DirectX* DX) {
    FDX = DX;
    return D3D_OK;
  }
};

// A point of a line in screen pixels (x, y) or in space (x, y, z).
struct TLinePoint2 {
  float x = 0, y = 0;
};
struct TLinePoint3 {
  float x = 0, y = 0, z = 0;
};

class TWLines;

// The squares of a polyline with a style, in pixels of the render target: each segment a
// band Width wide (butt ends, no joins); Pattern's bits, lowest first, switch the line on and off
// every PatternScale pixels along its length, the pattern running on from segment to segment;
// AntiAlias adds a band one pixel wide on both sides whose alpha falls to 0 outside.
void BuildLineQuads(const TLinePoint2* Points, int32_t Count, uint32_t Color, float Width, uint32_t Pattern,
                    float PatternScale, bool AntiAlias, std::vector<gpu::TTriVertex>& Quads);

// Polylines drawn at once in the current render target. A solid line one pixel wide without
// smoothing is drawn as the device's line strip; any other style as squares (BuildLineQuads),
// smoothed ones blended. GLLines is kept and reported.
class TWLine {
 public:
  explicit TWLine(TWLines& Collection) : FCollection(Collection) {}
  // The connected line through the points, shifted by the device's GlobalViewPort origin.
  void Draw(const TLinePoint2* VertexList, int32_t VertexListCount, uint32_t Color);
  // The same through Transform (x' = x m11 + y m21 + m41, y' = x m12 + y m22 + m42; z is
  // dropped), without the shift.
  void DrawTransform(const TLinePoint3* VertexList, int32_t VertexListCount, uint32_t Color,
                     const TSpriteMatrix& Transform);

  bool AntiAlias() const { return FAntiAlias; }
  void SetAntiAlias(bool V) { FAntiAlias = V; }
  bool GLLines() const { return FGLLines; }
  void SetGLLines(bool V) { FGLLines = V; }
  uint32_t Pattern() const { return FPattern; }
  void SetPattern(uint32_t V) { FPattern = V; }
  float PatternScale() const { return FPatternScale; }
  // Scales of 0 or less (or not finite) are taken as 1.
  void SetPatternScale(float V) { FPatternScale = V; }
  float LineWidth() const { return FLineWidth; }
  void SetLineWidth(float V) { FLineWidth = V; }
  // Whether the current style needs squares rather than the device's one-pixel lines.
  bool Styled() const { return FLineWidth != 1.0f || FPattern != 0xFFFFFFFFu || FAntiAlias; }

 private:
  void Emit(std::vector<gpu::TTriVertex>& Points);
  TWLines& FCollection;
  bool FAntiAlias = false;
  bool FGLLines = false;
  uint32_t FPattern = 0xFFFFFFFFu;
  float FPatternScale = 1.0f;
  float FLineWidth = 1.0f;
};

class TWLines : public TThreadSafeCollection<TWLine> {
 public:
  explicit TWLines(TWPool* Owner) : TThreadSafeCollection(Owner) {}
  TWLine* Add() {
    std::lock_guard g(FAccessLock);
    return AddItem(std::make_unique<TWLine>(*this));
  }
  HResult InitDeviceObjects(TW9DirectX* DX) {
    FDX = DX;
    return D3D_OK;
  }
};

// ---- effects ----------------------------------------------------------------------------------

struct TWEffect {
  TEffect* Shader = nullptr;  // not owned
};

class TWEffects : public TThreadSafeCollection<TWEffect> {
 public:
  explicit TWEffects(TWPool* Owner) : TThreadSafeCollection(Owner) {}
  // Registers Shader; when the device runs, its device objects are made at once.
  TWEffect* Add(TEffect* Shader);
  // 0 when Effect is not in the collection; else the shader's DeleteDeviceObjects result.
  HResult Rem(TWEffect* Effect);
  HResult InitDeviceObjects(TW9DirectX* DX);
  HResult RestoreDeviceObjects();
  HResult InvalidateDeviceObjects();
  HResult DeleteDeviceObjects();
};

// ---- memory manager and pool ------------------------------------------------------------------

// The estimate of video memory in use. Byte sums are 64-bit (cards and back buffers above
// 4 GiB would wrap 32-bit sums).
class TWMemoryManager {
 public:
  explicit TWMemoryManager(TWPool* Pool);
  // Takes total and free memory from the device's query (MaxInt each when it fails).
  void Measure();
  void Update();
  bool FitsInMemory(uint64_t NeededBytes);
  bool FitsInDynamicMemory(uint64_t NeededBytes);
  void AllocatingVideoMem(int32_t Count, const gpu::D3DSURFACE_DESC& Desc);
  void FreedVideoMem(int32_t Count, const gpu::D3DSURFACE_DESC& Desc);
  void Log() { Update(); }

  uint64_t TotalMemory() const { return FTotalMemory; }
  uint64_t FreeMemory() const { return FFreeMemory; }
  uint64_t InitFreeMemory() const { return FInitFreeMemory; }
  uint64_t UsedMemory() const { return FUsedMemory; }
  uint64_t MinMemory() const { return FMinMemory; }
  uint64_t DynamicMemory() const { return FDynamicMemory; }
  uint64_t MinDynamicMemory() const { return FMinDynamicMemory; }
  bool Measured() const { return FMeasured; }

  int32_t FCountFonts = 0, FCountTextures = 0, FCountRenderTargets = 0, FCountBackBuffer = 0,
          FCountVertexBuffer = 0, FCountVideoSurfaces = 0;
  uint64_t FBytesFonts = 0, FBytesTextures = 0, FBytesDynamicTextures = 0, FBytesRenderTargets = 0,
           FBytesBackbuffer = 0, FBytesVertexBuffer = 0, FBytesVideoSurfaces = 0;
  gpu::D3DSURFACE_DESC FDescVideoSurfaces;

 private:
  TWPool* FWPool;
  uint64_t FTotalMemory = 0x7FFFFFFF, FFreeMemory = 0x7FFFFFFF, FInitFreeMemory = 0x7FFFFFFF, FUsedMemory = 0,
           FMinMemory = 0, FDynamicMemory = 0, FMinDynamicMemory = 1u << 20;
  bool FMeasured = false;
};

// The minimum kept free for a card of Total bytes.
uint64_t MinMemoryFor(uint64_t Total);

class TWPool : public IWDeviceObjects {
 public:
  TWPool();
  ~TWPool() override;
  TWPool(const TWPool&) = delete;
  TWPool& operator=(const TWPool&) = delete;

  TW9DirectX* DX() const { return FDX; }
  // Registers the pool with the device (and unregisters it from the previous one).
  void SetDX(TW9DirectX* Value);
  bool Active() const { return FActive; }
  void SetActive(bool Value);
  bool UpAndRunning() const { return FUpAndRunning; }
  void Start();
  void Stop();
  // The device is going away: stop and forget it.
  void DeviceFreed();

  HResult InitDeviceObjects() override;
  HResult RestoreDeviceObjects() override;
  HResult InvalidateDeviceObjects() override;
  HResult DeleteDeviceObjects() override;
  void MemoryLogging() { FMemoryManager->Log(); }

  std::string PathTextures = "textures\\", PathXFiles = "xfiles\\", PathMaps = "maps\\";
  TWFonts& WFonts() { return *FFonts; }
  TWObjects& WObjects() { return *FObjects; }
  TWLights& WLights() { return *FLights; }
  TWText3Ds& WText3Ds() { return *FText3Ds; }
  TWTerrains& WTerrains() { return *FTerrains; }
  TWTextures& WTextures() { return *FTextures; }
  TWRenderTargets& WRenderTargets() { return *FRenderTargets; }
  TWParticleSystems& WParticleSystems() { return *FParticleSystems; }
  TWSprites& WSprites() { return *FSprites; }
  TWXFiles& WXFiles() { return *FXFiles; }
  TWLines& WLines() { return *FLines; }
  TWBillboards& WBillboards() { return *FBillboards; }
  TWEffects& WEffects() { return *FEffects; }
  TWMemoryManager& MemoryManager() { return *FMemoryManager; }
  // The transformations, material and lights the scene resources draw with (the fixed-function
  // state of the device, which the GPU layer does not keep).
  TD3DScene& Scene() { return FScene; }

 private:
  TW9DirectX* FDX = nullptr;
  bool FActive = false;
  bool FUpAndRunning = false;
  TD3DScene FScene;
  std::unique_ptr<TWFonts> FFonts;
  std::unique_ptr<TWObjects> FObjects;
  std::unique_ptr<TWLights> FLights;
  std::unique_ptr<TWText3Ds> FText3Ds;
  std::unique_ptr<TWTerrains> FTerrains;
  std::unique_ptr<TWRenderTargets> FRenderTargets;
  std::unique_ptr<TWTextures> FTextures;
  std::unique_ptr<TWParticleSystems> FParticleSystems;
  std::unique_ptr<TWSprites> FSprites;
  std::unique_ptr<TWXFiles> FXFiles;
  std::unique_ptr<TWLines> FLines;
  std::unique_ptr<TWBillboards> FBillboards;
  std::unique_ptr<TWEffects> FEffects;
  std::unique_ptr<TWMemoryManager> FMemoryManager;
};

}  // namespace qb::d3d
