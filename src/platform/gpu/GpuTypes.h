#pragma once
// Values and records of the GPU layer. The numbering is Direct3D 9's (formats, device types,
// multisample types, present intervals, render and sampler states, result codes), so that the
// engine above keeps its tables and error texts while the device runs on OpenGL.
#include <cstdint>
#include <string>

#include "core/Interfaces.h"

namespace qb::gpu {

using qb::HResult;

constexpr HResult MakeResult(uint32_t Code) noexcept { return static_cast<HResult>(Code); }

// Result codes.
inline constexpr HResult D3D_OK = 0;
inline constexpr HResult D3DOK_NOAUTOGEN = MakeResult(0x0876086F);
inline constexpr HResult D3DERR_OUTOFVIDEOMEMORY = MakeResult(0x8876017C);
inline constexpr HResult D3DERR_WASSTILLDRAWING = MakeResult(0x8876021C);
inline constexpr HResult D3DERR_WRONGTEXTUREFORMAT = MakeResult(0x88760818);
inline constexpr HResult D3DERR_DRIVERINTERNALERROR = MakeResult(0x88760827);
inline constexpr HResult D3DERR_NOTFOUND = MakeResult(0x88760866);
inline constexpr HResult D3DERR_MOREDATA = MakeResult(0x88760867);
inline constexpr HResult D3DERR_DEVICELOST = MakeResult(0x88760868);
inline constexpr HResult D3DERR_DEVICENOTRESET = MakeResult(0x88760869);
inline constexpr HResult D3DERR_NOTAVAILABLE = MakeResult(0x8876086A);
inline constexpr HResult D3DERR_INVALIDDEVICE = MakeResult(0x8876086B);
inline constexpr HResult D3DERR_INVALIDCALL = MakeResult(0x8876086C);
inline constexpr HResult D3DERR_DRIVERINVALIDCALL = MakeResult(0x8876086D);
inline constexpr HResult E_OUTOFMEMORY = MakeResult(0x8007000E);
// Our own code: the adapter's only renderer is a software rasteriser (a machine without a graphics
// card), which does not count as a hardware device.
inline constexpr HResult GPUERR_SOFTWARERASTERIZER = MakeResult(0x88760900);
using qb::E_FAIL;

constexpr bool Failed(HResult R) noexcept { return R < 0; }
constexpr bool Succeeded(HResult R) noexcept { return R >= 0; }

constexpr uint32_t MakeFourCC(char A, char B, char C, char D) noexcept {
  return uint32_t(uint8_t(A)) | (uint32_t(uint8_t(B)) << 8) | (uint32_t(uint8_t(C)) << 16) |
         (uint32_t(uint8_t(D)) << 24);
}

// Pixel and buffer formats.
enum D3DFORMAT : uint32_t {
  D3DFMT_UNKNOWN = 0,
  D3DFMT_R8G8B8 = 20,
  D3DFMT_A8R8G8B8 = 21,
  D3DFMT_X8R8G8B8 = 22,
  D3DFMT_R5G6B5 = 23,
  D3DFMT_X1R5G5B5 = 24,
  D3DFMT_A1R5G5B5 = 25,
  D3DFMT_A4R4G4B4 = 26,
  D3DFMT_R3G3B2 = 27,
  D3DFMT_A8 = 28,
  D3DFMT_A8R3G3B2 = 29,
  D3DFMT_X4R4G4B4 = 30,
  D3DFMT_A2B10G10R10 = 31,
  D3DFMT_A8B8G8R8 = 32,
  D3DFMT_X8B8G8R8 = 33,
  D3DFMT_G16R16 = 34,
  D3DFMT_A2R10G10B10 = 35,
  D3DFMT_A16B16G16R16 = 36,
  D3DFMT_A8P8 = 40,
  D3DFMT_P8 = 41,
  D3DFMT_L8 = 50,
  D3DFMT_A8L8 = 51,
  D3DFMT_A4L4 = 52,
  D3DFMT_V8U8 = 60,
  D3DFMT_L6V5U5 = 61,
  D3DFMT_X8L8V8U8 = 62,
  D3DFMT_Q8W8V8U8 = 63,
  D3DFMT_V16U16 = 64,
  D3DFMT_A2W10V10U10 = 67,
  D3DFMT_D16_LOCKABLE = 70,
  D3DFMT_D32 = 71,
  D3DFMT_D15S1 = 73,
  D3DFMT_D24S8 = 75,
  D3DFMT_D24X8 = 77,
  D3DFMT_D24X4S4 = 79,
  D3DFMT_D16 = 80,
  D3DFMT_L16 = 81,
  D3DFMT_VERTEXDATA = 100,
  D3DFMT_INDEX16 = 101,
  D3DFMT_INDEX32 = 102,
  D3DFMT_Q16W16V16U16 = 110,
  D3DFMT_R16F = 111,
  D3DFMT_G16R16F = 112,
  D3DFMT_A16B16G16R16F = 113,
  D3DFMT_R32F = 114,
  D3DFMT_G32R32F = 115,
  D3DFMT_A32B32G32R32F = 116,
  D3DFMT_CxV8U8 = 117,
  D3DFMT_MULTI2_ARGB8 = MakeFourCC('M', 'E', 'T', '1'),
  D3DFMT_DXT1 = MakeFourCC('D', 'X', 'T', '1'),
  D3DFMT_DXT2 = MakeFourCC('D', 'X', 'T', '2'),
  D3DFMT_DXT3 = MakeFourCC('D', 'X', 'T', '3'),
  D3DFMT_DXT4 = MakeFourCC('D', 'X', 'T', '4'),
  D3DFMT_DXT5 = MakeFourCC('D', 'X', 'T', '5'),
  D3DFMT_YUY2 = MakeFourCC('Y', 'U', 'Y', '2'),
  D3DFMT_UYVY = MakeFourCC('U', 'Y', 'V', 'Y'),
};

enum D3DDEVTYPE : uint32_t { D3DDEVTYPE_HAL = 1, D3DDEVTYPE_REF = 2, D3DDEVTYPE_SW = 3 };

// 0 none, 1 non-maskable, 2..16 samples.
using D3DMULTISAMPLE_TYPE = uint32_t;
inline constexpr D3DMULTISAMPLE_TYPE D3DMULTISAMPLE_NONE = 0;
inline constexpr D3DMULTISAMPLE_TYPE D3DMULTISAMPLE_NONMASKABLE = 1;

// Present intervals (bit values).
inline constexpr uint32_t D3DPRESENT_INTERVAL_DEFAULT = 0;
inline constexpr uint32_t D3DPRESENT_INTERVAL_ONE = 1;
inline constexpr uint32_t D3DPRESENT_INTERVAL_TWO = 2;
inline constexpr uint32_t D3DPRESENT_INTERVAL_THREE = 4;
inline constexpr uint32_t D3DPRESENT_INTERVAL_FOUR = 8;
inline constexpr uint32_t D3DPRESENT_INTERVAL_IMMEDIATE = 0x80000000u;

// Behaviour flags of a device.
inline constexpr uint32_t D3DCREATE_MULTITHREADED = 0x4;
inline constexpr uint32_t D3DCREATE_SOFTWARE_VERTEXPROCESSING = 0x20;
inline constexpr uint32_t D3DCREATE_HARDWARE_VERTEXPROCESSING = 0x40;
inline constexpr uint32_t D3DCREATE_MIXED_VERTEXPROCESSING = 0x80;
inline constexpr uint32_t D3DCREATE_PUREDEVICE = 0x10;

// Caps bits the engine reads.
inline constexpr uint32_t D3DDEVCAPS_HWTRANSFORMANDLIGHT = 0x10000;
inline constexpr uint32_t D3DDEVCAPS_PUREDEVICE = 0x100000;
inline constexpr uint32_t D3DPMISCCAPS_NULLREFERENCE = 0x10;
inline constexpr uint32_t D3DPTEXTURECAPS_MIPMAP = 0x4000;
inline constexpr uint32_t D3DCAPS2_CANAUTOGENMIPMAP = 0x40000000;

// Resource usage, pools and types.
inline constexpr uint32_t D3DUSAGE_RENDERTARGET = 0x1;
inline constexpr uint32_t D3DUSAGE_DEPTHSTENCIL = 0x2;
inline constexpr uint32_t D3DUSAGE_DYNAMIC = 0x200;
enum D3DPOOL : uint32_t { D3DPOOL_DEFAULT = 0, D3DPOOL_MANAGED = 1, D3DPOOL_SYSTEMMEM = 2, D3DPOOL_SCRATCH = 3 };
enum D3DRESOURCETYPE : uint32_t { D3DRTYPE_SURFACE = 1, D3DRTYPE_TEXTURE = 3 };

// Render states the layer honours.
enum D3DRENDERSTATETYPE : uint32_t {
  D3DRS_SRCBLEND = 19,
  D3DRS_DESTBLEND = 20,
  D3DRS_ALPHABLENDENABLE = 27,
  D3DRS_MULTISAMPLEANTIALIAS = 161,
  D3DRS_MULTISAMPLEMASK = 162,
  D3DRS_BLENDOP = 171,
};
enum D3DBLEND : uint32_t {
  D3DBLEND_ZERO = 1,
  D3DBLEND_ONE = 2,
  D3DBLEND_SRCCOLOR = 3,
  D3DBLEND_INVSRCCOLOR = 4,
  D3DBLEND_SRCALPHA = 5,
  D3DBLEND_INVSRCALPHA = 6,
  D3DBLEND_DESTALPHA = 7,
  D3DBLEND_INVDESTALPHA = 8,
  D3DBLEND_DESTCOLOR = 9,
  D3DBLEND_INVDESTCOLOR = 10,
};
enum D3DSAMPLERSTATETYPE : uint32_t {
  D3DSAMP_ADDRESSU = 1,
  D3DSAMP_ADDRESSV = 2,
  D3DSAMP_MAGFILTER = 5,
  D3DSAMP_MINFILTER = 6,
  D3DSAMP_MIPFILTER = 7,
  D3DSAMP_MIPMAPLODBIAS = 8,
};
enum D3DTEXTUREFILTERTYPE : uint32_t {
  D3DTEXF_NONE = 0,
  D3DTEXF_POINT = 1,
  D3DTEXF_LINEAR = 2,
  D3DTEXF_ANISOTROPIC = 3,
  D3DTEXF_PYRAMIDALQUAD = 6,
  D3DTEXF_GAUSSIANQUAD = 7,
};
enum D3DTEXTUREADDRESS : uint32_t { D3DTADDRESS_WRAP = 1, D3DTADDRESS_CLAMP = 3 };

using D3DCOLOR = uint32_t;  // AARRGGBB

struct D3DDISPLAYMODE {
  uint32_t Width = 0;
  uint32_t Height = 0;
  uint32_t RefreshRate = 0;
  D3DFORMAT Format = D3DFMT_UNKNOWN;
  bool operator==(const D3DDISPLAYMODE&) const = default;
};

struct D3DADAPTER_IDENTIFIER9 {
  std::string Driver;
  std::string Description;
  std::string DeviceName;
  int64_t DriverVersion = 0;
  uint32_t VendorId = 0;
  uint32_t DeviceId = 0;
  uint32_t SubSysId = 0;
  uint32_t Revision = 0;
  uint32_t WHQLLevel = 0;
};

// The caps the engine reads; the rest of Direct3D's caps have no counterpart here.
struct D3DCAPS9 {
  D3DDEVTYPE DeviceType = D3DDEVTYPE_HAL;
  uint32_t AdapterOrdinal = 0;
  uint32_t Caps2 = 0;
  uint32_t PresentationIntervals = 0;
  uint32_t DevCaps = 0;
  uint32_t PrimitiveMiscCaps = 0;
  uint32_t TextureCaps = 0;
  uint32_t MaxTextureWidth = 0;
  uint32_t MaxTextureHeight = 0;
  // Highest multisample count the device offers (GL_MAX_SAMPLES).
  uint32_t MaxSamples = 0;
  // 0xFFFF0000 | major << 8 | minor of the pixel programs the device runs.
  uint32_t PixelShaderVersion = 0;
};

struct D3DSURFACE_DESC {
  D3DFORMAT Format = D3DFMT_UNKNOWN;
  D3DRESOURCETYPE Type = D3DRTYPE_SURFACE;
  uint32_t Usage = 0;
  D3DPOOL Pool = D3DPOOL_DEFAULT;
  D3DMULTISAMPLE_TYPE MultiSampleType = D3DMULTISAMPLE_NONE;
  uint32_t MultiSampleQuality = 0;
  uint32_t Width = 0;
  uint32_t Height = 0;
};

struct D3DVIEWPORT9 {
  uint32_t X = 0;
  uint32_t Y = 0;
  uint32_t Width = 0;
  uint32_t Height = 0;
  float MinZ = 0.0f;
  float MaxZ = 1.0f;
  bool operator==(const D3DVIEWPORT9&) const = default;
};

// Integer rectangle, right and bottom exclusive.
struct D3DRECT {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;
};

// A locked system-memory surface: rows of Pitch bytes, pixels AARRGGBB.
struct D3DLOCKED_RECT {
  int32_t Pitch = 0;
  void* pBits = nullptr;
};

class IGpuWindow;

struct D3DPRESENT_PARAMETERS {
  uint32_t BackBufferWidth = 0;
  uint32_t BackBufferHeight = 0;
  D3DFORMAT BackBufferFormat = D3DFMT_UNKNOWN;
  uint32_t BackBufferCount = 1;
  D3DMULTISAMPLE_TYPE MultiSampleType = D3DMULTISAMPLE_NONE;
  uint32_t MultiSampleQuality = 0;
  uint32_t SwapEffect = 1;  // discard
  IGpuWindow* hDeviceWindow = nullptr;
  bool Windowed = true;
  bool EnableAutoDepthStencil = false;
  D3DFORMAT AutoDepthStencilFormat = D3DFMT_UNKNOWN;
  uint32_t Flags = 0;
  uint32_t FullScreen_RefreshRateInHz = 0;
  uint32_t PresentationInterval = D3DPRESENT_INTERVAL_DEFAULT;
};

// Vertex of the textured-square stream: a pre-transformed position in pixels of the render
// target (x, y, z, RHW), a colour and one texture coordinate; 28 bytes.
struct TTriVertex {
  float x = 0, y = 0, z = 0, RHW = 1;
  D3DCOLOR DColor = 0xFFFFFFFF;
  float U0 = 0, V0 = 0;
};
static_assert(sizeof(TTriVertex) == 28);

}  // namespace qb::gpu
