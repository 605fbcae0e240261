#pragma once
// TfrmDXSlideShowPlayerWindow: the GPU player's window without a window system. It owns the
// device component and its pool, sets the device up on the output window (full screen, in a
// window or inside a given parent), keeps the frame, slideshow and border rectangles, the paint
// and persistence buffers with their textures, the navigation panel, and renders one frame per
// device render callback: a scheduled dialog first, else the player's frame, the pending command,
// scaling or the border bars, the fading panel, then present. A lost device keeps the
// persistence texture's content in system memory across the reset.
//
// The output window is any gpu::IGpuWindow (the Qt window in the program, an off-screen window in
// tests); the player is reached through IDXWindowPlayer.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/Bitmap32.h"
#include "direct3d/W9DirectX.h"
#include "direct3d/WPool.h"
#include "player/DXPlayerSupport.h"
#include "player/DXPlayerWindowLogic.h"
#include "player/NavigationPanel.h"

namespace qb {

// Anti-aliasing levels of the player settings.
enum TDXAALevel : uint8_t { daaNone, daaFast, daaBetter, daaMedium, daaHigh, daaAutomatic };

// What the window needs of its player.
class IDXWindowPlayer {
 public:
  virtual ~IDXWindowPlayer() = default;
  // The device, its pool and the two buffers the player draws with.
  virtual void SetDevice(d3d::TW9DirectX* WDX, d3d::TWPool* WPool) = 0;
  virtual void SetBuffers(TBitmap32* PaintBuffer, TBitmap32* PersistenceBuffer) = 0;
  // The frame's size and the slideshow's rectangle in it.
  virtual void SetWindowSize(int32_t Width, int32_t Height) = 0;
  virtual void SetSlideShowRect(const TRect& Rect) = 0;
  virtual void InitSlideShow() = 0;
  virtual void StartSlideShow() = 0;
  virtual void DeInitSlideShow() = 0;
  // One frame into the paint buffer (the current render target); answers the spare time.
  virtual int32_t RenderCurrentFrame() = 0;
  // After present: the time until the next frame goes to initialising objects.
  virtual void InitNextFrame() = 0;
  virtual void HandleDeviceLost() = 0;
  // Restore runs the window's restore step, then the former pause state returns.
  virtual void HandleDeviceRestore(const std::function<void()>& Restore) = 0;
  virtual bool GetPaused() = 0;
  virtual void SetPaused(bool Value) = 0;
  virtual void JumpPrevious() = 0;
  virtual void JumpNext(bool PrepareStartPaused, bool FullInit) = 0;
  virtual float SoundMasterVolume() = 0;
  virtual void SetSoundMasterVolume(float Value) = 0;
  virtual void SetMute(bool Value) = 0;
  virtual int32_t SoundListVolume() = 0;
  virtual void SetMasterVolume(int32_t Value) = 0;
  virtual void CopyMasterVolumeToSoundList() = 0;
  virtual TSlideShowEnd SlideShowEndAction() = 0;
  virtual void BaseSlideShowEnded(bool Manual) = 0;
  virtual bool IsPlayerQuit() = 0;
};

// The window's settings (from the player settings and the show's properties).
struct TDXPlayerWindowSettings {
  TDXWindowSettings Window;
  TDXAllowControls AllowControls = 63;
  TDXShowNavigation ShowNavigation = dsnAutomatic;
  bool ShowNavigationAtStart = false;
  bool MouseClickPrevNext = false;
  bool StartPaused = false;
  TDXAALevel AntiAliasingLevel = daaNone;
  int32_t RatioX = 4, RatioY = 3;
  TSlideShowQualityMode QualityMode = ssqmExcellent;
  bool UseMipMapping = true;
  // "PlayerShowFrames": the closing warnings list every collected device line too.
  bool ShowFrames = false;
};

// The dialog a minimised full-screen window shows (another program has taken the graphics card):
// shown without a modal loop; the window polls whether the user confirmed it.
class IDXDesktopToggle {
 public:
  virtual ~IDXDesktopToggle() = default;
  virtual bool Visible() = 0;
  virtual void Show() = 0;
  virtual void Hide() = 0;
  // Whether the user confirmed the dialog since the last call (the flag is cleared).
  virtual bool TakeToggleBack() = 0;
  // Shows the minimised player window again.
  virtual void RestorePlayerWindow() = 0;
};

class TfrmDXSlideShowPlayerWindow : public IDXPlayerWindowHost {
 public:
  TfrmDXSlideShowPlayerWindow(gpu::IGpuWindow* Output, IDXWindowPlayer* Player);
  ~TfrmDXSlideShowPlayerWindow() override;
  TfrmDXSlideShowPlayerWindow(const TfrmDXSlideShowPlayerWindow&) = delete;
  TfrmDXSlideShowPlayerWindow& operator=(const TfrmDXSlideShowPlayerWindow&) = delete;

