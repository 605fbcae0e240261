#pragma once
// The GPU layer as the device engine sees it: a system object that lists adapters and makes
// devices (in place of IDirect3D9), the device (in place of IDirect3DDevice9) with its surfaces,
// textures and shader programs, and the window a device presents into.
//
// Every call answers a result in Direct3D numbering (GpuTypes.h). Objects are counted
// interfaces; a device and everything it made are used only on the thread that made the
// device.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>

#include "core/CountedObjects.h"
#include "platform/gpu/GpuTypes.h"

namespace qb::gpu {

// A picture on the device: a texture level, a render target, a back buffer, or a
// system-memory surface that the processor reads and writes through LockRect.
struct IGpuSurface : IInterface {
  QB_INTERFACE(IGpuSurface, IInterface, "{69943F6E-5DD1-49F8-AB38-ADA20325AB10}")
  virtual HResult GetDesc(D3DSURFACE_DESC& Desc) = 0;
  // System-memory surfaces only: the pixels (AARRGGBB); D3DERR_INVALIDCALL otherwise.
  virtual HResult LockRect(D3DLOCKED_RECT& Locked) = 0;
  virtual HResult UnlockRect() = 0;
};

struct IGpuTexture : IInterface {
  QB_INTERFACE(IGpuTexture, IInterface, "{F43FCB13-4D51-4250-859E-FE6BD5A945DE}")
  virtual HResult GetLevelDesc(uint32_t Level, D3DSURFACE_DESC& Desc) = 0;
  virtual HResult GetSurfaceLevel(uint32_t Level, Ref<IGpuSurface>& Surface) = 0;
  // Writes AARRGGBB pixels (rows of Pitch bytes) into the rectangle of level 0 (null: all); the
  // other levels are made from it.
  virtual HResult UpdateRect(const D3DRECT* Rect, const void* Bits, int32_t Pitch) = 0;
  // The number of levels: level 0 at full size, each next one halved (rounding down, at least 1).
  virtual uint32_t GetLevelCount() = 0;
  // Writes the rectangle of one level (null: all of it) and nothing else.
  virtual HResult UpdateLevelRect(uint32_t Level, const D3DRECT* Rect, const void* Bits, int32_t Pitch) = 0;
};

// The size of a level of a texture of Width x Height.
inline uint32_t LevelSize(uint32_t Size, uint32_t Level) { return Level >= 32 ? 1 : std::max<uint32_t>(Size >> Level, 1); }

// A linked vertex and fragment program in GLSL 3.30 core.
struct IGpuProgram : IInterface {
  QB_INTERFACE(IGpuProgram, IInterface, "{1308A2C6-72B0-448E-A6E0-5B0E9BA914FD}")
};

// Messages the window sends to the engine (the counterparts of WM_SIZE, WM_PAINT and the
// size-move and menu loops).
enum class TGpuWindowEvent : uint8_t {
  SizeRestored,
  SizeMinimized,
  SizeMaximized,
  Paint,
  EnterSizeMove,
  ExitSizeMove,
  EnterMenuLoop,
  ExitMenuLoop,
};

// The window a device presents into (a Qt window, or an off-screen window for tests and tools).
class IGpuWindow {
 public:
  virtual ~IGpuWindow() = default;
  // The size of the client area that receives the picture, in the screen's device pixels (also
  // where the window system counts a scaled desktop's windows in larger units).
  virtual int32_t ClientWidth() const = 0;
  virtual int32_t ClientHeight() const = 0;
  // Device pixels per unit of the window's screen (2 on a desktop scaled by two): what the window
  // shows in units of the desktop (the navigation panel) is drawn this many times larger.
  virtual double DevicePixelRatio() const { return 1.0; }
  // Window rectangle on the screen, in device pixels like the client area.
  virtual D3DRECT Bounds() const = 0;
  virtual void SetBounds(const D3DRECT& Bounds) = 0;
  // Full screen: a borderless window covering the screen at its current mode.
  virtual void SetFullscreen(bool FullScreen) = 0;
  virtual bool IsFullscreen() const = 0;
  // Asks the window to close (the owner ends the player); called at most once per fatal error.
  virtual void RequestClose() = 0;
  // The cursor shown over the window (null bits: the system cursor).
  virtual void SetCursorImage(const uint32_t* Bits, int32_t Width, int32_t Height, int32_t HotX, int32_t HotY) = 0;
  virtual void ShowCursor(bool Show) = 0;
  // Where the window delivers its events (null: nowhere).
  virtual void SetEventHandler(std::function<void(TGpuWindowEvent)> Handler) = 0;
};

struct IGpuDevice : IInterface {
  QB_INTERFACE(IGpuDevice, IInterface, "{3D13DB10-B872-4328-A351-3B1119A5B0A6}")
  // 0 when the device can draw; D3DERR_DEVICELOST or D3DERR_DEVICENOTRESET otherwise.
  virtual HResult TestCooperativeLevel() = 0;
  // Bytes of video memory still free for resources (64-bit).
  virtual uint64_t GetAvailableTextureMem() = 0;
  // Bytes of video memory in all (the driver's figure, else the configured budget).
  virtual uint64_t GetTotalVideoMem() = 0;
  virtual HResult GetDeviceCaps(D3DCAPS9& Caps) = 0;
  // Makes the back buffers anew with the given parameters; every resource of the default pool
  // must have been released by the caller.
  virtual HResult Reset(D3DPRESENT_PARAMETERS& Params) = 0;
  // Shows back buffer 0; the presented frame stays readable through GetFrontBufferData.
  virtual HResult Present(const D3DRECT* Src, const D3DRECT* Dst, IGpuWindow* Window, uint32_t Flags) = 0;
  virtual HResult GetBackBuffer(uint32_t Index, Ref<IGpuSurface>& Surface) = 0;
  // Copies the last presented frame into a system-memory surface of the back-buffer size.
  virtual HResult GetFrontBufferData(IGpuSurface* Dest) = 0;
  // Called between frames before the first one: does once what the first frames would
  // otherwise pay for where a renderer does it on first use (writing the back buffers' memory),
  // without showing anything. The presented frame stays; the back buffer's content is undefined
  // afterwards, as after a present. A device without such costs does nothing.
  virtual void PrepareFirstFrames() {}
  // Copies a render target into a system-memory surface of its size.
  virtual HResult GetRenderTargetData(IGpuSurface* RenderTarget, IGpuSurface* Dest) = 0;

