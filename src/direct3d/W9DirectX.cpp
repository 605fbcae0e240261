/*
 * Runs the rendering device from start to stop: it picks an adapter and mode, creates the device,
 * renders a frame per idle pass, recovers from device loss and draws textured squares in batches.
 * Loaded makes the GPU system and fills the enumeration, the FindBest searches turn that into
 * settings, and StartAll leads through Initialize3DEnvironment to a device. Resources follow four
 * paired phases, init, restore, invalidate and delete, and FDeviceObjectsInited and
 * FDeviceObjectsRestored record how far they have come. Squares collect in FSquareVertex until
 * FlushSquareBuffer draws them tile by tile, loading textures on demand and evicting others when
 * creation fails.
 */
#include "direct3d/W9DirectX.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>

#include "core/Exceptions.h"
#include "core/Format.h"
#include "core/InterfaceFactory.h"
#include "core/Logging.h"
#include "direct3d/D3DErrorCodes.h"
#include "direct3d/PixelShader.h"
#include "direct3d/WPool.h"
#include "platform/gpu/OffscreenWindow.h"

namespace qb::d3d {

using namespace qb::gpu;

namespace {

// Guards gCreator, which SetGpuSystemCreator writes and CreateGpuSystem copies.
std::mutex gCreatorLock;
TGpuSystemCreator gCreator;

// Kept in ascending order: Initialize3DEnvironment walks it from the back, so the highest sample
// count is tried first.
constexpr D3DMULTISAMPLE_TYPE kAutoMultiSampleTypes[] = {2, 4, 8, 16};

// Pure hardware carries the hardware flag as well, so code that tells the two apart has to test
// for the pure flag first. The last return serves values outside the enumeration.
uint32_t BehaviorOf(TVertexProcessingType T) {
  switch (T) {
    case SOFTWARE_VP: return D3DCREATE_SOFTWARE_VERTEXPROCESSING;
    case MIXED_VP: return D3DCREATE_MIXED_VERTEXPROCESSING;
    case HARDWARE_VP: return D3DCREATE_HARDWARE_VERTEXPROCESSING;
    case PURE_HARDWARE_VP: return D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE;
  }
  return D3DCREATE_SOFTWARE_VERTEXPROCESSING;
}

// No window gives an empty rectangle, so callers compute a size of 0 x 0 without a null test.
D3DRECT ClientOf(const IGpuWindow* W) {
  return W ? D3DRECT{0, 0, W->ClientWidth(), W->ClientHeight()} : D3DRECT{};
}

void ApplyViewport(IGpuDevice* Device, const TD3DFloatRect& R) {
  D3DVIEWPORT9 vp;
  // Clamped before the cast, because converting a negative float to an unsigned integer is
  // undefined.
  vp.X = uint32_t(std::max(0.0f, std::floor(R.Left)));
  vp.Y = uint32_t(std::max(0.0f, std::floor(R.Top)));
  vp.Width = uint32_t(std::max(0.0f, std::ceil(R.Right)));
  vp.Height = uint32_t(std::max(0.0f, std::ceil(R.Bottom)));
  vp.MinZ = 0;
  vp.MaxZ = 1;
  if (Device) Device->SetViewport(vp);
}

// The square batch's program: positions in pixels of the target with pixel centres at whole
// numbers, colour = texel x vertex colour, alpha from texel x vertex alpha (uReadAlpha.x 1) or 1.
const char* SquareVertexShader() {
  // The half pixel moves whole-numbered pixel centres to where OpenGL has them. On a target 64
  // wide, x = -0.5 becomes -1, x = 63.5 becomes 1, and x = 0 becomes 0.5 / 64 * 2 - 1 = -0.984.
  // Depth is clamped to 0..1 and stretched to OpenGL's -1..1.
  return R"(#version 330 core
layout(location = 0) in vec4 aPos;
layout(location = 1) in vec4 aColor;
layout(location = 2) in vec2 aTex;
uniform vec2 uTargetSize;
out vec4 vColor;
out vec2 vTex;
void main() {
  vec2 p = (aPos.xy + 0.5) / uTargetSize * 2.0 - 1.0;
  gl_Position = vec4(p, clamp(aPos.z, 0.0, 1.0) * 2.0 - 1.0, 1.0);
  vColor = aColor;
  vTex = aTex;
}
)";
}

const char* SquareFragmentShader() {
  // With uReadAlpha.x at 0 the vertex alpha is dropped together with the texel's, so a square can
  // fade only when its texture has FReadAlpha set.
  return R"(#version 330 core
in vec4 vColor;
in vec2 vTex;
uniform sampler2D uTex0;
uniform vec4 uReadAlpha;
out vec4 oColor;
void main() {
  vec4 t = texture(uTex0, vTex) * vColor;
  oColor = vec4(t.rgb, uReadAlpha.x > 0.5 ? t.a : 1.0);
}
)";
}

// What the device reports about anti-aliasing and the resources it could not make.
QB_RESOURCESTRING(SW9NoAntialiasingMode, "Konnte Antialiasing nicht initialisieren. Kein Modus verfügbar.")
QB_RESOURCESTRING(SW9AntialiasingLowered, "Antialiasing-Modus %s nicht verfügbar, niedrigere Stufe %s benutzt.")
QB_RESOURCESTRING(SW9SquareBufferFailed, "Konnte SquareBuffer nicht anlegen")
QB_RESOURCESTRING(SW9TextureFailed, "Textur konnte nicht angelegt werden. Höhe=%d Breite=%d")

}  // namespace

// TEffect::InitDeviceObjects links each effect's fragment program with this one, so a change to
// the outputs vColor and vTex has to be carried into the effects' sources.
const char* SquareBatchVertexShader() { return SquareVertexShader(); }

// Takes the squares in drawing order, corner after corner around the edge, not in the order
// QueueSquare receives. A 64 x 64 texture on a 128 x 128 square steps 0.5 texels per pixel and
// passes the limit of 1; on a 32 x 32 square it steps 2 and fails.
bool SquaresSampleLevelZeroOnly(const TTriVertex* V, size_t Squares, float TexWidth, float TexHeight,
                                D3DTEXTUREFILTERTYPE MipFilter, float LodBias) {
  // With other mip filters the limits below do not apply, and false simply keeps the filter in
  // use.
  if (MipFilter != D3DTEXF_POINT && MipFilter != D3DTEXF_LINEAR) return false;
  // The texels per pixel (in the direction where they are most, each direction measured as
  // |du| + |dv|, at least the length any renderer takes) up to which the level of detail stays
  // at or below 0 (linear mip filter: level 0 alone) or below 1/2 (point mip filter: level 0 is
  // the nearest), the latter kept a little inside its edge.
  const double limit = (MipFilter == D3DTEXF_LINEAR ? 1.0 : 1.41) / std::exp2(double(LodBias));
  for (size_t q = 0; q < Squares; ++q) {
    const TTriVertex* s = V + q * 4;
    // Both triangles of the square, (0, 1, 2) and (0, 2, 3): the texture is affine on each.
    const int32_t tris[2][3] = {{0, 1, 2}, {0, 2, 3}};
    for (const auto& t : tris) {
      const TTriVertex &a = s[t[0]], &b = s[t[1]], &c = s[t[2]];
      const double x1 = double(b.x) - a.x, y1 = double(b.y) - a.y, x2 = double(c.x) - a.x, y2 = double(c.y) - a.y;
      const double det = x1 * y2 - x2 * y1;
      if (std::abs(det) < 1e-9) continue;  // covers no pixel
      const double u1 = (double(b.U0) - a.U0) * TexWidth, u2 = (double(c.U0) - a.U0) * TexWidth;
      const double v1 = (double(b.V0) - a.V0) * TexHeight, v2 = (double(c.V0) - a.V0) * TexHeight;
      // Solves the affine map of the triangle for its texel gradients by Cramer's rule; det is
      // twice the triangle's signed area, hence the test for nearly 0 before dividing.
      const double dudx = (u1 * y2 - u2 * y1) / det, dudy = (x1 * u2 - x2 * u1) / det;
      const double dvdx = (v1 * y2 - v2 * y1) / det, dvdy = (x1 * v2 - x2 * v1) / det;
      const double rho = std::max(std::abs(dudx) + std::abs(dvdx), std::abs(dudy) + std::abs(dvdy));
      // Written as a negated comparison so that a NaN from odd coordinates also answers false.
      if (!(rho <= limit)) return false;
    }
  }
  return true;
}

void SetGpuSystemCreator(TGpuSystemCreator Creator) {
  std::lock_guard lock(gCreatorLock);
  gCreator = std::move(Creator);
}

Ref<IGpuSystem> CreateGpuSystem() {
  TGpuSystemCreator c;
  {
    std::lock_guard lock(gCreatorLock);
    // Copies the creator under the lock and calls it after the lock is released, so a creator may
    // itself call SetGpuSystemCreator without a deadlock. With no creator set the result is null,
    // which Loaded reports as fatal.
    c = gCreator;
  }
  return c ? c() : nullptr;
}

// One cache for the whole process, so a later start at the same back buffer size reuses the
// anti-aliasing result instead of running the benchmark again.
TAABenchmarkCache& AABenchmarkCache() {
  static TAABenchmarkCache cache;
  return cache;
}

// ---- construction ---------------------------------------------------------------------------

TW9DirectX::TW9DirectX(IGpuWindow* Window) : FWCursor(*this), FOwnerWindow(Window) {
  FDeviceThread = std::this_thread::get_id();
  // The stack starts with one empty entry, and SetAndPopRenderTarget puts one back whenever it
  // takes the last.
  FRenderTargetStack.resize(1);
  SleepProc = [](int32_t Ms) { std::this_thread::sleep_for(std::chrono::milliseconds(Ms)); };
  // The pause count starts at 1 and so keeps AppIdle from rendering until StartAll lifts it.
  Pause(true);
}

// The owner calls StopAll before destruction; the destructor only lets go of what it holds
// (pools and event handlers may be gone already, so no phase runs here).
TW9DirectX::~TW9DirectX() {
  // The idle handler and the event handler both capture this, so they have to go before the object
  // does.
  RemoveIdleHook();
  if (FUpAndRunning && FhWndMsg) FhWndMsg->SetEventHandler(nullptr);
  FRenderTargetStack.clear();
  // The video memory device is shared by the program; it is cleared only if it is this object's,
  // so another instance keeps its own.
  if (Fd3dDevice && VideoMemoryDevice() == Fd3dDevice.get()) SetVideoMemoryDevice(nullptr);
  Fd3dDevice = nullptr;
  Fd3d = nullptr;
}

