#pragma once
// TDXSlideShowPlayer: the player of the GPU window. It renders into the back buffer (or a render
// target) that the window binds to its paint buffer, keeps the frame's timing for the device's
// presentation, copies between the paint buffer and the persistence texture on the device,
// gives the objects the device, and hands the end of the show to its window as a message
// instead of ending it itself; the window's end-of-show step then calls BaseSlideShowEnded.
//
// The device's present paces the frames (swap interval 1): a frame does not wait on the pacer.
#include <cstdint>
#include <functional>

#include "player/DXSlideShowPlayerWindow.h"
#include "player/WindowBasedSlideShowPlayer.h"

namespace qb {

class TDXSlideShowPlayer : public Implements<TWindowBasedSlideShowPlayer, IDirect3DPlayer, IDXSlideShowPlayer>,
                           public IDXWindowPlayer {
  QB_CLASS(TDXSlideShowPlayer, TWindowBasedSlideShowPlayer)
 public:
  TDXSlideShowPlayer();
  ~TDXSlideShowPlayer() override;

  // The player's name in lists of players.
  static std::string Caption() { return "Standard-Player (DirectX)"; }

  // ---- IDXSlideShowPlayer
  Ref<gpu::IGpuSystem> GetDirect3D() override;
  Ref<gpu::IGpuDevice> GetDirect3DDevice() override;
  d3d::TW9DirectX* GetWDX() override { return FWDX; }
  void SetWDX(d3d::TW9DirectX* AWDX) override { FWDX = AWDX; }
  d3d::TWPool* GetWPool() override { return WPool; }
  void SetWPool(d3d::TWPool* APool) override { WPool = APool; }
  bool BeginGUI() override { return true; }
  bool EndGUI() override { return true; }

  // ---- the base player
  TBitmap32* GetPaintBuffer() override { return FPaintBuffer; }
  TBitmap32* GetPersistenceBuffer() override { return FPersistenceBuffer; }
  bool UseVideoPool() override { return false; }
  const MetaClass& PlayerPropertiesClass() override;
  // The program files a stand-alone player needs beside a show (SaverProgramFiles).
  std::vector<std::string> GetAllFilenames() override;
  // Posts the end message to the window (unless the end question is open); the show goes on.
  TSlideShowEnd SlideShowEnded(bool Manual) override;
  // Pauses for the question (when playing), asks, resumes.
  TAskSlideShowEndResult AskSlideShowEnd(TAskSlideShowEndResults Buttons) override;
  // Device copies between the paint buffer's surface (at OffX, OffY) and the persistence texture.
  void PaintBufferToPersistenceBuffer() override;
  void PersistenceBufferToPaintBuffer(const TRect* Rect = nullptr) override;

  // The window's end-of-show step: asks, repeats, continues or quits; answers the outcome.
  TSlideShowEnd DoBaseSlideShowEnded(bool Manual);

  // ---- IDXWindowPlayer
  void SetDevice(d3d::TW9DirectX* AWDX, d3d::TWPool* APool) override;
  void SetBuffers(TBitmap32* PaintBuffer, TBitmap32* PersistenceBuffer) override;
  void SetWindowSize(int32_t Width, int32_t Height) override {
    FWindowWidth = Width;
    FWindowHeight = Height;
  }
  void SetSlideShowRect(const TRect& Rect) override { FSlideShowRect = Rect; }
  // The window interface has its own argument-less forms; the player's forms stay callable.
  using TBaseSlideShowPlayer::InitSlideShow;
  using TBaseSlideShowPlayer::JumpPrevious;
  void InitSlideShow() override { TBaseSlideShowPlayer::InitSlideShow(PlayStartTime, PlayStartAtPath.get()); }
  void StartSlideShow() override { TBaseSlideShowPlayer::StartSlideShow(); }
  void DeInitSlideShow() override { TBaseSlideShowPlayer::DeInitSlideShow(); }
  // One frame: the frame step at the current show time; a changed start time is announced
  // {previous, current}; answers the spare time.
  int32_t RenderCurrentFrame() override;
  // After present: the frame's end, then the time until the next frame initialises objects.
  void InitNextFrame() override;
  // The show pauses while the device is lost; the restore gives back the former pause state.
  void HandleDeviceLost() override {
    DoPauseOnDeviceLost();
    TBaseSlideShowPlayer::HandleDeviceLost();
  }
  void HandleDeviceRestore(const std::function<void()>& Restore) override {
    TBaseSlideShowPlayer::HandleDeviceRestore(Restore);
  }
  bool GetPaused() override { return FPaused; }
  void SetPaused(bool Value) override { TBaseSlideShowPlayer::SetPaused(Value); }
  void JumpPrevious() override { TBaseSlideShowPlayer::JumpPrevious(false); }
  void JumpNext(bool PrepareStartPaused, bool FullInit) override {
    TBaseSlideShowPlayer::JumpNext(PrepareStartPaused, FullInit);
  }
  float SoundMasterVolume() override;
  void SetSoundMasterVolume(float Value) override;
  void SetMute(bool Value) override { TBaseSlideShowPlayer::SetMute(Value); }
  int32_t SoundListVolume() override;
  void SetMasterVolume(int32_t Value) override { TBaseSlideShowPlayer::SetMasterVolume(Value); }
  void CopyMasterVolumeToSoundList() override;
  TSlideShowEnd SlideShowEndAction() override;
  void BaseSlideShowEnded(bool Manual) override { DoBaseSlideShowEnded(Manual); }
  bool IsPlayerQuit() override { return TBaseSlideShowPlayer::IsPlayerQuit(); }

  // Where the end message goes (the window); Manual for an end by the user.
  std::function<void(bool Manual)> OnPostEndMessage;
  // The end-of-show question (the dialog of a later part of the program); none: quit.
  std::function<TAskSlideShowEndResult(TAskSlideShowEndResults Buttons)> OnAskEnd;

  int32_t WindowWidth() const noexcept { return FWindowWidth; }
  int32_t WindowHeight() const noexcept { return FWindowHeight; }
  const TRect& SlideShowRect() const noexcept { return FSlideShowRect; }
  bool WaitForUserAnswer() const noexcept { return FWaitForUserAnswer; }
  int32_t TimeToNextPresent = 0;
  // Where the window's first activation starts the show.
  int32_t PlayStartTime = 0;
  Ref<IPath> PlayStartAtPath;
  // Set when the last device copy into the persistence texture failed.
  bool CopyPaintBufferToPersistenceBuffer = false;

 private:
  d3d::TW9DirectX* FWDX = nullptr;
  TBitmap32* FPaintBuffer = nullptr;
  TBitmap32* FPersistenceBuffer = nullptr;
  int32_t FWindowWidth = 0, FWindowHeight = 0;
  TRect FSlideShowRect;
  bool FWaitForUserAnswer = false;
};

}  // namespace qb
