#pragma once
// TW9DirectX: the component that owns one GPU device and drives it. It enumerates what the
// adapters can do, chooses the initial windowed and full-screen settings, creates the device on
// a window, renders one frame per idle pass, survives lost devices and window resizes, switches
// between windowed and full screen, and fans the four device-object phases out to its pools and
// to the owner through its events.
//
// Calling order expected of the owner: construct; Loaded (creates the GPU system and
// enumerates; InitEnvironment follows when AutoInitEnvironment); StartAll; then the idle hook
// renders; StopAll before destruction. Everything runs on the thread that owns the window.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "direct3d/D3DEnumeration.h"
#include "direct3d/D3DTools.h"
#include "platform/Dispatcher.h"
#include "platform/gpu/GpuDevice.h"
#include "streams/pictures/Bitmap32Intf.h"

namespace qb::gpu {
class TOffscreenGpuWindow;
}

namespace qb::d3d {

class TW9DirectX;
class TWTexture;
class TEffect;

// The component's own failure codes.
inline constexpr HResult D3DAPPERR_NODIRECT3D = MakeResult(0x82000001);
inline constexpr HResult D3DAPPERR_NOCOMPATIBLEDEVICES = MakeResult(0x82000003);
inline constexpr HResult D3DAPPERR_NOWINDOWABLEDEVICES = MakeResult(0x82000004);
inline constexpr HResult D3DAPPERR_NOHARDWAREDEVICE = MakeResult(0x82000005);
inline constexpr HResult D3DAPPERR_HALNOTCOMPATIBLE = MakeResult(0x82000006);
inline constexpr HResult D3DAPPERR_NOWINDOWEDHAL = MakeResult(0x82000007);
inline constexpr HResult D3DAPPERR_NODESKTOPHAL = MakeResult(0x82000008);
inline constexpr HResult D3DAPPERR_NOHALTHISMODE = MakeResult(0x82000009);
inline constexpr HResult D3DAPPERR_NONZEROREFCOUNT = MakeResult(0x8200000A);
inline constexpr HResult D3DAPPERR_MEDIANOTFOUND = MakeResult(0x8200000B);
inline constexpr HResult D3DAPPERR_RESETFAILED = MakeResult(0x8200000C);
inline constexpr HResult D3DAPPERR_NULLREFDEVICE = MakeResult(0x8200000D);

// Error types of ReportD3DError: 0 listed, 1 fatal (the window is asked to close), 2 switched
// to the reference rasterizer.
inline constexpr uint32_t MSGERR_APPMUSTEXIT = 1;
inline constexpr uint32_t MSGWARN_SWITCHEDTOREF = 2;

enum TDXTimerCommand : uint8_t {
  dxtcInit,
  dxtcReset,
  dxtcStart,
  dxtcStop,
  dxtcAdvance,
  dxtcGetAbsoluteTime,
  dxtcGetAppTime,
  dxtcGetElapsedTime,
};

// Image file formats of Screenshot (only BMP is written).
enum D3DXIMAGE_FILEFORMAT : uint32_t { D3DXIFF_BMP = 0, D3DXIFF_JPG = 1, D3DXIFF_TGA = 2, D3DXIFF_PNG = 3 };

// A receiver of the four device-object phases (the resource pools). Each answers a result; a
// negative one stops init and restore.
class IWDeviceObjects {
 public:
  virtual ~IWDeviceObjects() = default;
  virtual HResult InitDeviceObjects() = 0;
  virtual HResult RestoreDeviceObjects() = 0;
  virtual HResult InvalidateDeviceObjects() = 0;
  virtual HResult DeleteDeviceObjects() = 0;
};

struct TMipMapInfo {
  bool Use = false;
  bool Supported = false;
  bool CanAutoGen = false;
  uint32_t MaxLevels = 0;
  float LodBias = 0;
  std::string ResamplerClassName = "TKernelResampler";
  std::string KernelClassName = "TLanczosResampler";
};

struct TTextureCompressionInfo {
  bool Use = false;
  bool Supported = false;
  D3DFORMAT Format = D3DFMT_DXT1;
};

struct TRenderTargetStackInfo {
  TD3DFloatRect DstRect;
  Ref<gpu::IGpuSurface> Surface;
};

// The hardware cursor image: the resource named after Filename (without folder and extension),
// else the file found from the program's folder. Pixels of ColorKey become transparent.
class TWCursor {
 public:
  explicit TWCursor(TW9DirectX& DX) : FDX(DX) {}
  HResult LoadCursor();
  int32_t HotSpotX() const { return FHotspotX; }
  int32_t HotSpotY() const { return FHotspotY; }
  const std::string& Filename() const { return FFilename; }
  uint32_t ColorKey() const { return FColorKey; }
  // Each setter stores a changed value and reloads the cursor.
  void SetHotSpotX(int32_t V);
  void SetHotSpotY(int32_t V);
  void SetFilename(const std::string& V);
  void SetColorKey(uint32_t V);
  // Number of loads started (for tests: an unchanged value does not reload).
  int32_t LoadCount = 0;