// Null and duplicates are ignored, since a pool listed twice would run every phase twice. The
// order of adding is the order in which the pools go through the phases.
void TW9DirectX::AddPool(IWDeviceObjects* Pool) {
  if (Pool && std::find(FPools.begin(), FPools.end(), Pool) == FPools.end()) FPools.push_back(Pool);
}

void TW9DirectX::RemovePool(IWDeviceObjects* Pool) { std::erase(FPools, Pool); }

// ---- errors -----------------------------------------------------------------------------------

HResult TW9DirectX::ReportD3DError(HResult Code, uint32_t Type_) {
  if (FFatalErrorReported) return Code;
  if (OnError) {
    // A handler that leaves this false takes the error over completely: no text is stored, no
    // window is asked to close and FFatalErrorReported stays unset.
    bool defaultHandling = false;
    OnError(*this, uint32_t(Code), Type_, defaultHandling);
    if (!defaultHandling) return Code;
  }
  std::string text;
  // HResult is signed and failure codes are negative, so the cast is needed to match the
  // hexadecimal labels.
  switch (uint32_t(Code)) {
    case 2:
    case 0x8200000B: text = "Could not load required media."; break;
    case 0x8007000E: text = "Not enough memory."; break;
    case 0x82000001:
      text =
          "Could not initialize Direct3D. You may\r\nwant to check that the latest version of\r\nDirectX is "
          "correctly installed on your\r\nsystem.  Also make sure that this program\r\nwas compiled with header "
          "files that match\r\nthe installed DirectX DLLs.";
      break;
    case 0x82000003: text = "Could not find any compatible Direct3D\r\ndevices."; break;
    case 0x82000004:
      text =
          "This sample cannot run in a desktop\r\nwindow with the current display settings.\r\nPlease change your "
          "desktop settings to a\r\n16- or 32-bit display mode and re-run thi\r\nsample.";
      break;
    case 0x82000005: text = "No hardware-accelerated Direct3D devices\r\nwere found."; break;
    case 0x82000006:
      text = "This sample requires functionality that is\r\nnot available on your Direct3D hardware\r\naccelerator.";
      break;
    case 0x82000007:
      text =
          "Your Direct3D hardware accelerator cannot\r\nrender into a window.\r\nPress F2 while the app is running "
          "to see a\r\nlist of available devices and modes.";
      break;
    case 0x82000008:
      text =
          "Your Direct3D hardware accelerator cannot\r\nrender into a window with the current\r\ndesktop display "
          "settings.\r\nPress F2 while the app is running to see a\r\nlist of available devices and modes.";
      break;
    case 0x82000009:
      text =
          "This sample requires functionality that is\r\nnot available on your Direct3D hardware\r\naccelerator "
          "with the current desktop display\r\nsettings.\r\nPress F2 while the app is running to see a\r\nlist of "
          "available devices and modes.";
      break;
    case 0x8200000A:
      text =
          "A D3D object has a non-zero reference\r\ncount (meaning things were not properly\r\ncleaned up).";
      break;
    case 0x8200000C: text = "Could not reset the Direct3D device."; break;
    case 0x8200000D:
      text =
          "Warning: Nothing will be rendered.\r\nThe reference rendering device was selected, but your\r\ncomputer "
          "only has a reduced-functionality reference device\r\ninstalled.  Install the DirectX SDK to get the "
          "full\r\nreference device.";
      break;
    case 0x8876017C: text = "Not enough video memory."; break;
    case 0x88760827:
      text = "A serious problem occured inside the display driver.";
      // Raised to fatal whatever type the caller passed, so the branch below asks the window to
      // close.
      Type_ = MSGERR_APPMUSTEXIT;
      break;
    default: text = "Generic application error. Enable\r\ndebug output for detailed information."; break;
  }
  if (Type_ == MSGERR_APPMUSTEXIT) {
    FFatalErrorReported = true;
    ErrorList.push_back(text);
    if (FhWndMsg) FhWndMsg->RequestClose();
  } else if (Type_ == MSGWARN_SWITCHEDTOREF) {
    text += "\r\n\r\nSwitching to the reference rasterizer,\r\n";
    text += "a software device that implements the entire\r\n";
    text += "Direct3D feature set, but runs very slowly.";
    ErrorList.push_back(text);
  } else {
    ErrorList.push_back(text);
  }
  return Code;
}

// ---- environment ------------------------------------------------------------------------------

void TW9DirectX::Loaded() {
  Fd3d = CreateGpuSystem();
  if (!Fd3d) {
    ReportD3DError(D3DAPPERR_NODIRECT3D, MSGERR_APPMUSTEXIT);
    return;
  }
  Fd3dEnumeration.SetD3D(Fd3d);
  Fd3dEnumeration.ConfirmDeviceCallback = [this](const D3DCAPS9& Caps, TVertexProcessingType T, D3DFORMAT A,
                                                 D3DFORMAT B) {
    // Without a handler all combinations are accepted; with one, a negative answer rejects the
    // combination.
    if (!OnConfirmDevice) return true;
    return OnConfirmDevice(Caps, BehaviorOf(T), A, B) >= 0;
  };
  const HResult r = Fd3dEnumeration.Enumerate();
  if (r < 0) {
    Fd3d = nullptr;
    ReportD3DError(r, MSGERR_APPMUSTEXIT);
    return;
  }
  if (AutoInitEnvironment) InitEnvironment();
  FLoading = false;
}

// On failure Fd3d is dropped as well, so a later StartAll cannot go on with settings that were
// never filled.
HResult TW9DirectX::InitEnvironment() {
  const HResult r = ChooseInitialD3DSettings();
  if (r < 0) {
    Fd3d = nullptr;
    ReportD3DError(r, MSGERR_APPMUSTEXIT);
  }
  return r;
}

// Both searches run, as each fills its own half of the settings and a later mode switch needs
// both. Each success also sets the windowed flag, and the windowed search comes second, so a
// window is the default unless StartFullscreen is set or only a fullscreen mode was found.
HResult TW9DirectX::ChooseInitialD3DSettings() {
  const bool foundFullscreen = FindBestFullscreenMode(false, false);
  const bool foundWindowed = FindBestWindowedMode(false, false);
  if (StartFullscreen && foundFullscreen) Fd3dSettings.SetIsWindowed(false);
  if (foundFullscreen && !foundWindowed) Fd3dSettings.SetIsWindowed(false);
  if (!foundFullscreen && !foundWindowed) return D3DAPPERR_NOCOMPATIBLEDEVICES;
  return D3D_OK;
}

// Turns a request R into an interval that the device combination offers and writes it to the
// windowed or fullscreen slot. A request of 3 that is not offered becomes 1; if interval one is
// missing too, R becomes -1 and the slot gets LastResort. R is a reference, so the lowered request
// stays with the caller. Values outside -1..4 leave the slot as it was.
void TW9DirectX::ResolvePresentInterval(int32_t& R, bool WindowedSlot, uint32_t LastResort) {
  const Td3dDeviceCombo& combo = WindowedSlot ? Fd3dSettings.Windowed_DeviceCombo : Fd3dSettings.Fullscreen_DeviceCombo;
  uint32_t& slot = WindowedSlot ? Fd3dSettings.Windowed_PresentInterval : Fd3dSettings.Fullscreen_PresentInterval;
  const auto& list = combo.PresentIntervalList;
  auto step = [&](int32_t Want, uint32_t Interval) {
    if (R != Want) return false;
    if (ListContains(list, Interval)) {
      slot = Interval;
      return true;
    }
    // Falling back to 1 makes the remaining calls of step miss, so control runs on to the test for
    // 1 below.
    R = 1;
    return false;
  };
  if (step(0, D3DPRESENT_INTERVAL_IMMEDIATE)) return;
  if (step(2, D3DPRESENT_INTERVAL_TWO)) return;
  if (step(3, D3DPRESENT_INTERVAL_THREE)) return;
  if (step(4, D3DPRESENT_INTERVAL_FOUR)) return;
  if (R == 1) {
    if (ListContains(list, D3DPRESENT_INTERVAL_ONE)) {
      slot = D3DPRESENT_INTERVAL_ONE;
      return;
    }
    R = -1;
  }
  if (R == -1) slot = LastResort;
}

