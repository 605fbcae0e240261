// The device component's window- and clock-side operations: mode switches, the window's
// events, frame statistics, screenshots, the hardware cursor and the anti-aliasing benchmark.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "bitmap/Bitmap32.h"
#include "core/Exceptions.h"
#include "core/Format.h"
#include "core/InterfaceFactory.h"
#include "core/Random.h"
#include "direct3d/D3DErrorCodes.h"
#include "direct3d/W9DirectX.h"
#include "platform/FilePaths.h"
#include "platform/SystemFolders.h"
#include "streams/chunked/StreamBase.h"
#include "streams/chunked/Streams.h"

namespace qb::d3d {

using namespace qb::gpu;

// ---- mode switches ------------------------------------------------------------------------------

HResult TW9DirectX::ToggleFullscreen(int32_t, int32_t) {
  // While nothing runs there is no device to reset, so only the stored choice flips; FWindowed and
  // the window stay as they are.
  if (!FUpAndRunning) {
    Fd3dSettings.SetIsWindowed(!Fd3dSettings.IsWindowed());
    return D3D_OK;
  }
  // Windowed and full-screen modes keep separate settings, so flipping the mode can also change
  // the adapter or device type. The old pair is read before the flip to decide which path follows:
  // the same device needs only new present parameters and a reset, while a different one needs a
  // full cleanup and a new device.
  const int32_t oldAdapter = Fd3dSettings.AdapterOrdinal();
  const D3DDEVTYPE oldType = Fd3dSettings.DevType();
  Pause(true);
  // Changing the window can itself raise size events. The flag stays up until the device matches
  // the new mode, so such an event does not start a second change in the middle of this one.
  FIgnoreSizeChange = true;
  FWindowed = !FWindowed;
  Fd3dSettings.SetIsWindowed(FWindowed);
  AdjustWindowForChange();
  HResult r;
  if (oldAdapter == Fd3dSettings.AdapterOrdinal() && oldType == Fd3dSettings.DevType()) {
    BuildPresentParamsFromSettings();
    r = Reset3DEnvironment();
  } else {
    Cleanup3DEnvironment();
    r = Initialize3DEnvironment(0, 0);
  }
  FIgnoreSizeChange = false;
  if (r >= 0) {
    if (FWindowed) RestoreWindowBounds();
    Pause(false);
    return D3D_OK;
  }
  // A failed switch to full screen puts the window back on the desktop before the error is
  // reported. When the failure came while leaving full screen, FWindowed is already true and there
  // is nothing to undo.
  if (!FWindowed) {
    FWindowed = true;
    Fd3dSettings.SetIsWindowed(true);
    AdjustWindowForChange();
    RestoreWindowBounds();
  }
  // Running out of video memory keeps its own code; every other failure is reported as
  // D3DAPPERR_RESETFAILED.
  const HResult code = r == D3DERR_OUTOFVIDEOMEMORY ? r : D3DAPPERR_RESETFAILED;
  ReportD3DError(code, MSGERR_APPMUSTEXIT);
  return code;
}

HResult TW9DirectX::SetScreenMode(int32_t ResX, int32_t ResY) {
  FullScreenWidth = ResX;
  FullScreenHeight = ResY;
  // The search demands a hardware device and takes the size just stored. Its answer is dropped, so
  // the caller gets D3D_OK even when no mode was found.
  FindBestFullscreenMode(true, false);
  return D3D_OK;
}

HResult TW9DirectX::ForceWindowed() {
  if (FWindowed) return D3D_OK;
  // The search comes before any state changes, so when no windowed mode exists the device keeps
  // running in full screen.
  if (!FindBestWindowedMode(false, false)) return E_FAIL;
  FWindowed = true;
  Pause(true);
  Cleanup3DEnvironment();
  const HResult r = Initialize3DEnvironment(0, 0);
  if (r < 0) {
    ReportD3DError(r, MSGERR_APPMUSTEXIT);
    return r;
  }
  Pause(false);
  return D3D_OK;
}

HResult TW9DirectX::UserSelectNewAdapter(bool IsWindowed, int32_t AdapterToUse) {
  const auto& list = Fd3dEnumeration.AdapterInfoList;
  if (AdapterToUse < 0 || size_t(AdapterToUse) >= list.size()) return E_FAIL;
  FAdapterToUse = AdapterToUse;
  const Td3dAdapterInfo& adapter = list[size_t(AdapterToUse)];
  // The list position and the adapter's ordinal must agree, because the same number serves as list
  // index here and as device number in the GetAdapterDisplayMode call below.
  if (adapter.AdapterOrdinal != AdapterToUse || !Fd3d) return E_FAIL;
  const Td3dDeviceInfo* hal = nullptr;
  for (const auto& d : adapter.DeviceInfoList)
    if (d.DevType == D3DDEVTYPE_HAL) {
      hal = &d;
      break;
    }
  if (!hal) return E_FAIL;
  D3DDISPLAYMODE mode;
  if (Fd3d->GetAdapterDisplayMode(uint32_t(AdapterToUse), mode) != D3D_OK) return E_FAIL;
  // A combination fits when it has the wanted window mode and the adapter's current display
  // format. The first fit wins, so the order of the enumeration decides between several back
  // buffer formats.
  const Td3dDeviceCombo* combo = nullptr;
  for (const auto& c : hal->DeviceComboList)
    if (c.IsWindowed == IsWindowed && c.AdapterFormat == mode.Format) {
      combo = &c;
      break;
    }
  if (!combo) return E_FAIL;
  // The four values describe one choice and are replaced together; the settings of the other mode
  // stay as they were. Full screen also takes the current display mode, so it runs at the
  // desktop's present resolution.
  if (IsWindowed) {
    Fd3dSettings.Windowed_AdapterInfo = adapter;
    Fd3dSettings.Windowed_DeviceInfo = *hal;
    Fd3dSettings.Windowed_DeviceCombo = *combo;
    Fd3dSettings.Windowed_DisplayMode = mode;
  } else {
    Fd3dSettings.Fullscreen_AdapterInfo = adapter;
    Fd3dSettings.Fullscreen_DeviceInfo = *hal;
    Fd3dSettings.Fullscreen_DeviceCombo = *combo;
    Fd3dSettings.Fullscreen_DisplayMode = mode;
  }
  Fd3dSettings.SetIsWindowed(IsWindowed);
  Cleanup3DEnvironment();
  return Initialize3DEnvironment(0, 0);
}

HResult TW9DirectX::ChangeDevice() {
  if (!Fd3d) return D3D_OK;
  Pause(true);
  // The result is dropped because UserSelectNewDevice reports its own failures. Both methods
  // pause, and each Pause(true) needs its Pause(false), since pauses are counted.
  UserSelectNewDevice();
  Pause(false);
  return D3D_OK;
}

HResult TW9DirectX::UserSelectNewDevice() {
  HResult result = D3D_OK;
  // The dialog needs the desktop, so full screen is left first. If that fails, the dialog is still
  // offered, and E_FAIL is the answer unless a later step returns its own code.
  if (!FWindowed) {
    if (ToggleFullscreen(0, 0) < 0) {
      ReportD3DError(D3DAPPERR_RESETFAILED, MSGERR_APPMUSTEXIT);
      result = E_FAIL;
    }
  }
  Pause(true);
  // The dialog edits a copy of the settings: Cancel keeps the settings as they were.
  Ref<ID3DSettingDialog> dialog = TryCreateInterfaceOf<ID3DSettingDialog>();
  TD3DSettings edited = Fd3dSettings;
  // With no dialog registered the call ends just as Cancel does.
  if (!dialog || !dialog->Execute(edited, Fd3dEnumeration)) {
    Pause(false);
    return result;
  }
  Fd3dSettings = edited;
  FWindowed = Fd3dSettings.IsWindowed();
  // Without a running device the new settings are only stored; otherwise the device is rebuilt
  // from them at once.
  if (FUpAndRunning) {
    Cleanup3DEnvironment();
    const HResult r = Initialize3DEnvironment(0, 0);
    if (r < 0) {
      // When the chosen full-screen mode cannot be created, the window returns to its desktop form
      // before the error is shown, as in ToggleFullscreen.
      if (!FWindowed) {
        FWindowed = true;
        Fd3dSettings.SetIsWindowed(true);
        AdjustWindowForChange();
        RestoreWindowBounds();
      }
      ReportD3DError(r == D3DERR_OUTOFVIDEOMEMORY ? r : D3DAPPERR_RESETFAILED, MSGERR_APPMUSTEXIT);
      Pause(false);
      return r;
    }
    // While frame movement is halted, the clock must end up stopped after the rebuild too.
    if (!FFrameMoving) {
      Timer(dxtcStart);
      Timer(dxtcStop);
    }
  }
  Pause(false);
  return result;
}

HResult TW9DirectX::AdjustWindowForChange() {
  // A component on its hidden container has no visible window to resize, so the mode change then
  // concerns the device alone.
  if (FhWnd && !FNonVCLMode) FhWnd->SetFullscreen(!FWindowed);
  return D3D_OK;
}

// ---- window events ------------------------------------------------------------------------------

void TW9DirectX::WinProc(TGpuWindowEvent Message) {
  // Window events can arrive before the device exists or after it is gone; they are ignored then.
  if (!Fd3dDevice) return;
  switch (Message) {
    case TGpuWindowEvent::SizeMinimized:
      Pause(true);
      FMinimized = true;
      FMaximized = false;
      break;
    case TGpuWindowEvent::SizeMaximized:
      // Minimizing took one pause, and only a window coming back from minimized gives it back.
      // Going from normal size straight to maximized must not release a pause it never took.
      if (FMinimized) Pause(false);
      FMinimized = false;
      FMaximized = true;
      HandlePossibleSizeChange();
      break;
    case TGpuWindowEvent::SizeRestored:
      // Minimizing clears FMaximized, so at most one of the two flags is set here.
      if (FMaximized) {
        FMaximized = false;
        HandlePossibleSizeChange();
      } else if (FMinimized) {
        Pause(false);
        FMinimized = false;
        HandlePossibleSizeChange();
      }
      // Otherwise the user drags the frame: nothing until the drag ends.
      break;
    case TGpuWindowEvent::Paint:
      // This redraws a window whose idle rendering is stopped, for example after another window
      // covered it. Both object phases must be complete, because OnRender draws with those
      // objects.
      if (FUpAndRunning && !FActive && FWindowed && FDeviceObjectsInited && FDeviceObjectsRestored) {
        bool defaultPresent = true;
        // The handler can clear defaultPresent to take over presenting the frame itself.
        if (OnRender) OnRender(*this, defaultPresent);
        if (defaultPresent && !FNonVCLMode) Fd3dDevice->Present(nullptr, nullptr, FOutputWindow, 0);
      }
      break;
    case TGpuWindowEvent::EnterSizeMove:
    // The pause lasts for the whole drag, and the size is handled once at its end, so the device
    // is not reset for each step of the drag.
    case TGpuWindowEvent::EnterMenuLoop: Pause(true); break;
    case TGpuWindowEvent::ExitMenuLoop: Pause(false); break;
    case TGpuWindowEvent::ExitSizeMove:
      Pause(false);
      HandlePossibleSizeChange();
      break;
  }
}

// ---- statistics ---------------------------------------------------------------------------------

void TW9DirectX::UpdateStats() {
  ++FFrames;
  const double now = double(PerformanceCounterNow()) / double(PerformanceCounterFrequency);
  // Frames are gathered until more than a second has passed, then divided by the real time: 90
  // frames in 1.5 seconds give 60. Until then the old text and rate stay.
  if (now - FLastTime <= 1.0) return;
  FFPS = float(double(FFrames) / (now - FLastTime));
  FLastTime = now;
  FFrames = 0;
  const D3DFORMAT display = Fd3dSettings.DisplayMode().Format;
  const D3DFORMAT back = Fd3dsdBackbuffer.Format;
  const std::string formatText = display == back ? D3DFormatName(display, false)
                                                 : Format("backbuf %s, adapter %s", D3DFormatName(back, false),
                                                          D3DFormatName(display, false));
  const std::string depthText =
      Fd3dEnumeration.AppUsesDepthBuffer ? D3DFormatName(Fd3dSettings.DepthStencilBufferFormat(), false) : "";
  FFrameStats = Format("%.02f fps (%dx%d), %s%s%s", double(FFPS), int32_t(Fd3dsdBackbuffer.Width),
                       int32_t(Fd3dsdBackbuffer.Height), formatText, depthText,
                       MultiSampleText(Fd3dSettings.MultisampleType()));
}

// ---- screenshots --------------------------------------------------------------------------------

HResult SaveScreenshotFile(const std::string& FileName, IBitmap32& Bitmap) {
  const int32_t w = Bitmap.GetWidth(), h = Bitmap.GetHeight();
  if (w <= 0 || h <= 0) return E_FAIL;
  // BITMAPFILEHEADER (14 bytes) and BITMAPINFOHEADER (40 bytes), rows bottom-up, BGRA.
  const uint32_t imageSize = uint32_t(w) * uint32_t(h) * 4;
  // The vector starts zeroed, so header fields not written below are 0, among them the compression
  // field, where 0 means uncompressed. A 2 x 2 picture gives 16 pixel bytes and a file of 70.
  std::vector<uint8_t> out(54 + size_t(imageSize));
  // Bytes are stored lowest first whatever the machine's own order, as the bitmap format requires.
  auto put16 = [&](size_t at, uint16_t v) { out[at] = uint8_t(v), out[at + 1] = uint8_t(v >> 8); };
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + size_t(i)] = uint8_t(v >> (8 * i));
  };
  out[0] = 'B';
  out[1] = 'M';
  put32(2, uint32_t(out.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, uint32_t(w));
  // A positive height means that the rows run from bottom to top, which is why the loop below
  // reads line h - 1 - y. Four bytes per pixel keep each row a multiple of four, so no padding is
  // needed.
  put32(22, uint32_t(h));
  put16(26, 1);
  put16(28, 32);
  put32(34, imageSize);
  // Horizontal and vertical resolution in pixels per metre; 2835 is about 72 dots per inch.
  put32(38, 2835);
  put32(42, 2835);
  for (int32_t y = 0; y < h; ++y) {
    const TColor32* row = Bitmap.GetScanLine(h - 1 - y);
    uint8_t* dst = out.data() + 54 + size_t(y) * size_t(w) * 4;
    for (int32_t x = 0; x < w; ++x) {
      const TColor32 c = row[x];
      dst[4 * x + 0] = BlueComponent(c);
      dst[4 * x + 1] = GreenComponent(c);
      dst[4 * x + 2] = RedComponent(c);
      dst[4 * x + 3] = AlphaComponent(c);
    }
  }
  const std::string tmp = FileName + ".tmp";
  {
    // The block closes the stream before the rename, since Windows refuses to rename an open file.
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    if (!f) return E_FAIL;
    f.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
    // Flushing first makes a late write error, such as a full disk, show in the test that follows.
    f.flush();
    if (!f) {
      f.close();
      std::remove(tmp.c_str());
      return E_FAIL;
    }
  }
  // Whether rename replaces an existing file depends on the platform, so callers should pass a
  // name that is not in use, as Screenshot does.
  if (std::rename(tmp.c_str(), FileName.c_str()) != 0) {
    std::remove(tmp.c_str());
    return E_FAIL;
  }
  return D3D_OK;
}

