#pragma once
// Single-frame players: render a show frame by frame at a fixed frame rate, independent of real
// time, into bitmaps of their own, and hand out every frame and the matching sound. Frame n
// shows the show at start time + n x 1000 / frame rate ms however long it took to compute. The
// sound is mixed by the player's own sound system without real-time output: a DSP tap at the end
// of its chain passes the mixed samples through and reports them, and each frame pumps the
// mixer until the sound has caught up with the show.
//
// TSingleFrameSlideShowPlayer -> TBitmap32SingleFrameSlideShowPlayer ->
// TSingleFrameStreamingSlideShowPlayer (offered through the interface factory as
// ISingleFrameStreamingSlideShowPlayer).
#include <atomic>
#include <cstdint>
#include <functional>

#include "bitmap/Bitmap32.h"
#include "core/InterfaceFactory.h"
#include "media/sound/FMODBinding.h"
#include "player/BaseSlideShowPlayer.h"

namespace qb {


QB_RESOURCESTRING(SSoundSystemError, "Soundsystemfehler")

// The error code of a failed sound tap.
inline constexpr int32_t SoundSystemErrorCode = 1000256;

// Called after every frame with the paint buffer and the frame's figures.
using TFrameReadyEvent = std::function<void(TObject* Sender, TBitmap32* Frame, const TFrameStatistics& Statistics)>;
// Called for every block of mixed samples: Length frames of Channels interleaved floats.
using TSoundReadyEvent = std::function<void(TObject* Sender, const float* SoundBuffer, int32_t Channels, int32_t Length)>;
// Called when the player quits.
using TOnPlayerExit = std::function<void(TObject* Sender)>;

// Players that hand out a show as a stream of frames.
struct IStreamingSlideShowPlayer : IInterface {
  QB_INTERFACE(IStreamingSlideShowPlayer, IInterface, "{31CC6CB0-F010-45E9-AAE2-2894BA1BD33A}")
};

struct ISingleFrameStreamingSlideShowPlayer : IStreamingSlideShowPlayer {
  QB_INTERFACE(ISingleFrameStreamingSlideShowPlayer, IStreamingSlideShowPlayer,
               "{620134ED-33B4-4614-A6EC-D63C91392A0F}")
  // Binds the show (a copy with Clone), sizes the frame, prepares the show from StartAtObject
  // (a slideshow object, or nil) or StartAtTime and starts it.
  virtual void StartStreaming(TSlideShow* SlideShow, bool Clone, int32_t Width, int32_t Height,
                              IInterface* StartAtObject, int32_t StartAtTime) = 0;
  virtual void StopStreaming() = 0;
  // Renders the next frame.
  virtual void RenderNextFrame() = 0;
  // The frame rendered last.
  virtual Ref<IBitmap32> CurrentFrame() = 0;
  virtual void SetFramerate(float Value) = 0;
  virtual float GetFramerate() = 0;
};

class TSingleFrameSlideShowPlayer : public Implements<TBaseSlideShowPlayer, ISingleFrameSlideShowPlayer> {
  QB_CLASS(TSingleFrameSlideShowPlayer, TBaseSlideShowPlayer)
 public:
  TSingleFrameSlideShowPlayer();
  ~TSingleFrameSlideShowPlayer() override;

  // ---- the clock follows the frame count
  // Start time + frame count / frame rate seconds (rounded to ms); the start time at rate 0.
  int32_t GetSlideShowTime() override;
  int32_t GetMusicClockTime() override { return GetSlideShowTime(); }
  // The time follows the frame count: only before the first frame of a run does a time set
  // there become the start (so preparing a show from a later start sees that time).
  void SetSlideShowTime(int32_t Time) override;
  void SetMusicTime(int32_t /*Time*/) override {}
  int32_t GetInitializationThreadCount() override { return 1; }
  // A sound system of its own that mixes on demand (without output when sound is off), with
  // mix blocks of 256 samples, 4 of them.
  void InitSoundSystem() override;

  // ---- the run
  // Frame count 0, the base preparation, no still-frame rate reduction; with sound output a
  // DSP tap is added to the mixer (a failure is reported as a critical error and leaves the
  // player without sound).
  void InitSlideShow(int32_t StartTime, IPath* StartAtPath) override;
  // Removes the DSP tap, then the base de-initialisation.
  void DeInitSlideShow() override;
  // The base frame, then the frame figures, OnFrameReady and the sound up to the next frame's
  // time.
  void NextFrame() override;
  // Counts the frame: the next frame shows the next time.
  void AfterFrame() override { ++FFrameCount; }
  void QuitPlayer() override;
  // A single-frame player does not loop: the base restart, then quit.
  void RestartSlideShow() override;
  // Turn the DSP tap on or off (the flag changes only when the layer agrees); before the tap
  // exists they only set whether the next run captures sound.
  void EnableSound();
  void DisableSound();