 private:
  TW9DirectX& FDX;
  int32_t FHotspotX = 0;
  int32_t FHotspotY = 0;
  std::string FFilename = "cursor.bmp";
  uint32_t FColorKey = 0;
};

// Times sprite drawing into a multisampled render target (the automatic anti-aliasing choice).
class TD3DBenchMark {
 public:
  explicit TD3DBenchMark(gpu::IGpuDevice* D3DDevice) : FD3DDevice(D3DDevice), FRunTime(50, 0.0) {}
  // Result in Ffps: frames per millisecond (the caller compares 1000 times it with 60).
  HResult AnalyzeBandWidth(int32_t TestWidth, int32_t TestHeight, D3DMULTISAMPLE_TYPE TestMS);
  int32_t FTestLoops = 50;
  Ref<gpu::IGpuDevice> FD3DDevice;
  double Ffps = 0;
  std::vector<double> FRunTime;
};

using TSomeEvent = std::function<void(TW9DirectX& Sender)>;
using TSomeResultEvent = std::function<HResult(TW9DirectX& Sender)>;
using TRenderEvent = std::function<HResult(TW9DirectX& Sender, bool& DefaultPresent)>;
using TConfirmDeviceEvent =
    std::function<HResult(const D3DCAPS9& Caps, uint32_t Behavior, D3DFORMAT AdapterFormat, D3DFORMAT BackBufferFormat)>;
using TSwitchedModeEvent = std::function<void(TW9DirectX& Sender, bool Windowed)>;
using TOnError = std::function<void(TW9DirectX& Sender, uint32_t Code, uint32_t Type_, bool& DefaultHandling)>;

// Makes the GPU system (the counterpart of creating the Direct3D object). The program installs
// the OpenGL system over its context provider; tests install a fake.
using TGpuSystemCreator = std::function<Ref<gpu::IGpuSystem>()>;
void SetGpuSystemCreator(TGpuSystemCreator Creator);
Ref<gpu::IGpuSystem> CreateGpuSystem();

// The settings dialog, registered by the user interface in the interface factory. Execute
// edits a copy of the settings; OK copies it back and answers true, Cancel leaves them alone.
struct ID3DSettingDialog : IInterface {
  QB_INTERFACE(ID3DSettingDialog, IInterface, "{D7B2A0CD-14FC-41CD-B079-AA7489E62BF8}")
  virtual bool Execute(TD3DSettings& Settings, const TD3DEnumeration& Enumeration) = 0;
};

class TW9DirectX {
 public:
  // Window: the owner's window (null or Hidden: the component runs on a hidden container).
  explicit TW9DirectX(gpu::IGpuWindow* Window = nullptr);
  virtual ~TW9DirectX();
  TW9DirectX(const TW9DirectX&) = delete;
  TW9DirectX& operator=(const TW9DirectX&) = delete;