  // The window's settings; the device set-up follows them at InitWindow.
  void InitWindow();
  // The first activation: device environment, anti-aliasing, size, device start, buffers and
  // textures, the player's initialisation, the adapter of the command line ("-a0".."-a3").
  // Failures raise with the device's error text.
  void FormActivate();
  // Stops the player's run and the device; nothing when not initialised.
  void DeInit();
  // The closing warnings (anti-aliasing problems, lack of video memory) into ErrorCounter.
  void AddClosingWarnings(IErrorCounter* ErrorCounter);

  // ---- device callbacks
  HResult WDXConfirmDevice(const gpu::D3DCAPS9& Caps);
  HResult WDXInitDeviceObjects();
  HResult WDXInvalidateDeviceObjects();
  HResult WDXRestoreDeviceObjects();
  void WDXError(uint32_t Code, uint32_t Type_, bool& DefaultHandling);
  HResult WDXRender(bool& DefaultPresent);

  // ---- input (plain events of the output window)
  void MouseMessage(const TMouseMessage& Message);
  void KeyDown(TDXKey Key);
  // The player's end message (Manual: ended by the user).
  void EndMessage(bool Manual);
  // Every 3 s: hides the panel (automatic mode) and the cursor when the mouse rests.
  void MouseVisibleTimerTimer();
  // The window is minimised (a minimised full-screen window pauses and shows the desktop toggle
  // dialog until the user confirms it).
  void SetMinimized(bool Value) { FMinimized = Value; }
  bool Minimized() const noexcept { return FMinimized; }
  // The window system's desktop toggle dialog (none: a minimised window only pauses).
  IDXDesktopToggle* DesktopToggle = nullptr;
  // A picture of the start logo: a full-screen window draws it on the device as soon as the
  // device runs (the logo's own window may be hidden behind the full-screen one).
  TBitmap32* LogoClone = nullptr;
  // The clone's pixels per unit: a picture taken on a scaled screen has the screen's pixels.
  double LogoClonePixelRatio = 1.0;
  // Draws LogoClone centred into the back buffer and presents it, at the size it has in units;
  // false when it could not.
  bool DrawLogoOnDevice();
  // The rows of the statistics overlay ("PlayerShowFrames"): the device's frame and device
  // statistics, then labelled rows of the device, pool, window, panel and mouse state; rows the
  // layer cannot answer show "n.a.".
  std::vector<std::string> StatisticsRows();
  // The overlay's texture list: one line per texture of the pool, in the pool's order (drawn at
  // the bottom left, each beside a thumbnail of the texture's first tile while it is on the card).
  std::vector<std::string> StatisticsTextureRows();
  // The zoom preview's square (2..128, 32 at the start), changed by the mouse wheel.
  void MouseWheel(int32_t WheelDelta) { FZoomSize = DXZoomSizeAfterWheel(FZoomSize, WheelDelta); }
  int32_t ZoomSize() const noexcept { return FZoomSize; }

  // ---- IDXPlayerWindowHost
  bool PlayerPaused() override { return FPlayer->GetPaused(); }
  void SetPlayerPaused(bool Value) override { FPlayer->SetPaused(Value); }
  void JumpPrevious() override { FPlayer->JumpPrevious(); }
  void JumpNext(bool PrepareStartPaused, bool FullInit) override { FPlayer->JumpNext(PrepareStartPaused, FullInit); }
  float SoundMasterVolume() override { return FPlayer->SoundMasterVolume(); }
  void SetSoundMasterVolume(float Value) override { FPlayer->SetSoundMasterVolume(Value); }
  void SetPlayerMute(bool Value) override { FPlayer->SetMute(Value); }
  int32_t SoundListVolume() override { return FPlayer->SoundListVolume(); }
  void CopyPlayerVolumeToSoundList() override { FPlayer->CopyMasterVolumeToSoundList(); }
  bool DeviceFullScreen() override { return !FWDX->Windowed(); }
  TSlideShowEnd SlideShowEndAction() override { return FPlayer->SlideShowEndAction(); }
  void BaseSlideShowEnded(bool Manual) override { FPlayer->BaseSlideShowEnded(Manual); }
  void RunCatalog() override {
    if (OnCatalog) OnCatalog();
  }
  void RunInfo() override {
    if (OnInfo) OnInfo();
  }
  void ShowCursor(bool Show) override;
  bool CursorHidden() override { return !FMouseCursorVisible; }