  float GetFramerate() const noexcept { return FFrameRate.load(); }
  void SetFramerate(float Value) noexcept { FFrameRate = Value; }
  int32_t FrameCount() const noexcept { return FFrameCount.load(); }
  bool SoundEnabled() const noexcept { return FSoundEnabled; }
  void SetSoundEnabled(bool Value);
  int32_t AudioSamplingRate() const noexcept { return FAudioSamplingRate; }
  void SetAudioSamplingRate(int32_t Value) noexcept { FAudioSamplingRate = Value; }
  int32_t Channels() const noexcept { return FChannelCount; }
  void SetChannels(int32_t Value) noexcept { FChannelCount = Value; }
  int32_t AudioResampler() const noexcept { return FAudioResampler; }
  void SetAudioResampler(int32_t Value) noexcept { FAudioResampler = Value; }
  float GetSoundTime() const noexcept { return FSoundTime.load(); }
  void SetSoundTime(float Value) noexcept { FSoundTime = Value; }
  int64_t SoundSamples() const noexcept { return FSoundSamples.load(); }
  Ref<IErrorCounter> ErrorCounter() const { return FErrorCounter; }
  // The player's own entries (the sound system's) and those of the objects it plays (a missing or
  // damaged picture), which ask the player's GetErrorCounter, go to Value.
  void SetPlayerErrorCounter(const Ref<IErrorCounter>& Value) {
    FErrorCounter = Value;
    SetErrorCounter(Value);
  }
  void SetOnFrameReady(TFrameReadyEvent Value) { FOnFrameReady = std::move(Value); }
  void SetOnSoundReady(TSoundReadyEvent Value) { FOnSoundReady = std::move(Value); }
  void SetOnPlayerExit(TOnPlayerExit Value) { FOnPlayerExit = std::move(Value); }
  FMOD_DSP* DSPUnit() const noexcept { return FDSPUnit; }

 protected:
  // The mix-buffer stage of the sound system's set-up: 256-sample blocks, 4 of them.
  bool SoundSystemInitializing(TSoundSystemInitStage InitStage, void* Data);
  // Creates, activates and chains the DSP tap; the layer's result of the first failing step.
  FMOD_RESULT AddDSPUnit();
  void ReleaseDSPUnit();
  // Mixes until the sound time has reached the show time; stops when a block does not advance
  // the sound time.
  void PumpSound();

  TFrameReadyEvent FOnFrameReady;
  TSoundReadyEvent FOnSoundReady;
  TOnPlayerExit FOnPlayerExit;
  Ref<IErrorCounter> FErrorCounter;
  std::atomic<int32_t> FFrameCount{0};
  std::atomic<float> FFrameRate{25.0f};
  FMOD_DSP* FDSPUnit = nullptr;
  bool FSoundEnabled = false;
  std::atomic<float> FSoundTime{0};
  int32_t FAudioSamplingRate = 0;
  int32_t FAudioMaxChannels = 32;
  int32_t FSampleFormat = snd::FORMAT_PCM16;
  int32_t FAudioResampler = 3;  // spline
  int32_t FChannelCount = 2;
  std::atomic<int64_t> FSoundSamples{0};
  // The start time the clock counts from (read by the workers too).
  std::atomic<int32_t> FTimeBase{0};

 private:
  static FMOD_RESULT DSPRead(snd::DSPState* State, float* InBuffer, float* OutBuffer, uint32_t Length,
                             int32_t InChannels, int32_t OutChannels);
};

// Renders into two bitmaps of its own (10 x 10 until sized).
class TBitmap32SingleFrameSlideShowPlayer : public TSingleFrameSlideShowPlayer {
  QB_CLASS(TBitmap32SingleFrameSlideShowPlayer, TSingleFrameSlideShowPlayer)
 public:
  TBitmap32SingleFrameSlideShowPlayer();
  ~TBitmap32SingleFrameSlideShowPlayer() override;
  TBitmap32* GetPaintBuffer() override;
  TBitmap32* GetPersistenceBuffer() override;
  void SetSize(int32_t Width, int32_t Height);
  // Both buffers start opaque black, as a player window's do, then the base run: the first
  // picture comes in out of black and every frame is opaque (a transparent start would leave
  // the fade's alpha in the frame's pixels).
  void InitSlideShow(int32_t StartTime, IPath* StartAtPath) override;

 protected:
  TBitmap32Imp* FPaintBuffer;
  TBitmap32Imp* FPersistenceBuffer;
  Ref<IBitmap32> FPaintHold;  // the references that keep both buffers
  Ref<IBitmap32> FPersistenceHold;
};

class TSingleFrameStreamingSlideShowPlayer
    : public Implements<TBitmap32SingleFrameSlideShowPlayer, ISingleFrameStreamingSlideShowPlayer> {
  QB_CLASS(TSingleFrameStreamingSlideShowPlayer, TBitmap32SingleFrameSlideShowPlayer)
 public:
  TSingleFrameStreamingSlideShowPlayer() = default;
  bool UseVideoPool() override { return false; }

  // ISingleFrameStreamingSlideShowPlayer
  void StartStreaming(TSlideShow* SlideShow, bool Clone, int32_t Width, int32_t Height, IInterface* StartAtObject,
                      int32_t StartAtTime) override;
  void StopStreaming() override { DeInitSlideShow(); }
  void RenderNextFrame() override { NextFrame(); }
  Ref<IBitmap32> CurrentFrame() override;
  void SetFramerate(float Value) override { TSingleFrameSlideShowPlayer::SetFramerate(Value); }
  float GetFramerate() override { return TSingleFrameSlideShowPlayer::GetFramerate(); }
};

// Makes a new streaming player in interface mode on each request (the caller's last reference
// frees it).
class TSingleFrameStreamingSlideShowPlayerCreator : public TICreatorImplement {
  QB_CLASS(TSingleFrameStreamingSlideShowPlayerCreator, TICreatorImplement)
 public:
  Ref<IInterface> CreateInterface() override;
};

}  // namespace qb
