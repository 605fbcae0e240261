/*
 * Runs the slide-show window: it starts the device, gives the player surfaces to draw on, composes
 * and presents the frames and turns input into commands. InitWindow stores the settings, and the
 * first FormActivate creates the device, the buffers and the panel and initialises the show. From
 * then on frames, device loss and restore arrive through the callbacks that the constructor sets
 * on FWDX. A frame is drawn by the player into the surface bound to FPaintBuffer, and the bars,
 * the panel and the statistics are added to the back buffer afterwards. FSlideShowInitialized
 * tells the callbacks whether the player may still be called, so DeInit clears it before anything
 * else.
 */
#include "player/DXSlideShowPlayerWindow.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "core/Exceptions.h"
#include "core/Format.h"
#include "core/ParameterParser.h"
#include "core/ScopeGuard.h"
#include "direct3d/BitmapBinding.h"
#include "streams/pictures/RectTools.h"

namespace qb {

using namespace gpu;

namespace {

Owned<TBitmap32> NewBuffer() { return Owned<TBitmap32>(New<TBitmap32>()); }

// The time after each present that pictures waiting for the card are written in (a few bands of
// a photograph; a quarter of a 60 Hz frame).
constexpr int64_t kUploadAheadMicroseconds = 4000;
// The time before a show's first frame that the pictures prepared for its start are written in.
constexpr int64_t kStartUploadMicroseconds = 1000000;

// The results are samples per pixel. A level not listed gives no multi-sampling; daaAutomatic does
// not come here, since FormActivate treats it separately.
D3DMULTISAMPLE_TYPE MultiSampleOf(TDXAALevel Level) {
  switch (Level) {
    case daaFast: return 2;
    case daaBetter: return 4;
    case daaMedium: return 8;
    case daaHigh: return 16;
    default: return D3DMULTISAMPLE_NONE;
  }
}

// The adapter of the command line: exactly "-a0".."-a3" (case-sensitive), else 0.
int32_t AdapterOfCommandLine() {
  const std::string a = GetCommandLineParam('a');
  // The length is checked as well, so "-a12" gives adapter 0 just as "-a4" does.
  if (a.size() == 3 && a[0] == '-' && a[1] == 'a' && a[2] >= '0' && a[2] <= '3') return a[2] - '0';
  return 0;
}

}  // namespace

// Only settings and callbacks are put in place here; the device itself is started by FormActivate.
// The callbacks capture this, so the window must stay at its address for as long as FWDX lives.
TfrmDXSlideShowPlayerWindow::TfrmDXSlideShowPlayerWindow(IGpuWindow* Output, IDXWindowPlayer* Player)
    : FOutput(Output), FPlayer(Player), FWDX(std::make_unique<d3d::TW9DirectX>(Output)),
      FWPool(std::make_unique<d3d::TWPool>()) {
  d3d::TW9DirectX& dx = *FWDX;
  dx.AutoInitEnvironment = false;
  dx.StartFullscreen = false;
  dx.ShowCursorWhenFullscreen = dx.ShowCursorWhenWindow = false;
  dx.ClipCursorWhenFullscreen = false;
  // -1 asks for no particular size; InitWindow puts it back when the screen keeps its resolution.
  dx.FullScreenWidth = dx.FullScreenHeight = -1;
  // With an interval of 1 a present waits for the display's next refresh, and this is what paces
  // the show.
  dx.FullScreenPresentationInterval() = dx.WindowsPresentationInterval() = 1;
  dx.MipMapInfo.Use = false;
  dx.OnConfirmDevice = [this](const D3DCAPS9& Caps, uint32_t, D3DFORMAT, D3DFORMAT) { return WDXConfirmDevice(Caps); };
  dx.OnInitDeviceObjects = [this](d3d::TW9DirectX&) { return WDXInitDeviceObjects(); };
  dx.OnRestoreDeviceObjects = [this](d3d::TW9DirectX&) { return WDXRestoreDeviceObjects(); };
  dx.OnInvalidateDeviceObjects = [this](d3d::TW9DirectX&) { return WDXInvalidateDeviceObjects(); };
  dx.OnDeleteDeviceObjects = [](d3d::TW9DirectX&) { return D3D_OK; };
  dx.OnBeforeDeleteDeviceObjects = [this](d3d::TW9DirectX&) {
    // DeInit clears the flag before it stops the device, so a deletion during a close no longer
    // reaches the player.
    if (FSlideShowInitialized) FPlayer->HandleDeviceLost();
    return D3D_OK;
  };
  dx.OnRender = [this](d3d::TW9DirectX&, bool& DefaultPresent) { return WDXRender(DefaultPresent); };
  dx.OnError = [this](d3d::TW9DirectX&, uint32_t Code, uint32_t Type_, bool& DefaultHandling) {
    WDXError(Code, Type_, DefaultHandling);
  };
  FWPool->SetDX(FWDX.get());
  FFader.FadeDuration = 1000;
  FNavigationPanel.OnNavigationButtonPressed = [this](TNavigationButton B) { FCommands.NavigationButtonPressed(B); };
  FNavigationPanel.OnVolumeChanged = [this](int32_t, int32_t, int32_t Value) { FPlayer->SetMasterVolume(Value); };
}

TfrmDXSlideShowPlayerWindow::~TfrmDXSlideShowPlayerWindow() {
  try {
    DeInit();
  } catch (const std::exception&) {
    // Closing must not fail; the device is gone either way.
  }
  // FWDX outlives the pool by a moment, so its pointer to a pool texture is cleared before the
  // pool goes.
  FWDX->ErrorTexture = nullptr;
  FTransferTexture = nullptr;
  FZoomTexture = nullptr;
  // The buffers' bindings remove their textures from the pool: they go before the pool.
  FPaintBuffer.Reset();
  FPersistenceBuffer.Reset();
  FErrorMap.Reset();
  // The pool was given FWDX by SetDX and therefore goes first.
  FWPool.reset();
  FWDX.reset();
}

// Null until AfterInitWindow has made the buffer and bound a texture to it, so callers have to
// check the result.
d3d::TWTexture* TfrmDXSlideShowPlayerWindow::PersistenceTexture() const noexcept {
  if (!FPersistenceBuffer) return nullptr;
  d3d::TBitmapBinding* b = d3d::TBitmapBinding::Find(*FPersistenceBuffer);
  return b ? b->Texture() : nullptr;
}

// ---- set-up -----------------------------------------------------------------------------------

void TfrmDXSlideShowPlayerWindow::InitWindow() {
  // Has to run before the first FormActivate, which starts the device with the size and the
  // full-screen choice stored here.
  const TDXWindowSettings& w = Settings.Window;
  FCommands.FWindowed = !w.FullScreen;
  FCommands.FullScreenSetting = w.FullScreen;
  FCommands.AllowControls = Settings.AllowControls;
  FWDX->FullScreenPresentationInterval() = FWDX->WindowsPresentationInterval() = 1;
  if (!w.FullScreen) {
    const gpu::D3DRECT b = FOutput->Bounds();
    const int32_t cw = LimitToTextureSize(EvenWindowWidth(w), DXMaxTextureWidth());
    const int32_t ch = LimitToTextureSize(EvenWindowHeight(w), DXMaxTextureHeight());
    // Only the size changes, the top left corner stays: a window at 100, 50 with a size of 1280 x
    // 720 gets {100, 50, 1380, 770}.
    FOutput->SetBounds(gpu::D3DRECT{b.Left, b.Top, b.Left + cw, b.Top + ch});
    FWDX->StartFullscreen = false;
  } else {
    if (w.ChangeResolution) {
      FWDX->FullScreenWidth = FullScreenWidth(w, DesktopWidth);
      FWDX->FullScreenHeight = FullScreenHeight(w, DesktopHeight);
    } else {
      FWDX->FullScreenWidth = FWDX->FullScreenHeight = -1;
    }
    FWDX->StartFullscreen = true;
  }
  FWDX->Win2000 = false;
}

void TfrmDXSlideShowPlayerWindow::FormActivate() {
  // The flag is cleared before the work starts, so an activation that arrives during the set-up
  // cannot start it a second time. A start that failed is not repeated either.
  if (!FFirstActivation) return;
  FFirstActivation = false;
  d3d::TW9DirectX& dx = *FWDX;
  dx.Loaded();
  if (!dx.D3D()) throw Exception(DXErrorText(d3d::D3DAPPERR_NODIRECT3D));
  if (const HResult r = dx.InitEnvironment(); r < 0)
    throw Exception(DXErrorText(r) + "\r\nfrmDXSlideShowPlayer.InitEnvironment");
  // The sample type is part of how a Direct3D 9 device is created, so it has to be settled before
  // StartAll. In automatic mode a benchmark result that is already cached is taken as the default
  // type.
  dx.AutoMultiSample = false;
  if (Settings.AntiAliasingLevel == daaAutomatic) {
    dx.AutoMultiSample = true;
    if (d3d::AABenchmarkCache().Done) dx.SetDefaultMultiSampleType(d3d::AABenchmarkCache().MultiSampleType);
  } else {
    dx.SetDefaultMultiSampleType(MultiSampleOf(Settings.AntiAliasingLevel));
  }
  if (const HResult r = dx.StartAll(); r < 0)
    throw Exception(DXErrorText(r) + "\r\nTfrmDXSlideShowPlayer.AfterInitWindow StartAll");
  FWPool->SetActive(true);
  // The renderer builds its pixel pipelines for the squares' state combinations now, not in the
  // first frames that draw each of them.
  dx.PrepareSquareDrawing();
  // The logo travels through a pool texture, so this cannot come before the pool is active.
  if (LogoClone && Settings.Window.FullScreen) DrawLogoOnDevice();
  AfterInitWindow();
  // AfterInitWindow has already handed over the sizes and buffers; with the device and the pool
  // the player has everything before InitSlideShow runs.
  FPlayer->SetDevice(FWDX.get(), FWPool.get());
  // Set before the player's initialisation: its waits for the preparation run the main thread's
  // events, and a close among them must de-initialise the player and stop the device (DeInit)
  // before the pool the prepared objects took their textures from goes.
  FSlideShowInitialized = true;
  FPlayer->InitSlideShow();
  if (!FSlideShowInitialized) return;  // closed while the show was prepared
  // The pictures prepared for the show's start go to the card before its first frame (the
  // device making their textures on another thread meanwhile, where it can), not in the frames
  // that first show them.
  FWPool->WTextures().UploadAhead(kStartUploadMicroseconds, true);
  // What the device pays on the first writes into its buffers and window is paid here, right
  // before the first frame, with nothing shown.
  if (IGpuDevice* device = dx.D3DDevice().get()) device->PrepareFirstFrames();
  // Set only after the player is initialised, so that no earlier present calls InitNextFrame. The
  // flag is tested a second time inside because InitNextFrame may itself lead to a close.
  dx.OnAfterPresent = [this](d3d::TW9DirectX&) {
    if (!FSlideShowInitialized) return;
    FPlayer->InitNextFrame();
    // Pictures prepared by the workers go to the card a band at a time between frames, not all
    // at once in the frame that first shows them.
    if (FSlideShowInitialized) FWPool->WTextures().UploadAhead(kUploadAheadMicroseconds);
  };
  // The number is kept because MinimizedFrame has to select the adapter again; 0 is the default
  // adapter and needs no switch.
  FUseAdapter = AdapterOfCommandLine();
  if (FUseAdapter != 0) dx.UserSelectNewAdapter(dx.Windowed(), FUseAdapter);
}

void TfrmDXSlideShowPlayerWindow::AfterInitWindow() {
  const int32_t cw = std::max(FOutput->ClientWidth(), 0), ch = std::max(FOutput->ClientHeight(), 0);
  // The frame is the size the show is rendered at, and RenderFrame scales it whenever the client
  // area differs. In a window, and in full screen with a changed resolution, the size worked out
  // here stands.
  FFrame = DXPlayerFrameSize(Settings.Window, DesktopWidth, DesktopHeight, DXMaxTextureWidth(), DXMaxTextureHeight());
  if (!Settings.Window.FullScreen || !Settings.Window.ChangeResolution) {
    // Without a resolution change the frame is the client area (limited like the frame).
    if (Settings.Window.FullScreen) {
      FFrame.Width = LimitToTextureSize(cw, DXMaxTextureWidth());
      FFrame.Height = LimitToTextureSize(ch, DXMaxTextureHeight());
    }
  }
  FPlayer->SetWindowSize(FFrame.Width, FFrame.Height);
  FSlideShowRect = DXSlideShowRect(Settings.RatioX, Settings.RatioY, FFrame.Width, FFrame.Height);
  const int32_t w = FSlideShowRect.Width(), h = FSlideShowRect.Height();
  if (!FPaintBuffer) FPaintBuffer = NewBuffer();
  // The buffers have the size of the show, not of the frame; RenderFrame sets the offsets that put
  // the show in its place.
  FPaintBuffer->SetSize(w, h);
  FPlayer->SetSlideShowRect(FSlideShowRect);
  if (!FPersistenceBuffer) FPersistenceBuffer = NewBuffer();
  FPersistenceBuffer->SetSize(w, h);
  // A texture left from an earlier call may have another size, so it is taken out of the pool
  // before its successor is added.
  if (FTransferTexture) FWPool->WTextures().Rem(FTransferTexture);
  FTransferTexture = FWPool->WTextures().Add(static_cast<const uint32_t*>(nullptr), w, h, "TransitionTransferTexture",
                                             true, D3DFMT_A8R8G8B8, 0, true, true);
  // A new render target has undefined contents until it is cleared or drawn.
  if (FTransferTexture) FTransferTexture->Clear(0);
  d3d::TWTexture* persistence = FWPool->WTextures().Add(static_cast<const uint32_t*>(nullptr), w, h,
                                                        "PersistenceBufferTexture", true, D3DFMT_A8R8G8B8, 0, true, true);
  // This binding is what PersistenceTexture and the player's buffer copies look up later.
  d3d::TBitmapBinding::Of(*FPersistenceBuffer).SetTexture(persistence);
  if (persistence) persistence->Clear(0);
  FPlayer->SetBuffers(FPaintBuffer.get(), FPersistenceBuffer.get());
  BuildErrorMap();
  // The bars are worked out once for this client size. RenderFrame paints them only when it does
  // not scale, since scaling blackens the whole back buffer anyway.
  FFuneral = DXFuneralRects(FSlideShowRect, cw, ch);
  // The navigation panel, laid out in the desktop's units: on a scaled screen it keeps the size it
  // has at scale 1 in units, drawn at the screen's pixels.
  const double ratio = std::max(1.0, FOutput->DevicePixelRatio());
  FNavigationPanel.PixelRatio = ratio;
  SetupDXNavigationPanel(FNavigationPanel, Settings.StartPaused);
  // A client area 3840 pixels wide at ratio 2 is laid out as 1920 units; RenderFrame multiplies
  // the ratio back in through Fsx and Fsy.
  LayoutDXNavigationPanel(FNavigationPanel, Settings.AllowControls, int32_t(std::lround(cw / ratio)),
                          int32_t(std::lround(ch / ratio)));
  // In click mode the panel appears at the start only when the settings ask for it; in always mode
  // it needs no further setting.
  if ((Settings.ShowNavigationAtStart && Settings.ShowNavigation == dsnClick) || Settings.ShowNavigation == dsnAlways)
    FFader.Show(true);
}

// Presents the logo once, centred on black, outside the normal frame path. The result is false
// when a part is missing or a device call fails; FormActivate ignores it, and the show starts
// without a logo.
bool TfrmDXSlideShowPlayerWindow::DrawLogoOnDevice() {
  IGpuDevice* device = FWDX->D3DDevice().get();
  if (!LogoClone || LogoClone->Empty() || !device) return false;
  const int32_t lw = LogoClone->GetWidth(), lh = LogoClone->GetHeight();
  Ref<IGpuSurface> back = FWDX->GetBackBuffer(0);
  if (!back) return false;
  D3DSURFACE_DESC d;
  if (back->GetDesc(d) < 0) return false;
  // The logo opaque, as a texture level the device can copy from.
  std::vector<uint32_t> bits(size_t(lw) * size_t(lh));
  for (size_t i = 0; i < bits.size(); ++i) bits[i] = LogoClone->Bits()[i] | 0xFF000000u;
  d3d::TWTexture* logo =
      FWPool->WTextures().Add(bits.data(), lw, lh, "StartLogoTexture", false, D3DFMT_A8R8G8B8, 0, true, false);
  if (!logo) return false;
  // The copy below reads the texture's surface directly instead of drawing the texture, so the
  // pixels have to be on the card by then.
  FWDX->TileToCard(*logo, 0);
  Ref<IGpuSurface> source = logo->GetSurface(0, 0);
  const int32_t bw = int32_t(d.Width), bh = int32_t(d.Height);
  // The logo keeps its size in the desktop's units: on a scaled screen it is enlarged as the
  // program's windows are, unless its picture was taken at the screen's pixels already.
  const double ratio = std::max(1.0, FOutput->DevicePixelRatio()) / std::max(1.0, LogoClonePixelRatio);
  // A logo 400 pixels wide that was taken at ratio 1 becomes 800 on a screen of ratio 2. Taken at
  // ratio 2 it stays 400 and is copied without a filter.
  const int32_t dw = int32_t(std::lround(lw * ratio)), dh = int32_t(std::lround(lh * ratio));
  // Centred: left and right rounded up, top and bottom down.
  auto ceilHalf = [](int32_t v) { return v >= 0 ? (v + 1) / 2 : v / 2; };
  // Integer division cuts towards zero, so negative values, which occur when the logo is larger
  // than the back buffer, need their own branch: -3 gives -2 here and -1 in ceilHalf.
  auto floorHalf = [](int32_t v) { return v >= 0 ? v / 2 : (v - 1) / 2; };
  // Rounding both edges the same way keeps the size exact. With bw 1920 and dw 401 the edges are
  // 760 and 1161, and with bh 1080 and dh 301 they are 389 and 690.
  const D3DRECT dst{ceilHalf(bw - dw), floorHalf(bh - dh), ceilHalf(bw + dw), floorHalf(bh + dh)};
  bool drawn = false;
  if (source && device->ColorFill(back.get(), nullptr, 0xFF000000u) >= 0 &&
      device->StretchRect(source.get(), nullptr, back.get(), &dst, ratio == 1.0 ? D3DTEXF_NONE : D3DTEXF_LINEAR) >= 0)
    drawn = device->Present(nullptr, nullptr, FOutput, 0) >= 0;
  // The surface reference is given up before its texture leaves the pool.
  source = nullptr;
  FWPool->WTextures().Rem(logo);
  return drawn;
}

namespace {

// Video memory as "GB ", "MB ", "KB " and "B" parts (the larger parts only when not 0).
std::string MemoryText(uint64_t Bytes) {
  std::string t;
  // Masking with 1023 leaves the part below the next larger unit. Once a larger part is written
  // the smaller ones follow even when 0: 2^30 + 512 bytes read "1GB 0MB 0KB 512B".
  const uint64_t gb = Bytes >> 30, mb = (Bytes >> 20) & 1023, kb = (Bytes >> 10) & 1023, b = Bytes & 1023;
  if (gb) t += std::to_string(gb) + "GB ";
  if (gb || mb) t += std::to_string(mb) + "MB ";
  if (gb || mb || kb) t += std::to_string(kb) + "KB ";
  return t + std::to_string(b) + "B";
}

std::string RectText(const TRect& R) {
  return Format("(%d, %d, %d, %d)", R.Left, R.Top, R.Right, R.Bottom);
}

const char* YesNo(bool Value) { return Value ? "True" : "False"; }

}  // namespace

// Every branch adds exactly one row, so a figure keeps its line on the screen whatever the state
// of the device.
std::vector<std::string> TfrmDXSlideShowPlayerWindow::StatisticsRows() {
  d3d::TW9DirectX& dx = *FWDX;
  const std::string na = "n.a.";
  std::vector<std::string> rows;
  rows.push_back(dx.FrameStats());
  rows.push_back(dx.DeviceStats());
  rows.push_back(std::string("WDXActive: ") + YesNo(dx.Active()));
  int32_t render = 0;
  const int32_t total = FWPool->WTextures().Count();
  for (int32_t i = 0; i < total; ++i)
    if (d3d::TWTexture* t = FWPool->WTextures().GetItem(i); t && t->RenderTarget()) ++render;
  // Null entries raise the total but not the render count, so they appear among the non-render
  // textures.
  rows.push_back(Format("Textures NonRender/Render/Total: %d/%d/%d", total - render, render, total));
  if (IGpuDevice* device = dx.D3DDevice().get())
    rows.push_back("TexMem Free/Total: " + MemoryText(device->GetAvailableTextureMem()) + " / " +
                   MemoryText(device->GetTotalVideoMem()));
  else
    rows.push_back("TexMem Free/Total: " + na);
  rows.push_back(Format("TexMaxWidth/TexMaxHeight: %u/%u", dx.MaxTextureWidth(), dx.MaxTextureHeight()));
  for (const char* label : {"Used Tex. max. Width: ", "Used Tex. max. Height: ", "SamplerState Min: ",
                            "SamplerState Mag: ", "SamplerState Mip: ", "Texture Misses: ", "Texture Tiles  InMem/Total: ",
                            "Amount  InMem/Total: "})
    rows.push_back(label + na);
  rows.push_back(std::string("CanStretchFromTexture: ") + YesNo(true));
  rows.push_back(std::string("Windows2000: ") + YesNo(false));
  rows.push_back("QueryRefreshRate: " + na);
  rows.push_back(Format("SR.Left: %d", FSlideShowRect.Left));
  rows.push_back(Format("SR.Top: %d", FSlideShowRect.Top));
  rows.push_back("WaitCycles: 0ms");
  rows.push_back(Format("WindowWidth/Height: %d/%d", FFrame.Width, FFrame.Height));
  rows.push_back(std::string("Paused/OldPaused: ") + YesNo(FPlayer->GetPaused()) + "/" + YesNo(FCommands.OldPlayerPaused));
  rows.push_back("ClientRect: " + RectText(TRect{0, 0, FOutput->ClientWidth(), FOutput->ClientHeight()}));
  rows.push_back("SlideShowRect: " + RectText(FSlideShowRect));
  const D3DRECT c = dx.ClientRect(), sr = dx.ScreenRect();
  rows.push_back("WDX.ClientRect: " + RectText(TRect{c.Left, c.Top, c.Right, c.Bottom}));
  rows.push_back("WDX.ScreenRect: " + RectText(TRect{sr.Left, sr.Top, sr.Right, sr.Bottom}));
  rows.push_back(std::string("Navi. visible: ") + YesNo(FNavigationPanel.Visible));
  rows.push_back(std::string("Mouse visible: ") + YesNo(FMouseCursorVisible));
  rows.push_back(Format("MouseX/Y: %d/%d", FLastMousePos.X, FLastMousePos.Y));
  rows.push_back(Format("RenderTargetStack Height: %d", dx.RenderTargetStackHeight()));
  rows.push_back(std::string("AlphaBlend: ") + YesNo(dx.GetAlphaBlend()));
  rows.push_back(Format("AALevel: %d", int32_t(Settings.AntiAliasingLevel)));
  rows.push_back(Format("MultiSampleType: %d", int32_t(dx.UsedMultiSampleType())));
  rows.push_back(Format("MultiSampleQuality: %u", dx.UsedMultiSampleQuality()));
  rows.push_back(d3d::AABenchmarkCache().Done ? Format("AAfps: %.2ffps", double(d3d::AABenchmarkCache().Fps))
                                              : "AAfps: " + na);
  rows.push_back(dx.MipMapInfo.Use ? "Mip Resampler/Kernel ClassName: " + dx.MipMapInfo.ResamplerClassName + "/" +
                                         dx.MipMapInfo.KernelClassName
                                   : std::string("Mip Mapping Off"));
  return rows;
}

std::vector<std::string> TfrmDXSlideShowPlayerWindow::StatisticsTextureRows() {
  std::vector<std::string> rows;
  d3d::TWTextures& textures = FWPool->WTextures();
  for (int32_t i = 0; i < textures.Count(); ++i) {
    d3d::TWTexture* t = textures.GetItem(i);
    if (!t) continue;
    // The first tile stands for the whole texture; 0 means that there is no tile or that it has no
    // device texture at the moment.
    const int32_t levels =
        t->TileCount() > 0 && t->Tile(0).Texture ? int32_t(t->Tile(0).Texture->GetLevelCount()) : 0;
    rows.push_back(DXStatisticsTextureText(i, t->Name(), t->Width(), t->Height(), levels, t->RenderTarget(),
                                           t->FTransferTime, t->FTransferCount));
  }
  return rows;
}

namespace {

// Draws all of Texture (its first tile only: First) scaled into Dst of the current render target.
void DrawTextureInto(d3d::TW9DirectX& DX, d3d::TWTexture* Texture, const TRect& Dst, bool First) {
  int32_t w = Texture->Width(), h = Texture->Height();
  // A tiled texture of 5000 x 3000 with standard tiles of 1024 x 1024 is cut down to its first
  // 1024 x 1024, so a thumbnail needs no more than one tile.
  if (First && Texture->Tiled()) {
    if (Texture->FStandardTileSizeX > 0) w = std::min(w, Texture->FStandardTileSizeX);
    if (Texture->FStandardTileSizeY > 0) h = std::min(h, Texture->FStandardTileSizeY);
  }
  if (w <= 0 || h <= 0) return;
  DX.PrepareSquareDraw();
  d3d::DrawTextureRect(Texture, TRect{0, 0, w, h}, Dst, 255, nullptr, nullptr, 0xFFFFFFFFu);
  // Flushed at once, so that the square is on the target before the caller draws or copies
  // anything over it.
  DX.FlushSquareBuffer(Texture, nullptr);
}

}  // namespace

// Expects an open scene with Back as the current render target, which RenderFrame arranges. The
// layers go on from the bottom up: thumbnails, previews, then one bitmap with all the text and
// lines. FullSize is null when the frame is not scaled, and its preview is then left out.
void TfrmDXSlideShowPlayerWindow::DrawStatisticsOverlay(IGpuSurface* Back, IGpuSurface* FullSize) {
  d3d::TW9DirectX& dx = *FWDX;
  IGpuDevice* device = dx.D3DDevice().get();
  if (!Back || !device) return;
  D3DSURFACE_DESC backDesc;
  Back->GetDesc(backDesc);
  const int32_t bw = int32_t(backDesc.Width), bh = int32_t(backDesc.Height);
  // At least 1, so the text bitmap never gets an empty size while the client area has none.
  const int32_t w = std::max(std::min(FOutput->ClientWidth(), bw), 1), h = std::max(std::min(FOutput->ClientHeight(), bh), 1);
  const std::vector<std::string> rows = StatisticsRows();
  const std::vector<std::string> textureRows = StatisticsTextureRows();

  // The previews, bottom right; the zoom's copy is taken first, before the overlay covers
  // anything of the back buffer.
  struct TPreview {
    const char* Label;
    d3d::TWTexture* Texture = nullptr;
    IGpuSurface* Surface = nullptr;
  };
  std::vector<TPreview> previews{{"PersistenceBufferTex", PersistenceTexture()}, {"TransferTexture", FTransferTexture}};
  if (FullSize) previews.push_back({"FullSizeTarget", nullptr, FullSize});
  // The zoom has to stay the last entry, because its texture is filled in through previews.back()
  // below.
  previews.push_back({"Zoom"});
  const std::vector<TRect> slots = DXStatisticsPreviewRects(bw, bh, int32_t(previews.size()));
  if (slots.size() == previews.size()) {
    // The cursor in back-buffer pixels (the mouse rules keep it in the panel's scale).
    const TPoint cursor{int32_t(std::lround(FLastMousePos.X * double(FNavigationPanel.Fsx))),
                        int32_t(std::lround(FLastMousePos.Y * double(FNavigationPanel.Fsy)))};
    const TRect src = DXZoomSourceRect(cursor, FZoomSize, bw, bh);
    // The texture is kept from frame to frame and replaced only when the source rectangle changes
    // its size.
    if (FZoomTexture && (FZoomTexture->Width() != src.Width() || FZoomTexture->Height() != src.Height())) {
      FWPool->WTextures().Rem(FZoomTexture);
      FZoomTexture = nullptr;
    }
    if (!FZoomTexture && !src.IsEmpty())
      FZoomTexture = FWPool->WTextures().Add(static_cast<const uint32_t*>(nullptr), src.Width(), src.Height(),
                                             "ZoomTexture", true, D3DFMT_A8R8G8B8, 0, true, true);
    Ref<IGpuSurface> zoom = FZoomTexture && FZoomTexture->TileCount() > 0 ? FZoomTexture->GetSurface(0, 0) : nullptr;
    const D3DRECT s{src.Left, src.Top, src.Right, src.Bottom};
    // Point sampling keeps the magnified pixels unblended. If the copy fails, Texture stays null
    // and the slot is labelled as not available.
    if (zoom && device->StretchRect(Back, &s, zoom.get(), nullptr, D3DTEXF_POINT) >= 0)
      previews.back().Texture = FZoomTexture;
  }

  FWDX->SetAlphaBlend(true);
  // Thumbnails of the textures on the card, bottom left (read before anything below is added to
  // the pool: the overlay's own text texture is not listed).
  d3d::TWTextures& textures = FWPool->WTextures();
  const int32_t count = int32_t(textureRows.size());
  for (int32_t i = 0; i < count && i < textures.Count(); ++i) {
    const int32_t top = DXStatisticsTextureRowTop(i, count, h);
    d3d::TWTexture* t = textures.GetItem(i);
    // A negative top marks a row that has no place. Textures whose first tile is not on the card
    // are passed over, so that the overlay does not load them merely to show them.
    if (top < 0 || !t || t->TileCount() == 0 || !t->TileInMemory(0)) continue;
    DrawTextureInto(dx, t, TRect{0, top, 32, top + 24}, true);
  }
  for (size_t i = 0; i < slots.size(); ++i) {
    const TPreview& p = previews[i];
    if (p.Texture) {
      DrawTextureInto(dx, p.Texture, slots[i], false);
    } else if (p.Surface) {
      const D3DRECT d{slots[i].Left, slots[i].Top, slots[i].Right, slots[i].Bottom};
      // A plain surface cannot be drawn as a texture, so it is copied onto the back buffer.
      device->StretchRect(p.Surface, nullptr, Back, &d, D3DTEXF_LINEAR);
    }
  }

  // The text, the list's lines and the preview frames, over all of it.
  Owned<TBitmap32> text = NewBuffer();
  text->Font().Height = 13;
  text->Font().Color = 0x00FFFFB4;  // the overlay's colour 0xFFFFFFB4
  text->Font().Changed();
  const int32_t rowHeight = std::max(text->TextHeight("Wg"), 1);
  text->SetSize(w, h);
  // Fully transparent, so the frame and the previews stay visible wherever nothing is written.
  text->Clear(0);
  // Rows that would begin below the bottom edge are left out: with h 720 and a row height of 16
  // the last one is row 44, at 704.
  for (size_t i = 0; i < rows.size() && int32_t(i) * rowHeight < h; ++i)
    text->Textout(0, int32_t(i) * rowHeight, rows[i]);
  for (int32_t i = 0; i < count; ++i) {
    const int32_t top = DXStatisticsTextureRowTop(i, count, h);
    // The text is centred in its row and starts at 40, which leaves 8 pixels beside the thumbnail
    // of width 32.
    if (top >= 0) text->Textout(40, top + (DXStatisticsRowHeight - rowHeight) / 2, textureRows[size_t(i)]);
  }
  for (size_t i = 0; i < slots.size(); ++i) {
    const TPreview& p = previews[i];
    const TRect& r = slots[i];
    const TColor32 grey = 0x88888888u;
    // The frame runs one pixel outside the slot, so it covers nothing of the preview. Right and
    // Bottom are exclusive and already lie outside.
    text->Line(r.Left - 1, r.Top - 1, r.Right, r.Top - 1, grey, true);
    text->Line(r.Right, r.Top - 1, r.Right, r.Bottom, grey, true);
    text->Line(r.Right, r.Bottom, r.Left - 1, r.Bottom, grey, true);
    text->Line(r.Left - 1, r.Bottom, r.Left - 1, r.Top - 1, grey, true);
    uint32_t sw = 0, sh = 0;
    if (p.Texture) {
      sw = uint32_t(p.Texture->Width());
      sh = uint32_t(p.Texture->Height());
    } else if (p.Surface) {
      D3DSURFACE_DESC d;
      p.Surface->GetDesc(d);
      sw = d.Width;
      sh = d.Height;
    }
    if (p.Texture || p.Surface) {
      text->Textout(r.Left + 2, r.Top + 2, p.Label);
      text->Textout(r.Left + 2, r.Top + 2 + rowHeight, Format("%ux%u", sw, sh));
    } else {
      text->Font().Color = 0x00FF0000;  // red
      text->Font().Changed();
      text->Textout(r.Left + 2, r.Top + 2, std::string(p.Label) + " n.a.");
      // The next label is written with the same font, so the overlay's colour has to come back.
      text->Font().Color = 0x00FFFFB4;
      text->Font().Changed();
    }
  }
  d3d::DrawBitmapViaTexture(FWPool.get(), text.get(), TRect{0, 0, w, h}, TRect{0, 0, w, h}, 255);
}

void TfrmDXSlideShowPlayerWindow::BuildErrorMap() {
  // FErrorMap also serves as the mark that the work is done. The message is prepared during the
  // set-up, since there may be no memory left for it by the time it is needed.
  if (FErrorMap) return;
  FErrorMap = NewBuffer();
  TBitmap32& m = *FErrorMap;
  m.SetSize(320, 240);
  // Black with an alpha of 192 out of 255, about three quarters opaque.
  m.Clear(0xC0000000u);
  const TColor32 white = 0xFFFFFFFFu;
  m.Line(0, 0, 319, 0, white, true);
  m.Line(0, 239, 319, 239, white, true);
  m.Line(0, 0, 0, 239, white, true);
  m.Line(319, 0, 319, 239, white, true);
  m.Line(0, 0, 319, 239, white, true);
  m.Line(319, 0, 0, 239, white, true);
  m.Font().Height = 16;
  m.Font().Color = 0x00FFFFFF;
  m.Font().Changed();
  m.Textout(TRect{0, 0, 320, 240}, DT_CENTER | DT_VCENTER | DT_SINGLELINE, LoadResString(SDXVideoMemoryFull));
  FWDX->ErrorTexture = FWPool->WTextures().Add(m.Bits(), 320, 240, "LowVideoMemMessage", false, D3DFMT_A8R8G8B8, 0,
                                               true, false);
}

void TfrmDXSlideShowPlayerWindow::DeInit() {
  if (!FSlideShowInitialized) return;
  // Cleared first: a second call, or a callback that arrives during the steps below, then finds
  // the show already closed. The player is de-initialised while the device still runs, because its
  // objects may hold device resources.
  FSlideShowInitialized = false;
  ShowCursor(true);
  FPlayer->DeInitSlideShow();
  FWDX->StopAll();
  FOffScreenPersistenceBuffer = nullptr;
}

void TfrmDXSlideShowPlayerWindow::AddClosingWarnings(IErrorCounter* ErrorCounter) {
  if (!ErrorCounter) return;
  // In automatic mode no particular level was asked for, so a problem with it is not reported.
  if (Settings.AntiAliasingLevel != daaAutomatic && !FWDX->ErrorAA.empty())
    ErrorCounter->AddError(FWDX->ErrorAA, DXErrClosingWarning, etWarning);
  if (!FWDX->ErrorList.empty()) {
    ErrorCounter->AddError(LoadResString(SDXLowVideoMemory), DXErrClosingWarning, etWarning);
    // The user gets one summary line; the single entries follow only when the statistics are
    // switched on.
    if (Settings.ShowFrames)
      for (const std::string& line : FWDX->ErrorList) ErrorCounter->AddError(line, DXErrClosingWarning, etWarning);
  }
}

// ---- device callbacks -------------------------------------------------------------------------

HResult TfrmDXSlideShowPlayerWindow::WDXConfirmDevice(const D3DCAPS9& Caps) {
  // One missing capability is enough to have the device turned down.
  return DXCapabilityFlags(Caps) == DXCapAll ? D3D_OK : E_FAIL;
}

HResult TfrmDXSlideShowPlayerWindow::WDXInitDeviceObjects() {
  d3d::TW9DirectX& dx = *FWDX;
  dx.SetAlphaBlend(true);
  dx.MipMapInfo.Use = Settings.UseMipMapping;
  float bias = 0;
  D3DTEXTUREFILTERTYPE mip = Settings.UseMipMapping ? D3DTEXF_LINEAR : D3DTEXF_NONE;
  // With point filtering the nearest mip level is used alone instead of a blend of two. The bias
  // of 0.25 also moves the choice towards smaller levels: a computed level of 1.3 becomes 1.55 and
  // picks level 2 instead of 1. The other modes blend between levels when mip mapping is on.
  if (Settings.QualityMode == ssqmBetter) {
    mip = D3DTEXF_POINT;
  } else if (Settings.QualityMode == ssqmGood) {
    bias = 0.25f;
    mip = D3DTEXF_POINT;
  }
  dx.SetMipMapLodBias(bias);
  dx.SetMipSampler(mip);
  dx.SetMinSampler(D3DTEXF_LINEAR);
  dx.SetMagSampler(D3DTEXF_LINEAR);
  FNavigationPanel.Changed();
  return D3D_OK;
}

HResult TfrmDXSlideShowPlayerWindow::WDXInvalidateDeviceObjects() {
  // A render target loses its contents when the device is reset, so the persistence picture is
  // saved in system memory here. A failure still answers D3D_OK: the reset goes on and only the
  // picture is lost.
  FOffScreenValid = false;
  FOffScreenPersistenceBuffer = nullptr;
  d3d::TWTexture* t = PersistenceTexture();
  Ref<IGpuSurface> surface = t ? t->GetSurface(0, 0) : nullptr;
  if (!surface || !FWDX->D3DDevice()) return D3D_OK;
  D3DSURFACE_DESC d;
  if (surface->GetDesc(d) < 0) return D3D_OK;
  Ref<IGpuSurface> copy;
  if (FWDX->D3DDevice()->CreateOffscreenPlainSurface(d.Width, d.Height, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, copy) < 0)
    return D3D_OK;
  // GetRenderTargetData demands a system-memory surface of the same size and format, hence the
  // size from the description and the format that AfterInitWindow gave the texture.
  FOffScreenValid = FWDX->D3DDevice()->GetRenderTargetData(surface.get(), copy.get()) >= 0;
  if (FOffScreenValid) FOffScreenPersistenceBuffer = copy;
  return D3D_OK;
}

HResult TfrmDXSlideShowPlayerWindow::WDXRestoreDeviceObjects() {
  if (!FSlideShowInitialized) return D3D_OK;
  // The write-back is passed in as a function so that it runs as part of the player's own restore.
  // The texture is looked up inside it, when it is needed, and not beforehand.
  FPlayer->HandleDeviceRestore([this] {
    if (!FOffScreenValid || !FOffScreenPersistenceBuffer) return;
    d3d::TWTexture* t = PersistenceTexture();
    if (!t || t->TileCount() == 0 || !t->Tile(0).Texture) return;
    D3DLOCKED_RECT l;
    if (FOffScreenPersistenceBuffer->LockRect(l) < 0) return;
    // Pitch goes along because the rows of a locked surface may be longer than its width times 4
    // bytes.
    t->Tile(0).Texture->UpdateRect(nullptr, l.pBits, l.Pitch);
    FOffScreenPersistenceBuffer->UnlockRect();
  });
  return D3D_OK;
}

void TfrmDXSlideShowPlayerWindow::WDXError(uint32_t Code, uint32_t Type_, bool& DefaultHandling) {
  // The default handling is off for every message. Only a failure code, negative as a signed
  // number, that forces the program to end becomes an exception, and only while the show is
  // initialised; before that FormActivate checks the results itself.
  DefaultHandling = false;
  if (static_cast<int32_t>(Code) < 0 && Type_ == d3d::MSGERR_APPMUSTEXIT && FSlideShowInitialized)
    throw Exception(DXErrorText(static_cast<HResult>(Code)));
}

// ---- frames -----------------------------------------------------------------------------------

HResult TfrmDXSlideShowPlayerWindow::WDXRender(bool& DefaultPresent) {
  // The early returns below therefore present nothing; RenderFrame sets this to true once its
  // scene is open.
  DefaultPresent = false;
  d3d::TW9DirectX& dx = *FWDX;
  if (Settings.Window.FullScreen) {
    if (FMinimized) {
      MinimizedFrame();
      return D3D_OK;
    }
    if (FMinimizePaused) {
      // Shown again by the window system itself: the dialog goes, the show goes on.
      FMinimizePaused = false;
      if (DesktopToggle && DesktopToggle->Visible()) DesktopToggle->Hide();
      if (!FPausedBeforeMinimize) FPlayer->SetPaused(false);
    }
    // A change of mode uses up the whole call, and the next one draws with the device in its new
    // state.
    if (!FCommands.FWindowed && dx.Windowed()) {
      dx.ToggleFullscreen(-1, -1);
      return D3D_OK;
    }
    if (FCommands.FWindowed && !dx.Windowed()) {
      dx.ToggleFullscreen(-1, -1);
      dx.Resized();
      return D3D_OK;
    }
  }
  // A dialog that was due takes the place of this frame.
  if (FCommands.RunScheduledDialog()) return D3D_OK;
  RenderFrame(DefaultPresent);
  return D3D_OK;
}

void TfrmDXSlideShowPlayerWindow::MinimizedFrame() {
  // Nothing is presented while minimised.
  if (!FMinimizePaused) {
    // Done once per minimising, since FMinimizePaused stays set for the calls that follow. The
    // former pause state is remembered so that a show the user had paused does not start playing
    // on return.
    FMinimizePaused = true;
    FPausedBeforeMinimize = FPlayer->GetPaused();
    if (!FPausedBeforeMinimize) FPlayer->SetPaused(true);
    ShowCursor(true);
    if (DesktopToggle) DesktopToggle->Show();
  }
  // Asked on each call while minimised; until the answer is yes the method ends here.
  if (!DesktopToggle || !DesktopToggle->TakeToggleBack()) return;
  DesktopToggle->Hide();
  FMinimized = false;
  FMinimizePaused = false;
  // The window comes back before the switch to full screen, which works on that window.
  DesktopToggle->RestorePlayerWindow();
  if (FWDX->Windowed() && !FCommands.FWindowed) FWDX->ToggleFullscreen(-1, -1);
  if (FUseAdapter != 0) FWDX->UserSelectNewAdapter(FWDX->Windowed(), FUseAdapter);
  if (!FPausedBeforeMinimize) FPlayer->SetPaused(false);
}

void TfrmDXSlideShowPlayerWindow::RenderFrame(bool& DefaultPresent) {
  d3d::TW9DirectX& dx = *FWDX;
  IGpuDevice* device = dx.D3DDevice().get();
  if (!device) return;
  const int32_t cw = FOutput->ClientWidth(), ch = FOutput->ClientHeight();
  FSlideShowRect = DXSlideShowRect(Settings.RatioX, Settings.RatioY, FFrame.Width, FFrame.Height);
  // A frame of 1280 x 720 in a client area of 1920 x 1080 is drawn into its own target and
  // enlarged by 1.5 afterwards. With equal sizes the player draws straight into the back buffer.
  const bool scaling = FFrame.Width != cw || FFrame.Height != ch;
  Ref<IGpuSurface> back = dx.GetBackBuffer(0);
  if (!back) return;
  D3DSURFACE_DESC backDesc;
  back->GetDesc(backDesc);
  d3d::TWRenderTarget* full = nullptr;
  d3d::TBitmapBinding& paint = d3d::TBitmapBinding::Of(*FPaintBuffer);
  if (scaling) {
    full = FWPool->WRenderTargets().Add(FFrame.Width, FFrame.Height, D3DFMT_A8R8G8B8, true, false);
    if (!full) return;
    paint.SetSurface(full->Surface().get(), &dx);
  } else {
    paint.SetSurface(back.get(), &dx);
  }
  // The offsets place the show within the surface; the player's copies to and from the persistence
  // texture add them too.
  FPaintBuffer->OffX = FSlideShowRect.Left;
  FPaintBuffer->OffY = FSlideShowRect.Top;
  // Panel units to the back buffer's pixels: the frame's scaling times the screen's pixels per unit.
  const float ratio = float(FNavigationPanel.PixelRatio);
  // A back buffer 1920 wide and a frame 1280 wide give 1.5 at a pixel ratio of 1. A frame without
  // a size counts as unscaled, which avoids dividing by 0.
  FNavigationPanel.Fsx = (FFrame.Width > 0 ? float(backDesc.Width) / float(FFrame.Width) : 1.0f) * ratio;
  FNavigationPanel.Fsy = (FFrame.Height > 0 ? float(backDesc.Height) / float(FFrame.Height) : 1.0f) * ratio;
  if (device->BeginScene() < 0) {
    // The closing step below is not armed yet, so the binding and the target are given back by
    // hand.
    paint.SetSurface(nullptr, nullptr);
    if (full) FWPool->WRenderTargets().Rem(full);
    return;
  }
  // Whatever happens below, the scene ends and the frame is presented.
  auto close = Finally([&] {
    // Runs on early returns and exceptions as well. The binding and the back buffer reference are
    // dropped here because a Direct3D 9 device cannot be reset while such references are held.
    paint.SetSurface(nullptr, nullptr);
    back = nullptr;
    device->EndScene();
    if (full) FWPool->WRenderTargets().Rem(full);
    DefaultPresent = true;
    ++FFramesPresented;
  });
  if (FFirst) {
    // Cleared before the start; mouse and key messages are ignored until this point.
    FFirst = false;
    FPlayer->StartSlideShow();
  }
  paint.SetAsRenderTarget();
  {
    // The previous target comes back even when the player throws in the middle of the frame.
    auto restoreTarget = Finally([&] { paint.RestoreRenderTarget(); });
    FPlayer->RenderCurrentFrame();
  }
  if (!FCommands.FSyncGUIActive) {
    // A command that answers true ends the frame here. The closing step still presents it, but
    // without the scaling, the bars, the panel and the statistics.
    if (FCommands.ProcessPendingCommand()) return;
    FCommands.FSyncGUIActive = false;
  }
  if (OnPlayAt) OnPlayAt();
  if (scaling) {
    // With a ratio set, the show is fitted into the back buffer without distortion: 4:3 on 1920 x
    // 1080 covers 1440 x 1080.
    const TRect dst = Settings.RatioX != 0
                          ? FitRectProportional(TRect{0, 0, Settings.RatioX, Settings.RatioY},
                                                TRect{0, 0, int32_t(backDesc.Width), int32_t(backDesc.Height)}, true)
                          : TRect{0, 0, int32_t(backDesc.Width), int32_t(backDesc.Height)};
    // The fill comes before the copy, so what the show does not cover is black instead of left
    // over from an older frame.
    device->ColorFill(back.get(), nullptr, 0xFF000000u);
    const D3DRECT s{FSlideShowRect.Left, FSlideShowRect.Top, FSlideShowRect.Right, FSlideShowRect.Bottom};
    const D3DRECT d{dst.Left, dst.Top, dst.Right, dst.Bottom};
    device->StretchRect(full->Surface().get(), &s, back.get(), &d, D3DTEXF_LINEAR);
  } else if (FFuneral.Visible) {
    // The show is already in the back buffer, so only the bars around it may be painted.
    for (const TRect& r : FFuneral.Bars) {
      if (r.IsEmpty()) continue;
      const D3DRECT d{r.Left, r.Top, r.Right, r.Bottom};
      device->ColorFill(back.get(), &d, 0xFF000000u);
    }
  }
  // The panel goes onto the back buffer after the scaling, so it is drawn at the screen's pixels
  // and is not enlarged with the show.
  if (FFader.Update()) {
    dx.PushAndSetRenderTarget(back.get(), nullptr);
    auto popTarget = Finally([&] { dx.SetAndPopRenderTarget(); });
    FNavigationPanel.PaintDXAsTexture(FWPool.get());
  }
  if (Settings.ShowFrames) {
    // Drawn last, so the statistics lie over the panel as well.
    dx.PushAndSetRenderTarget(back.get(), nullptr);
    auto popTarget = Finally([&] { dx.SetAndPopRenderTarget(); });
    DrawStatisticsOverlay(back.get(), full ? full->Surface().get() : nullptr);
  }
}

// ---- input ------------------------------------------------------------------------------------

void TfrmDXSlideShowPlayerWindow::MouseMessage(const TMouseMessage& Message) {
  if (FFirst) return;  // nothing happens before the first frame
  // The panel sees each message first, and one that it takes does not also turn the page. Moves
  // still go through the move rule, which keeps the last position and the cursor up to date.
  const bool taken = FNavigationPanel.ProcessTargetControlMessages(Message);
  if (taken) {
    if (Message.Kind == mmMove) MouseMoveRule(Message);
    return;
  }
  const bool clickMode = Settings.ShowNavigation == dsnClick;
  switch (Message.Kind) {
    case mmMove: MouseMoveRule(Message); break;
    case mmLeftDown:
      if (clickMode) {
        // A click toggles the panel; one that is already fading out counts as hidden and comes
        // back.
        if (FNavigationPanel.Visible && FFader.State() != fsFadingOut)
          FFader.Hide();
        else
          FFader.Show(false);
      } else if (Settings.MouseClickPrevNext) {
        FCommands.NavigationButtonPressed(nbNext);
      }
      break;
    case mmRightDown:
      if (!clickMode && Settings.MouseClickPrevNext) FCommands.NavigationButtonPressed(nbPrev);
      break;
    case mmMiddleDown: FPlayer->SetPaused(!FPlayer->GetPaused()); break;
    case mmLeave:
      // Once the mouse has left, no further move would tell the window that it is no longer over
      // the panel.
      if (Settings.ShowNavigation == dsnAutomatic) FFader.Hide();
      break;
    default: break;
  }
}

void TfrmDXSlideShowPlayerWindow::MouseMoveRule(const TMouseMessage& Message) {
  // Converted to panel units, the scale of the panel's layout: pixel 300 at a scale of 2 is 150.
  const TPoint p{int32_t(std::lround(Message.X / double(FNavigationPanel.Fsx))),
                 int32_t(std::lround(Message.Y / double(FNavigationPanel.Fsy)))};
  FMouseMoving = std::abs(p.X - FLastMousePos.X) > 5 || std::abs(p.Y - FLastMousePos.Y) > 5;
  FLastMousePos = p;
  // While the panel shows, the reference point follows the mouse, so the test below ends the
  // method there.
  if (FNavigationPanel.Visible || FFader.State() == fsFadingIn) FLastVisibleMousePos = p;
  // A hidden cursor returns only after more than 5 units from the reference point, so a shaken
  // table does not bring it back. The reference stays put meanwhile and slow moves add up: from
  // 100 a move to 103 does nothing, and the next one to 106 counts.
  if (std::abs(p.X - FLastVisibleMousePos.X) <= 5 && std::abs(p.Y - FLastVisibleMousePos.Y) < 6) return;
  if (!FMouseCursorVisible) {
    FLastVisibleMousePos = p;
    ShowCursor(true);
  }
  if (Settings.ShowNavigation == dsnAutomatic && (!FNavigationPanel.Visible || FFader.State() == fsFadingOut))
    FFader.Show(false);
}

void TfrmDXSlideShowPlayerWindow::KeyDown(TDXKey Key) {
  if (FFirst) return;
  FCommands.KeyDown(Key);
}

void TfrmDXSlideShowPlayerWindow::EndMessage(bool Manual) { FCommands.EndMessage(Manual); }

void TfrmDXSlideShowPlayerWindow::ShowCursor(bool Show) {
  // The flag mirrors the state of the cursor in the output, so changes have to go through this
  // method and not straight to FOutput.
  FMouseCursorVisible = Show;
  FOutput->ShowCursor(Show);
}

bool TfrmDXSlideShowPlayerWindow::HideCursor(bool Force) {
  // In a window the cursor is never hidden, not even with Force, which only skips the test of the
  // position below.
  if (!FMouseCursorVisible || !Settings.Window.FullScreen) return false;
  if (!Force && (FLastMousePos.X < 0 || FLastMousePos.Y < 0 || FLastMousePos.X >= FOutput->ClientWidth() ||
                 FLastMousePos.Y >= FOutput->ClientHeight()))
    return false;
  // From here MouseMoveRule measures how far the mouse has to travel before the cursor returns.
  FLastVisibleMousePos = FLastMousePos;
  ShowCursor(false);
  return true;
}

void TfrmDXSlideShowPlayerWindow::MouseVisibleTimerTimer() {
  // While minimised or during a dialog the user needs the cursor, so the timer leaves everything
  // as it is.
  if (FMinimized || FCommands.FSyncGUIActive) return;
  // In automatic mode the panel goes once the mouse rests somewhere outside it; a mouse resting on
  // a button keeps it open.
  if (Settings.ShowNavigation == dsnAutomatic && FNavigationPanel.Visible &&
      !FNavigationPanel.InclusionQuery(FLastMousePos) && !FMouseMoving)
    FFader.Hide();
  // Tested after the fader, so the cursor can go in the same tick in which the panel starts to
  // fade.
  if (FMouseCursorVisible && (!FNavigationPanel.Visible || FFader.State() == fsFadingOut)) HideCursor(false);
}

}  // namespace qb