// Looks through the enumeration for the best fullscreen combination, then for a display mode to go
// with it, and copies both into the settings. If nothing fits it returns false and leaves the
// settings alone.
bool TW9DirectX::FindBestFullscreenMode(bool RequireHAL, bool RequireREF) {
  const Td3dAdapterInfo* bestAdapter = nullptr;
  const Td3dDeviceInfo* bestDevice = nullptr;
  const Td3dDeviceCombo* bestCombo = nullptr;
  D3DDISPLAYMODE bestDesktop;
  uint32_t bestWidth = 0, bestHeight = 0;
  bool done = false;
  for (const auto& adapter : Fd3dEnumeration.AdapterInfoList) {
    D3DDISPLAYMODE desktop;
    Fd3d->GetAdapterDisplayMode(uint32_t(adapter.AdapterOrdinal), desktop);
    const uint32_t wantW = FullScreenWidth == -1 ? desktop.Width : uint32_t(FullScreenWidth);
    const uint32_t wantH = FullScreenHeight == -1 ? desktop.Height : uint32_t(FullScreenHeight);
    // Replaces the desktop mode with the wanted size only if the adapter lists it in the desktop's
    // format. Otherwise the desktop's own size stands, so asking for an unlisted 800 x 600 ends in
    // the desktop resolution.
    for (const auto& m : adapter.DisplayModeList)
      if (m.Width == wantW && m.Height == wantH && m.Format == desktop.Format) {
        desktop = m;
        break;
      }
    for (const auto& device : adapter.DeviceInfoList) {
      if (RequireHAL && device.DevType != D3DDEVTYPE_HAL) continue;
      if (RequireREF && device.DevType != D3DDEVTYPE_REF) continue;
      for (const auto& combo : device.DeviceComboList) {
        if (combo.IsWindowed) continue;
        const bool matchesBB = combo.BackBufferFormat == combo.AdapterFormat;
        const bool matchesDesktop = combo.AdapterFormat == desktop.Format;
        const bool hal = combo.DevType == D3DDEVTYPE_HAL;
        // A candidate replaces the best so far if there is none, if it is the first HAL one, if it
        // is HAL and the first to match the desktop format, or if it is HAL and matches both
        // formats. The last case is a perfect match and ends all three loops; among other equals
        // the earlier one stays.
        if (!bestCombo || (bestCombo->DevType != D3DDEVTYPE_HAL && hal) ||
            (hal && bestCombo->AdapterFormat != bestDesktop.Format && matchesDesktop) ||
            (hal && matchesDesktop && matchesBB)) {
          bestAdapter = &adapter;
          bestDevice = &device;
          bestCombo = &combo;
          bestDesktop = desktop;
          bestWidth = desktop.Width;
          bestHeight = desktop.Height;
          if (hal && matchesDesktop && matchesBB) {
            done = true;
            break;
          }
        }
      }
      if (done) break;
    }
    if (done) break;
  }
  if (!bestCombo) return false;

  // The display mode: the closest refresh rate at or below the wanted one.
  const D3DDISPLAYMODE* chosen = nullptr;
  uint32_t bestDiff = 0;
  for (const auto& m : bestAdapter->DisplayModeList) {
    if (m.Format != bestCombo->AdapterFormat || m.Width != bestWidth || m.Height != bestHeight) continue;
    // Rates above the request are skipped, which also keeps the unsigned subtraction from
    // wrapping. With 75 wanted and 60, 72 and 85 listed, 72 wins with a difference of 3.
    if (m.RefreshRate > QueryRefreshRate) continue;
    const uint32_t diff = QueryRefreshRate - m.RefreshRate;
    if (!chosen || diff < bestDiff) {
      chosen = &m;
      bestDiff = diff;
    }
  }
  // No rate was low enough or the size is missing: take the last listed mode of the same format
  // and width, and failing that the first of the same format.
  if (!chosen) {
    for (const auto& m : bestAdapter->DisplayModeList)
      if (m.Format == bestCombo->AdapterFormat && m.Width == bestWidth) chosen = &m;
    if (!chosen)
      for (const auto& m : bestAdapter->DisplayModeList)
        if (m.Format == bestCombo->AdapterFormat) {
          chosen = &m;
          break;
        }
  }
  Fd3dSettings.Fullscreen_AdapterInfo = *bestAdapter;
  Fd3dSettings.Fullscreen_DeviceInfo = *bestDevice;
  Fd3dSettings.Fullscreen_DeviceCombo = *bestCombo;
  // An adapter whose mode list is empty keeps its desktop mode.
  Fd3dSettings.Fullscreen_DisplayMode = chosen ? *chosen : bestDesktop;
  Fd3dSettings.SetIsWindowed(false);
  if (Fd3dEnumeration.AppUsesDepthBuffer && !bestCombo->DepthStencilFormatList.empty())
    Fd3dSettings.Fullscreen_DepthStencilBufferFormat = bestCombo->DepthStencilFormatList.front();
  // A multisample type set from outside goes before the combination's own list. Both slots are
  // written, but a windowed search that succeeds afterwards replaces the windowed one.
  if (FAASetExternal) {
    Fd3dSettings.Fullscreen_MultisampleType = Fd3dSettings.Windowed_MultisampleType = FUsedMultiSampleType;
    Fd3dSettings.Fullscreen_MultisampleQuality = Fd3dSettings.Windowed_MultisampleQuality = FUsedMultiSampleQuality;
  } else {
    Fd3dSettings.Fullscreen_MultisampleType = Fd3dSettings.Windowed_MultisampleType =
        bestCombo->MultiSampleTypeList.front();
    Fd3dSettings.Fullscreen_MultisampleQuality = Fd3dSettings.Windowed_MultisampleQuality = 0;
  }
  Fd3dSettings.Fullscreen_VertexProcessingType = bestCombo->VertexProcessingTypeList.front();
  ResolvePresentInterval(FPresentInterval, false, D3DPRESENT_INTERVAL_DEFAULT);
  return true;
}

// The windowed counterpart of FindBestFullscreenMode. There is no mode to search for, because a
// window lives in the primary display's current mode, and the size comes from the output window.
bool TW9DirectX::FindBestWindowedMode(bool RequireHAL, bool RequireREF) {
  D3DDISPLAYMODE primary;
  if (!Fd3d) return false;
  Fd3d->GetAdapterDisplayMode(0, primary);
  const Td3dAdapterInfo* bestAdapter = nullptr;
  const Td3dDeviceInfo* bestDevice = nullptr;
  const Td3dDeviceCombo* bestCombo = nullptr;
  bool done = false;
  for (const auto& adapter : Fd3dEnumeration.AdapterInfoList) {
    for (const auto& device : adapter.DeviceInfoList) {
      if (RequireHAL && device.DevType != D3DDEVTYPE_HAL) continue;
      if (RequireREF && device.DevType != D3DDEVTYPE_REF) continue;
      for (const auto& combo : device.DeviceComboList) {
        // A window shares the desktop, so only combinations in the primary adapter's present
        // format can be used.
        if (!combo.IsWindowed || combo.AdapterFormat != primary.Format) continue;
        const bool hal = combo.DevType == D3DDEVTYPE_HAL;
        const bool bbMatches = combo.BackBufferFormat == combo.AdapterFormat;
        if (!bestCombo || (bestCombo->DevType != D3DDEVTYPE_HAL && hal) || (hal && bbMatches)) {
          bestAdapter = &adapter;
          bestDevice = &device;
          bestCombo = &combo;
          if (hal && bbMatches) {
            done = true;
            break;
          }
        }
      }
      if (done) break;
    }
    if (done) break;
  }
  if (!bestCombo) return false;
  Fd3dSettings.Windowed_AdapterInfo = *bestAdapter;
  Fd3dSettings.Windowed_DeviceInfo = *bestDevice;
  Fd3dSettings.Windowed_DeviceCombo = *bestCombo;
  Fd3dSettings.SetIsWindowed(true);
  Fd3dSettings.Windowed_DisplayMode = primary;
  // An explicit output window goes first, then the output control, then the owner window; with
  // none of them the size is 0 x 0.
  IGpuWindow* out = FOutputWindow ? FOutputWindow : (FOutputControl ? FOutputControl : FOwnerWindow);
  const D3DRECT client = ClientOf(out);
  Fd3dSettings.Windowed_Width = client.Right - client.Left;
  Fd3dSettings.Windowed_Height = client.Bottom - client.Top;
  if (Fd3dEnumeration.AppUsesDepthBuffer && !bestCombo->DepthStencilFormatList.empty())
    Fd3dSettings.Windowed_DepthStencilBufferFormat = bestCombo->DepthStencilFormatList.front();
  Fd3dSettings.Windowed_MultisampleType = bestCombo->MultiSampleTypeList.front();
  Fd3dSettings.Windowed_MultisampleQuality = 0;
  Fd3dSettings.Windowed_VertexProcessingType = bestCombo->VertexProcessingTypeList.front();
  // Set before the call below because ResolvePresentInterval leaves the slot untouched for
  // requests it does not know.
  Fd3dSettings.Windowed_PresentInterval = bestCombo->PresentIntervalList.front();
  ResolvePresentInterval(FWindowsPresentInterval, true, bestCombo->PresentIntervalList.front());
  return true;
}

// ---- multisampling ----------------------------------------------------------------------------

void TW9DirectX::SetDefaultMultiSampleType(D3DMULTISAMPLE_TYPE QueryMultiSampleType) {
  // From here on BuildPresentParamsFromSettings takes the type and quality found by
  // ChooseMultiSample instead of those in the settings.
  FAASetExternal = true;
  FDefaultMultiSampleType = QueryMultiSampleType;
  ChooseMultiSample();
}

// Steps down from the wanted type until the device accepts one. With 8 wanted and 4 the best
// available it asks for 8, 7, 6, 5 and 4, settles on 4 and leaves a text in ErrorAA. Without a GPU
// system each check counts as refused, so it ends at none.
void TW9DirectX::ChooseMultiSample() {
  if (!FAASetExternal) return;
  FUsedMultiSampleType = FDefaultMultiSampleType;
  for (;;) {
    if (FUsedMultiSampleType < 2) {
      // Arriving at 1 means that no type was accepted, which gives the message; a request of 0
      // asks for no anti-aliasing and clears it.
      ErrorAA = FUsedMultiSampleType == 1 ? LoadResString(SW9NoAntialiasingMode) : std::string();
      FUsedMultiSampleType = D3DMULTISAMPLE_NONE;
      FUsedMultiSampleQuality = 0;
      return;
    }
    uint32_t levels = 0;
    if (Fd3d && Fd3d->CheckDeviceMultiSampleType(uint32_t(Fd3dSettings.AdapterOrdinal()), Fd3dSettings.DevType(),
                                                 Fd3dSettings.BackBufferFormat(), FWindowed, FUsedMultiSampleType,
                                                 &levels) == D3D_OK) {
      if (FUsedMultiSampleType != FDefaultMultiSampleType)
        ErrorAA = ResFmt(SW9AntialiasingLowered,
                         MultiSampleText(FDefaultMultiSampleType), MultiSampleText(FUsedMultiSampleType));
      // The device answers the number of quality levels, and valid levels count from 0, so 4
      // levels make 3 the highest.
      FUsedMultiSampleQuality = levels > 0 ? levels - 1 : 0;
      return;
    }
    --FUsedMultiSampleType;
  }
}

// ---- device objects ---------------------------------------------------------------------------

HResult TW9DirectX::DoInitDeviceObjects() {
  HResult r = FWCursor.LoadCursor();
  if (r < 0) return r;
  for (IWDeviceObjects* pool : FPools) {
    r = pool->InitDeviceObjects();
    if (r < 0) return r;
  }
  r = OnInitDeviceObjects ? OnInitDeviceObjects(*this) : D3D_OK;
  if (Fd3dDevice) {
    Fd3dDevice->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, FUsedMultiSampleType != D3DMULTISAMPLE_NONE ? 1 : 0);
    Fd3dDevice->SetRenderState(D3DRS_MULTISAMPLEMASK, 0xFFFFFFFF);
  }
  return r;
}