HResult TW9DirectX::Screenshot(const std::string& Filename, D3DXIMAGE_FILEFORMAT FileFormat) {
  if (!FUpAndRunning || !Fd3dDevice) return E_FAIL;
  if (FileFormat != D3DXIFF_BMP) return D3DERR_INVALIDCALL;
  // The last presented frame, at the back buffer's size.
  Ref<IGpuSurface> surface;
  HResult r = Fd3dDevice->CreateOffscreenPlainSurface(Fd3dsdBackbuffer.Width, Fd3dsdBackbuffer.Height,
                                                      D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, surface);
  if (r != D3D_OK) return r;
  r = Fd3dDevice->GetFrontBufferData(surface.get());
  if (r != D3D_OK) return r;
  std::string name = Filename;
  auto exists = [](const std::string& N) { return platform::FileExistsNotDir(N); };
  if (name.empty()) {
    const std::string folder = platform::ProgramFolder();
    for (int32_t i = 1;; ++i) {
      // The folder is joined without a separator, so ProgramFolder must end in one.
      name = Format("%sscreenshot_%.4d.bmp", folder, i);
      if (!exists(name)) break;
    }
  } else if (exists(name)) {
    // The number follows the whole name, extension included: a taken "shot.bmp" becomes
    // "shot.bmp_0001.bmp", then "shot.bmp_0002.bmp".
    const std::string base = name;
    for (int32_t i = 1;; ++i) {
      name = Format("%s_%.4d.bmp", base, i);
      if (!exists(name)) break;
    }
  }
  D3DLOCKED_RECT lr;
  if ((r = surface->LockRect(lr)) != D3D_OK) return r;
  Ref<IBitmap32> bitmap(static_cast<IBitmap32*>(New<TBitmap32Imp>(true)));
  bitmap->SetSize(int32_t(Fd3dsdBackbuffer.Width), int32_t(Fd3dsdBackbuffer.Height));
  // Rows are copied singly because the surface's Pitch may be larger than the width times four.
  for (int32_t y = 0; y < bitmap->GetHeight(); ++y)
    std::memcpy(bitmap->GetScanLine(y), static_cast<const uint8_t*>(lr.pBits) + size_t(y) * size_t(lr.Pitch),
                size_t(bitmap->GetWidth()) * 4);
  surface->UnlockRect();
  return SaveScreenshotFile(name, *bitmap);
}