  // ---- state
  TDXPlayerWindowSettings Settings;
  d3d::TW9DirectX& WDX() noexcept { return *FWDX; }
  d3d::TWPool& WPool() noexcept { return *FWPool; }
  TNavigationPanel& NavigationPanel() noexcept { return FNavigationPanel; }
  TNavigationPanelFader& PanelFader() noexcept { return FFader; }
  TDXPlayerCommands& Commands() noexcept { return FCommands; }
  const TRect& SlideShowRect() const noexcept { return FSlideShowRect; }
  const TDXFuneralRects& FuneralRects() const noexcept { return FFuneral; }
  TDXFrameSize PlayerFrameSize() const noexcept { return FFrame; }
  TBitmap32* PaintBuffer() const noexcept { return FPaintBuffer.get(); }
  TBitmap32* PersistenceBuffer() const noexcept { return FPersistenceBuffer.get(); }
  d3d::TWTexture* PersistenceTexture() const noexcept;
  bool OffScreenValid() const noexcept { return FOffScreenValid; }
  bool SlideShowInitialized() const noexcept { return FSlideShowInitialized; }
  int32_t UseAdapter() const noexcept { return FUseAdapter; }
  int32_t FramesPresented() const noexcept { return FFramesPresented; }

  // The dialogs (the catalog and the info dialog come from later parts of the program).
  std::function<void()> OnCatalog, OnInfo;
  // Called in every frame after the pending command: plays from the catalog's choice.
  std::function<void()> OnPlayAt;
  // The desktop's size (the full-screen size without a resolution change).
  int32_t DesktopWidth = 1024, DesktopHeight = 768;

 private:
  void AfterInitWindow();
  void BuildErrorMap();
  void RenderFrame(bool& DefaultPresent);
  // A frame of a minimised full-screen window: pauses, shows the toggle dialog, and returns to
  // full screen (with the former pause state) once the user confirmed it.
  void MinimizedFrame();
  // Draws the statistics overlay into the back buffer (the current render target): the rows at
  // the top left, the texture list with thumbnails at the bottom left, and the surface previews
  // (persistence and transfer textures, the full-size target when the frame is scaled, and the
  // zoom around the cursor) at the bottom right.
  void DrawStatisticsOverlay(gpu::IGpuSurface* Back, gpu::IGpuSurface* FullSize);
  void MouseMoveRule(const TMouseMessage& Message);
  bool HideCursor(bool Force);

  gpu::IGpuWindow* FOutput;
  IDXWindowPlayer* FPlayer;
  std::unique_ptr<d3d::TW9DirectX> FWDX;
  std::unique_ptr<d3d::TWPool> FWPool;
  TNavigationPanel FNavigationPanel;
  TNavigationPanelFader FFader{FNavigationPanel};
  TDXPlayerCommands FCommands{*this, FNavigationPanel};
  Owned<TBitmap32> FPaintBuffer, FPersistenceBuffer, FErrorMap;
  d3d::TWTexture* FTransferTexture = nullptr;
  // The zoom preview's copy of the back buffer around the cursor ("ZoomTexture").
  d3d::TWTexture* FZoomTexture = nullptr;
  int32_t FZoomSize = 32;
  Ref<gpu::IGpuSurface> FOffScreenPersistenceBuffer;
  bool FOffScreenValid = false;
  TRect FSlideShowRect;
  TDXFuneralRects FFuneral;
  TDXFrameSize FFrame;
  bool FFirstActivation = true;
  bool FFirst = true;
  bool FSlideShowInitialized = false;
  bool FMinimized = false;
  bool FPausedBeforeMinimize = false;
  bool FMinimizePaused = false;
  bool FMouseCursorVisible = true;
  bool FMouseMoving = false;
  TPoint FLastMousePos, FLastVisibleMousePos;
  int32_t FUseAdapter = 0;
  int32_t FFramesPresented = 0;
};

}  // namespace qb