  virtual HResult CreateTexture(uint32_t Width, uint32_t Height, uint32_t Levels, uint32_t Usage,
                                D3DFORMAT Format, D3DPOOL Pool, Ref<IGpuTexture>& Texture) = 0;
  // Whether CreateTexture with these arguments is quick now. A device that can make textures
  // elsewhere (another thread) answers false while it makes one of that kind, which the next
  // CreateTexture of that kind takes once the answer is true; a device that cannot answers
  // true (CreateTexture makes the texture on the calling thread).
  virtual bool PrepareTexture(uint32_t, uint32_t, uint32_t, uint32_t, D3DFORMAT, D3DPOOL) { return true; }
  virtual HResult CreateRenderTarget(uint32_t Width, uint32_t Height, D3DFORMAT Format, D3DMULTISAMPLE_TYPE MultiSample,
                                     uint32_t Quality, bool Lockable, Ref<IGpuSurface>& Surface) = 0;
  virtual HResult CreateOffscreenPlainSurface(uint32_t Width, uint32_t Height, D3DFORMAT Format, D3DPOOL Pool,
                                              Ref<IGpuSurface>& Surface) = 0;
  virtual HResult CreateProgram(const std::string& VertexSource, const std::string& FragmentSource,
                                Ref<IGpuProgram>& Program) = 0;

  virtual HResult SetRenderTarget(uint32_t Index, IGpuSurface* Surface) = 0;
  virtual HResult GetRenderTarget(uint32_t Index, Ref<IGpuSurface>& Surface) = 0;
  virtual HResult SetViewport(const D3DVIEWPORT9& Viewport) = 0;
  virtual HResult GetViewport(D3DVIEWPORT9& Viewport) = 0;
  // Fills the rectangle (null: the whole surface) of a render target or texture level.
  virtual HResult ColorFill(IGpuSurface* Surface, const D3DRECT* Rect, D3DCOLOR Color) = 0;
  // Copies (and scales) between render targets and texture levels.
  virtual HResult StretchRect(IGpuSurface* Src, const D3DRECT* SrcRect, IGpuSurface* Dst, const D3DRECT* DstRect,
                              D3DTEXTUREFILTERTYPE Filter) = 0;

