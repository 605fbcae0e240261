/*
 * Decides once per process whether the first graphics adapter can run the player, and computes the
 * sizes and rectangles used around it. The test, its reset and the findings query share one cache
 * and take its lock. A completed test stores its state and messages there, and once the
 * capabilities were read, they supply the texture limits. The size and rectangle functions touch
 * no shared state: callers pass those limits in, so they work with any values.
 */
#include "player/DXPlayerSupport.h"

#include <algorithm>
#include <mutex>

#include "core/Exceptions.h"
#include "core/Format.h"
#include "direct3d/W9DirectX.h"
#include "platform/gpu/GpuDevice.h"
#include "streams/pictures/RectTools.h"

namespace qb {

namespace {

// ssUntested also remains after an attempt that could not complete, which is what makes the next
// call test again.
enum TSupportState : uint8_t { ssUntested, ssSupported, ssNotSupported };

struct SupportCache {
  std::mutex Lock;
  TSupportState State = ssUntested;
  gpu::D3DCAPS9 Caps{};
  bool CapsRead = false;
  std::vector<std::string> Findings;  // the messages of the completed test
};

// A local static is constructed on first use, once even when threads race for it.
SupportCache& Cache() {
  static SupportCache cache;
  return cache;
}

void Add(IErrorCounter* Counter, const ResourceString& Text, int32_t Code, TErrorType Kind = etCriticalError) {
  if (Counter) Counter->AddError(LoadResString(Text), Code, Kind);
}

// A message of a test that completes with it: also kept for later callers.
void Keep(SupportCache& C, IErrorCounter* Counter, const ResourceString& Text, int32_t Code,
          TErrorType Kind = etCriticalError) {
  // The message is stored even without a counter, so a silent first test still leaves its findings
  // for later.
  Add(Counter, Text, Code, Kind);
  C.Findings.push_back(LoadResString(Text));
}

}  // namespace

uint32_t DXCapabilityFlags(const gpu::D3DCAPS9& Caps) {
  // Non-power-of-two sizes, alpha in textures and non-square textures always hold in OpenGL 3.3.
  uint32_t flags = DXCapNonPow2 | DXCapAlpha | DXCapNonSquare | DXCapAlways;
  // Both sides must reach 2048: a limit of 4096 x 1024 leaves the flags at 23, short of the 31 the
  // test demands.
  if (Caps.MaxTextureWidth >= 2048 && Caps.MaxTextureHeight >= 2048) flags |= DXCapTextureSize;
  return flags;
}

bool IsDXPlayerSupported(IErrorCounter* ErrorCounter) {
  SupportCache& c = Cache();
  // Held through the whole test, so a second thread waits for the answer instead of testing too.
  // The mutex is not recursive: an error counter must not call back into the functions that lock
  // it.
  std::lock_guard g(c.Lock);
  if (c.State != ssUntested) return c.State == ssSupported;
  Ref<gpu::IGpuSystem> system;
  try {
    system = d3d::CreateGpuSystem();
  } catch (const std::exception&) {
    system = nullptr;
  }
  if (!system || system->GetAdapterCount() == 0) {
    // Add, not Keep, and State stays untouched: this outcome may change, so it must not be cached.
    Add(ErrorCounter, SDXNoOpenGL, DXErrNoDevice);
    return false;
  }
  gpu::D3DCAPS9 caps{};
  HResult hr = gpu::E_FAIL;
  try {
    hr = system->GetDeviceCaps(0, gpu::D3DDEVTYPE_HAL, caps);
  } catch (const std::exception&) {
    hr = gpu::E_FAIL;
  }
  c.Findings.clear();
  // Checked ahead of the general failure so that it ends as a completed test. The capabilities
  // stay zero here, which the size functions take as no limit.
  if (hr == gpu::GPUERR_SOFTWARERASTERIZER) {
    Keep(c, ErrorCounter, SDXSoftwareRasterizer, DXErrSoftwareRasterizer, etHint);
    c.State = ssNotSupported;
    return false;
  }
  if (hr < 0) {
    Add(ErrorCounter, SDXNoCaps, DXErrNoCaps);
    return false;
  }
  c.Caps = caps;
  c.CapsRead = true;
  const uint32_t flags = DXCapabilityFlags(caps);
  const bool supported = flags == DXCapAll;
  if (!supported) {
    Keep(c, ErrorCounter, SDXNotSupported, DXErrNotSupported);
    if (!(flags & DXCapNonPow2)) Keep(c, ErrorCounter, SDXOnlyPow2, DXErrNotSupported);
    if (!(flags & DXCapAlpha)) Keep(c, ErrorCounter, SDXNoAlpha, DXErrNotSupported);
    if (!(flags & DXCapNonSquare)) Keep(c, ErrorCounter, SDXSquareOnly, DXErrNotSupported);
    if (!(flags & DXCapTextureSize)) Keep(c, ErrorCounter, SDXSmallTextures, DXErrNotSupported);
  }
  c.State = supported ? ssSupported : ssNotSupported;
  return supported;
}

void ResetDXPlayerSupport() {
  SupportCache& c = Cache();
  std::lock_guard g(c.Lock);
  c.State = ssUntested;
  c.Caps = gpu::D3DCAPS9{};
  c.CapsRead = false;
  c.Findings.clear();
}

std::vector<std::string> DXPlayerSupportFindings() {
  SupportCache& c = Cache();
  std::lock_guard g(c.Lock);
  // Returned as a copy, so the caller can use it after the lock is released.
  return c.State == ssNotSupported ? c.Findings : std::vector<std::string>{};
}

const gpu::D3DCAPS9& DXPlayerDeviceCaps() { return Cache().Caps; }
uint32_t DXMaxTextureWidth() { return Cache().Caps.MaxTextureWidth; }
uint32_t DXMaxTextureHeight() { return Cache().Caps.MaxTextureHeight; }

std::string DXErrorText(HResult Code) {
  const ResourceString* text = &SDXErrGeneral;
  // Failure codes are negative as HResult; the unsigned cast lets them match the hexadecimal
  // constants.
  switch (static_cast<uint32_t>(Code)) {
    case 0x8007000Eu: text = &SDXErrOutOfMemory; break;
    case 0x82000001u: text = &SDXErrNoDirect3D; break;
    case 0x82000003u: text = &SDXErrNoMode; break;
    case 0x8876017Cu: text = &SDXErrOutOfVideoMemory; break;
    case 0x88760827u: text = &SDXErrDriverInternal; break;
    default: break;
  }
  return LoadResString(*text) + "\r\n" + ResFmt(SDXErrCode, static_cast<uint32_t>(Code));
}

// ---- sizes and rectangles -------------------------------------------------------------------

int32_t EvenWindowWidth(const TDXWindowSettings& S) {
  const int32_t w = S.WindowWidth > 0 ? S.WindowWidth : 800;
  // Adds the lowest bit: 801 becomes 802, 800 stays.
  return w + (w & 1);
}

int32_t EvenWindowHeight(const TDXWindowSettings& S) {
  const int32_t h = S.WindowHeight > 0 ? S.WindowHeight : 600;
  return h + (h & 1);
}

int32_t FullScreenWidth(const TDXWindowSettings& S, int32_t DesktopWidth) {
  if (!S.ChangeResolution) return DesktopWidth;
  return S.ScreenWidth > 0 ? S.ScreenWidth : 800;
}

int32_t FullScreenHeight(const TDXWindowSettings& S, int32_t DesktopHeight) {
  if (!S.ChangeResolution) return DesktopHeight;
  return S.ScreenHeight > 0 ? S.ScreenHeight : 600;
}

int32_t LimitToTextureSize(int32_t Value, uint32_t Max) {
  if (Value < 0 || Max == 0) return Value;
  // Compared in 64 bits because a limit above INT32_MAX would turn negative as int32_t.
  return static_cast<int64_t>(Value) > static_cast<int64_t>(Max) ? static_cast<int32_t>(std::min<uint32_t>(Max, INT32_MAX))
                                                                 : Value;
}

TDXFrameSize DXPlayerFrameSize(const TDXWindowSettings& S, int32_t DesktopWidth, int32_t DesktopHeight,
                               uint32_t MaxTextureWidth, uint32_t MaxTextureHeight) {
  TDXFrameSize f;
  if (S.FullScreen) {
    f.Width = FullScreenWidth(S, DesktopWidth);
    f.Height = FullScreenHeight(S, DesktopHeight);
  } else {
    f.Width = EvenWindowWidth(S);
    f.Height = EvenWindowHeight(S);
  }
  // Each side is limited on its own, so the proportions can change: a 5000 x 3000 window with
  // limits of 4096 becomes 4096 x 3000.
  f.Width = LimitToTextureSize(f.Width, MaxTextureWidth);
  f.Height = LimitToTextureSize(f.Height, MaxTextureHeight);
  return f;
}

TRect DXSlideShowRect(int32_t RatioX, int32_t RatioY, int32_t Width, int32_t Height) {
  const TRect client{0, 0, Width, Height};
  // Negative parts also give the whole frame, so the fit never gets an empty source.
  if (RatioX == 0 || RatioY <= 0 || RatioX < 0) return client;
  return FitRectProportional(TRect{0, 0, RatioX, RatioY}, client, true);
}

TDXFuneralRects DXFuneralRects(const TRect& SlideShowRect, int32_t Width, int32_t Height) {
  TDXFuneralRects f;
  const TRect client{0, 0, Width, Height};
  f.Visible = !(SlideShowRect == client);
  if (!f.Visible) return f;
  // A fitted rectangle touches two opposite edges, so Left tells where the spare space is. {0, 75,
  // 800, 525} in 800 x 600 gives bars at 0..75 and 525..600; a Left of 1 or more puts them at the
  // sides.
  if (SlideShowRect.Left < 1) {
    // Bars above and below.
    f.Bars[0] = TRect{0, 0, Width, SlideShowRect.Top};
    f.Bars[1] = TRect{0, SlideShowRect.Bottom, Width, Height};
  } else {
    f.Bars[0] = TRect{0, 0, SlideShowRect.Left, Height};
    f.Bars[1] = TRect{SlideShowRect.Right, 0, Width, Height};
  }
  return f;
}

std::string DXStatisticsTextureText(int32_t Index, const std::string& Name, int32_t Width, int32_t Height,
                                    int32_t Levels, bool RenderTarget, int32_t LoadMs, int32_t LoadCount) {
  std::string s = Format("%d: %s(%d,%d), ", Index, Name, Width, Height);
  if (Levels > 1) s += Format("Levels:%d", Levels);
  s += RenderTarget ? " (RT)" : " ";
  return s + Format("%dms %dTimes loaded", LoadMs, LoadCount);
}

int32_t DXStatisticsTextureRowTop(int32_t Index, int32_t Count, int32_t ClientHeight) {
  // With 3 rows in a height of 600 the tops are 528, 552 and 576.
  return ClientHeight - (Count - Index) * DXStatisticsRowHeight;
}

std::vector<TRect> DXStatisticsPreviewRects(int32_t Width, int32_t Height, int32_t Count) {
  std::vector<TRect> out;
  if (Width < 171 || Height < 131) return out;
  for (int32_t i = 0; i < Count; ++i) {
    // A height of 600 gives tops 470, 340, 210 and 80; the next would be -50, so four previews fit
    // at most.
    const int32_t top = Height - 130 - i * 130;
    if (top < 0) break;
    out.push_back(TRect{Width - 170, top, Width - 10, top + 120});
  }
  return out;
}

TRect DXZoomSourceRect(const TPoint& Cursor, int32_t Size, int32_t Width, int32_t Height) {
  const int32_t w = std::max(std::min(Size, Width), 0), h = std::max(std::min(Size, Height), 0);
  // Near an edge the square shifts instead of shrinking: size 64 with the cursor at X 10 gives
  // -22, moved to 0. The inner max keeps the upper bound from falling below 0, which std::clamp
  // requires.
  const int32_t left = std::clamp(Cursor.X - w / 2, 0, std::max(Width - w, 0));
  const int32_t top = std::clamp(Cursor.Y - h / 2, 0, std::max(Height - h, 0));
  return TRect{left, top, left + w, top + h};
}

int32_t DXZoomSizeAfterWheel(int32_t Size, int32_t WheelDelta) {
  // The division drops the remainder: a delta of 120 adds 1, -120 subtracts 1, and anything
  // between -100 and 100 changes nothing.
  return std::clamp(Size + WheelDelta / 100, 2, 128);
}

}  // namespace qb