// ---- cursor -------------------------------------------------------------------------------------

void TWCursor::SetHotSpotX(int32_t V) {
  if (V == FHotspotX) return;
  // The field is set before the reload because LoadCursor reads its values from the fields; the
  // other setters follow the same order.
  FHotspotX = V;
  LoadCursor();
}
void TWCursor::SetHotSpotY(int32_t V) {
  if (V == FHotspotY) return;
  FHotspotY = V;
  LoadCursor();
}
void TWCursor::SetFilename(const std::string& V) {
  if (V == FFilename) return;
  FFilename = V;
  LoadCursor();
}
void TWCursor::SetColorKey(uint32_t V) {
  if (V == FColorKey) return;
  FColorKey = V;
  LoadCursor();
}

HResult TWCursor::LoadCursor() {
  IGpuDevice* device = FDX.D3DDevice().get();
  // Having no device, no window or no cursor wanted in the present mode is not an error: nothing
  // is loaded and LoadCount stays.
  if (!device || !FDX.Window()) return D3D_OK;
  const bool show = FDX.Windowed() ? FDX.ShowCursorWhenWindow : FDX.ShowCursorWhenFullscreen;
  if (!show) return D3D_OK;
  ++LoadCount;
  // The picture class registered for IBitmap32 (with its loaders), else the plain bitmap.
  Ref<IBitmap32> picture = InterfaceFactoryAssigned() ? TryCreateInterfaceOf<IBitmap32>() : nullptr;
  if (!picture) picture = Ref<IBitmap32>(static_cast<IBitmap32*>(New<TBitmap32Imp>(true)));
  // "art/cursor.bmp" looks for a resource named "cursor".
  const std::string resName = platform::ChangeFileExt(platform::ExtractFileName(FFilename), "");
  bool loaded = false;
  try {
    picture->LoadFromResourceName(HInstance(), resName);
    loaded = !picture->Empty();
  } catch (const std::exception&) {
    loaded = false;
  }
  if (!loaded) {
    std::string full;
    if (!FindMediaFile(platform::ProgramFolder(), "", "", full, FFilename)) return E_FAIL;
    try {
      Ref<IStream> stream(New<TTStreamWrapper>(New<TFileStream>(full, fmOpenRead | fmShareDenyWrite), true));
      // The loader is told the format by the extension in capitals without its dot, "BMP" for
      // ".bmp". An empty extension makes substr throw, and the handler below turns that into
      // E_FAIL.
      picture->LoadFromStream(stream.get(), platform::UpperCaseAscii(platform::ExtractFileExt(full)).substr(1));
      loaded = !picture->Empty();
    } catch (const std::exception&) {
      return E_FAIL;
    }
  }
  if (!loaded) return E_FAIL;
  Ref<IGpuSurface> surface;
  CheckD3DResult(device->CreateOffscreenPlainSurface(uint32_t(picture->GetWidth()), uint32_t(picture->GetHeight()),
                                                    D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, surface),
                 "TWCursor.LoadCursor CreateOffScreenPlainSurface");
  D3DLOCKED_RECT lr;
  CheckD3DResult(surface->LockRect(lr), "TWCursor.LoadCursor From Resource");
  // Alpha is forced to full on both sides, so only the colour counts: key 0x00FF00FF also matches
  // the pixel 0x80FF00FF. Matching pixels become 0, fully transparent; the default key 0 does this
  // to black.
  const uint32_t key = FColorKey | 0xFF000000u;
  for (int32_t y = 0; y < picture->GetHeight(); ++y) {
    const TColor32* src = picture->GetScanLine(y);
    auto* dst = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.pBits) + size_t(y) * size_t(lr.Pitch));
    for (int32_t x = 0; x < picture->GetWidth(); ++x) dst[x] = (src[x] | 0xFF000000u) == key ? 0 : src[x];
  }
  surface->UnlockRect();
  device->SetCursorProperties(uint32_t(FHotspotX), uint32_t(FHotspotY), surface.get());
  device->ShowCursor(true);
  return D3D_OK;
}

