/*
 * Drives a show by counting frames and lets the sound follow. NextFrame runs the base frame, hands
 * the paint buffer to the frame handler and then pumps the mixer; the mixer calls DSPRead, which
 * counts samples and so moves the sound time that the pump waits for. InitSlideShow has to come
 * before the frames, as it resets the count and adds the tap, and DeInitSlideShow takes the tap
 * out while the sound system can still be reached. The bitmap player adds the two buffers, and the
 * streaming player wraps the sequence for callers that ask for one frame at a time.
 */
#include "player/SingleFrameSlideShowPlayer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/Rounding.h"
#include "bitmap/Bitmap32.h"
#include "media/sound/SoundSystem.h"
#include "streams/tree/PathIntf.h"

namespace qb {

// ---- TSingleFrameSlideShowPlayer --------------------------------------------------------------

TSingleFrameSlideShowPlayer::TSingleFrameSlideShowPlayer() = default;

TSingleFrameSlideShowPlayer::~TSingleFrameSlideShowPlayer() {
  // The tap calls back into this player: it goes before the player does.
  try {
    DeInitSlideShow();
  } catch (...) {
    // Destruction goes on whatever releasing raised.
  }
}

int32_t TSingleFrameSlideShowPlayer::GetSlideShowTime() {
  const float rate = FFrameRate.load();
  const int32_t base = FTimeBase.load();
  if (rate == 0.0f) return base;
  // The time is computed from the whole count, not added up per frame, so rounding does not build
  // up: at 30 frames per second from 0, frame 1 is at 33 ms and frame 3 at exactly 100 ms.
  return base + RoundToInt32(static_cast<double>(FFrameCount.load()) / rate * 1000.0);
}

void TSingleFrameSlideShowPlayer::SetSlideShowTime(int32_t Time) {
  // Once a frame is counted, a new base would shift every later time, so the call then has no
  // effect.
  if (FFrameCount.load() == 0) FTimeBase = Time;
}

bool TSingleFrameSlideShowPlayer::SoundSystemInitializing(TSoundSystemInitStage InitStage, void* Data) {
  if (InitStage != sisSetMixBufferSize || !Data) return false;
  auto* sizes = static_cast<int32_t*>(Data);
  sizes[0] = 256;
  sizes[1] = 4;
  return true;
}

void TSingleFrameSlideShowPlayer::InitSoundSystem() {
  Ref<ISoundSystem> system = CreateSoundSystem(false);
  system->SetOnSoundSystemInitializing(
      [this](TSoundSystemInitStage Stage, void* Data) { return SoundSystemInitializing(Stage, Data); });
  // Without sound the system stays silent (no mixer); with sound it mixes only when asked.
  system->Initialize(!FSoundEnabled, snd::OUTPUT_NOSOUND_NRT, FAudioSamplingRate, FAudioMaxChannels, FSampleFormat,
                     FChannelCount, FAudioResampler, 0, nullptr);
  // DSPRead sets the system's time itself from the samples it has counted.
  system->SetAutoUpdateTime(false);
  FSoundSystem = system;
  FSoundTime = 0;
  FSoundSamples = 0;
}

FMOD_RESULT TSingleFrameSlideShowPlayer::AddDSPUnit() {
  Ref<IFMODRef> ref = FSoundSystem->FMOD();
  if (!ref) return FMOD_ERR_INITIALIZATION;
  TFMODLock lock(ref.get());
  TFMODEx* fmod = lock.FMod();
  if (!fmod || !fmod->FMOD_System_CreateDSP) return FMOD_ERR_INITIALIZATION;
  snd::DspDescription desc;
  std::strncpy(desc.name, "SingleFrameTap", sizeof(desc.name) - 1);
  desc.channels = FChannelCount;
  desc.read = &DSPRead;
  // DSPRead is static and gets the player back from this pointer, so the tap must be released
  // before the player is gone.
  desc.userdata = this;
  FMOD_RESULT r = fmod->FMOD_System_CreateDSP(FSoundSystem->Handle(), &desc, &FDSPUnit);
  if (r != FMOD_OK) {
    // With no unit created, the caller's ReleaseDSPUnit has nothing to do. If a later step fails,
    // the pointer stays set and that call frees the unit.
    FDSPUnit = nullptr;
    return r;
  }
  r = fmod->FMOD_DSP_SetActive(FDSPUnit, true);
  if (r == FMOD_OK) r = fmod->FMOD_System_AddDSP(FSoundSystem->Handle(), FDSPUnit);
  if (r == FMOD_OK) r = fmod->FMOD_DSP_SetBypass(FDSPUnit, false);
  return r;
}

void TSingleFrameSlideShowPlayer::ReleaseDSPUnit() {
  if (!FDSPUnit) return;
  if (FSoundSystem && FSoundSystem->FMOD()) {
    Ref<IFMODRef> ref = FSoundSystem->FMOD();
    TFMODLock lock(ref.get());
    if (TFMODEx* fmod = lock.FMod()) {
      // The unit is bypassed and deactivated before its release, all under the one FMOD lock.
      fmod->FMOD_DSP_SetBypass(FDSPUnit, true);
      fmod->FMOD_DSP_SetActive(FDSPUnit, false);
      fmod->FMOD_DSP_Release(FDSPUnit);
    }
  }
  FDSPUnit = nullptr;
}

void TSingleFrameSlideShowPlayer::InitSlideShow(int32_t StartTime, IPath* StartAtPath) {
  // Count and base are set before the base preparation, because GetSlideShowTime may be asked
  // during it and SetSlideShowTime takes a time only while the count is 0.
  FFrameCount = 0;
  FTimeBase = StartTime;
  TBaseSlideShowPlayer::InitSlideShow(StartTime, StartAtPath);
  if (!SlideShowInitialized) return;  // ended while it prepared
  // From here the clock counts from the start time the base player holds, which need not be the
  // argument.
  FTimeBase = FStartTime;
  FStillFrameRateReduction = false;
  // A tap that already exists is kept; a second one would count each block twice.
  if (!FSoundSystem || FSoundSystem->NoSound() || FDSPUnit) return;
  const FMOD_RESULT r = AddDSPUnit();
  if (r == FMOD_OK) return;
  // Without a working tap nothing would ever advance the sound time: the run goes on silent.
  ReleaseDSPUnit();
  FSoundEnabled = false;
  if (FErrorCounter)
    FErrorCounter->AddError(Format("%s: %s", LoadResString(SSoundSystemError), GetFMODErrorText(r)),
                            SoundSystemErrorCode, etCriticalError);
}

void TSingleFrameSlideShowPlayer::DeInitSlideShow() {
  // The destructors call this again after an explicit stop, so a run that is not initialised must
  // be left alone.
  if (!SlideShowInitialized) return;
  ReleaseDSPUnit();
  TBaseSlideShowPlayer::DeInitSlideShow();
}

void TSingleFrameSlideShowPlayer::NextFrame() {
  TBaseSlideShowPlayer::NextFrame();
  const float rate = FFrameRate.load();
  FFrameStatistics.FrameDuration = rate != 0.0f ? RoundToInt32(1000.0 / rate) : 0;
  // The count already includes the frame just rendered, so the first frame gets number 0.
  FFrameStatistics.FrameNumber = FFrameCount.load() - 1;
  if (FOnFrameReady) FOnFrameReady(this, GetPaintBuffer(), FFrameStatistics);
  PumpSound();
}

void TSingleFrameSlideShowPlayer::PumpSound() {
  if (!FSoundEnabled || !FDSPUnit || !FSoundSystem) return;
  // The show time is already that of the next frame. At 25 frames per second from 0 and a mix rate
  // of 44100, the target after the first frame is 40 ms; a block of 256 samples lasts about 5.8
  // ms, so seven blocks are mixed (40.6 ms) and the surplus counts towards the next frame.
  while (static_cast<float>(GetSlideShowTime()) > FSoundTime.load()) {
    const float before = FSoundTime.load();
    if (FSoundSystem->UpdateNonRealtime() != FMOD_OK) break;
    // A block that did not reach the tap would never catch up: stop instead of spinning.
    if (FSoundTime.load() <= before) break;
  }
}

void TSingleFrameSlideShowPlayer::QuitPlayer() {
  TBaseSlideShowPlayer::QuitPlayer();
  if (FOnPlayerExit) FOnPlayerExit(this);
}

void TSingleFrameSlideShowPlayer::RestartSlideShow() {
  TBaseSlideShowPlayer::RestartSlideShow();
  QuitPlayer();
}

void TSingleFrameSlideShowPlayer::SetSoundEnabled(bool Value) {
  if (Value)
    EnableSound();
  else
    DisableSound();
}

void TSingleFrameSlideShowPlayer::EnableSound() {
  if (!FDSPUnit) {
    FSoundEnabled = true;
    return;
  }
  Ref<IFMODRef> ref = FSoundSystem->FMOD();
  TFMODLock lock(ref.get());
  // While the flag was off PumpSound mixed nothing, so after switching on again the next pump
  // mixes from the old sound time up to the show time. If FMOD refuses, the flag keeps its value.
  if (lock.FMod() && lock.FMod()->FMOD_DSP_SetActive(FDSPUnit, true) == FMOD_OK) FSoundEnabled = true;
}

void TSingleFrameSlideShowPlayer::DisableSound() {
  if (!FDSPUnit) {
    FSoundEnabled = false;
    return;
  }
  Ref<IFMODRef> ref = FSoundSystem->FMOD();
  TFMODLock lock(ref.get());
  if (lock.FMod() && lock.FMod()->FMOD_DSP_SetActive(FDSPUnit, false) == FMOD_OK) FSoundEnabled = false;
}

// Called by the mixer while PumpSound updates it. It passes the block on unchanged, reports it and
// advances the sound time; a missing player or sound system is answered with FMOD_OK.
FMOD_RESULT TSingleFrameSlideShowPlayer::DSPRead(snd::DSPState* State, float* InBuffer, float* OutBuffer,
                                                 uint32_t Length, int32_t InChannels, int32_t /*OutChannels*/) {
  auto* self = static_cast<TSingleFrameSlideShowPlayer*>(State ? State->plugindata : nullptr);
  if (!self || !self->FSoundSystem) return FMOD_OK;
  Ref<IFMODRef> ref = self->FSoundSystem->FMOD();
  TFMODLock lock(ref.get());
  // Counts floats, not sample frames: 256 frames of 2 channels are 512. A negative channel count
  // is taken as 0, since it would turn into a huge size_t.
  const size_t count = static_cast<size_t>(Length) * static_cast<size_t>(std::max(InChannels, 0));
  if (InBuffer && OutBuffer && InBuffer != OutBuffer) std::copy(InBuffer, InBuffer + count, OutBuffer);
  if (self->FOnSoundReady) self->FOnSoundReady(self, InBuffer, InChannels, static_cast<int32_t>(Length));
  self->FSoundSamples += Length;
  const int32_t rate = self->FSoundSystem->MixRate();
  // Without a mix rate the sound time stands still, and PumpSound then leaves its loop.
  if (rate > 0) {
    // Derived from the 64-bit total in double, so block lengths that are no whole milliseconds add
    // no drift: 44100 samples at 44100 give 1000 ms.
    const float time = static_cast<float>(static_cast<double>(self->FSoundSamples.load()) * 1000.0 / rate);
    self->FSoundTime = time;
    self->FSoundSystem->SetCurrentTime(time);
  }
  return FMOD_OK;
}

// ---- TBitmap32SingleFrameSlideShowPlayer -----------------------------------------------------

TBitmap32SingleFrameSlideShowPlayer::TBitmap32SingleFrameSlideShowPlayer()
    : FPaintBuffer(New<TBitmap32Imp>(true)),
      FPersistenceBuffer(New<TBitmap32Imp>(true)),
      FPaintHold(static_cast<IBitmap32*>(FPaintBuffer)),
      FPersistenceHold(static_cast<IBitmap32*>(FPersistenceBuffer)) {
  FPaintBuffer->SetSize(10, 10);
  FPersistenceBuffer->SetSize(10, 10);
}

TBitmap32SingleFrameSlideShowPlayer::~TBitmap32SingleFrameSlideShowPlayer() {
  // The run ends while the buffers still exist.
  try {
    // The base destructor makes the same call, but by then the references that hold the buffers
    // have been released.
    DeInitSlideShow();
  } catch (...) {
    // Destruction goes on whatever releasing raised.
  }
}

TBitmap32* TBitmap32SingleFrameSlideShowPlayer::GetPaintBuffer() { return FPaintBuffer; }
TBitmap32* TBitmap32SingleFrameSlideShowPlayer::GetPersistenceBuffer() { return FPersistenceBuffer; }

void TBitmap32SingleFrameSlideShowPlayer::SetSize(int32_t Width, int32_t Height) {
  FPaintBuffer->SetSize(Width, Height);
  FPersistenceBuffer->SetSize(Width, Height);
}

void TBitmap32SingleFrameSlideShowPlayer::InitSlideShow(int32_t StartTime, IPath* StartAtPath) {
  FPaintBuffer->Clear(0xFF000000u);
  FPersistenceBuffer->Clear(0xFF000000u);
  TSingleFrameSlideShowPlayer::InitSlideShow(StartTime, StartAtPath);
}

// ---- TSingleFrameStreamingSlideShowPlayer ----------------------------------------------------

void TSingleFrameStreamingSlideShowPlayer::StartStreaming(TSlideShow* SlideShow, bool Clone, int32_t Width,
                                                          int32_t Height, IInterface* StartAtObject,
                                                          int32_t StartAtTime) {
  FPlayerQuit = false;
  Ref<IPath> path;
  if (Ref<ISlideShowObject> o = Query<ISlideShowObject>(StartAtObject)) path = o->Path();
  // The size is set before InitSlideShow, which clears both buffers to black at their new size.
  SetSize(Width, Height);
  SetSlideShow(SlideShow, Clone);
  InitSlideShow(StartAtTime, path.get());
  StartSlideShow();
}

Ref<IBitmap32> TSingleFrameStreamingSlideShowPlayer::CurrentFrame() {
  // This is the live paint buffer, not a copy: a caller that wants to keep a frame must copy it
  // before rendering the next.
  return Ref<IBitmap32>(static_cast<IBitmap32*>(FPaintBuffer));
}

Ref<IInterface> TSingleFrameStreamingSlideShowPlayerCreator::CreateInterface() {
  auto* player = New<TSingleFrameStreamingSlideShowPlayer>();
  // The reference is taken before the switch to interface mode, so the player is already held when
  // its lifetime passes to the reference count.
  Ref<IInterface> result(player->AsIInterface());
  player->SetActAsInterface(true);  // the caller's last reference frees it
  return result;
}

}  // namespace qb
