/*
 * Plays one video file: public calls post commands, and a streaming thread applies them, decodes
 * picture and sound ahead, and hands each to the receiver or the sound renderer when it falls due.
 * The constructor opens the session, connects renderer and receiver and starts the thread last;
 * DeInit ends the thread first and then lets go of the rest. Times count in units of 100 ns, and
 * with a clock the running position is clock time minus FBase. FTimeLock guards the state and the
 * positions, while flags such as FVideoPending are worked by the streaming thread alone. Two
 * clocks, one steady and one set by hand, supply the time.
 */
#include "media/video/DxVideoDecoder.h"

#include <algorithm>
#include <chrono>
#include <limits>

#include "core/Exceptions.h"
#include "core/Logging.h"
#include "media/video/VideoFiles.h"

namespace qb {
namespace {

constexpr std::string_view kLogCategory = "VideoDecoder";
// How long SetPosition waits for the streaming thread.
constexpr int64_t kSeekWaitMs = 10000;
// How long DeInit waits for the streaming thread to apply the stop.
constexpr int64_t kStopWaitMs = 4000;

// The log's lines for a state asked for that the decoder is in already, and for a failed call.
QB_RESOURCESTRING(SVideoDecoderAlreadyStopped, "%s ist bereits gestoppt")
QB_RESOURCESTRING(SVideoDecoderAlreadyPaused, "%s ist bereits pausiert")
QB_RESOURCESTRING(SVideoDecoderAlreadyRunning, "%s Läuft bereits")
QB_RESOURCESTRING(SVideoDecoderError, "Fehler 0x%.08x")

int64_t WaitMs(uint32_t TimeOut) {
  // The largest 32-bit value means no limit; any other passes unchanged as milliseconds.
  return TimeOut == 0xFFFFFFFFu ? INFINITE_WAIT : static_cast<int64_t>(TimeOut);
}

}  // namespace

// ---- clocks ---------------------------------------------------------------------------------

int64_t TSteadyReferenceClock::GetTime() {
  using namespace std::chrono;
  // Nanoseconds divided by 100 give the 100 ns units in which stream times are counted.
  return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count() / 100;
}

// True once Time is reached, false as soon as Wake is signalled. The rounding turns 1 unit left
// into 1 ms and 10001 units into 2 ms. A time already past returns true without looking at Wake.
bool TSteadyReferenceClock::WaitUntil(int64_t Time, Event& Wake) {
  for (;;) {
    const int64_t left = Time - GetTime();
    if (left <= 0) return true;
    // Round up to whole milliseconds, so that the wait never ends early.
    if (Wake.WaitFor((left + 9999) / 10000)) return false;
  }
}

int64_t TManualReferenceClock::GetTime() {
  std::lock_guard lock(FLock);
  return FNow;
}

void TManualReferenceClock::SetTime(int64_t Time) {
  std::lock_guard lock(FLock);
  FNow = Time;
  // Every waiter is woken, even one whose time is still ahead; its loop compares again and goes
  // back to sleep.
  for (TWaiter* w : FWaiters) w->Tick->SetEvent();
}

// Registers a waiter that lives on this stack frame, so it must be taken out of FWaiters, under
// the lock, before returning. A SetTime that falls between the unlock and WaitAny is not lost,
// because the tick event stays set until the wait consumes it.
bool TManualReferenceClock::WaitUntil(int64_t Time, Event& Wake) {
  Event tick(false, false);
  TWaiter me{&tick, Time, false};
  std::unique_lock lock(FLock);
  FWaiters.push_back(&me);
  bool reached = true;
  while (FNow < Time) {
    me.Sleeping = true;
    FSleeper.notify_all();
    lock.unlock();
    const int which = Event::WaitAny({&Wake, &tick});
    lock.lock();
    me.Sleeping = false;
    // Index 0 is Wake, listed first; index 1 is the tick, after which the loop compares the time
    // anew.
    if (which == 0) {
      reached = false;
      break;
    }
  }
  FWaiters.erase(std::find(FWaiters.begin(), FWaiters.end(), &me));
  return reached;
}

// Lets a caller that drives the clock wait until some thread really sleeps for a future time. A
// waiter that SetTime has made due but that has not run yet still has Sleeping set, so its Time is
// compared with FNow as well.
bool TManualReferenceClock::WaitForSleeper(int64_t TimeoutMs) {
  std::unique_lock lock(FLock);
  return FSleeper.wait_for(lock, std::chrono::milliseconds(TimeoutMs), [&] {
    for (const TWaiter* w : FWaiters)
      if (w->Sleeping && w->Time > FNow) return true;
    return false;
  });
}

// ---- construction ---------------------------------------------------------------------------

TDxVideoDecoder::TDxVideoDecoder(const std::string& AFile, IDxVideoDecoderOptions* Options, HResult& InitResult)
    : FFileName(AFile) {
  InstallVideoFileAccess();
  if (Options) {
    FTarget = Options->GetTarget();
    // With options given, a missing creator or a failed creation leaves the clock null, and the
    // decoder then delivers without waiting for due times. Only a null Options brings the steady
    // clock by default.
    if (Ref<IDxVideoDecoderReferenceClockCreator> creator = Options->GetReferenceClockCreator()) {
      Ref<IReferenceClock> clock;
      if (creator->CreateReferenceClock(clock) >= 0) FReferenceClock = clock;
    }
    FAudioSinkCreator = Options->GetAudioRendererCreator();
    FFlags = Options->GetFlags();
  } else {
    FReferenceClock = Ref<IReferenceClock>(New<TSteadyReferenceClock>());
  }
  if (FFlags & dfNoVideoClock) FReferenceClock = nullptr;
  if (FReferenceClock) FFlags &= static_cast<TDxVideoDecoderFlags>(~dfNRT_EOSFix);
  InitResult = BuildGraph();
  FLastError = InitResult;
  // A failed build is cleared up here, and the object stays usable for asking its error; the
  // references to receiver, clock and sound creator are kept until the destructor.
  if (InitResult < 0) DeInit(true);
}

TDxVideoDecoder::~TDxVideoDecoder() {
  try {
    DeInit(false);
  } catch (...) {
    // Tear-down reports nothing further.
  }
}

bool TDxVideoDecoder::Succeeded(HResult Hr) {
  FLastError = Hr;
  return Hr >= 0;
}

// Stores the code in FLastError through Succeeded, which is why BuildGraph can return FLastError
// right after a failed check.
bool TDxVideoDecoder::CheckResult(HResult Hr, const char* Tag) {
  if (Succeeded(Hr)) return true;
  if (Tag && *Tag)
    LogCategoryErrorFmt(kLogCategory, std::string(Tag) + "(%.08x)", static_cast<uint32_t>(Hr));
  else
    LogCategoryErrorFmt(kLogCategory, LoadResString(SVideoDecoderError), static_cast<uint32_t>(Hr));
  return false;
}

// Each step that DeInit must undo sets its own flag once it has succeeded, so a failure halfway is
// unwound just as far as the build got. The first failing code is returned.
HResult TDxVideoDecoder::BuildGraph() {
  const bool wantSound = !(FFlags & dfNoSound) && FAudioSinkCreator;
  vid::VResult r = vid::VR_OK;
  FSession = vid::Session::Open(FFileName, wantSound, r);
  if (!FSession) {
    CheckResult(r, "OpenSession");
    return r;
  }
  FInfo = FSession->Info();
  FStreamLength = FInfo.Length;
  FVideoInfoHeader.rcSource = Rect(0, 0, FInfo.Width, FInfo.Height);
  FVideoInfoHeader.rcTarget = FVideoInfoHeader.rcSource;
  FVideoInfoHeader.AvgTimePerFrame = FInfo.FrameTime;
  FVideoInfoHeader.dwPictAspectRatioX = static_cast<uint32_t>(FInfo.AspectX);
  FVideoInfoHeader.dwPictAspectRatioY = static_cast<uint32_t>(FInfo.AspectY);
  FVideoInfoHeader.biWidth = FInfo.Width;
  FVideoInfoHeader.biHeight = FInfo.Height;

  FAllocInfo.dwWidth = static_cast<uint32_t>(FInfo.Width);
  FAllocInfo.dwHeight = static_cast<uint32_t>(FInfo.Height);
  FAllocInfo.szAspectRatio = {FInfo.AspectX, FInfo.AspectY};
  FAllocInfo.szNativeSize = {FInfo.Width, FInfo.Height};
  FAllocInfo.FrameWidth = FInfo.DisplayWidth;
  FAllocInfo.FrameHeight = FInfo.DisplayHeight;

  // The sound branch: the renderer must take the format, or the build fails.
  if (wantSound && FSession->HasAudio()) {
    Ref<IDxVideoDecoderAudioRenderer> sink;
    if (!CheckResult(FAudioSinkCreator->CreateRenderer(this, sink), "InsertAudioSink")) return FLastError;
    if (!sink) {
      CheckResult(E_POINTER, "InsertAudioSink");
      return E_POINTER;
    }
    FAudioSink = sink;
    if (!CheckResult(FAudioSink->CheckMediaType(FInfo.Pcm), "CheckMediaType")) return FLastError;
    if (!CheckResult(FAudioSink->CompleteConnect(FInfo.Pcm), "CompleteConnect")) return FLastError;
    FAudioFormat = FInfo.Pcm;
    FAudioConnected = true;
  }

  // The receiver learns the frames' format before the first frame.
  if (FTarget) {
    if (!CheckResult(FTarget->InitializeTarget(this, FAllocInfo), "InitializeTarget")) return FLastError;
    FTargetInitialized = true;
  }

  // Started last, since the thread reads the session, the renderer and the formats set above
  // without a lock.
  FThread = std::thread([this] { StreamingThread(); });
  return S_OK;
}

// Can run more than once: the thread is joined only while joinable, and the flags keep
// RemoveTarget and BreakConnect from being called twice. InternalOnly keeps the references that
// came from the options.
void TDxVideoDecoder::DeInit(bool InternalOnly) {
  if (FThread.joinable()) {
    // Frames stop at once (a receiver blocked in UpdateTarget lets go on evCancel), then the
    // streaming thread stops the renderers and ends.
    FEvents[evCancel].SetEvent();
    if (PostState(State_Stopped) >= 0) {
      TFilterState st;
      GetState(kStopWaitMs, st);
    }
    // Posted even when the stop was not confirmed within kStopWaitMs; commands run in order, so
    // the stop is still handled before the quit.
    FQueue.Post(cmdQuit);
    if (FThread.get_id() == std::this_thread::get_id()) {
      // A thread that joins itself would deadlock.
      FThread.detach();  // released from its own thread: it ends by itself
    } else {
      FThread.join();
    }
  }
  // Releases threads still waiting for a command; later posts answer 0.
  FQueue.Close();
  {
    std::lock_guard lock(FSuspensionLock);
    if (FTargetInitialized && FTarget) FTarget->RemoveTarget(this);
    FTargetInitialized = false;
  }
  if (FAudioSink) {
    if (FAudioConnected) FAudioSink->BreakConnect();
    FAudioConnected = false;
    FAudioSink = nullptr;
  }
  FSession.reset();
  if (!InternalOnly) {
    FTarget = nullptr;
    FReferenceClock = nullptr;
    FAudioSinkCreator = nullptr;
  }
  FStreamLength = 0;
}

// ---- state changes --------------------------------------------------------------------------

HResult TDxVideoDecoder::PostState(TFilterState State) {
  if (!FSession || FQueue.Closed()) return E_POINTER;
  const uint64_t n = FQueue.Post(cmdState, State);
  if (n == 0) return E_POINTER;
  // GetState waits for this number, hence for the newest state asked for and not for an earlier
  // one.
  FLastStateCommand = n;
  // S_FALSE says accepted but not yet applied; only the streaming thread changes FState.
  return S_FALSE;
}

HResult TDxVideoDecoder::Run() { return PostState(State_Running); }
HResult TDxVideoDecoder::Pause() { return PostState(State_Paused); }
HResult TDxVideoDecoder::Stop() { return PostState(State_Stopped); }

HResult TDxVideoDecoder::GetState(int64_t TimeoutMs, TFilterState& State) {
  if (!FSession) {
    State = State_Stopped;
    return E_POINTER;
  }
  // Zero means no state was ever posted, so the initial state counts as settled. After a timeout
  // the caller gets the state still in force together with VFW_S_STATE_INTERMEDIATE, which is a
  // success code, so a test for hr >= 0 alone does not prove arrival.
  const bool done = FLastStateCommand == 0 || FQueue.WaitComplete(cmdState, FLastStateCommand, TimeoutMs);
  std::lock_guard lock(FTimeLock);
  State = FState;
  if (!done) return VFW_S_STATE_INTERMEDIATE;
  return FStateResult;
}

HResult TDxVideoDecoder::ChangeState(TFilterState State, bool WaitForCompletion, uint32_t TimeOut) {
  if (!FSession) return E_POINTER;
  TFilterState current;
  // A zero timeout only polls. S_OK is required too, so a state whose last change failed or is
  // still pending is posted again.
  if (GetState(0, current) == S_OK && current == State) {
    // Indexed by the state's value, so the order must stay stopped, paused, running.
    static const ResourceString* const kAlready[] = {&SVideoDecoderAlreadyStopped, &SVideoDecoderAlreadyPaused,
                                                     &SVideoDecoderAlreadyRunning};
    LogCategoryMessageFmt(kLogCategory, LoadResString(*kAlready[State]), FFileName);
    return S_OK;
  }
  HResult hr = PostState(State);
  if (hr < 0) return hr;
  if (!WaitForCompletion) return S_OK;
  TFilterState reached;
  hr = GetState(WaitMs(TimeOut), reached);
  if (hr == VFW_S_STATE_INTERMEDIATE) return S_FALSE;
  return hr;
}

HResult TDxVideoDecoder::StartDecoding(bool WaitForCompletion, uint32_t TimeOut) {
  // Must come before the state is posted: while evCancel is set, DeliverVideo withholds frames
  // from the receiver.
  FEvents[evCancel].ResetEvent();
  FEvents[evFrameComplete].ResetEvent();
  return ChangeState(State_Running, WaitForCompletion, TimeOut);
}

HResult TDxVideoDecoder::PauseDecoding(bool WaitForCompletion, uint32_t TimeOut) {
  if (!FSession) return E_POINTER;
  // Set before the command is queued, so frames stop even while the streaming thread is still busy
  // with earlier work.
  FEvents[evCancel].SetEvent();
  return ChangeState(State_Paused, WaitForCompletion, TimeOut);
}

HResult TDxVideoDecoder::StopDecoding(bool WaitForCompletion, uint32_t TimeOut) {
  if (!FSession) return E_POINTER;
  FEvents[evCancel].SetEvent();
  return ChangeState(State_Stopped, WaitForCompletion, TimeOut);
}

HResult TDxVideoDecoder::WaitForStateChange(TFilterStates States, uint32_t TimeOut) {
  TFilterState st;
  const HResult hr = GetState(WaitMs(TimeOut), st);
  // States is a bit mask, one bit per state value: value 2 is tested with bit 4. The wait ends
  // when the last posted command is done, so a settled state outside the mask gives S_FALSE.
  if (hr >= 0 && hr != VFW_S_STATE_INTERMEDIATE && (States & (1u << st))) return S_OK;
  return S_FALSE;
}

// ---- positions ------------------------------------------------------------------------------

int64_t TDxVideoDecoder::StreamTimeLocked() const {
  // The caller holds FTimeLock. With the clock at 50000000 and FBase at 20000000 the position is
  // 30000000, that is 3 seconds. Without a clock the start of the latest frame stands in;
  // otherwise the frozen FStreamPos counts.
  if (FState == State_Running && FReferenceClock) return FReferenceClock->GetTime() - FBase;
  if (!FReferenceClock && FState != State_Stopped) return FLastFrameStart;
  return FStreamPos;
}

int64_t TDxVideoDecoder::GetPosition() {
  if (!FSession) return -1;
  std::lock_guard lock(FTimeLock);
  const int64_t t = StreamTimeLocked();
  // The upper bound applies only when the length is known, as a length of 0 would pin the position
  // to 0.
  return FStreamLength > 0 ? std::clamp<int64_t>(t, 0, FStreamLength) : std::max<int64_t>(t, 0);
}

void TDxVideoDecoder::SetPosition(int64_t Value) {
  if (!FSession) return;
  const uint64_t n = FQueue.Post(cmdSeek, static_cast<intptr_t>(std::max<int64_t>(Value, 0)));
  if (n == 0) {
    Succeeded(E_POINTER);
    return;
  }
  // On timeout the seek stays queued and may still run; S_FALSE in FLastError marks only that it
  // was not awaited. The seek's own result is stored by Handle.
  if (!FQueue.WaitComplete(cmdSeek, n, kSeekWaitMs)) Succeeded(S_FALSE);
}

Ref<IDxVideoDecoderAudioRenderer> TDxVideoDecoder::GetAudioSink() { return FAudioSink; }

// ---- waits ----------------------------------------------------------------------------------

TWaitResult TDxVideoDecoder::WaitFor(TDxVMR9DecoderEvent AEvent, uint32_t TimeOut) {
  if (AEvent > evPauseComplete) return wrError;
  return FEvents[AEvent].WaitFor(WaitMs(TimeOut)) ? wrSignaled : wrTimeout;
}

TWaitResult TDxVideoDecoder::WaitFor(std::initializer_list<TDxVMR9DecoderEvent> Events, uint8_t& Signaled,
                                     bool WaitAll, uint32_t TimeOut) {
  Signaled = 0;
  std::vector<TDxVMR9DecoderEvent> waiting(Events);
  for (TDxVMR9DecoderEvent e : waiting)
    if (e > evPauseComplete) return wrError;
  // Each round waits for one event and, with WaitAll, strikes it from the list. Signaled collects
  // one bit per event value, so a timeout still tells which events had come. An empty list
  // succeeds at once.
  while (!waiting.empty()) {
    std::vector<Event*> handles;
    for (TDxVMR9DecoderEvent e : waiting) handles.push_back(&FEvents[e]);
    const int i = Event::WaitAny(std::span<Event* const>(handles.data(), handles.size()), WaitMs(TimeOut));
    if (i < 0) return wrTimeout;
    Signaled |= static_cast<uint8_t>(1u << waiting[static_cast<size_t>(i)]);
    if (!WaitAll) return wrSignaled;
    waiting.erase(waiting.begin() + i);
  }
  return wrSignaled;
}

// ---- device loss ----------------------------------------------------------------------------

HResult TDxVideoDecoder::Suspend() {
  std::lock_guard lock(FSuspensionLock);
  if (FSuspended) return S_OK;
  if (!FSession) return E_POINTER;
  // The streaming thread drops frames from here on; only then the receiver lets go.
  if (!FQueue.PostAndWait(cmdSuspend, 0, kSeekWaitMs)) return E_FAIL;
  if (FTargetInitialized && FTarget) FTarget->RemoveTarget(this);
  FTargetInitialized = false;
  FSuspended = true;
  return S_OK;
}

HResult TDxVideoDecoder::Resume() {
  std::lock_guard lock(FSuspensionLock);
  if (!FSuspended) return S_OK;
  if (!FSession) return E_POINTER;
  if (FTarget) {
    const HResult hr = FTarget->InitializeTarget(this, FAllocInfo);
    if (hr < 0) return hr;
    FTargetInitialized = true;
  }
  // The reverse of Suspend: the receiver is initialized before frames flow again.
  if (!FQueue.PostAndWait(cmdResume, 0, kSeekWaitMs)) return E_FAIL;
  FSuspended = false;
  return S_OK;
}

// ---- the streaming thread -------------------------------------------------------------------

HResult TDxVideoDecoder::ApplyState(TFilterState State) {
  HResult hr = S_OK;
  const int64_t now = FReferenceClock ? FReferenceClock->GetTime() : 0;
  int64_t base = 0;
  {
    std::lock_guard lock(FTimeLock);
    // Must run before FState changes, because StreamTimeLocked chooses its source by the old
    // state. The position reached is frozen here, for a stop as well as a pause.
    if (FState == State_Running && State != State_Running) FStreamPos = StreamTimeLocked();
    // Shifts the base so that the stream goes on where it stood: frozen at 30000000 with the clock
    // at 90000000, FBase becomes 60000000 and the position again reads 30000000.
    if (State == State_Running && FState != State_Running) FBase = now - FStreamPos;
    base = FBase;
  }
  // The renderer is called without FTimeLock, so position queries on other threads need not wait
  // for it.
  if (FAudioSink && FAudioConnected) {
    switch (State) {
      case State_Running: hr = FAudioSink->Run(FReferenceClock ? base : 0); break;
      case State_Paused: hr = FAudioSink->Pause(); break;
      case State_Stopped: hr = FAudioSink->Stop(); break;
    }
  }
  if (hr >= 0 && State != State_Stopped && FSession->LastError() < 0) hr = FSession->LastError();
  {
    std::lock_guard lock(FTimeLock);
    // The state is taken over even when the renderer or the session reports an error; GetState
    // then returns that error beside it.
    FState = State;
    FStateResult = hr >= 0 ? S_OK : hr;
  }
  if (State == State_Paused) FEvents[evPauseComplete].SetEvent();
  return hr;
}

// False only for cmdQuit, which ends the streaming thread.
bool TDxVideoDecoder::Handle(const TDecoderCommand& C) {
  switch (C.Message) {
    case cmdQuit: FQueue.Complete(C); return false;
    case cmdState:
      ApplyState(static_cast<TFilterState>(C.WParam));
      break;
    case cmdSeek: {
      // A newer seek waits: this one is done together with it.
      if (FQueue.HasPending(cmdSeek)) return true;
      const int64_t target = static_cast<int64_t>(C.WParam);
      // What was decoded ahead belongs to the old position and must not be delivered after the
      // seek.
      FVideoPending = false;
      FAudioPending = false;
      if (FAudioSink && FAudioConnected) FAudioSink->BeginFlush();
      const bool ok = FSession->Seek(target);
      // Clearing the end marks lets a decoder that had run to the end decode again.
      FEnded = false;
      FVideoEnded = false;
      FAudioEnded = false;
      FDiscontinuity = true;
      {
        std::lock_guard lock(FTimeLock);
        FStreamPos = target;
        FLastFrameStart = target;
        // Makes the target due now: clock 90000000 and target 20000000 give base 70000000, so a
        // frame starting at 20000000 falls due at 90000000.
        if (FState == State_Running && FReferenceClock) FBase = FReferenceClock->GetTime() - target;
      }
      Succeeded(ok ? S_OK : E_FAIL);
      break;
    }
    case cmdSuspend: FFrameSuspended = true; break;
    case cmdResume: FFrameSuspended = false; break;
    default: break;
  }
  FQueue.Complete(C);
  return true;
}

void TDxVideoDecoder::DeliverVideo() {
  const vid::Session::VideoFrame& f = FSession->Frame();
  {
    std::lock_guard lock(FTimeLock);
    // Updated even for a frame that is withheld, so the position without a clock keeps moving.
    FLastFrameStart = f.StartTime;
  }
  if (!FEvents[evCancel].IsSet() && !FFrameSuspended && FTarget) {
    TVideoPresentationInfo info;
    info.rtStart = f.StartTime;
    info.rtEnd = f.EndTime;
    info.lpSurf = f.Pixels;
    info.Width = f.Width;
    info.Height = f.Height;
    // Four bytes per pixel without padding: a width of 640 gives 2560.
    info.Pitch = f.Width * 4;
    info.szAspectRatio = FAllocInfo.szAspectRatio;
    info.rcSrc = Rect(0, 0, f.Width, f.Height);
    FTarget->UpdateTarget(this, info);
    FEvents[evFrameComplete].SetEvent();
  }
  FVideoPending = false;
}

void TDxVideoDecoder::DeliverAudio() {
  const vid::Session::AudioBlock& a = FSession->Audio();
  TAudioSample s;
  s.Data = a.Data;
  s.Size = a.Size;
  s.tStart = a.StartTime;
  s.tEnd = a.EndTime;
  // The renderer gets a format only when it differs from the last one, starting from the format
  // agreed in BuildGraph.
  if (!(a.Format == FAudioFormat)) {
    s.MediaType = &a.Format;
    FAudioFormat = a.Format;
  }
  s.Discontinuity = FDiscontinuity;
  // Marks just the first block after a seek.
  FDiscontinuity = false;
  FAudioSink->DoRenderSample(s);
  FAudioPending = false;
}

void TDxVideoDecoder::StreamingThread() {
  SetThreadName("VideoStreaming");
  TDecoderCommand c;
  const bool sound = FAudioSink && FAudioConnected;
  for (;;) {
    // Drains the waiting commands without blocking, so each delivery is decided on the newest
    // state and position.
    while (FQueue.Get(c, 0))
      if (!Handle(c)) return;
    if (FQueue.Closed()) return;
    TFilterState state;
    {
      std::lock_guard lock(FTimeLock);
      state = FState;
    }
    // At the end the state stays running, and FEnded keeps the thread asleep here until a command
    // arrives.
    if (state != State_Running || FEnded) {
      // Nothing to do until the next command.
      if (!FQueue.Get(c, INFINITE_WAIT)) return;
      if (!Handle(c)) return;
      continue;
    }
    // The next frame and the next block of sound, each decoded ahead of its time.
    if (!FVideoPending && !FVideoEnded) {
      if (FSession->NextVideo())
        FVideoPending = true;
      else
        FVideoEnded = true;
    }
    // A failed NextAudio is final only when the session says that the sound has ended; otherwise
    // it is tried again next round.
    if (sound && !FAudioPending && !FAudioEnded) {
      if (FSession->NextAudio())
        FAudioPending = true;
      else if (FSession->AudioEnded())
        FAudioEnded = true;
    }
    if (!FVideoPending && !FAudioPending) {
      if (FVideoEnded && (FAudioEnded || !sound)) {
        FEnded = true;
        FEOS = true;
      }
      continue;
    }
    // Whichever falls due first: a frame at its start, sound the renderer's correction earlier.
    const int64_t videoDue = FVideoPending ? FSession->Frame().StartTime : std::numeric_limits<int64_t>::max();
    // The missing kind gets the largest value and so loses. A block at 20000000 with a correction
    // of 5000000 is due at 15000000, ahead of a frame at 16000000; on a tie the frame goes first.
    const int64_t audioDue = FAudioPending ? FSession->Audio().StartTime - FAudioSink->GetStartTimeCorrection()
                                           : std::numeric_limits<int64_t>::max();
    const bool video = videoDue <= audioDue;
    if (FReferenceClock) {
      int64_t base;
      {
        std::lock_guard lock(FTimeLock);
        base = FBase;
      }
      // A false return keeps the decoded frame or block pending, and the next round weighs it
      // again. Arrived may still be set from a command already taken, which costs just one extra
      // round.
      if (!FReferenceClock->WaitUntil(base + (video ? videoDue : audioDue), FQueue.Arrived())) continue;
      // A command may have come meanwhile (a seek drops what is pending).
      if (!FQueue.Empty()) continue;
    }
    if (video)
      DeliverVideo();
    else
      DeliverAudio();
  }
}

}  // namespace qb