// Needs a device. Sets the viewport to the whole back buffer, sizes the square buffer and then
// lets the pools and the handler restore what they own.
HResult TW9DirectX::DoRestoreDeviceObjects() {
  Fd3dDevice->GetViewport(FViewport);
  FViewport = D3DVIEWPORT9{0, 0, Fd3dsdBackbuffer.Width, Fd3dsdBackbuffer.Height, 0, 1};
  CheckD3DResult(Fd3dDevice->SetViewport(FViewport), "TW9DirectX.DoRestoreDeviceObjects");
  uint64_t total = 0, free = 0;
  int32_t squares = 1024;
  if (GetVideoMem(total, free, false)) {
    // The batch size follows the free video memory: under 16 MB 1024 squares, under 32 MB 4096,
    // from 64 MB on 65536, and 16384 between, so 48 MB gives 16384. Without a reading it stays at
    // 1024.
    if (free <= 0xFFFFFF) squares = 1024;
    else if (free < (32u << 20)) squares = 4096;
    else if (free >= (64u << 20)) squares = 65536;
    else squares = 16384;
  }
  SetSquareBufferSize(squares);
  for (IWDeviceObjects* pool : FPools) {
    const HResult r = pool->RestoreDeviceObjects();
    if (r < 0) return r;
  }
  return OnRestoreDeviceObjects ? OnRestoreDeviceObjects(*this) : D3D_OK;
}

// The handler for the time before deletion runs first, while pools and square buffer still exist.
// The pools' results are not looked at, so one failing pool does not keep the others from letting
// go.
HResult TW9DirectX::DoInvalidateDeviceObjects() {
  if (OnBeforeDeleteDeviceObjects) OnBeforeDeleteDeviceObjects(*this);
  for (IWDeviceObjects* pool : FPools) pool->InvalidateDeviceObjects();
  SetSquareBufferSize(0);
  return OnInvalidateDeviceObjects ? OnInvalidateDeviceObjects(*this) : D3D_OK;
}

HResult TW9DirectX::DoDeleteDeviceObjects() {
  for (IWDeviceObjects* pool : FPools) pool->DeleteDeviceObjects();
  return OnDeleteDeviceObjects ? OnDeleteDeviceObjects(*this) : D3D_OK;
}

// Drops whatever is queued and releases the square program, then sets up room for the new number.
// A size of 0 stops after the release, which is how the invalidate phase uses it, and makes
// QueueSquare ignore its calls.
void TW9DirectX::SetSquareBufferSize(int32_t Squares) {
  FSquareVertex.clear();
  FSquareTexture.clear();
  FSquareTextureIndex.clear();
  FSquareProgram = nullptr;
  FSquareBufferSize = Squares;
  FSquareBufferUsage = 0;
  FVertexBufferSize = 0;
  if (Squares < 1) return;
  FVertexBufferSize = uint32_t(Squares) * 6 * FVFVertexSize(0x144).Size;
  // Each square is stored as four corners plus one texture and one tile index, all addressed by
  // the square's number; square 3 owns vertices 12 to 15.
  FSquareVertex.resize(size_t(Squares) * 4);
  FSquareTexture.resize(size_t(Squares));
  FSquareTextureIndex.resize(size_t(Squares));
  // Room for at most 4096 squares is reserved in advance; a larger draw lets the vector grow.
  FDrawVertex.reserve(size_t(std::min(Squares, 4096)) * 4);
  if (Fd3dDevice)
    CheckD3DResult(Fd3dDevice->CreateProgram(SquareVertexShader(), SquareFragmentShader(), FSquareProgram),
                   LoadResString(SW9SquareBufferFailed));
}

// Vertices come as top-left, bottom-left, top-right, bottom-right. The square that fills the
// buffer triggers the flush, which draws the whole queue with the Texture given here, so squares
// of different textures need a flush between them.
void TW9DirectX::QueueSquare(const TTriVertex Vertices[4], TWTexture* Texture, int32_t TileIndex) {
  if (FSquareBufferSize < 1) return;
  const size_t at = size_t(FSquareBufferUsage);
  std::copy(Vertices, Vertices + 4, FSquareVertex.begin() + ptrdiff_t(at * 4));
  FSquareTexture[at] = Texture;
  FSquareTextureIndex[at] = TileIndex;
  if (++FSquareBufferUsage >= FSquareBufferSize) FlushSquareBuffer(Texture, nullptr);
}

// Draws the queue with one call per tile. Squares of tile 0 come before those of tile 1 whatever
// their order in the queue, while the order within a tile is kept. With an effect, the effect
// binds program and textures; without one the square program is used.
void TW9DirectX::FlushSquareBuffer(TWTexture* Texture, TEffect* Effect) {
  if (!Texture || !Fd3dDevice) return;
  // Held for the whole flush so that another thread cannot evict a tile between loading and
  // drawing it. LoadTexture takes the same lock again on this thread, so it has to be a recursive
  // one.
  std::lock_guard lock(Texture->Collection().AccessLock());
  // The square program needs its own addressing and blend factors. Whether blending is on at all
  // is left to the caller's state.
  if (!Effect) {
    Fd3dDevice->SetProgram(FSquareProgram.get());
    const float readAlpha[4] = {Texture->FReadAlpha ? 1.0f : 0.0f, 0, 0, 0};
    Fd3dDevice->SetProgramConstant("uReadAlpha", readAlpha);
    Fd3dDevice->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    Fd3dDevice->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    Fd3dDevice->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    Fd3dDevice->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  }
  const int32_t tiles = Texture->TileCount();
  for (int32_t i = 0; i < tiles; ++i) {
    FDrawVertex.clear();
    bool fullAlpha = true;
    for (int32_t q = 0; q < FSquareBufferUsage; ++q) {
      if (FSquareTextureIndex[size_t(q)] != i) continue;
      // Queued top-left, bottom-left, top-right, bottom-right; drawn clockwise from top-left.
      const TTriVertex* v = &FSquareVertex[size_t(q) * 4];
      FDrawVertex.push_back(v[0]);
      FDrawVertex.push_back(v[2]);
      FDrawVertex.push_back(v[3]);
      FDrawVertex.push_back(v[1]);
      // One corner with alpha below 255 is enough to keep blending on for the tile's whole draw.
      for (int32_t k = 0; k < 4; ++k) fullAlpha = fullAlpha && (v[k].DColor >> 24) == 0xFF;
    }
    if (FDrawVertex.empty()) continue;
    // Both shortcuts stay off for an effect, whose program may produce its own alpha and sample in
    // its own way.
    bool opaque = false;
    bool levelZero = false;
    if (Effect) {
      Effect->SetTile(i);
    } else if (LoadTexture(Texture, i) == D3D_OK) {
      IGpuTexture* tex = Texture->Tile(i).Texture.get();
      Fd3dDevice->SetTexture(0, tex);
      // Every texel of the tile has alpha 1 and every square is drawn at full alpha: blending
      // would give the texel colours exactly, so the squares are written without it (a blending
      // pass costs a renderer without a card a read of the target and the blend at every pixel).
      opaque = fullAlpha && !Texture->RenderTarget() && Texture->Tile(i).Opaque;
      levelZero = SamplesLevelZeroOnly(tex);
    } else {
      // A tile that cannot be loaded is drawn with the error picture, or with no texture if there
      // is none; the squares are still drawn.
      IGpuTexture* err = ErrorTexture && ErrorTexture->TileCount() > 0 ? ErrorTexture->Tile(0).Texture.get() : nullptr;
      Fd3dDevice->SetTexture(0, err);
    }
    // Where every square samples level 0 alone, the draw goes without the mip filter: the same
    // pixels, and a renderer without a card (llvmpipe) then skips the second level it would
    // fetch and weigh with nothing (a quarter of a magnified draw's time).
    uint32_t mip = D3DTEXF_NONE;
    if (levelZero) {
      Fd3dDevice->GetSamplerState(0, D3DSAMP_MIPFILTER, mip);
      Fd3dDevice->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    }
    // Stays 0 if the tile is not opaque or blending is off already, and then neither state call
    // below is made. Otherwise the value read is put back after the draw, as the caller relies on
    // it.
    uint32_t blending = 0;
    if (opaque) Fd3dDevice->GetRenderState(D3DRS_ALPHABLENDENABLE, blending);
    if (blending) Fd3dDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    Fd3dDevice->DrawQuads(FDrawVertex.data(), uint32_t(FDrawVertex.size() / 4));
    if (blending) Fd3dDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, blending);
    if (levelZero) Fd3dDevice->SetSamplerState(0, D3DSAMP_MIPFILTER, mip);
  }
  // Empties the queue after all tiles; squares whose tile index lies outside the texture have
  // matched no pass and are dropped.
  FSquareBufferUsage = 0;
  // With an effect the bindings remain, and the effect's Render clears them.
  if (!Effect) {
    Fd3dDevice->SetTexture(0, nullptr);
    Fd3dDevice->SetProgram(nullptr);
  }
}

