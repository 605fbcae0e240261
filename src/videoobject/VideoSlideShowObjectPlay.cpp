// The playing side of the video object: the video's length, its decoder thread (a command queue
// in place of a thread's message queue), the frames it receives, its sound in the volume tree
// and the music faded under it, device loss and tear-down.
#include <algorithm>
#include <cmath>

#include "bitmap/Bitmap32.h"
#include "core/Logging.h"
#include "core/InterfaceFactory.h"
#include "core/ScopeGuard.h"
#include "direct3d/BitmapBinding.h"
#include "direct3d/WPool.h"
#include "document/SoundSlideShowObjectFader.h"
#include "media/sound/SoundSystemIntf.h"
#include "media/video/VideoFiles.h"
#include "videoobject/VideoSlideShowObject.h"
#include "platform/gpu/GpuDevice.h"
#include "platform/video/VideoLayer.h"
#include "playerapi/Benchmark.h"
#include "playerapi/InitializationList.h"
#include "playerapi/StopWatch.h"
#include "streams/pictures/FileAccessGraphics.h"
#include "streams/files/FileSystemTools.h"
#include "streams/services/ApplicationInfo.h"
#include "streams/services/ErrorCounter.h"

namespace qb {

namespace {

constexpr const char* kLoadVideo = "LoadVideo";
// How long a state change of the decoder may take before the thread goes on without it.
constexpr uint32_t kStateChangeTimeout = 5000;

// InitVideo reads both switches when it puts the decoder flags together, so a change by
// ReadVideoWorkarounds reaches only videos loaded after it.
std::atomic<bool> GGeForce6800WorkAround{false};
std::atomic<bool> GARGBWorkAround{false};

// The frame receiver and clock creator the decoder holds: forwards to the object, which it does
// not keep alive (the object releases the decoder before it goes).
class TVideoObjectTarget : public Implements<TInterfacedObject, IDxVideoDecoderTarget,
                                             IDxVideoDecoderReferenceClockCreator, IDxVideoDecoderRendererCreator> {
  QB_CLASS(TVideoObjectTarget, TInterfacedObject)
 public:
  explicit TVideoObjectTarget(TSimpleVideoSlideShowObject* AObject) : FObject(AObject) {}
  HResult InitializeTarget(IDxVideoDecoder* Sender, const TVideoAllocationInfo& AllocInfo) override {
    return FObject->InitializeTarget(Sender, AllocInfo);
  }
  HResult RemoveTarget(IDxVideoDecoder* Sender) override { return FObject->RemoveTarget(Sender); }
  HResult UpdateTarget(IDxVideoDecoder* Sender, const TVideoPresentationInfo& PresInfo) override {
    return FObject->UpdateTarget(Sender, PresInfo);
  }
  HResult CreateReferenceClock(Ref<IReferenceClock>& Clock) override { return FObject->CreateReferenceClock(Clock); }
  HResult CreateRenderer(IDxVideoDecoder* Decoder, Ref<IDxVideoDecoderAudioRenderer>& Renderer) override {
    return FObject->CreateAudioRenderer(Decoder, Renderer);
  }

 private:
  TSimpleVideoSlideShowObject* FObject;
};

}  // namespace

bool VideoGeForce6800WorkAround() { return GGeForce6800WorkAround.load(); }
bool VideoARGBWorkAround() { return GARGBWorkAround.load(); }

// Puts the events into the state of an object without a decoder: the progress events are cleared,
// while "terminated" and "not initialized" are set because both hold before a thread runs.
// LoadVideo calls this before it starts the thread; an EvtStarted left over from an earlier
// playback would let the wait in Initialize return at once.
void TDecoderThreadParams::Reset() {
  for (Event* e : {&EvtThreadInitialized, &EvtDecoderCreated, &EvtFrameComplete, &EvtDeviceLostHandled,
                   &EvtStageOneComplete, &EvtPauseComplete, &EvtResumeComplete, &EvtSeekComplete, &EvtStarted})
    e->ResetEvent();
  EvtThreadTerminated.SetEvent();
  EvtNotInitialized.SetEvent();
}

// ---- length ----

double TSimpleVideoSlideShowObject::CalcVideoLength() {
  // The result is in seconds, and -1 stands for an unknown length: no file name, a failing probe,
  // or a reported length of zero or less.
  if (FFileName.empty()) return -1;
  std::string file = GetFilename();
  if (file.empty()) file = FFileName;
  InstallVideoFileAccess();
  vid::StreamInfo info;
  if (vid::Probe(file, info) < 0 || info.Length <= 0) return -1;
  return static_cast<double>(info.Length) / static_cast<double>(vid::kUnitsPerSecond);
}

// Gives the refresh rate of adapter 0, or 0 when the player offers no Direct3D or the display mode
// cannot be read. InitVideo takes 0 as unknown and uses its own default.
int32_t TSimpleVideoSlideShowObject::WinRefreshRate(IBaseSlideShowPlayer* Player) {
  Ref<IDXSlideShowPlayer> dx = Player ? Query<IDXSlideShowPlayer>(Player) : nullptr;
  if (!dx) return 0;
  Ref<gpu::IGpuSystem> system = dx->GetDirect3D();
  if (!system) return 0;
  gpu::D3DDISPLAYMODE mode;
  if (system->GetAdapterDisplayMode(0, mode) < 0) return 0;
  return static_cast<int32_t>(mode.RefreshRate);
}

// The reference is copied under the lock, so a caller can go on using the decoder even if the
// decoder thread clears FDecoder meanwhile. Callers must test for null: there is no decoder before
// creation, after a failed one, or after WM_DT_DEINIT.
Ref<IDxVideoDecoder> TSimpleVideoSlideShowObject::Decoder() {
  std::lock_guard<std::mutex> g(FDecoderLock);
  return FDecoder;
}

// ---- preparation ----

void TSimpleVideoSlideShowObject::AddInitializationStages(IBaseSlideShowPlayer* Player, int32_t Level) {
  TPlayableSlideShowObject::AddInitializationStages(Player, Level);
  TSlideShowObjectInitializationList* list = InitializationList();
  if (!list) return;
  // The loading stage is added at level 1, or at level -3 while the list itself is still below 1.
  // Level -3 with a list at 0 adds it, for example, but with a list at 1 it does not.
  if (!(Level == 1 || (Level == -3 && list->Level() < 1))) return;
  int32_t estimate = 0;
  if (TBenchmark* bench = Player ? Player->GetBenchmark() : nullptr) {
    Ref<ISearchPathProvider> paths = Query<ISearchPathProvider>(AsIInterface());
    const int64_t size = GetFileSizeWithSearchPaths(FFileName, paths.get());
    // The clamp comes before the narrowing cast: a negative estimate counts as 0, and one above
    // INT32_MAX stays at that maximum instead of wrapping.
    estimate = static_cast<int32_t>(
        std::clamp<int64_t>(bench->GetDuration(kLoadVideo, NewOwned<TFileSizeBenchmarkValue>(size), 0), 0, INT32_MAX));
  }
  list->Add(New<TSlideShowObjectInitialization>(1, estimate, 1));
}

bool TSimpleVideoSlideShowObject::Initialize(TBitmap32* Dst, IBaseSlideShowPlayer* Player, int32_t ID) {
  // Only stage 1 loads the video; every other stage goes straight to the base class.
  if (ID != 1) return TBaseExtBitmapSlideShowObject::Initialize(Dst, Player, ID);
  PreparePlayHelper(Player);
  WPool = Player ? Player->GetWPool() : nullptr;
  Owned<TStopWatch> watch = NewOwned<TStopWatch>();
  const bool ok = LoadVideo(Player);
  // LoadVideo only queues the creation, so this wait is what makes the stage last until the
  // decoder is there. WM_DT_START sets the event after a success; CreateDecoder, or the handler
  // that catches its exception, sets it after a failure, so an unreadable file ends the wait as
  // well. The return value tells that the command was queued, not that the video could be opened.
  if (ok) FDecoderThreadParams.EvtStarted.WaitFor();
  if (ok && Player && Player->GetBenchmark()) {
    Ref<ISearchPathProvider> paths = Query<ISearchPathProvider>(AsIInterface());
    // The measured time is stored with the file size under the same key that
    // AddInitializationStages asks for, so later estimates can draw on real loads.
    Owned<TFileSizeBenchmarkValue> value = NewOwned<TFileSizeBenchmarkValue>(GetFileSizeWithSearchPaths(FFileName, paths.get()));
    value->SetDuration(watch->Time());
    Player->GetBenchmark()->AddBenchmarkValue(kLoadVideo, Owned<TBenchmarkValue>(value.Release()));
  }
  return ok;
}

bool TSimpleVideoSlideShowObject::LoadVideo(IBaseSlideShowPlayer* Player) {
  // A previous playback that was not torn down goes first.
  if (FDecoderThread.joinable()) DeInit();
  FCurrentPlayer = Player;
  FDecoderThreadParams.Player = Player;
  FDecoderThreadParams.VideoObject = this;
  FDecoderThreadParams.Reset();
  FEvtNextFrame.ResetEvent();
  FEvtFrameReady.ResetEvent();
  FEvtStateChangeRequest.ResetEvent();
  std::string file = GetFilename();
  if (file.empty()) file = FFileName;
  const int64_t fromStart = static_cast<int64_t>(std::nearbyint(FStartPos * static_cast<double>(vid::kUnitsPerSecond)));
  const int64_t fromShow = Player ? static_cast<int64_t>(Player->GetSlideShowTime() - GetStartTime()) * 10000 : 0;
  FSeekOffset = std::max(fromStart, fromShow);
  FSeekTime = 0;
  FDecoderThreadParams.FileName = FFileName;
  FDecoderThreadParams.RawFileName = FFileName;
  // DecoderThreadProc closes its queue when it ends, so each thread gets a new one. It must exist
  // before the thread starts, because the thread reads from it straight away.
  delete FCommands;
  FCommands = new TDecoderCommandQueue();
  FDecoderThread = std::thread([this] { DecoderThreadProc(); });
  FDecoderThreadParams.EvtThreadInitialized.WaitFor();
  return InitVideo(file, Player, FSeekOffset);
}

bool TSimpleVideoSlideShowObject::InitVideo(const std::string& FileName, IBaseSlideShowPlayer* Player,
                                            int64_t StartTime) {
  // Videos decode on the processor: no resource pool is needed, so the warning of missing
  // hardware support never arises.
  FFrameCount = 0;
  // FFrameCount counts the frames received and FNRTFramesRendered the frames asked for. StepToTime
  // asks for another frame only while the two are equal, so they have to start equal.
  FNRTFramesRendered = 0;
  FRunning = false;
  FFirstPauseWaited = false;
  {
    // Equal serials mean that there is nothing to take: TakeNewestFrame leaves the bitmap alone
    // until UpdateTarget has raised FFrameSerial.
    std::lock_guard<std::mutex> g(FFrameLock);
    FFramePixels.clear();
    FFrameWidth = FFrameHeight = 0;
    FFrameSerial = FTakenSerial = 0;
  }
  // This has to come before the flags are built: if no FSound results, the decoder is told to
  // leave sound out, and CreateAudioRenderer later attaches its sink to FSound.
  CreateVideoSound(Player);
  Ref<TVideoObjectTarget> target(New<TVideoObjectTarget>(this));
  Ref<IDxVideoDecoderOptions> options(New<TDxVideoDecoderOptions>());
  TDxVideoDecoderFlags flags = dfNoEventThread;
  if (GGeForce6800WorkAround.load()) flags |= dfGeForce6800WorkAround;
  if (GARGBWorkAround.load()) flags |= dfARGBWorkAround;
  options->SetTarget(target.get());
  FRTPlayer = Player ? Query<IRealTimeSlideShowPlayer>(Player) : nullptr;
  // A player without the real-time interface sets the pace itself: UpdateTarget holds each frame
  // back until StepToTime asks for it, and the decoder runs without a video clock. Only in this
  // mode may Play wait without limit for its first events; a real-time player gets a timeout of 0.
  FNRT = !FRTPlayer;
  FWaitTimeOut = FNRT ? INFINITE_WAIT : 0;
  if (FNRT) flags |= dfNoVideoClock;
  else options->SetReferenceClockCreator(target.get());
  const int32_t refresh = WinRefreshRate(Player);
  // Half the refresh rate is the frame rate that Play asks of a real-time player: 60 gives 30.0,
  // 75 gives 37.5, and an unknown rate gives 30.0.
  FBaseReduction = refresh > 0 ? static_cast<float>(refresh) / 2.0f : 30.0f;
  FBaseFrameRateReduction = FBaseReduction;
  FFrameRateReDecution = FBaseFrameRateReduction;
  options->SetAudioRendererCreator(target.get());
  ISoundSystem* sound = Player ? Player->GetSoundSystem() : nullptr;
  if (!sound || sound->NoSound() || !FSound) flags |= dfNoSound;
  options->SetFlags(flags);
  FFirstPlay = true;
  // The block travels as a raw pointer in the command. Once the post succeeds it belongs to the
  // WM_DT_CREATE handler; only a refused post leaves it here to be deleted.
  auto* params = new TDTCreateParams{FileName, options, StartTime};
  const bool paused = Player && Player->GetPaused();
  if (!FCommands->Post(WM_DT_CREATE, paused ? 1 : 0, reinterpret_cast<intptr_t>(params))) {
    delete params;
    return false;
  }
  return true;
}

// ---- the decoder thread ----

void TSimpleVideoSlideShowObject::DecoderThreadProc() {
  FRunning = false;
  FThreadDeviceLost = false;
  FThreadWasRunning = false;
  // Cleared before EvtThreadInitialized is set: LoadVideo goes on as soon as it sees that event,
  // and from then on a wait for the thread's end must really wait for this thread.
  FDecoderThreadParams.EvtThreadTerminated.ResetEvent();
  FDecoderThreadParams.EvtThreadInitialized.SetEvent();
  TDecoderCommand command;
  // The loop ends when the queue yields no more commands or when HandleCommand returns false,
  // which it does only for WM_DT_TERMINATE.
  while (FCommands->Get(command)) {
    bool more = true;
    try {
      if (FCommandHook) FCommandHook(command.Message);
      more = HandleCommand(command);
    } catch (...) {
      // A failing command must not end the thread with its waiters left hanging.
      LogSwallowedException("TSimpleVideoSlideShowObject.DecoderThreadProc: a decoder command failed");
      FCommands->Complete(command);
    }
    if (!more) break;
  }
  FCommands->Close();
  FDecoderThreadParams.EvtThreadInitialized.ResetEvent();
  FDecoderThreadParams.EvtThreadTerminated.SetEvent();
}

// Runs on the decoder thread, one command after the other, so two commands cannot change the
// decoder's state at the same time. A handled command must reach Complete, because a caller of
// PostAndWait is held until then; the seek dropped for a newer one is the only path that leaves
// this to a later command.
bool TSimpleVideoSlideShowObject::HandleCommand(const TDecoderCommand& Command) {
  TDecoderThreadParams& p = FDecoderThreadParams;
  switch (Command.Message) {
    case WM_DT_TERMINATE:
      p.EvtFrameComplete.ResetEvent();
      FCommands->Complete(Command);
      return false;
    case WM_DT_CREATE: {
      // Takes over the block that InitVideo allocated, so it is freed whether CreateDecoder
      // returns or throws.
      std::unique_ptr<TDTCreateParams> params(reinterpret_cast<TDTCreateParams*>(Command.LParam));
      try {
        CreateDecoder(*params, Command.WParam != 0);
      } catch (...) {
        // The stage waiting for the start must not wait for ever: the object shows nothing.
        LogSwallowedException("TSimpleVideoSlideShowObject.HandleCommand: the decoder is not created");
        p.EvtFrameComplete.SetEvent();
        p.EvtStageOneComplete.SetEvent();
        p.EvtStarted.SetEvent();
      }
      // Set after a failure too: the event says that creation was tried, not that a decoder
      // exists. Code that needs one must also check Decoder(), as IsDecoderReady(true) does.
      p.EvtDecoderCreated.SetEvent();
      p.EvtNotInitialized.ResetEvent();
      break;
    }
    case WM_DT_START:
      // CreateDecoder posts this command from within WM_DT_CREATE, so it is handled after that one
      // has finished. The player's pause changes are followed from here on, and FPauseNotifier
      // keeps the notifier so that WM_DT_DEINIT can sign off from the same one.
      if (p.Player)
        if (Ref<IChangeNotifier> n = p.Player->GetOnPlayerPauseChanged()) {
          n->AddChangeNotifier(TMethodNotifyCallBack(this, &TSimpleVideoSlideShowObject::PlayerPauseChanged), nullptr);
          FPauseNotifier = n;
        }
      p.EvtStarted.SetEvent();
      // In frame-stepped mode the first frame comes only when StepToTime asks for it, and Play
      // calls StepToTime after its waits. Without these two events Play would wait for a frame
      // that it has yet to request itself.
      if (FNRT) {
        p.EvtStageOneComplete.SetEvent();
        p.EvtFrameComplete.SetEvent();
      }
      break;
    case WM_DT_FIRSTPLAY:
      if (Decoder()) {
        // The change of state is not waited for here; Play does its own limited wait for the first
        // frame.
        if (Command.WParam) RunGraph(false);
        else PauseGraph(false);
      }
      break;
    case WM_DT_DEINIT: {
      Ref<IDxVideoDecoder> decoder = Decoder();
      if (decoder) {
        try {
          // Both signals must come before the stop: a receiver waiting in UpdateTarget for the
          // next request wakes on either, and otherwise the decoder could not reach the stopped
          // state. StopGraph(false) leaves the request event alone, so it stays set until the
          // decoder has been taken down.
          decoder->Signal(evCancel);
          FEvtStateChangeRequest.SetEvent();
          StopGraph(false);
          if (FPauseNotifier) {
            FPauseNotifier->RemoveChangeNotifier(
                TMethodNotifyCallBack(this, &TSimpleVideoSlideShowObject::PlayerPauseChanged));
            FPauseNotifier = nullptr;
          }
          // StopGraph(false) only asks for the stop, so the decoder gets up to 5000 ms to reach it
          // before it is taken down.
          decoder->WaitForStateChange(FilterStates({State_Stopped}), kStateChangeTimeout);
          decoder->DeInit(false);
        } catch (...) {
          LogSwallowedException("TSimpleVideoSlideShowObject.HandleCommand: the video did not stop cleanly");
        }
        FSinkFilter = nullptr;
        FRefClock = nullptr;
        FEvtStateChangeRequest.ResetEvent();
        // The local reference outlives this lock, so if it is the last one, the decoder is
        // destroyed after FDecoderLock has been released.
        std::lock_guard<std::mutex> g(FDecoderLock);
        FDecoder = nullptr;
      }
      // Reached with a notifier still set when there was no decoder, or when an exception above
      // skipped its removal. A subscription left behind would call into an object that is being
      // torn down.
      if (FPauseNotifier) {
        FPauseNotifier->RemoveChangeNotifier(
            TMethodNotifyCallBack(this, &TSimpleVideoSlideShowObject::PlayerPauseChanged));
        FPauseNotifier = nullptr;
      }
      p.EvtDecoderCreated.ResetEvent();
      p.EvtNotInitialized.SetEvent();
      break;
    }
    case WM_DT_DEVICELOST:
      FThreadDeviceLost = true;
      // Must be read before StopGraph, which clears FRunning. WM_DT_DEVICERESTORE uses it to set
      // only a video that was running in motion again.
      FThreadWasRunning = FRunning.load();
      if (Ref<IDxVideoDecoder> decoder = Decoder()) {
        StopGraph(true);
        decoder->Suspend();
      }
      p.EvtDeviceLostHandled.SetEvent();
      break;
    case WM_DT_DEVICERESTORE:
      if (Ref<IDxVideoDecoder> decoder = Decoder()) {
        decoder->Resume();
        // The show may have moved on while the device was gone, so the position comes from the
        // player's present time and not from where the decoder stopped.
        SeekToSlideShowTime(p.Player ? p.Player->GetSlideShowTime() : GetStartTime());
        if (FThreadWasRunning) {
          FFrameCount = 0;
          FNRTFramesRendered = 0;
          RunGraph(FNRT);
        }
      }
      FThreadDeviceLost = false;
      break;
    case WM_DT_PAUSE:
      if (!FThreadDeviceLost) {
        if (p.EvtDecoderCreated.IsSet() && p.EvtStarted.IsSet() && Decoder()) PauseGraph(true);
        p.EvtPauseComplete.SetEvent();
      }
      break;
    case WM_DT_RESUME:
      // Before the object's start time the decoder is left alone. From then on it seeks first,
      // since the show time can have changed during the pause, and runs afterwards.
      if (p.EvtDecoderCreated.IsSet() && p.EvtStarted.IsSet() && Decoder() && p.Player &&
          p.Player->GetSlideShowTime() >= GetStartTime()) {
        SeekToSlideShowTime(p.Player->GetSlideShowTime());
        RunGraph(true);
      }
      p.EvtResumeComplete.SetEvent();
      break;
    case WM_DT_SEEK: {
      // A newer seek waits already: this one is dropped, and its poster returns when the newer
      // one is done (completing a command completes the earlier ones of its kind).
      if (FCommands->HasPending(WM_DT_SEEK)) return true;
      if (Decoder()) {
        const bool wasRunning = FRunning.load();
        if (wasRunning) PauseGraph(true);
        // PauseGraph(true) has cleared the request on its way out, so it is raised again to keep a
        // waiting receiver from blocking the seek. The decoder runs again only if it ran before: a
        // seek in a paused show leaves it paused.
        FEvtStateChangeRequest.SetEvent();
        SeekToSlideShowTime(static_cast<int32_t>(Command.WParam));
        FEvtStateChangeRequest.ResetEvent();
        if (wasRunning) RunGraph(false);
      }
      // Counts seeks that were handled, even without a decoder; those dropped for a newer one are
      // not counted.
      FSeeksExecuted.fetch_add(1);
      p.EvtSeekComplete.SetEvent();
      break;
    }
    default:
      break;
  }
  FCommands->Complete(Command);
  return true;
}

void TSimpleVideoSlideShowObject::CreateDecoder(TDTCreateParams& Params, bool Paused) {
  TDecoderThreadParams& p = FDecoderThreadParams;
  HResult result = S_OK;
  // A failure comes back through result while the decoder object itself exists either way, which
  // is why LastResult and DeInit can still be called on it below.
  Ref<IDxVideoDecoder> decoder(New<TDxVideoDecoder>(Params.FileName, Params.Options.get(), result));
  if (result >= 0) {
    {
      std::lock_guard<std::mutex> g(FDecoderLock);
      FDecoder = decoder;
    }
    // Only a length that is still unknown (negative) is filled in, converted from the decoder's
    // units to seconds; one that is already set is kept.
    if (FTotalLength < 0 && decoder->GetStreamLength() > 0)
      FTotalLength = static_cast<double>(decoder->GetStreamLength()) / static_cast<double>(vid::kUnitsPerSecond);
    if (Params.StreamStartTime > 0) {
      decoder->SetPosition(Params.StreamStartTime);
      FSeekTime = Params.StreamStartTime;
    }
    FStopPos = decoder->GetStreamLength();
    FVideoFrameRate = decoder->GetVideoInfoHeader().AvgTimePerFrame;
    if (decoder->HasAudio())
      if (Ref<IDxVideoDecoderAudioRenderer> sink = decoder->GetAudioSink()) FSinkFilter = Query<IFMODSinkFilter>(sink);
    // The stages must pass before WM_DT_START is posted, since that command ends the wait in
    // Initialize. If one fails, the decoder is given up and the code below treats the video like
    // one that could not be opened.
    if (RunInitStages(19, 21)) {
      FCommands->Post(WM_DT_START, Paused ? 1 : 0);
    } else {
      result = E_FAIL;
      decoder->DeInit(false);
      std::lock_guard<std::mutex> g(FDecoderLock);
      FDecoder = nullptr;
      decoder = nullptr;
      FTotalLength = -1;
    }
  } else {
    result = decoder->LastResult() < 0 ? decoder->LastResult() : result;
    decoder->DeInit(false);
    decoder = nullptr;
    FTotalLength = -1;
  }
  // Only failures go on from here. The error picture takes the place of the frames and the stages
  // from 16 on run with it. The three events are set by hand, because neither a frame nor
  // WM_DT_START will come to set them.
  if (decoder) return;
  FSinkFilter = nullptr;
  const std::string message = VideoErrorMessage(result, FFileName);
  if (p.Player)
    if (Ref<IErrorCounter> errors = p.Player->GetErrorCounter()) errors->AddError(message, -1, etWarning);
  if (!Bitmap) Bitmap = NewOwned<TBitmap32Imp>();
  DrawVideoErrorPicture(Bitmap.get(), message);
  RunInitStages(16, 21);
  p.EvtFrameComplete.SetEvent();
  p.EvtStageOneComplete.SetEvent();
  p.EvtStarted.SetEvent();
}

bool TSimpleVideoSlideShowObject::RunInitStages(int32_t First, int32_t Last) {
  IBaseSlideShowPlayer* player = FDecoderThreadParams.Player;
  bool result = true;
  // Stages run in rising order, and the first one that fails or throws ends the loop. The base
  // class is called by name, which bypasses the Initialize of this class.
  for (int32_t stage = First; stage <= Last && result; ++stage) {
    try {
      result = TBaseExtBitmapSlideShowObject::Initialize(player ? player->GetPaintBuffer() : nullptr, player, stage);
    } catch (...) {
      LogSwallowedException("TSimpleVideoSlideShowObject.RunInitStages: a preparation stage failed");
      result = false;
    }
  }
  return result;
}

HResult TSimpleVideoSlideShowObject::RunGraph(bool Wait) {
  Ref<IDxVideoDecoder> decoder = Decoder();
  if (!decoder) return E_POINTER;
  // A waiting call raises the request around the change, so that a receiver held in UpdateTarget
  // lets go and the decoder can reach the new state in time. Without Wait the event is left as it
  // is. FRunning becomes true only when the start succeeded.
  if (Wait) FEvtStateChangeRequest.SetEvent();
  const HResult r = decoder->StartDecoding(Wait, kStateChangeTimeout);
  if (r >= 0) FRunning = true;
  if (Wait) FEvtStateChangeRequest.ResetEvent();
  return r;
}

HResult TSimpleVideoSlideShowObject::PauseGraph(bool Wait) {
  Ref<IDxVideoDecoder> decoder = Decoder();
  if (!decoder) return E_POINTER;
  if (Wait) FEvtStateChangeRequest.SetEvent();
  const HResult r = decoder->PauseDecoding(Wait, kStateChangeTimeout);
  // Unlike in RunGraph, the result does not matter: after a pause that failed or timed out the
  // video counts as not running, too.
  FRunning = false;
  if (Wait) FEvtStateChangeRequest.ResetEvent();
  return r;
}

HResult TSimpleVideoSlideShowObject::StopGraph(bool Wait) {
  Ref<IDxVideoDecoder> decoder = Decoder();
  if (!decoder) return E_POINTER;
  if (Wait) FEvtStateChangeRequest.SetEvent();
  const HResult r = decoder->StopDecoding(Wait, kStateChangeTimeout);
  FRunning = false;
  if (Wait) FEvtStateChangeRequest.ResetEvent();
  return r;
}

void TSimpleVideoSlideShowObject::ClearSoundQueue() {
  if (!FSinkFilter) return;
  if (Ref<IFMODBufferQueueSound> sound = FSinkFilter->GetSound())
    if (Ref<IFMODSoundBufferStream> provider = sound->GetBufferProvider()) provider->Clear();
}

void TSimpleVideoSlideShowObject::SeekToSlideShowTime(int32_t Time) {
  // Sound already queued belongs to the old position and would otherwise still be heard after the
  // seek.
  ClearSoundQueue();
  // Milliseconds become units of 100 ns: with a start time of 2000 and a Time of 3500, FSeekTime
  // is 15000000, or 1.5 seconds into the object. FStartPos is then added to get the position in
  // the file. If the sum is negative, the decoder is not moved.
  FSeekTime = static_cast<int64_t>(Time - GetStartTime()) * 10000;
  const int64_t target =
      static_cast<int64_t>(std::nearbyint(FStartPos * static_cast<double>(vid::kUnitsPerSecond))) + FSeekTime.load();
  if (target < 0) return;
  Ref<IDxVideoDecoder> decoder = Decoder();
  if (!decoder) return;
  // A receiver that waits for the player's next request lets go, so that the decoder can seek.
  const bool requested = FEvtStateChangeRequest.IsSet();
  FEvtStateChangeRequest.SetEvent();
  decoder->SetPosition(target);
  if (!requested) FEvtStateChangeRequest.ResetEvent();
  // Frame stepping starts again at the new position: the next step asks for the first frame
  // there, whichever way the seek went.
  FISampleStartTime = -1;
  FFrameCount = 0;
  FNRTFramesRendered = 0;
}

// ---- the frames ----

HResult TSimpleVideoSlideShowObject::CreateReferenceClock(Ref<IReferenceClock>& Clock) {
  // A clock in FTestClock takes the place of the steady clock. FRefClock holds the same clock as
  // the decoder until WM_DT_DEINIT.
  Clock = FTestClock ? FTestClock : Ref<IReferenceClock>(New<TSteadyReferenceClock>());
  FRefClock = Clock;
  return S_OK;
}

HResult TSimpleVideoSlideShowObject::CreateAudioRenderer(IDxVideoDecoder*, Ref<IDxVideoDecoderAudioRenderer>& Renderer) {
  IBaseSlideShowPlayer* player = FDecoderThreadParams.Player;
  ISoundSystem* system = player ? player->GetSoundSystem() : nullptr;
  if (!system || !FSound) return E_POINTER;
  Ref<TFMODSinkFilter> sink(New<TFMODSinkFilter>());
  sink->SetSoundSystem(system);
  // The volume of 0 to 1 is mapped to 0 to 255: 1.0 gives 255, and 0.5 gives 127.5, which is
  // rounded to 128.
  sink->SetInitialVolume(static_cast<int32_t>(std::nearbyint(static_cast<double>(FVolume) * 255.0)));
  sink->SetStreamBufferSize(-1);
  const HResult r = sink->SetSound(static_cast<IFMODBufferQueueSound*>(FSound));
  if (r < 0) return r;
  sink->SetFlags(0);
  Renderer = Ref<IDxVideoDecoderAudioRenderer>(static_cast<IDxVideoDecoderAudioRenderer*>(sink.get()));
  return S_OK;
}

HResult TSimpleVideoSlideShowObject::InitializeTarget(IDxVideoDecoder*, const TVideoAllocationInfo& AllocInfo) {
  // A start time of -1 means that no frame has arrived for this target yet, so StepToTime will ask
  // for one whatever the show time is.
  FISampleStartTime = -1;
  int32_t w = AllocInfo.FrameWidth, h = AllocInfo.FrameHeight;
  // Without a usable frame size, the size is worked out from the video's dimensions and its aspect
  // ratio; if that gives nothing positive either, the target is refused.
  if (w <= 0 || h <= 0)
    vid::DisplaySize(static_cast<int32_t>(AllocInfo.dwWidth), static_cast<int32_t>(AllocInfo.dwHeight),
                     AllocInfo.szAspectRatio.cx, AllocInfo.szAspectRatio.cy, w, h);
  if (w <= 0 || h <= 0) return E_INVALIDARG;
  try {
    // Called while the object is being prepared (or the decoder resumes): the player does not
    // draw it meanwhile, so the bitmap can take the frames' size here.
    if (!Bitmap) Bitmap = NewOwned<TBitmap32Imp>();
    if (Bitmap->GetWidth() != w || Bitmap->GetHeight() != h) {
      // The bound texture was made for the old size, so it is detached before the bitmap changes.
      // TakeNewestFrame binds a new one with the next frame.
      if (d3d::TBitmapBinding* b = d3d::TBitmapBinding::Find(*Bitmap)) b->SetTexture(nullptr);
      Bitmap->SetSize(w, h);
      Bitmap->Clear(0xFF000000u);
    }
    std::lock_guard<std::mutex> g(FFrameLock);
    // The buffer holds opaque black in rows without padding, so that a row starts at y times the
    // width. UpdateTarget and TakeNewestFrame both count on that layout.
    FFramePixels.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0xFF000000u);
    FFrameWidth = w;
    FFrameHeight = h;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HResult TSimpleVideoSlideShowObject::RemoveTarget(IDxVideoDecoder*) { return S_OK; }

HResult TSimpleVideoSlideShowObject::UpdateTarget(IDxVideoDecoder* Sender, const TVideoPresentationInfo& PresInfo) {
  if (FNRT) {
    // The player asks for every frame; a cancel or a state change of the decoder lets go
    // without taking the frame (it was not asked for, so it is not counted either).
    Event* wake[3] = {&FEvtNextFrame, Sender ? &Sender->GetEvent(evCancel) : &FEvtStateChangeRequest,
                      &FEvtStateChangeRequest};
    // Only index 0 is a request for a frame. Without a Sender there is no cancel event, and the
    // second place repeats the state-change event so that the array holds no null pointer.
    const int which = Event::WaitAny(std::span<Event* const>(wake, 3));
    if (which != 0) return S_OK;
    // Cleared by hand so that one request lets exactly one frame through.
    FEvtNextFrame.ResetEvent();
  }
  FISampleStartTime = PresInfo.rtStart;
  FISampleEndTime = PresInfo.rtEnd;
  HResult result = S_OK;
  if (PresInfo.lpSurf && PresInfo.Width > 0 && PresInfo.Height > 0) {
    std::lock_guard<std::mutex> g(FFrameLock);
    if (FFrameWidth > 0 && FFrameHeight > 0) {
      // Only the part both share is copied (the target keeps the size it was given).
      const int32_t w = std::min(PresInfo.Width, FFrameWidth), h = std::min(PresInfo.Height, FFrameHeight);
      // Without a positive pitch the rows are taken as packed at four bytes a pixel, so a width of
      // 640 gives 2560 bytes.
      const int32_t pitch = PresInfo.Pitch > 0 ? PresInfo.Pitch : PresInfo.Width * 4;
      const auto* src = reinterpret_cast<const uint8_t*>(PresInfo.lpSurf);
      for (int32_t y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(src + static_cast<std::ptrdiff_t>(y) * pitch);
        uint32_t* dst = FFramePixels.data() + static_cast<std::size_t>(y) * FFrameWidth;
        // The alpha byte is forced to opaque whatever the decoder left in it: 0x00102030 becomes
        // 0xFF102030.
        for (int32_t x = 0; x < w; ++x) dst[x] = row[x] | 0xFF000000u;
      }
      ++FFrameSerial;
    } else {
      result = E_FAIL;
    }
  }
  // Reached even when there was no surface to copy or no buffer to copy into: the frame still
  // counts, so StepToTime is not left waiting for its timeout.
  FDecoderThreadParams.EvtFrameComplete.SetEvent();
  FFrameCount.fetch_add(1);
  FDecoderThreadParams.EvtStageOneComplete.SetEvent();
  // Set last, because StepToTime wakes on it and then reads FFrameCount and FISampleStartTime,
  // which must already describe this frame.
  if (FNRT) FEvtFrameReady.SetEvent();
  return result;
}

void TSimpleVideoSlideShowObject::TakeNewestFrame() {
  if (!Bitmap) return;
  std::lock_guard<std::mutex> g(FFrameLock);
  // Equal serials mean that no frame came since the last call, and the bitmap stays as it is.
  // Several frames between two calls cost one copy: if the serial went from 4 to 7, only the
  // newest is taken.
  if (FFrameSerial == FTakenSerial || FFrameWidth <= 0 || FFrameHeight <= 0) return;
  if (Bitmap->GetWidth() != FFrameWidth || Bitmap->GetHeight() != FFrameHeight) {
    if (d3d::TBitmapBinding* b = d3d::TBitmapBinding::Find(*Bitmap)) b->SetTexture(nullptr);
    Bitmap->SetSize(FFrameWidth, FFrameHeight);
  }
  std::copy(FFramePixels.begin(), FFramePixels.end(), Bitmap->GetBits());
  FTakenSerial = FFrameSerial;
  if (WPool) {
    // The GPU draws the bound texture: the frame goes to it here, on the device's thread.
    d3d::TBitmapBinding& binding = d3d::TBitmapBinding::Of(*Bitmap);
    // A bound texture is refreshed in place. One is created only when none is bound, which is the
    // case for the first frame and after a change of size.
    if (d3d::TWTexture* texture = binding.Texture()) {
      texture->Refresh(Bitmap->GetBits());
    } else if (auto* imp = dynamic_cast<TBitmap32Imp*>(Bitmap.get())) {
      d3d::TWTexture* made = WPool->WTextures().Add(static_cast<IBitmap32*>(imp), ClassName() + "ssoiBitmap", false,
                                                    gpu::D3DFMT_A8R8G8B8, 1, false, false, FFileName);
      binding.SetTexture(made);
    }
  }
  Bitmap->Changed();
}

// ---- playing ----

int32_t TSimpleVideoSlideShowObject::Play(IBaseSlideShowPlayer* Player, bool Last) {
  if (FBaseFrameRateReduction >= 0 && !FNRT && FRTPlayer) FRTPlayer->SetFrameRate(FFrameRateReDecution);
  TDecoderThreadParams& p = FDecoderThreadParams;
  if (FFirstPlay && !FRunning.load()) {
    if (Decoder() && FCommands) {
      // The video starts running unless the player is paused; a single play step runs it even
      // then, and having no player counts as not paused. Clearing FFirstPlay keeps the command
      // from being posted again by the next call.
      if ((Player && Player->GetIsPlayStep()) || !Player || !Player->GetPaused()) {
        FCommands->Post(WM_DT_FIRSTPLAY, 1);
        FFirstPlay = false;
        p.EvtStageOneComplete.WaitFor(1000);
      } else {
        FCommands->Post(WM_DT_FIRSTPLAY, 0);
        // In a show that was started paused, FFirstPlay stays set, so a later call comes through
        // here again and can post the running form once the pause is over.
        if (!Player->GetStartPaused()) FFirstPlay = false;
        // A paused decoder hands over no frame: waiting for one once is enough.
        if (!FFirstPauseWaited) p.EvtStageOneComplete.WaitFor(FNRT ? 1000 : 0);
        FFirstPauseWaited = true;
      }
    }
    Event* ready[2] = {&p.EvtFrameComplete, &p.EvtDecoderCreated};
    const int64_t deadline = FWaitTimeOut;
    bool all = true;
    for (Event* e : ready)
      if (!e->WaitFor(deadline)) all = false;
    // With a real-time player the timeout is 0, so a first frame that is not there yet ends this
    // call at once instead of holding up the show.
    if (!all) return -1;
  }
  if (Decoder()) {
    if (FNRT && Player) StepToTime(Player->GetSlideShowTime(), Last);
    UpdateSound(Player);
  }
  // The order matters: StepToTime has fetched the frames for this show time, this call moves the
  // newest into the bitmap, and only then does the base class play with it.
  TakeNewestFrame();
  TBaseExtBitmapSlideShowObject::Play(Player, Last);
  if (Last && !FNRT && FRTPlayer) FRTPlayer->SetFrameRate(-1.0f);
  return -1;
}

void TSimpleVideoSlideShowObject::StepToTime(int32_t Time, bool Last) {
  if (Last || FFrameCount.load() != FNRTFramesRendered.load()) return;
  const int64_t start = static_cast<int64_t>(std::nearbyint(FStartPos * static_cast<double>(vid::kUnitsPerSecond)));
  const int64_t target = start + static_cast<int64_t>(Time - GetStartTime()) * 10000;
  // FVideoFrameRate holds the time per frame, not a rate. The minimum of 1 makes sure that the
  // next frame is reckoned to start after the current one.
  const int64_t frameTime = std::max<int64_t>(1, FVideoFrameRate.load());
  // The frame shown at the show time: the last frame that starts at or before it. One more frame
  // is asked for while the next one would still start in time.
  while (FFrameCount.load() == FNRTFramesRendered.load()) {
    // With 400000 units (40 ms) a frame and a target of 1000000, a current start of 400000 asks
    // for one more frame, as 800000 is still in time. At 800000 the next would start at 1200000,
    // so the loop ends and the frame from 80 ms is shown at 100 ms.
    const int64_t current = FISampleStartTime.load();
    if (current >= 0 && current + frameTime > target) break;
    // Nothing is asked for beyond the last frame (of a video whose length is unknown: once its
    // end was decoded).
    const int64_t stop = FStopPos.load();
    if (stop > 0 && current >= 0 && current + frameTime >= stop) break;
    if (stop <= 0 && current >= 0)
      if (Ref<IDxVideoDecoder> decoder = Decoder(); decoder && decoder->GetEOS()) break;
    // The ready event must be cleared before the request is made; the other way round, a frame
    // that comes quickly could have its signal wiped out, and the wait would run its full ten
    // seconds.
    FEvtFrameReady.ResetEvent();
    FEvtNextFrame.SetEvent();
    FEvtFrameReady.WaitFor(10000);
    FNRTFramesRendered.fetch_add(1);
    if (FFrameCount.load() != FNRTFramesRendered.load()) {
      // The frame did not come within the time: counted as delivered.
      FFrameCount = FNRTFramesRendered.load();
      break;
    }
  }
}

void TSimpleVideoSlideShowObject::PlayerPauseChanged(IInterface*, void*, void*) {
  IBaseSlideShowPlayer* player = FDecoderThreadParams.Player;
  if (!player || !FCommands) return;
  // The command is posted without waiting, so whoever changes the pause is not held up by the
  // decoder.
  FCommands->Post(player->GetPaused() ? WM_DT_PAUSE : WM_DT_RESUME);
}

bool TSimpleVideoSlideShowObject::IsDecoderReady(bool RequireDecoder) {
  return FDecoderThreadParams.EvtDecoderCreated.IsSet() && (!RequireDecoder || Decoder());
}

bool TSimpleVideoSlideShowObject::Notify(TObject*, uint32_t EventCode, uint32_t Param) {
  TDecoderThreadParams& p = FDecoderThreadParams;
  // A jump in the show time is passed on only once the decoder has been started, and only for
  // times from the object's start on. The notifying thread is held until the seek, or a newer one
  // that replaced it, is done.
  if (EventCode == kPlayerEventTimeSet && FCommands && p.EvtStarted.IsSet() && p.EvtDecoderCreated.IsSet() &&
      static_cast<int64_t>(Param) >= GetStartTime())
    FCommands->PostAndWait(WM_DT_SEEK, static_cast<intptr_t>(Param), INFINITE_WAIT);
  return true;
}

void TSimpleVideoSlideShowObject::OnDeviceLost(TObject*, bool IsLost) {
  if (!FCommands) return;
  // The loss is waited for, so on return the decoder thread has stopped and suspended the decoder;
  // the restoring is only posted. FNeedsReinit ties the two together: a restore without a loss
  // handled before it does nothing.
  if (IsLost) {
    if (!IsDecoderReady(true)) return;
    FNeedsReinit = true;
    FDecoderThreadParams.EvtDeviceLostHandled.ResetEvent();
    FCommands->PostAndWait(WM_DT_DEVICELOST, 0, INFINITE_WAIT);
  } else if (FNeedsReinit) {
    FNeedsReinit = false;
    FCommands->Post(WM_DT_DEVICERESTORE);
  }
}

void TSimpleVideoSlideShowObject::TerminateDecoderThread(bool Wait) {
  if (!FDecoderThread.joinable()) return;
  if (FCommands) FCommands->Post(WM_DT_TERMINATE);
  if (Wait) FDecoderThreadParams.EvtThreadTerminated.WaitFor();
  // The join happens whatever Wait says. After it no decoder thread uses the queue any more, which
  // is what allows DeInit to delete it.
  FDecoderThread.join();
}

void TSimpleVideoSlideShowObject::DeInit() {
  // The order of this tear-down matters: the decoder goes first because its audio sink plays into
  // FSound, the faders go before the sound list they were started with, and the thread ends before
  // its queue is deleted. Without a running thread nobody would complete the command, hence the
  // test before the endless wait.
  if (FCommands && FDecoderThreadParams.EvtThreadInitialized.IsSet())
    FCommands->PostAndWait(WM_DT_DEINIT, 0, INFINITE_WAIT);
  FreeFader(FSoundFader);
  FreeFader(FBackgroundMusicFader);
  FreeVideoSound();
  TerminateDecoderThread(true);
  delete FCommands;
  FCommands = nullptr;
  FRTPlayer = nullptr;
  FRunning = false;
  FFirstPlay = false;
  TBaseExtBitmapSlideShowObject::DeInit();
}

// ---- sound ----

void TSimpleVideoSlideShowObject::CreateVideoSound(IBaseSlideShowPlayer* Player) {
  FreeFader(FBackgroundMusicFader);
  FreeFader(FSoundFader);
  FreeVideoSound();
  // The value -1 says that the music has not been lowered; UpdateSound relies on it to start each
  // fade only once.
  FOldBackgroundMusicVolume = -1;
  ISoundSystem* system = Player ? Player->GetSoundSystem() : nullptr;
  if (!system) return;
  TMusicProperties* music = MusicPropertiesOf(this);
  const bool fadeoutSounds = music && music->BackgroundMusicFadeoutSounds;
  Ref<ISoundListLock> lock = system->LockSoundList();
  auto unlock = Finally([&] { lock->UnLock(); });
  FSoundList = New<TSoundList>();
  // These two remember where the nodes were hung, so that FreeVideoSound removes them from the
  // same place even if the music properties have changed since.
  FListSystem = Ref<ISoundSystem>(system);
  FListFadeoutSounds = fadeoutSounds;
  // Above the music list, the video's node scales the music with its own volume; with faded
  // sounds it stands on its own at the top of the tree.
  lock->SoundList()->InsertAsParent(FSoundList, fadeoutSounds ? nullptr : lock->Music());
  FSound = New<TBufferQueueSlideShowSound>();
  if (fadeoutSounds) FSoundList->Add(FSound);
  else lock->Sound()->Add(FSound);
}

void TSimpleVideoSlideShowObject::FreeVideoSound() {
  if (!FSound && !FSoundList) return;
  Ref<ISoundSystem> system = FListSystem;
  Ref<ISoundListLock> lock = system ? system->LockSoundList() : nullptr;
  // The member is cleared before the node is freed, so that it does not point to a sound that is
  // gone, and a second call finds nothing left to do.
  if (TBufferQueueSlideShowSound* sound = std::exchange(FSound, nullptr)) {
    if (lock) {
      if (FListFadeoutSounds && FSoundList) FSoundList->Remove(sound);
      else lock->Sound()->Remove(sound);
    }
    sound->FreeSound();
    sound->Free();
  }
  if (TSoundList* list = std::exchange(FSoundList, nullptr)) {
    if (lock) lock->SoundList()->RemoveParent(list);
    else list->Free();
  }
  if (lock) lock->UnLock();
  FListSystem = nullptr;
}

int32_t TSimpleVideoSlideShowObject::UpdateSound(IBaseSlideShowPlayer* Player) {
  int32_t result = 0;
  if (FSound && FListSystem && Player) {
    bool playing;
    {
      Ref<ISoundListLock> lock = FListSystem->LockSoundList();
      // The state is read before the sound is started, so the call that starts it does no fading
      // yet; that begins with a later call that finds it playing.
      playing = FSound->Initialized() && FSound->Playing();
      if (!playing && FSound->Initialized()) {
        FSound->RecalcVolume();
        FSound->StartSound();
      } else if (playing) {
        FSound->SetEnabled(true);
      }
      lock->UnLock();
    }
    if (playing && FFadeBackgroundMusic) {
      const int32_t elapsed = Player->GetSlideShowTime() - GetStartTime();
      // With a duration of 10000 ms and a fade of 2000, the music is lowered while less than 8000
      // ms have passed and raised from 8000 on.
      const int32_t fade = MusicFadeDuration();
      // The music goes down whenever the video's sound plays before the fade up, not only in
      // the fade's own time: a show started or resumed inside the video has it down too.
      if (elapsed < GetDuration() - fade && FOldBackgroundMusicVolume == -1) {
        if (StartBackgroundMusicFadeDown(Player, this, GetStartTime(), FSoundList, FBackgroundMusicFader, false, result,
                                         FOldBackgroundMusicVolume))
          return result;
      } else if (elapsed >= GetDuration() - fade && FOldBackgroundMusicVolume >= 0) {
        if (StartBackgroundMusicFadeUp(Player, this, GetStartTime(), GetDuration(), FSoundList, FBackgroundMusicFader,
                                       false, result, FOldBackgroundMusicVolume))
          return result;
      }
    }
  }
  // An object that has ended with a remembered music volume sets it back directly, without a fade.
  if (FStatus == psEnded && FOldBackgroundMusicVolume >= 0 && FListSystem) {
    Ref<ISoundListLock> lock = FListSystem->LockSoundList();
    lock->Music()->SetMasterVolume(FOldBackgroundMusicVolume);
    lock->UnLock();
  }
  return result;
}

// ---- the workaround switches ----

void ReadVideoWorkarounds() {
  // Both switches are turned off first, so an early return without application info or with an
  // empty key path leaves them off. Any value other than 0 in the registry turns a switch on.
  GGeForce6800WorkAround = false;
  GARGBWorkAround = false;
  try {
    Ref<IApplicationInfo> info = TryCreateInterfaceOf<IApplicationInfo>();
    const std::string key = info ? info->RegPath() : std::string();
    if (key.empty()) return;
    GGeForce6800WorkAround = ReadRegistryDWord(platform::HKEY_CURRENT_USER, key, "GeForce6800WorkAround", 0) != 0;
    GARGBWorkAround = ReadRegistryDWord(platform::HKEY_CURRENT_USER, key, "ARGBWorkAround", 0) != 0;
  } catch (...) {
    LogSwallowedException("ReadVideoWorkarounds: the video workarounds stay off");
  }
}

bool TSimpleVideoSlideShowObject::CommandPending(int32_t Message) {
  return FCommands && FCommands->HasPending(Message);
}

}  // namespace qb