// ---- anti-aliasing benchmark --------------------------------------------------------------------

namespace {

// Draws a line of single pixels from (x0, y0) to (x1, y1) into the picture (clipped).
void PlotLine(IBitmap32& B, int32_t x0, int32_t y0, int32_t x1, int32_t y1, TColor32 C) {
  // Stepping along the longer axis leaves no gaps. From (0, 0) to (4, 2) there are 4 steps, with y
  // running 0, 0, 1, 1, 2. Equal end points give 0 steps and one pixel, and the tests below keep
  // that case from dividing by zero.
  const int32_t steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
  for (int32_t i = 0; i <= steps; ++i) {
    const int32_t x = steps ? x0 + (x1 - x0) * i / steps : x0;
    const int32_t y = steps ? y0 + (y1 - y0) * i / steps : y0;
    if (x >= 0 && y >= 0 && x < B.GetWidth() && y < B.GetHeight()) B.GetScanLine(y)[x] = C;
  }
}

// Texture memory in bytes (32 MiB) that the benchmark leaves free.
constexpr int64_t kBenchReserve = 32 << 20;

}  // namespace

HResult TD3DBenchMark::AnalyzeBandWidth(int32_t TestWidth, int32_t TestHeight, D3DMULTISAMPLE_TYPE TestMS) {
  // Cleared first, so a failed run leaves 0 and not an earlier result.
  Ffps = 0;
  if (!FD3DDevice || TestWidth <= 0 || TestHeight <= 0) return E_FAIL;
  IGpuDevice* dev = FD3DDevice.get();
  Ref<IBitmap32> bitmap(static_cast<IBitmap32*>(New<TBitmap32Imp>(true)));
  bitmap->SetSize(TestWidth, TestHeight);
  for (int32_t i = 0; i < 101; ++i)
    PlotLine(*bitmap, Random(TestWidth), Random(TestHeight), Random(TestWidth), Random(TestHeight),
             TColor32(Random(0xFFFFFF)) | 0xFF000000u);
  const int64_t pictureBytes = int64_t(TestWidth) * TestHeight * 4;
  // The unsigned size is capped before the cast, so a huge value cannot turn negative.
  auto freeMem = [&] { return int64_t(std::min<uint64_t>(dev->GetAvailableTextureMem(), INT64_MAX)); };
  // A multisampled target is estimated at one picture per sample, and no multisampling counts as
  // one. At 1024 x 768 with 4 samples that is 12582912 bytes, so more than 46137344 must be free.
  if (freeMem() - pictureBytes * std::max<int64_t>(TestMS, 1) <= kBenchReserve) return E_FAIL;
  Ref<IGpuSurface> target;
  if (dev->CreateRenderTarget(uint32_t(TestWidth), uint32_t(TestHeight), D3DFMT_A8R8G8B8, TestMS, 0, false, target) !=
      D3D_OK)
    return E_FAIL;
  Ref<IGpuSurface> previous;
  dev->GetRenderTarget(0, previous);
  D3DVIEWPORT9 previousViewport;
  dev->GetViewport(previousViewport);
  // Its destructor runs on every return from here on. The target goes back before the viewport
  // because setting a render target in Direct3D 9 resets the viewport to the whole target.
  struct Restore {
    IGpuDevice* D;
    Ref<IGpuSurface>& T;
    D3DVIEWPORT9& V;
    ~Restore() {
      if (T) D->SetRenderTarget(0, T.get());
      D->SetViewport(V);
      D->SetTexture(0, nullptr);
    }
  } restore{dev, previous, previousViewport};
  if (dev->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, 1) != D3D_OK ||
      dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 1) != D3D_OK || dev->SetRenderTarget(0, target.get()) != D3D_OK ||
      dev->SetViewport(D3DVIEWPORT9{0, 0, uint32_t(TestWidth), uint32_t(TestHeight), 0, 1}) != D3D_OK)
    return E_FAIL;
  std::vector<Ref<IGpuTexture>> textures;
  // Up to 20 copies of the picture are made, fewer when memory nears the reserve or creation
  // fails; one is enough to go on.
  while (textures.size() < 20 && freeMem() - pictureBytes > kBenchReserve) {
    Ref<IGpuTexture> t;
    if (dev->CreateTexture(uint32_t(TestWidth), uint32_t(TestHeight), 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, t) !=
        D3D_OK)
      break;
    if (t->UpdateRect(nullptr, bitmap->GetBits(), TestWidth * 4) != D3D_OK) return E_FAIL;
    textures.push_back(t);
  }
  if (textures.empty()) return E_FAIL;
  const float cx = float(TestWidth) / 2, cy = float(TestHeight) / 2;
  // The second bound keeps a raised FTestLoops from writing past the end of FRunTime.
  for (int32_t i = 0; i < FTestLoops && i < int32_t(FRunTime.size()); ++i) {
    // Runs 0 to 49 spread one full turn, so the first and the last have the same angle.
    const double angle = double(i) / 49.0 * 2.0 * M_PI;
    const float c = float(std::cos(angle)), s = float(std::sin(angle));
    if (dev->BeginScene() != D3D_OK) return E_FAIL;
    const int64_t t0 = PerformanceCounterNow();
    if (dev->ColorFill(target.get(), nullptr, 0xFFFFFFFF) != D3D_OK) return E_FAIL;
    dev->SetTexture(0, textures[size_t(i) % textures.size()].get());
    HResult last = D3D_OK;
    // The three squares cover 0.25, 1 and 2.25 times the picture's area, 3.5 in all before
    // clipping, each blended over the one before.
    for (float scale : {0.5f, 1.0f, 1.5f}) {
      TTriVertex v[4];
      const float xs[4] = {0, float(TestWidth), float(TestWidth), 0};
      const float ys[4] = {0, 0, float(TestHeight), float(TestHeight)};
      for (int k = 0; k < 4; ++k) {
        const float dx = (xs[k] - cx) * scale, dy = (ys[k] - cy) * scale;
        // Each corner is turned about the target's centre; the half pixel then lines texels up
        // with pixels under the Direct3D 9 rule.
        v[k] = TriVertex(cx + dx * c - dy * s - 0.5f, cy + dx * s + dy * c - 0.5f, 0, 1, 0xFFFFFFFF,
                         xs[k] / float(TestWidth), ys[k] / float(TestHeight));
      }
      last = dev->DrawQuads(v, 1);
    }
    if (last != D3D_OK) return E_FAIL;
    const int64_t t1 = PerformanceCounterNow();
    if (dev->EndScene() != D3D_OK) return E_FAIL;
    FRunTime[size_t(i)] = double(t1 - t0);
  }
  double sum = 0;
  // The first run is left out, as it can carry the cost of first use; the average therefore
  // divides by one less than the count.
  for (size_t i = 1; i < FRunTime.size(); ++i) sum += FRunTime[i];
  const double average = sum / double(FRunTime.size() - 1);
  // Ticks become milliseconds. The lower limit prevents a division by zero and caps Ffps at
  // 100000. An average of 0.5 ms gives 2, which the caller's factor of 1000 turns into 2000 frames
  // per second.
  const double ms = std::max(average * 1000.0 / double(PerformanceCounterFrequency), 1e-5);
  Ffps = 1.0 / ms;
  return D3D_OK;
}

}  // namespace qb::d3d