// Draws one square into a small offscreen target for each combination of target format, texture
// levels, mip filter and blending that the batch uses, so the renderer has met them before the
// first real frame. With a mip filter on that is 6 draws per format, 12 in all. Target, viewport
// and the six states are put back at the end.
void TW9DirectX::PrepareSquareDrawing() {
  IGpuDevice* d = Fd3dDevice.get();
  if (!d || !FSquareProgram || d->TestCooperativeLevel() != D3D_OK) return;
  Ref<IGpuSurface> target;
  D3DVIEWPORT9 viewport;
  // Without the present target and viewport they could not be put back, so nothing is drawn then.
  if (d->GetRenderTarget(0, target) != D3D_OK || !target || d->GetViewport(viewport) != D3D_OK) return;
  const D3DRENDERSTATETYPE states[] = {D3DRS_ALPHABLENDENABLE, D3DRS_SRCBLEND, D3DRS_DESTBLEND};
  const D3DSAMPLERSTATETYPE samplerStates[] = {D3DSAMP_ADDRESSU, D3DSAMP_ADDRESSV, D3DSAMP_MIPFILTER};
  uint32_t kept[3] = {}, keptSampler[3] = {};
  for (size_t i = 0; i < 3; ++i) {
    // Both arrays run in step: index i is saved here and restored by the last loop, and
    // keptSampler[2] is the mip filter that the draws below refer to.
    d->GetRenderState(states[i], kept[i]);
    d->GetSamplerState(0, samplerStates[i], keptSampler[i]);
  }
  // Pictures of a size that is not a power of two, as the pool's pictures at a multiple of the
  // screen mostly are (the renderer's pipeline differs for the two).
  constexpr uint32_t kSide = 6;
  Ref<IGpuTexture> pictures[2];
  for (uint32_t levels = 1; levels <= 2; ++levels)
    d->CreateTexture(kSide, kSide, levels, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, pictures[levels - 1]);
  TTriVertex square[4];
  // From -0.5 to 63.5 the square covers the whole 64 x 64 target, as the vertex program adds the
  // half pixel back.
  const float xs[4] = {-0.5f, 63.5f, 63.5f, -0.5f}, ys[4] = {-0.5f, -0.5f, 63.5f, 63.5f};
  const float us[4] = {0, 1, 1, 0}, vs[4] = {0, 0, 1, 1};
  for (int k = 0; k < 4; ++k) square[k] = TTriVertex{xs[k], ys[k], 0, 1, 0xFFFFFFFFu, us[k], vs[k]};
  const float readAlpha[4] = {1, 0, 0, 0};
  d->SetProgram(FSquareProgram.get());
  d->SetProgramConstant("uReadAlpha", readAlpha);
  d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
  d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  const D3DFORMAT backFormat = Fd3dPP.BackBufferFormat == D3DFMT_UNKNOWN ? D3DFMT_X8R8G8B8 : Fd3dPP.BackBufferFormat;
  for (D3DFORMAT format : {backFormat, D3DFMT_A8R8G8B8}) {
    Ref<IGpuSurface> small;
    // A format the device refuses is left out and the next one is still tried.
    if (d->CreateRenderTarget(64, 64, format, D3DMULTISAMPLE_NONE, 0, false, small) != D3D_OK) continue;
    d->SetRenderTarget(0, small.get());
    for (const Ref<IGpuTexture>& picture : pictures) {
      if (!picture) continue;
      d->SetTexture(0, picture.get());
      // A picture of more levels drawn at level 0 alone goes without the mip filter (see
      // FlushSquareBuffer).
      const bool levelZeroRule = picture->GetLevelCount() > 1 && keptSampler[2] != D3DTEXF_NONE;
      for (int mipOff = 0; mipOff <= (levelZeroRule ? 1 : 0); ++mipOff) {
        d->SetSamplerState(0, D3DSAMP_MIPFILTER, mipOff ? D3DTEXF_NONE : keptSampler[2]);
        for (uint32_t blend = 0; blend <= 1; ++blend) {
          d->SetRenderState(D3DRS_ALPHABLENDENABLE, blend);
          d->DrawQuads(square, 1);
        }
      }
    }
  }
  d->SetTexture(0, nullptr);
  d->SetProgram(nullptr);
  d->SetRenderTarget(0, target.get());
  // Direct3D resets the viewport to the full target whenever a render target is set, so the
  // viewport has to follow the target.
  d->SetViewport(viewport);
  for (size_t i = 0; i < 3; ++i) {
    d->SetRenderState(states[i], kept[i]);
    d->SetSamplerState(0, samplerStates[i], keptSampler[i]);
  }
}

// Whether the squares in FDrawVertex sample Texture at level 0 alone with the device's sampler
// states: the texture has more levels, a mip filter is on, the minifying and magnifying filters
// are one (the renderer then filters alike on either side of the level-0 edge), and the squares
// are drawn large enough.
bool TW9DirectX::SamplesLevelZeroOnly(IGpuTexture* Texture) {
  // With a single level there is no second one to skip. A false answer here or below costs only
  // time, as the draw keeps its mip filter.
  if (!Texture || Texture->GetLevelCount() < 2) return false;
  uint32_t mip = D3DTEXF_NONE, minFilter = 0, magFilter = 0, biasBits = 0;
  if (Fd3dDevice->GetSamplerState(0, D3DSAMP_MIPFILTER, mip) != D3D_OK ||
      Fd3dDevice->GetSamplerState(0, D3DSAMP_MINFILTER, minFilter) != D3D_OK ||
      Fd3dDevice->GetSamplerState(0, D3DSAMP_MAGFILTER, magFilter) != D3D_OK ||
      Fd3dDevice->GetSamplerState(0, D3DSAMP_MIPMAPLODBIAS, biasBits) != D3D_OK)
    return false;
  if (mip == D3DTEXF_NONE || minFilter != magFilter) return false;
  D3DSURFACE_DESC d;
  if (Texture->GetLevelDesc(0, d) != D3D_OK) return false;
  float bias = 0;
  // The bias travels as the float's bit pattern, written by SetMipMapLodBias through FloatBits;
  // copying the bytes undoes that, where a cast would convert the number.
  std::memcpy(&bias, &biasBits, sizeof bias);
  return SquaresSampleLevelZeroOnly(FDrawVertex.data(), FDrawVertex.size() / 4, float(d.Width), float(d.Height),
                                    D3DTEXTUREFILTERTYPE(mip), bias);
}

// A limit of 0 means none. A limit can lower the device's maximum but not raise it: 2048 on a
// device with 4096 gives 2048, 8192 gives 4096.
uint32_t TW9DirectX::MaxTextureWidth() const {
  return MaxTextureSizeLimit ? std::min(MaxTextureSizeLimit, Fd3dCaps.MaxTextureWidth) : Fd3dCaps.MaxTextureWidth;
}

uint32_t TW9DirectX::MaxTextureHeight() const {
  return MaxTextureSizeLimit ? std::min(MaxTextureSizeLimit, Fd3dCaps.MaxTextureHeight) : Fd3dCaps.MaxTextureHeight;
}

// Makes the texture of a render target, which has a single tile and a single level. An existing
// one is kept and counts as success. FirstAlloc keeps the first creation out of the TexMisses
// count.
bool TW9DirectX::RenderTargetToCard(TWTexture& Texture, bool FirstAlloc) {
  std::lock_guard lock(Texture.Collection().AccessLock());
  if (Texture.FTextures.empty()) return false;
  TTextureTileRecord& tile = Texture.FTextures[0];
  if (tile.Texture) return true;
  if (!Fd3dDevice) return false;
  if (!FirstAlloc) ++TexMisses;
  // Each failed creation releases one other texture and tries again; the loop ends with success or
  // when the collection has nothing left to give.
  for (;;) {
    const HResult r = Fd3dDevice->CreateTexture(uint32_t(Texture.FWidth), uint32_t(Texture.FHeight), 1,
                                                D3DUSAGE_RENDERTARGET, Texture.FTextureFormat, D3DPOOL_DEFAULT,
                                                tile.Texture);
    Texture.Collection().MemoryLogging();
    if (r == D3D_OK) return true;
    TTextureTileRecord* victim = Texture.Collection().MRUTextures();
    if (!victim) return false;
    victim->Texture = nullptr;
    // Opaque describes the texels of the loaded texture, and FlushSquareBuffer turns blending off
    // on its word, so it is cleared together with the texture.
    victim->Opaque = false;
  }
}

// Loads one tile of a picture, with the same eviction loop as RenderTargetToCard. If no victim is
// left, the texture's size goes to ErrorList and the tile stays without a texture.
bool TW9DirectX::TileToCard(TWTexture& Texture, int32_t Index) {
  std::lock_guard lock(Texture.Collection().AccessLock());
  if (Index < 0 || Index >= Texture.TileCount()) return false;
  if (Texture.FTextures[size_t(Index)].Texture) return true;
  if (!Fd3dDevice) return false;
  ++TexMisses;
  for (;;) {
    if (Texture.BlockToTexture(Index, true) >= 0) break;
    TTextureTileRecord* victim = Texture.Collection().MRUTextures();
    if (!victim) {
      ErrorList.push_back(
          ResFmt(SW9TextureFailed, Texture.FHeight, Texture.FWidth));
      return false;
    }
    victim->Texture = nullptr;
    victim->Opaque = false;
  }
  Texture.FTextures[size_t(Index)].TimeStamp = PerformanceCounterNow();
  return true;
}

// Makes sure that a tile has its texture, creating it if it is missing or was evicted, and notes
// the time of use. The helpers' results are not needed, since the texture itself is tested
// afterwards.
HResult TW9DirectX::LoadTexture(TWTexture* Texture, int32_t TileIndex) {
  if (!Texture) return E_FAIL;
  std::lock_guard lock(Texture->Collection().AccessLock());
  if (TileIndex < 0 || TileIndex >= Texture->TileCount()) return E_FAIL;
  TTextureTileRecord& tile = Texture->FTextures[size_t(TileIndex)];
  if (!tile.Texture) {
    if (Texture->FRenderTarget)
      RenderTargetToCard(*Texture, false);
    else
      TileToCard(*Texture, TileIndex);
  }
  if (!tile.Texture) return E_FAIL;
  tile.TimeStamp = PerformanceCounterNow();
  return D3D_OK;
}

// Takes the objects back through invalidate and delete, each only if its counterpart has run. The
// flags are cleared before the phase starts, so a handler that gets here again does not run it
// twice.
void TW9DirectX::Cleanup3DEnvironment() {
  if (!Fd3dDevice) return;
  if (FDeviceObjectsRestored) {
    FDeviceObjectsRestored = false;
    DoInvalidateDeviceObjects();
  }
  if (FDeviceObjectsInited) {
    FDeviceObjectsInited = false;
    DoDeleteDeviceObjects();
  }
  // Saved render targets are surfaces of this device and have to be released before it.
  for (auto& e : FRenderTargetStack) e.Surface = nullptr;
  if (VideoMemoryDevice() == Fd3dDevice.get()) SetVideoMemoryDevice(nullptr);
  Fd3dDevice = nullptr;
}

// ---- creation -----------------------------------------------------------------------------------

