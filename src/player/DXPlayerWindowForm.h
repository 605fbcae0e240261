#pragma once
// TDXSlideShowPlayerWindowForm: the GPU player's window as a player window of the window factory.
// It creates a TDXSlideShowPlayer (as every player window creates its player), owns the device
// side of the window (TfrmDXSlideShowPlayerWindow) on the output window the window system gives,
// fills that side's settings from the show's GPU player settings, and plays in the order of the
// GPU window: Play prepares the show and the window, shows it, and the first activation starts
// the device and initialises the player. A frame timer of the window system calls RenderFrame
// (the device's render loop: frame, pending command, panel, present); keys and the mouse reach
// the device side as plain events. The window system supplies the output window, the timers,
// the modal loop and closing.
#include <cstdint>
#include <memory>

#include "platform/DisplayModes.h"
#include "player/BasePlayerWindow.h"
#include "player/DXSlideShowPlayer.h"
#include "player/DXSlideShowPlayerWindow.h"

namespace qb {

class TDXSlideShowPlayerWindowForm : public TfrmBasePlayerWindow {
  QB_CLASS(TDXSlideShowPlayerWindowForm, TfrmBasePlayerWindow)
 public:
  TDXSlideShowPlayerWindowForm();
  ~TDXSlideShowPlayerWindowForm() override;

  const MetaClass& PlayerClass() override { return TDXSlideShowPlayer::StaticClass(); }
  // Whether this machine can run the window (the GPU support test; its messages go to the counter).
  static bool IsSupported(IErrorCounter* ErrorCounter) { return IsDXPlayerSupported(ErrorCounter); }

  // Prepares the show and the window and shows it; the first activation (at once) starts the
  // device and initialises the player. 1 after a modeless start, the modal result after modal
  // play, 3 when a step failed (reported "(Initialisierung)").
  int32_t Play(int32_t StartTime, IPath* StartAtPath) override;
  using TfrmBasePlayerWindow::Play;

  TDXSlideShowPlayer* DXPlayer() const noexcept { return static_cast<TDXSlideShowPlayer*>(FPlayer); }
  // The device side of the window (made on the output window at its first use).
  TfrmDXSlideShowPlayerWindow& DXWindow();
  bool HasDXWindow() const noexcept { return FDXWindow != nullptr; }

  // The device draws and presents: the paint buffer is bound to the back buffer or a render
  // target during a frame, and there is nothing to flush.
  TBitmap32* GetPaintBuffer() override;
  TBitmap32* GetPersistenceBuffer() override;
  void FlushPaintBuffer(TFrameStatistics&) override {}
  void FlushPaintBuffer(TFrameStatistics&, const TRect&) override {}
  using TfrmBasePlayerWindow::FlushPaintBuffer;

  // ---- what the window system calls (each guarded: a failure ends playback with 3)
  // One pass of the device's render loop.
  void RenderFrame();
  // A key: Escape and Alt+F4 end the show (BaseKey), the player's keys go to the device side.
  void KeyPressed(TPlayerKey BaseKey, TDXKey Key, bool Alt);
  void MouseMessage(const TMouseMessage& Message);
  // Every 3 s while playing.
  void MouseVisibleTimer();
  void SetMinimized(bool Value);
  // The output window changed its size.
  void OutputResized();

 protected:
  void BeforePlay() override;
  void PrepareSlideShow() override;
  void InitWindow() override;
  void DeInit() override;
  // The GPU window has no idle handler: the frame timer drives the device.
  void InstallIdleHandler() override {}
  void RestoreIdleHandler() override {}
  void DoInstallIdleHandler() final {}
  void DoRestoreIdleHandler() final {}
  // The first activation (device, buffers, player initialisation); raises on failure.
  virtual void FormActivate();
  // Stops the device and frees the device side (before the output window goes).
  void DestroyDXWindow() noexcept;
  // The device side's settings from the show's GPU player settings and its properties.
  void ReadSettings(TDXPlayerWindowSettings& S);

  // ---- the window system
  // The window the device presents into.
  virtual gpu::IGpuWindow* OutputWindow() = 0;
  // The desktop's size (the full-screen size without a resolution change).
  virtual void DesktopSize(int32_t& Width, int32_t& Height) = 0;
  // The size of the parent the window fills (only with a parent window).
  virtual void ParentSize(int32_t& Width, int32_t& Height) = 0;
  // Shows the start logo (not modal) and draws a picture of it into Clone; nil: no logo.
  virtual std::unique_ptr<IPlayerLogoForm> ShowStartLogo(TBitmap32* /*Clone*/) { return nullptr; }
  // Starts and stops the frame timer and the 3-s mouse timer.
  virtual void SetFrameTimer(bool Enabled) = 0;
  virtual void SetMouseTimer(bool Enabled) = 0;

 private:
  void OnPauseNotify(IInterface* Sender, void* EventData, void* UserData);
  void RunCatalog();
  void RunInfo();
  void JumpToChosenObject();

  std::unique_ptr<TfrmDXSlideShowPlayerWindow> FDXWindow;
  Ref<IChangeNotifier> FPauseNotifier;
  // The object the catalog chose, played from at the next frame.
  TSlideShowObject* PlayAt = nullptr;
  bool FWarningsReported = false;
  Owned<TBitmap32> FLogoClone;
  // The display mode a full-screen show asks for, from the window's set-up until it
  // de-initialises; the device then finds that mode current and fills it.
  platform::TDisplayModeChange FModeChange;
};

// Registers the GPU player (plug-in class) and names its window class.
extern Unit DXSlideShowPlayerUnit;

}  // namespace qb