  // ---- life cycle ----
  virtual void Loaded();
  HResult InitEnvironment();
  HResult StartAll();
  void StopAll();
  void Pause(bool DoPause);
  HResult Render3DEnvironment();
  HResult Reset3DEnvironment();
  void Cleanup3DEnvironment();
  HResult HandlePossibleSizeChange();
  HResult Resized() { return HandlePossibleSizeChange(); }
  HResult WaitForDeviceAvailable();
  void NotifyDeviceLost() { FDeviceLost = true; }
  // One idle pass of the message loop (installed in the dispatcher while up and running).
  void AppIdle();
  float Timer(TDXTimerCommand Command);

  // ---- mode and device changes ----
  HResult ToggleFullscreen(int32_t ResX, int32_t ResY);
  HResult SetScreenMode(int32_t ResX, int32_t ResY);
  HResult ForceWindowed();
  HResult UserSelectNewAdapter(bool IsWindowed, int32_t AdapterToUse);
  HResult ChangeDevice();
  void SetDefaultMultiSampleType(D3DMULTISAMPLE_TYPE QueryMultiSampleType);
  D3DMULTISAMPLE_TYPE GetDefaultSampleType() const { return FDefaultMultiSampleType; }
  virtual bool FindBestFullscreenMode(bool RequireHAL, bool RequireREF);
  bool FindBestWindowedMode(bool RequireHAL, bool RequireREF);
  virtual HResult AdjustWindowForChange();
  virtual void WinProc(gpu::TGpuWindowEvent Message);
  virtual void UpdateStats();
  virtual HResult Initialize3DEnvironment(int32_t FullScreenResX, int32_t FullScreenResY);
  HResult ReportD3DError(HResult Code, uint32_t Type_);

  // ---- device operations ----
  Ref<gpu::IGpuSurface> GetBackBuffer(uint32_t Index);
  HResult ClearBackBufferAndPresent(D3DCOLOR Color);
  HResult Screenshot(const std::string& Filename, D3DXIMAGE_FILEFORMAT FileFormat = D3DXIFF_BMP);
  // Pushes the current target with the viewport current before the push; the pop restores both.
  void PushAndSetRenderTarget(gpu::IGpuSurface* NewRenderTarget, const TD3DFloatRect* DstVP);
  void SetAndPopRenderTarget();

  // ---- square batch ----
  // Capacity in squares; below 1 empties the batch.
  void SetSquareBufferSize(int32_t Squares);
  void PrepareSquareDraw() { FSquareBufferUsage = 0; }
  // Queues one square (vertices top-left, bottom-left, top-right, bottom-right) of tile
  // TileIndex; the square that fills the batch flushes it with Texture and no effect.
  void QueueSquare(const gpu::TTriVertex Vertices[4], TWTexture* Texture, int32_t TileIndex);
  // Draws the queued squares with Texture, one draw per tile (the effect binds each tile when
  // given). Nothing, and the squares stay queued, for a null texture.
  void FlushSquareBuffer(TWTexture* Texture, TEffect* Effect);
  // Draws a square with the batch's program into small targets of the back buffer's format and
  // of the pool's render targets' (A8R8G8B8), from small pictures of one and of two levels,
  // with and without blending, under the device's sampler states, and leaves the device's
  // targets, viewport and states as they were: a renderer that builds its pixel pipeline for
  // each such combination on first use (llvmpipe: up to 40 ms each where its shader cache does
  // not have it yet) does it here, before a show's first frame, instead of in the frames that
  // first draw each combination.
  void PrepareSquareDrawing();
  int32_t SquareBufferUsage() const { return FSquareBufferUsage; }
  int32_t SquareCapacity() const { return FSquareBufferSize < 1 ? 0 : FSquareBufferSize; }