void TW9DirectX::BuildPresentParamsFromSettings() {
  Fd3dPP = D3DPRESENT_PARAMETERS{};
  Fd3dPP.Windowed = Fd3dSettings.IsWindowed();
  if (FAASetExternal) {
    Fd3dPP.MultiSampleType = FUsedMultiSampleType;
    Fd3dPP.MultiSampleQuality = FUsedMultiSampleQuality;
  } else {
    Fd3dPP.MultiSampleType = Fd3dSettings.MultisampleType();
    Fd3dPP.MultiSampleQuality = Fd3dSettings.MultisampleQuality();
  }
  Fd3dPP.SwapEffect = 1;
  Fd3dPP.BackBufferCount = 2;
  Fd3dPP.EnableAutoDepthStencil = Fd3dEnumeration.AppUsesDepthBuffer;
  Fd3dPP.AutoDepthStencilFormat = Fd3dSettings.DepthStencilBufferFormat();
  // The picture goes to the output window: the device's context is made for it.
  Fd3dPP.hDeviceWindow = FOutputWindow ? FOutputWindow : FhWnd;
  Fd3dPP.Flags = Fd3dEnumeration.AppUsesDepthBuffer ? 3 : 0;
  Fd3dPP.BackBufferFormat = D3DFMT_X8R8G8B8;
  Fd3dPP.PresentationInterval = Fd3dSettings.PresentInterval();
  if (Fd3dPP.Windowed) {
    // The client size is read at this moment, so AdjustWindowForChange has to come first, as it
    // does in Initialize3DEnvironment.
    const D3DRECT c = ClientOf(FOutputWindow);
    Fd3dPP.BackBufferWidth = uint32_t(std::max(c.Right - c.Left, 0));
    Fd3dPP.BackBufferHeight = uint32_t(std::max(c.Bottom - c.Top, 0));
    Fd3dPP.FullScreen_RefreshRateInHz = 0;
  } else {
    Fd3dPP.BackBufferWidth = Fd3dSettings.DisplayMode().Width;
    Fd3dPP.BackBufferHeight = Fd3dSettings.DisplayMode().Height;
    Fd3dPP.FullScreen_RefreshRateInHz = Fd3dSettings.DisplayMode().RefreshRate;
    Fd3dPP.Flags = 0;
  }
}

// Replaces the device, letting the old one go before the new one is requested; a failure therefore
// leaves no device at all. Fd3dPP must be filled in beforehand. The multithreaded flag is added to
// the behavior asked for.
HResult TW9DirectX::CreateD3DDevice(uint32_t Adapter, D3DDEVTYPE DevType, uint32_t Behavior) {
  if (VideoMemoryDevice() == Fd3dDevice.get()) SetVideoMemoryDevice(nullptr);
  Fd3dDevice = nullptr;
  Ref<IGpuDevice> dev;
  const HResult r = Fd3d->CreateDevice(Adapter, DevType, FhWndFocus, Behavior | D3DCREATE_MULTITHREADED, Fd3dPP, dev);
  if (r < 0) return r;
  Fd3dDevice = dev;
  SetVideoMemoryDevice(Fd3dDevice.get());
  Ref<IGpuSurface> back;
  if (Fd3dDevice->GetBackBuffer(0, back) == D3D_OK) back->GetDesc(Fd3dsdBackbuffer);
  // Presenting moves on through the swap chain, so one clear per back buffer reaches each of them;
  // with a count of 2 there are two black frames.
  for (uint32_t i = 0; i < Fd3dPP.BackBufferCount; ++i) ClearBackBufferAndPresent(0);
  if (OnShowLogo) OnShowLogo(*this);
  return D3D_OK;
}

// Creates the device from the current settings and takes its objects through init and restore. If
// that fails on a hardware device, it switches to the windowed reference device and calls itself
// once more. Neither parameter is used.
HResult TW9DirectX::Initialize3DEnvironment(int32_t, int32_t) {
  FWindowed = Fd3dSettings.IsWindowed();
  AdjustWindowForChange();
  BuildPresentParamsFromSettings();
  const Td3dDeviceInfo devInfo = Fd3dSettings.DeviceInfo();
  if (devInfo.Caps.PrimitiveMiscCaps & D3DPMISCCAPS_NULLREFERENCE) ReportD3DError(D3DAPPERR_NULLREFDEVICE, 0);
  const uint32_t behavior = BehaviorOf(Fd3dSettings.VertexProcessingType());
  const uint32_t adapter = uint32_t(Fd3dSettings.AdapterOrdinal());
  const D3DDEVTYPE devType = Fd3dSettings.DevType();

  HResult r = CreateD3DDevice(adapter, devType, behavior);
  // Anti-aliasing is picked by measuring: a trial device is made per sample count, and the first
  // one fast enough is taken. The last trial may not fit the choice, so the device is created once
  // more afterwards.
  if (r >= 0 && AutoMultiSample) {
    auto& cache = AABenchmarkCache();
    // A measurement counts only for the back buffer size it was made at.
    if (cache.Done && cache.TestWidth >= 0 && cache.TestHeight >= 0 &&
        uint32_t(cache.TestWidth) == Fd3dPP.BackBufferWidth && uint32_t(cache.TestHeight) == Fd3dPP.BackBufferHeight) {
      SetDefaultMultiSampleType(cache.MultiSampleType);
    } else {
      cache.Done = true;
      HResult res = E_FAIL;
      for (auto it = std::rbegin(kAutoMultiSampleTypes); it != std::rend(kAutoMultiSampleTypes); ++it) {
        const D3DMULTISAMPLE_TYPE type = *it;
        Fd3dPP.MultiSampleType = type;
        Fd3dPP.MultiSampleQuality = 0;
        res = CreateD3DDevice(adapter, devType, behavior);
        if (res < 0) continue;
        cache.TestWidth = int32_t(Fd3dPP.BackBufferWidth);
        cache.TestHeight = int32_t(Fd3dPP.BackBufferHeight);
        TD3DBenchMark bench(Fd3dDevice.get());
        res = bench.AnalyzeBandWidth(cache.TestWidth, cache.TestHeight, type);
        if (res >= 0) cache.Fps = float(bench.Ffps);
        // The benchmark answers frames per millisecond; 60 frames per second are wanted.
        if (res >= 0 && bench.Ffps * 1000.0 >= 60.0) {
          cache.MultiSampleType = type;
          SetDefaultMultiSampleType(type);
          break;
        }
        // Marks a run that was too slow as failed, so that falling out of the loop selects no
        // anti-aliasing.
        res = E_FAIL;
      }
      if (res < 0) SetDefaultMultiSampleType(D3DMULTISAMPLE_NONE);
    }
    // Makes the type that was really accepted the wanted one and checks it again, which also
    // refreshes the quality for the final creation.
    SetDefaultMultiSampleType(FUsedMultiSampleType);
    Fd3dPP.MultiSampleType = FUsedMultiSampleType;
    Fd3dPP.MultiSampleQuality = FUsedMultiSampleQuality;
    r = CreateD3DDevice(adapter, devType, behavior);
    cache.Done = true;
  }

  if (r >= 0) {
    if (FWindowed) RestoreWindowBounds();
    Fd3dDevice->GetDeviceCaps(Fd3dCaps);
    FCreateFlags = behavior;
    MipMapInfo.Supported = (Fd3dCaps.TextureCaps & D3DPTEXTURECAPS_MIPMAP) != 0;
    if (MipMapInfo.Supported) MipMapInfo.CanAutoGen = (Fd3dCaps.Caps2 & D3DCAPS2_CANAUTOGENMIPMAP) != 0;
    FDeviceStats = devType == D3DDEVTYPE_REF ? "REF" : devType == D3DDEVTYPE_HAL ? "HAL" : "SW";
    const bool halDev = devType == D3DDEVTYPE_HAL;
    // The pure flag comes together with the hardware flag, so this test has to stand before the
    // plain hardware one. A hardware device ends up as "HAL (hw vp): " plus the adapter's
    // description.
    if ((behavior & D3DCREATE_HARDWARE_VERTEXPROCESSING) && (behavior & D3DCREATE_PUREDEVICE))
      FDeviceStats += halDev ? " (pure hw vp)" : " (simulated pure hw vp)";
    else if (behavior & D3DCREATE_HARDWARE_VERTEXPROCESSING)
      FDeviceStats += halDev ? " (hw vp)" : " (simulated hw vp)";
    else if (behavior & D3DCREATE_MIXED_VERTEXPROCESSING)
      FDeviceStats += halDev ? " (mixed vp)" : " (simulated mixed vp)";
    else
      FDeviceStats += " (sw vp)";
    if (halDev) FDeviceStats += ": " + Fd3dSettings.AdapterInfo().AdapterIdentifier.Description;
    Ref<IGpuSurface> back;
    if (Fd3dDevice->GetBackBuffer(0, back) == D3D_OK) back->GetDesc(Fd3dsdBackbuffer);
    if ((ShowCursorWhenFullscreen && !FWindowed) || (ShowCursorWhenWindow && FWindowed)) Fd3dDevice->ShowCursor(true);
    // Each flag is set only after its phase has succeeded. A phase that fails halfway is undone by
    // a direct call of its counterpart, because Cleanup3DEnvironment goes by the flags and would
    // pass it over.
    r = DoInitDeviceObjects();
    if (r < 0) {
      DoDeleteDeviceObjects();
    } else {
      FDeviceObjectsInited = true;
      r = DoRestoreDeviceObjects();
      if (r >= 0) {
        FDeviceObjectsRestored = true;
        FireSwitchedMode();
        return D3D_OK;
      }
      DoInvalidateDeviceObjects();
    }
    Cleanup3DEnvironment();
  }

  // Only a hardware device falls back, so the nested call, which runs on the reference device,
  // cannot fall back again. A missing media file is excluded, as another device would not supply
  // it.
  if (r != D3DAPPERR_MEDIANOTFOUND && devType == D3DDEVTYPE_HAL) {
    if (FindBestWindowedMode(false, true)) {
      FWindowed = true;
      AdjustWindowForChange();
      RestoreWindowBounds();
      ReportD3DError(r, MSGWARN_SWITCHEDTOREF);
      return Initialize3DEnvironment(0, 0);
    }
  }
  return r;
}

// ---- start and stop -----------------------------------------------------------------------------

void TW9DirectX::ReadWindowRects() {
  if (FhWnd) {
    FWindowBounds = FhWnd->Bounds();
    FWindowClient = ClientOf(FhWnd);
  }
  FOutputWindowClient = ClientOf(FOutputWindow);
}

void TW9DirectX::RestoreWindowBounds() {
  // The offscreen window used without an owner window keeps its bounds.
  if (FhWnd && !FNonVCLMode) FhWnd->SetBounds(FWindowBounds);
}