  virtual HResult BeginScene() = 0;
  virtual HResult EndScene() = 0;
  virtual HResult SetRenderState(D3DRENDERSTATETYPE State, uint32_t Value) = 0;
  virtual HResult GetRenderState(D3DRENDERSTATETYPE State, uint32_t& Value) = 0;
  virtual HResult SetSamplerState(uint32_t Sampler, D3DSAMPLERSTATETYPE Type, uint32_t Value) = 0;
  virtual HResult GetSamplerState(uint32_t Sampler, D3DSAMPLERSTATETYPE Type, uint32_t& Value) = 0;
  // Stages 0 and 1 (programs read stage 1 as the sampler uTex1, with stage 0's sampler states).
  virtual HResult SetTexture(uint32_t Stage, IGpuTexture* Texture) = 0;
  // Null: the built-in program (texture times vertex colour; vertex colour without texture).
  virtual HResult SetProgram(IGpuProgram* Program) = 0;
  // Sets a vec4 uniform of the current program by name (ignored when the program lacks it).
  virtual HResult SetProgramConstant(const char* Name, const float Value[4]) = 0;
  // Draws Count squares, four vertices each (top-left, top-right, bottom-right, bottom-left).
  virtual HResult DrawQuads(const TTriVertex* Vertices, uint32_t Count) = 0;
  // Draws a connected line of Count points, one pixel wide, with the same states.
  virtual HResult DrawLineStrip(const TTriVertex* Vertices, uint32_t Count) = 0;

  // The cursor drawn over the device's window.
  virtual HResult SetCursorProperties(uint32_t HotX, uint32_t HotY, IGpuSurface* Bitmap) = 0;
  virtual bool ShowCursor(bool Show) = 0;
};

// The adapters of the machine and the maker of devices.
struct IGpuSystem : IInterface {
  QB_INTERFACE(IGpuSystem, IInterface, "{3552B1D4-8D7D-4245-B808-B0DE0A64BFE1}")
  virtual uint32_t GetAdapterCount() = 0;
  virtual HResult GetAdapterIdentifier(uint32_t Adapter, uint32_t Flags, D3DADAPTER_IDENTIFIER9& Identifier) = 0;
  virtual uint32_t GetAdapterModeCount(uint32_t Adapter, D3DFORMAT Format) = 0;
  virtual HResult EnumAdapterModes(uint32_t Adapter, D3DFORMAT Format, uint32_t Mode, D3DDISPLAYMODE& DisplayMode) = 0;
  virtual HResult GetAdapterDisplayMode(uint32_t Adapter, D3DDISPLAYMODE& DisplayMode) = 0;
  virtual HResult GetDeviceCaps(uint32_t Adapter, D3DDEVTYPE DeviceType, D3DCAPS9& Caps) = 0;
  virtual HResult CheckDeviceType(uint32_t Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat,
                                  D3DFORMAT BackBufferFormat, bool Windowed) = 0;
  virtual HResult CheckDeviceFormat(uint32_t Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat, uint32_t Usage,
                                    D3DRESOURCETYPE RType, D3DFORMAT CheckFormat) = 0;
  virtual HResult CheckDepthStencilMatch(uint32_t Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat,
                                         D3DFORMAT RenderTargetFormat, D3DFORMAT DepthStencilFormat) = 0;
  // QualityLevels may be null.
  virtual HResult CheckDeviceMultiSampleType(uint32_t Adapter, D3DDEVTYPE DeviceType, D3DFORMAT SurfaceFormat,
                                             bool Windowed, D3DMULTISAMPLE_TYPE MultiSampleType,
                                             uint32_t* QualityLevels) = 0;
  virtual HResult CreateDevice(uint32_t Adapter, D3DDEVTYPE DeviceType, IGpuWindow* FocusWindow, uint32_t BehaviorFlags,
                               D3DPRESENT_PARAMETERS& Params, Ref<IGpuDevice>& Device) = 0;
};

}  // namespace qb::gpu