  // ---- tile upload (textures of the pools) ----
  bool TileToCard(TWTexture& Texture, int32_t Index);
  HResult LoadTexture(TWTexture* Texture, int32_t TileIndex);
  bool RenderTargetToCard(TWTexture& Texture, bool FirstAlloc);
  // The largest texture side: the device's, capped by MaxTextureSizeLimit when that is set.
  uint32_t MaxTextureWidth() const;
  uint32_t MaxTextureHeight() const;
  int32_t AdapterToUse() const { return FAdapterToUse; }
  // OpenGL objects are made only on the thread that made the component (the device's thread).
  bool OnDeviceThread() const { return std::this_thread::get_id() == FDeviceThread; }
  // Bound instead of a tile that cannot be loaded (null: nothing is bound).
  TWTexture* ErrorTexture = nullptr;
  // Caps the texture size the tiles use (0: the device's own maximum).
  uint32_t MaxTextureSizeLimit = 0;
  int32_t RenderTargetStackHeight() const { return static_cast<int32_t>(FRenderTargetStack.size()); }
  bool GetAlphaBlend();
  void SetAlphaBlend(bool Value);
  void SetMinSampler(D3DTEXTUREFILTERTYPE V);
  void SetMagSampler(D3DTEXTUREFILTERTYPE V);
  void SetMipSampler(D3DTEXTUREFILTERTYPE V);
  void SetMipMapLodBias(float V);
  D3DRECT ScreenRect() const;
  D3DRECT ClientRect() const;
  void SetFrameMoving(bool Value);
  bool FrameMoving() const { return FFrameMoving; }
  void SingleStep();
  void SetOutputControl(gpu::IGpuWindow* Control);
  gpu::IGpuWindow* OutputControl() const { return FOutputControl; }
  void SetDispatcher(Ref<platform::IDispatcher> Dispatcher) { FDispatcher = std::move(Dispatcher); }
  void SetOnRender(TRenderEvent RenderFunc) { OnRender = std::move(RenderFunc); }

  // The resource pools that receive the four phases, in the order added.
  void AddPool(IWDeviceObjects* Pool);
  void RemovePool(IWDeviceObjects* Pool);

  // ---- state read by owners and tests ----
  bool Active() const { return FActive; }
  bool UpAndRunning() const { return FUpAndRunning; }
  bool DeviceLost() const { return FDeviceLost; }
  bool Windowed() const { return FWindowed; }
  bool DeviceObjectsInited() const { return FDeviceObjectsInited; }
  bool DeviceObjectsRestored() const { return FDeviceObjectsRestored; }
  bool FatalErrorReported() const { return FFatalErrorReported; }
  int32_t AppPausedCount() const { return FAppPausedCount; }
  const Ref<gpu::IGpuSystem>& D3D() const { return Fd3d; }
  const Ref<gpu::IGpuDevice>& D3DDevice() const { return Fd3dDevice; }
  const D3DCAPS9& DeviceCaps() const { return Fd3dCaps; }
  const D3DSURFACE_DESC& BackBufferDesc() const { return Fd3dsdBackbuffer; }
  const D3DPRESENT_PARAMETERS& PresentParams() const { return Fd3dPP; }
  TD3DEnumeration& d3dEnumeration() { return Fd3dEnumeration; }
  TD3DSettings& d3dSettings() { return Fd3dSettings; }
  TWCursor& WCursor() { return FWCursor; }
  const std::string& DeviceStats() const { return FDeviceStats; }
  const std::string& FrameStats() const { return FFrameStats; }
  float FPS() const { return FFPS; }
  float Time() const { return FTime; }
  float ElapsedTime() const { return FElapsedTime; }
  double BandWidth() const { return FBandWidth; }
  uint32_t VertexBufferSize() const { return FVertexBufferSize; }
  int32_t SquareBufferSize() const { return FSquareBufferSize; }
  D3DMULTISAMPLE_TYPE UsedMultiSampleType() const { return FUsedMultiSampleType; }
  uint32_t UsedMultiSampleQuality() const { return FUsedMultiSampleQuality; }
  int32_t PresentInterval() const { return FPresentInterval; }
  int32_t WindowsPresentInterval() const { return FWindowsPresentInterval; }
  bool NonVCLMode() const { return FNonVCLMode; }
  gpu::IGpuWindow* Window() const { return FhWnd; }