// A handler number of 0 means that none is installed, so repeated calls do no harm.
void TW9DirectX::RemoveIdleHook() {
  if (FDispatcher && FIdleHandler) FDispatcher->RemoveIdleHandler(FIdleHandler);
  FIdleHandler = 0;
}

void TW9DirectX::InstallIdleHook() {
  // Removing first leaves at most one idle handler, and so one frame per idle pass.
  RemoveIdleHook();
  if (FDispatcher) FIdleHandler = FDispatcher->AddIdleHandler([this] { AppIdle(); });
}

// Chooses the windows, resets the clock, runs the one-time handler and creates the device. A
// failure on the way drops Fd3d and is reported as fatal. Calling it while running does nothing.
HResult TW9DirectX::StartAll() {
  if (FUpAndRunning) return D3D_OK;
  RemoveIdleHook();
  if (FOwnerWindow && !Hidden) {
    FhWnd = FOwnerWindow;
    FNonVCLMode = false;
  } else {
    // Without a visible owner window the system is loaded here if that has not happened yet, and
    // drawing goes to an offscreen window, which is kept for later starts.
    if (!Fd3d) Loaded();
    FNonVCLMode = true;
    if (!FNonVCLContainer) FNonVCLContainer = std::make_unique<TOffscreenGpuWindow>(1, 1);
    FhWnd = FNonVCLContainer.get();
  }
  FhWndFocus = FhWndMsg = FhWnd;
  FOutputWindow = FOutputControl ? FOutputControl : FhWnd;
  if (!Fd3d) return ReportD3DError(D3DAPPERR_NODIRECT3D, MSGERR_APPMUSTEXIT);
  ReadWindowRects();
  // Init clears the fields, reset takes the present time as zero point, and start sets the clock
  // going; the order matters because init would wipe the base time.
  Timer(dxtcInit);
  Timer(dxtcReset);
  Timer(dxtcStart);
  HResult r = OnOneTimeSceneInit ? OnOneTimeSceneInit(*this) : D3D_OK;
  if (r < 0) {
    Fd3d = nullptr;
    return ReportD3DError(r, MSGERR_APPMUSTEXIT);
  }
  r = Initialize3DEnvironment(0, 0);
  if (r < 0) {
    Fd3d = nullptr;
    return ReportD3DError(r, MSGERR_APPMUSTEXIT);
  }
  Pause(false);
  // Set outright, so that pauses piled up before the start cannot keep the device inactive.
  FAppPausedCount = 0;
  FActive = true;
  FFPS = 0;
  FFrames = 0;
  FLastTime = 0;
  FFrameStats.clear();
  // The offscreen case gets no idle handler, so there AppIdle is not called from the dispatcher.
  if (!FNonVCLMode) InstallIdleHook();
  if (FhWndMsg) FhWndMsg->SetEventHandler([this](TGpuWindowEvent E) { WinProc(E); });
  FUpAndRunning = true;
  if (OnAfterStart) OnAfterStart(*this);
  if (OnFrameMove) OnFrameMove(*this);
  return D3D_OK;
}

// The idle hook and the event handler go first, so neither can start a frame while the device is
// being taken down. A fullscreen device then returns to windowed settings and the saved window
// bounds.
void TW9DirectX::StopAll() {
  if (!FUpAndRunning) return;
  RemoveIdleHook();
  if (FhWndMsg) FhWndMsg->SetEventHandler(nullptr);
  Cleanup3DEnvironment();
  if (OnFinalCleanup) OnFinalCleanup(*this);
  AdjustWindowForChange();
  if (!FWindowed) {
    FWindowed = true;
    Fd3dSettings.SetIsWindowed(true);
    AdjustWindowForChange();
    RestoreWindowBounds();
  }
  FUpAndRunning = false;
  FireSwitchedMode();
  if (OnAfterStop) OnAfterStop(*this);
}

// Pauses are counted and nest: after two calls with true and one with false the device is still
// inactive. The clock stops at the first pause and starts when the count is back at 0, and in both
// cases only if frames are moving.
void TW9DirectX::Pause(bool DoPause) {
  FAppPausedCount += DoPause ? 1 : -1;
  FActive = FAppPausedCount == 0;
  if (DoPause && FAppPausedCount == 1 && FFrameMoving) Timer(dxtcStop);
  if (FAppPausedCount == 0 && FFrameMoving) Timer(dxtcStart);
}

// ---- timer --------------------------------------------------------------------------------------

float TW9DirectX::Timer(TDXTimerCommand Command) {
  if (Command == dxtcInit) {
    FqStopTime = FqLastElapsedTime = FqBaseTime = 0;
    FTimerStopped = false;
    FUsingQPF = true;
    FQPFTickPerSec = PerformanceCounterFrequency;
    return 0;
  }
  if (FQPFTickPerSec == 0) FQPFTickPerSec = PerformanceCounterFrequency;
  int64_t now = PerformanceCounterNow();
  if (FqStopTime != 0 && Command != dxtcStart && Command != dxtcGetAbsoluteTime) now = FqStopTime;
  const double freq = double(FQPFTickPerSec);
  switch (Command) {
    case dxtcReset:
      FqBaseTime = now;
      FqLastElapsedTime = now;
      FqStopTime = 0;
      FTimerStopped = false;
      return 0;
    case dxtcStart:
      // Moves the zero point by the length of the stop. With base 100, a stop at 500 and a start
      // at 900 the base becomes 500, and the application time is 400 just as it was when the clock
      // stopped.
      if (FTimerStopped) FqBaseTime += now - FqStopTime;
      FqStopTime = 0;
      FqLastElapsedTime = now;
      FTimerStopped = false;
      return 0;
    case dxtcStop:
      FqStopTime = now;
      FqLastElapsedTime = now;
      FTimerStopped = true;
      return 0;
    case dxtcAdvance:
      // Moves a stopped clock on by a tenth of a second, 100000 ticks at the usual frequency.
      FqStopTime += FQPFTickPerSec / 10;
      return 0;
    case dxtcGetAbsoluteTime: return float(double(now) / freq);
    case dxtcGetAppTime: return float(double(now - FqBaseTime) / freq);
    case dxtcGetElapsedTime: {
      const double e = double(now - FqLastElapsedTime) / freq;
      // Reading the elapsed time starts the next interval, so a second reader within a frame would
      // get almost nothing and shorten the next frame's value.
      FqLastElapsedTime = now;
      return float(e);
    }
    default: return 0;
  }
}

// An unchanged value returns early, so the clock is not started or stopped twice.
void TW9DirectX::SetFrameMoving(bool Value) {
  if (Value == FFrameMoving) return;
  FFrameMoving = Value;
  Timer(Value ? dxtcStart : dxtcStop);
}

// The first call freezes a running clock at the present frame; each further call advances it by a
// tenth of a second. FSingleStep lets the next render pass call OnFrameMove once although frames
// are not moving.
void TW9DirectX::SingleStep() {
  Timer(FFrameMoving ? dxtcStop : dxtcAdvance);
  FFrameMoving = false;
  FSingleStep = true;
}

// ---- rendering ----------------------------------------------------------------------------------

void TW9DirectX::AppIdle() {
  if (!FActive) return;
  // While the device is lost each pass waits 100 ms, so that the idle loop does not spin.
  if (FDeviceLost && SleepProc) SleepProc(100);
  // A failure closes the window, once: a fatal report has asked for it already.
  if (Render3DEnvironment() < 0 && FhWndMsg && !FFatalErrorReported) FhWndMsg->RequestClose();
}

// One pass: deal with a lost device, move the scene, draw and present. A negative result makes
// AppIdle close the window, so conditions that pass by themselves answer D3D_OK.
HResult TW9DirectX::Render3DEnvironment() {
  if (!Fd3dDevice) return E_FAIL;
  if (FDeviceLost) {
    const HResult coop = Fd3dDevice->TestCooperativeLevel();
    // Still lost and not ready for a reset: skip the frame and ask again on the next pass.
    if (coop == D3DERR_DEVICELOST) return D3D_OK;
    if (coop == D3DERR_DEVICENOTRESET) {
      // The desktop mode may have changed during the loss, and a windowed back buffer has to
      // follow its format.
      if (FWindowed) {
        D3DDISPLAYMODE mode;
        Fd3d->GetAdapterDisplayMode(uint32_t(Fd3dSettings.AdapterOrdinal()), mode);
        Fd3dSettings.Windowed_DisplayMode = mode;
        Fd3dPP.BackBufferFormat = mode.Format;
      }
      // A failing reset ends the player: reported as fatal, its code fails the pass.
      const HResult r = Reset3DEnvironment();
      if (r < 0) ReportD3DError(r == D3DERR_OUTOFVIDEOMEMORY ? r : D3DAPPERR_RESETFAILED, MSGERR_APPMUSTEXIT);
      // FDeviceLost is still set after a good reset; the next pass finds the device cooperative,
      // clears it and goes on to draw.
      return r;
    }
    if (coop < 0) return coop;
    FDeviceLost = false;
    // After a reset the objects exist already; init runs only when they do not, so the four
    // phases stay paired.
    if (!FDeviceObjectsInited) {
      const HResult r = DoInitDeviceObjects();
      if (r < 0) return r;
      FDeviceObjectsInited = true;
    }
  }
  const float appTime = Timer(dxtcGetAppTime);
  const float elapsed = Timer(dxtcGetElapsedTime);
  // No tick has passed since the last frame, so there is nothing new to show. With frames standing
  // still the elapsed time is 0 as a rule, and the pass goes on to redraw.
  if (elapsed == 0.0f && FFrameMoving) return D3D_OK;
  if (FFrameMoving || FSingleStep) {
    FTime = appTime;
    FElapsedTime = elapsed;
    const HResult r = OnFrameMove ? OnFrameMove(*this) : D3D_OK;
    if (r < 0) return r;
    // Cleared only after OnFrameMove has succeeded, so a failed step is still pending.
    FSingleStep = false;
  }
  // OnRender can set this to false if it presents by itself; OnAfterPresent is called in that case
  // too.
  bool defaultPresent = true;
  const HResult r = OnRender ? OnRender(*this, defaultPresent) : D3D_OK;
  if (r < 0) return r;
  UpdateStats();
  if (defaultPresent) {
    const HResult p = Fd3dDevice->Present(nullptr, nullptr, FOutputWindow, 0);
    if (p == D3DERR_WASSTILLDRAWING) {
      // The card is still busy with an earlier frame: give up the time slice and leave
      // OnAfterPresent out for this frame.
      std::this_thread::yield();
    } else if (p == D3DERR_DEVICELOST) {
      // The owner reports the loss through NotifyDeviceLost.
    } else if (OnAfterPresent) {
      OnAfterPresent(*this);
    }
  } else if (OnAfterPresent) {
    OnAfterPresent(*this);
  }
  return D3D_OK;
}