  // ---- published options ----
  bool ShowCursorWhenFullscreen = false;
  bool ShowCursorWhenWindow = false;
  bool StartFullscreen = false;
  bool ClipCursorWhenFullscreen = true;
  int32_t& FullScreenPresentationInterval() { return FPresentInterval; }
  int32_t& WindowsPresentationInterval() { return FWindowsPresentInterval; }
  bool AutoInitEnvironment = true;
  int32_t FullScreenWidth = -1;
  int32_t FullScreenHeight = -1;
  bool Hidden = false;
  uint32_t QueryRefreshRate = 0;
  bool AutoMultiSample = false;
  // Sleeps while the device is lost (tests replace it; the program sleeps for real).
  std::function<void(int32_t Milliseconds)> SleepProc;

  // ---- events ----
  TSomeEvent OnAfterStart, OnAfterStop, OnFinalCleanup, OnShowLogo;
  TConfirmDeviceEvent OnConfirmDevice;
  TSomeResultEvent OnOneTimeSceneInit, OnInitDeviceObjects, OnRestoreDeviceObjects, OnFrameMove,
      OnInvalidateDeviceObjects, OnDeleteDeviceObjects, OnBeforeDeleteDeviceObjects;
  TRenderEvent OnRender;
  TSwitchedModeEvent OnSwitchedMode;
  TSomeEvent OnAfterPresent;
  TOnError OnError;

  // ---- public fields of the original ----
  std::string ErrorAA;
  std::vector<std::string> ErrorList;
  bool Win2000 = false;
  int32_t TexMisses = 0;
  TD3DFloatRect GlobalViewPort;
  TMipMapInfo MipMapInfo;
  TTextureCompressionInfo TextureCompressionInfo;
  std::string HomeDir;

 protected:
  bool SamplesLevelZeroOnly(gpu::IGpuTexture* Texture);
  HResult DoInitDeviceObjects();
  HResult DoRestoreDeviceObjects();
  HResult DoInvalidateDeviceObjects();
  HResult DoDeleteDeviceObjects();
  HResult ChooseInitialD3DSettings();
  void BuildPresentParamsFromSettings();
  void ChooseMultiSample();
  HResult CreateD3DDevice(uint32_t Adapter, D3DDEVTYPE DevType, uint32_t Behavior);
  HResult UserSelectNewDevice();
  void ResolvePresentInterval(int32_t& Requested, bool WindowedSlot, uint32_t LastResort);
  void ReadWindowRects();
  void RestoreWindowBounds();
  void RemoveIdleHook();
  void InstallIdleHook();
  void FireSwitchedMode() {
    if (OnSwitchedMode) OnSwitchedMode(*this, FWindowed);
  }

  TD3DEnumeration Fd3dEnumeration;
  TD3DSettings Fd3dSettings;
  bool FWindowed = true;
  bool FActive = false;
  bool FDeviceLost = false;
  bool FMinimized = false;
  bool FMaximized = false;
  bool FIgnoreSizeChange = false;
  bool FDeviceObjectsInited = false;
  bool FDeviceObjectsRestored = false;
  bool FUpAndRunning = false;
  bool FFrameMoving = true;
  bool FSingleStep = false;
  bool FUsingQPF = false;
  bool FTimerStopped = false;
  int64_t FQPFTickPerSec = 0, FqStopTime = 0, FqLastElapsedTime = 0, FqBaseTime = 0;
  int32_t FAppPausedCount = 0;
  TWCursor FWCursor;
  gpu::IGpuWindow* FOutputControl = nullptr;
  std::vector<TRenderTargetStackInfo> FRenderTargetStack;
  int32_t FSquareBufferSize = 0;
  int32_t FSquareBufferUsage = 0;
  std::vector<gpu::TTriVertex> FSquareVertex;   // 4 per square
  std::vector<TWTexture*> FSquareTexture;       // per square
  std::vector<int32_t> FSquareTextureIndex;     // per square
  std::vector<gpu::TTriVertex> FDrawVertex;     // one tile's squares for the draw call
  Ref<gpu::IGpuProgram> FSquareProgram;
  std::thread::id FDeviceThread;
  uint32_t FVertexBufferSize = 0;
  bool FNonVCLMode = false;
  std::unique_ptr<gpu::TOffscreenGpuWindow> FNonVCLContainer;
  bool FLoading = true;
  double FBandWidth = 0;
  int32_t FAdapterToUse = 0;
  D3DTEXTUREFILTERTYPE FMinSampler = D3DTEXF_POINT, FMagSampler = D3DTEXF_POINT, FMipSampler = D3DTEXF_NONE;
  D3DPRESENT_PARAMETERS Fd3dPP;
  gpu::IGpuWindow* FOwnerWindow = nullptr;
  gpu::IGpuWindow* FhWnd = nullptr;
  gpu::IGpuWindow* FhWndFocus = nullptr;
  gpu::IGpuWindow* FhWndMsg = nullptr;
  gpu::IGpuWindow* FOutputWindow = nullptr;
  Ref<gpu::IGpuSystem> Fd3d;
  Ref<gpu::IGpuDevice> Fd3dDevice;
  D3DCAPS9 Fd3dCaps;
  D3DSURFACE_DESC Fd3dsdBackbuffer;
  uint32_t FCreateFlags = 0;
  D3DRECT FWindowBounds, FWindowClient, FOutputWindowClient;
  D3DVIEWPORT9 FViewport;
  float FTime = 0, FElapsedTime = 0, FFPS = 0;
  int32_t FFrames = 0;
  double FLastTime = 0;
  std::string FDeviceStats, FFrameStats;
  bool FFatalErrorReported = false;
  int32_t FPresentInterval = 1;
  int32_t FWindowsPresentInterval = 1;
  D3DMULTISAMPLE_TYPE FDefaultMultiSampleType = D3DMULTISAMPLE_NONE;
  bool FAASetExternal = false;
  D3DMULTISAMPLE_TYPE FUsedMultiSampleType = D3DMULTISAMPLE_NONE;
  uint32_t FUsedMultiSampleQuality = 0;
  std::vector<IWDeviceObjects*> FPools;
  Ref<platform::IDispatcher> FDispatcher;
  int32_t FIdleHandler = 0;
};

// The automatic anti-aliasing benchmark's result, shared by all components of the process.
struct TAABenchmarkCache {
  bool Done = false;
  float Fps = 0;
  int32_t TestWidth = 0;
  int32_t TestHeight = 0;
  D3DMULTISAMPLE_TYPE MultiSampleType = D3DMULTISAMPLE_NONE;
};
TAABenchmarkCache& AABenchmarkCache();

// Writes the pixels of a picture as an uncompressed 32-bit Windows bitmap file, through a
// temporary file so that a failure leaves no partial file. Answers 0 or E_FAIL.
HResult SaveScreenshotFile(const std::string& FileName, IBitmap32& Bitmap);

// The vertex program of the square batch (pixel positions with the half-pixel rule to clip
// space); effects that draw through the batch use it too.
const char* SquareBatchVertexShader();

// Whether Squares squares (four vertices each, positions in pixels, texture coordinates on a
// level 0 of TexWidth x TexHeight) sample level 0 alone through a point or linear mip filter and
// a level-of-detail bias: everywhere the level of detail is at most 0 (linear) or below 1/2
// (point).
bool SquaresSampleLevelZeroOnly(const gpu::TTriVertex* V, size_t Squares, float TexWidth, float TexHeight,
                                D3DTEXTUREFILTERTYPE MipFilter, float LodBias);

}  // namespace qb::d3d