// Takes the objects down, resets the device with Fd3dPP and brings them up again. Callers update
// size and format in Fd3dPP beforehand.
HResult TW9DirectX::Reset3DEnvironment() {
  if (FDeviceObjectsRestored) {
    FDeviceObjectsRestored = false;
    DoInvalidateDeviceObjects();
    FDeviceObjectsInited = false;
    DoDeleteDeviceObjects();
  }
  // Direct3D refuses a reset while surfaces in the default pool are still held, and the saved
  // render targets are references of that kind.
  for (auto& e : FRenderTargetStack) e.Surface = nullptr;
  const HResult reset = Fd3dDevice->Reset(Fd3dPP);
  // A failing reset answers its code; the callers take the fatal path with it.
  if (reset != D3D_OK) return reset;
  Ref<IGpuSurface> back;
  if (Fd3dDevice->GetBackBuffer(0, back) == D3D_OK) back->GetDesc(Fd3dsdBackbuffer);
  if ((ShowCursorWhenFullscreen && !FWindowed) || (ShowCursorWhenWindow && FWindowed)) Fd3dDevice->ShowCursor(true);
  HResult r = DoInitDeviceObjects();
  if (r < 0) {
    DoInvalidateDeviceObjects();
    return r;
  }
  FDeviceObjectsInited = true;
  r = DoRestoreDeviceObjects();
  if (r < 0) {
    DoInvalidateDeviceObjects();
    return r;
  }
  FDeviceObjectsRestored = true;
  // With frames standing still the picture would remain empty after the reset, so one step is
  // requested. Start followed by stop moves the stopped clock's mark to the present without
  // changing the application time.
  if (!FFrameMoving) {
    FSingleStep = true;
    Timer(dxtcStart);
    Timer(dxtcStop);
  }
  FireSwitchedMode();
  return D3D_OK;
}

// Blocks until the device is usable, polling every 100 ms while it is lost and resetting it when
// it is ready for that. The reset's own result is not used; the next turn of the loop asks the
// device again.
HResult TW9DirectX::WaitForDeviceAvailable() {
  for (;;) {
    const HResult coop = Fd3dDevice->TestCooperativeLevel();
    if (coop == D3D_OK) return D3D_OK;
    if (coop == D3DERR_DEVICELOST) {
      if (SleepProc) SleepProc(100);
      continue;
    }
    if (coop == D3DERR_DEVICENOTRESET) {
      if (FWindowed) {
        D3DDISPLAYMODE mode;
        Fd3d->GetAdapterDisplayMode(uint32_t(Fd3dSettings.AdapterOrdinal()), mode);
        Fd3dSettings.Windowed_DisplayMode = mode;
        Fd3dPP.BackBufferFormat = mode.Format;
      }
      Reset3DEnvironment();
      continue;
    }
    CheckD3DResult(coop, "WaitForDeviceAvailable.TestCooperativeLevel");
  }
}

// Resets the device when the output window's client size has changed. Fullscreen devices and
// changes marked to be ignored are passed over.
HResult TW9DirectX::HandlePossibleSizeChange() {
  if (!FWindowed || FIgnoreSizeChange) return D3D_OK;
  // Copied first, because ReadWindowRects overwrites the field with the new size.
  const D3DRECT old = FOutputWindowClient;
  ReadWindowRects();
  if (old.Right - old.Left == FOutputWindowClient.Right - FOutputWindowClient.Left &&
      old.Bottom - old.Top == FOutputWindowClient.Bottom - FOutputWindowClient.Top)
    return D3D_OK;
  // Keeps frames from being drawn and a moving clock from running during the reset; the count is
  // balanced below whether or not the reset succeeds.
  Pause(true);
  Fd3dPP.BackBufferWidth = uint32_t(std::max(FOutputWindowClient.Right - FOutputWindowClient.Left, 0));
  Fd3dPP.BackBufferHeight = uint32_t(std::max(FOutputWindowClient.Bottom - FOutputWindowClient.Top, 0));
  HResult r = D3D_OK;
  if (Fd3dDevice) {
    r = Reset3DEnvironment();
    if (r < 0) ReportD3DError(r == D3DERR_OUTOFVIDEOMEMORY ? r : D3DAPPERR_RESETFAILED, MSGERR_APPMUSTEXIT);
  }
  Pause(false);
  return r;
}

// ---- small operations ---------------------------------------------------------------------------

Ref<IGpuSurface> TW9DirectX::GetBackBuffer(uint32_t Index) {
  Ref<IGpuSurface> s;
  CheckD3DResult(Fd3dDevice ? Fd3dDevice->GetBackBuffer(Index, s) : E_FAIL, "TW9DirectX.GetBackBuffer");
  return s;
}

// Redirects drawing to another surface until the matching SetAndPopRenderTarget. Without DstVP the
// viewport covers the whole new target.
void TW9DirectX::PushAndSetRenderTarget(IGpuSurface* NewRenderTarget, const TD3DFloatRect* DstVP) {
  TD3DFloatRect vp;
  if (DstVP) {
    vp = *DstVP;
  } else if (NewRenderTarget) {
    D3DSURFACE_DESC d;
    NewRenderTarget->GetDesc(d);
    vp = TD3DFloatRect{0, 0, float(d.Width), float(d.Height)};
  }
  TRenderTargetStackInfo info;
  CheckD3DResult(Fd3dDevice->GetRenderTarget(0, info.Surface), "PushAndSetRenderTarget.GetRenderTarget");
  // The entry keeps the viewport of the target it saves, so that the pop restores both.
  info.DstRect = GlobalViewPort;
  FRenderTargetStack.push_back(std::move(info));
  GlobalViewPort = vp;
  Fd3dDevice->SetRenderTarget(0, NewRenderTarget);
  // Has to come after the target is set, because setting a target resets the viewport.
  ApplyViewport(Fd3dDevice.get(), vp);
}

// Undoes the latest push. An entry without a surface, like the one the constructor puts in, leaves
// the device's target alone and sets just the viewport.
void TW9DirectX::SetAndPopRenderTarget() {
  if (FRenderTargetStack.empty()) return;
  TRenderTargetStackInfo top = std::move(FRenderTargetStack.back());
  FRenderTargetStack.pop_back();
  if (Fd3dDevice && top.Surface) Fd3dDevice->SetRenderTarget(0, top.Surface.get());
  GlobalViewPort = top.DstRect;
  ApplyViewport(Fd3dDevice.get(), top.DstRect);
  if (FRenderTargetStack.empty()) FRenderTargetStack.resize(1);
}

HResult TW9DirectX::ClearBackBufferAndPresent(D3DCOLOR Color) {
  Ref<IGpuSurface> back;
  if (Fd3dDevice->GetBackBuffer(0, back) != D3D_OK) return E_FAIL;
  D3DSURFACE_DESC d;
  back->GetDesc(d);
  const TD3DFloatRect r{0, 0, float(d.Width), float(d.Height)};
  PushAndSetRenderTarget(back.get(), &r);
  const HResult fill = Fd3dDevice->ColorFill(back.get(), nullptr, Color);
  SetAndPopRenderTarget();
  // Checked only after the pop, so that target and viewport are already back when a failure is
  // dealt with.
  CheckD3DResult(fill, "ClearBackBuffer ColorFill");
  return Fd3dDevice->Present(nullptr, nullptr, nullptr, 0);
}

// Asks the device rather than a stored copy, so it sees changes made elsewhere; without a device
// it answers false.
bool TW9DirectX::GetAlphaBlend() {
  uint32_t v = 0;
  if (Fd3dDevice) Fd3dDevice->GetRenderState(D3DRS_ALPHABLENDENABLE, v);
  return v != 0;
}

void TW9DirectX::SetAlphaBlend(bool Value) {
  if (Fd3dDevice) Fd3dDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, Value ? 1 : 0);
}

// The value is kept in the field even without a device. Like the next three setters this one acts
// on sampler 0 alone, the one the square program reads.
void TW9DirectX::SetMinSampler(D3DTEXTUREFILTERTYPE V) {
  FMinSampler = V;
  if (Fd3dDevice) Fd3dDevice->SetSamplerState(0, D3DSAMP_MINFILTER, V);
}
void TW9DirectX::SetMagSampler(D3DTEXTUREFILTERTYPE V) {
  FMagSampler = V;
  if (Fd3dDevice) Fd3dDevice->SetSamplerState(0, D3DSAMP_MAGFILTER, V);
}
void TW9DirectX::SetMipSampler(D3DTEXTUREFILTERTYPE V) {
  FMipSampler = V;
  if (Fd3dDevice) Fd3dDevice->SetSamplerState(0, D3DSAMP_MIPFILTER, V);
}
void TW9DirectX::SetMipMapLodBias(float V) {
  MipMapInfo.LodBias = V;
  // Sampler states are 32-bit integers, so the float is passed as its bit pattern; a cast would
  // turn a bias of 0.5 into 0.
  if (Fd3dDevice) Fd3dDevice->SetSamplerState(0, D3DSAMP_MIPMAPLODBIAS, FloatBits(V));
}

// The size of the chosen display mode, while ClientRect gives the back buffer's; in a window the
// two usually differ.
D3DRECT TW9DirectX::ScreenRect() const {
  const D3DDISPLAYMODE m = Fd3dSettings.DisplayMode();
  return D3DRECT{0, 0, int32_t(m.Width), int32_t(m.Height)};
}

D3DRECT TW9DirectX::ClientRect() const {
  return D3DRECT{0, 0, int32_t(Fd3dsdBackbuffer.Width), int32_t(Fd3dsdBackbuffer.Height)};
}

// The output window is fixed when the device is created, so a running device is stopped and
// started again, with all its objects rebuilt. Otherwise the next StartAll picks the control up.
void TW9DirectX::SetOutputControl(IGpuWindow* Control) {
  FOutputControl = Control;
  if (FUpAndRunning) {
    StopAll();
    StartAll();
  }
}

}  // namespace qb::d3d
