#pragma once
// The video decoder: one video file decoded frame by frame over a session of the video layer
// (platform/video), on a streaming thread of its own, in step with a reference clock or, without
// one, as fast as its frame receiver takes the frames.
//
// Who calls what, and on which thread:
// - The owner (the video object's decoder thread, or the thread that loads a video picture)
//   creates the decoder, changes its state (StartDecoding, PauseDecoding, StopDecoding, or the
//   media-control calls Run, Pause, Stop with GetState), seeks (SetPosition), suspends and
//   resumes it and finally calls DeInit. One thread at a time.
// - The frame receiver (IDxVideoDecoderTarget) hears InitializeTarget before any frame (on the
//   owner's thread, while the decoder is created or resumed), UpdateTarget once per frame (on
//   the streaming thread) and RemoveTarget on every tear-down (Suspend, DeInit; owner's thread).
//   While evCancel is set, frames are dropped instead of handed over; StartDecoding clears it,
//   PauseDecoding and StopDecoding set it, and the owner may set it itself.
// - The audio renderer (IDxVideoDecoderAudioRenderer, made by the options' renderer creator)
//   hears the format before the first sample, every block of sound when it falls due
//   (GetStartTimeCorrection earlier than its time), and Run, Pause and Stop with the state.
//
// Time: every time is in 100-ns units. Frame and sample times are positions in the video (the
// first frame starts at 0; after a seek to T the first frame starts at or after T). With a
// reference clock, a frame falls due when the stream time reaches its start; the stream time
// runs with the clock while running and stands still while paused or stopped (start and pause
// offsets), and a seek moves it to the target. Without a clock (non-real-time rendering) every
// frame is handed over as soon as it is decoded; the receiver paces the decoder by blocking in
// UpdateTarget.
//
// Results keep the media graph's numbers, so that the video object's message table applies:
// VFW_E_NOT_FOUND (missing file), E_ACCESSDENIED (unreadable file), VFW_E_CANNOT_CONNECT (no
// video stream or no decoder for it), E_FAIL otherwise; E_POINTER for state changes without a
// built decoder.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/CountedObjects.h"
#include "core/ResultCodes.h"
#include "media/video/DecoderCommandQueue.h"
#include "platform/Threads.h"
#include "platform/video/VideoLayer.h"
#include "streams/pictures/Bitmap32Intf.h"

namespace qb {

inline constexpr HResult VFW_E_NOT_FOUND = vid::VR_NOT_FOUND;              // 0x80040216
inline constexpr HResult VFW_E_CANNOT_CONNECT = vid::VR_CANNOT_CONNECT;    // 0x80040217
inline constexpr HResult E_ACCESSDENIED = vid::VR_ACCESS_DENIED;           // 0x80070005
inline constexpr HResult E_OUTOFMEMORY = static_cast<HResult>(0x8007000Eu);
inline constexpr HResult VFW_S_STATE_INTERMEDIATE = 0x00040237;

// Decoder flags (one byte). Only dfNoSound and dfNoVideoClock change what the decoder does;
// the others are kept and answered by GetFlags (the workaround switches of the settings, and
// choices of the media graph that have no counterpart here).
enum TDxVideoDecoderFlag : uint8_t {
  dfGeForce6800WorkAround = 0x01,
  dfARGBWorkAround = 0x02,
  dfNoSound = 0x04,       // the sound of the video is not decoded
  dfNoVideoClock = 0x08,  // no reference clock: non-real-time
  dfNoAudioClock = 0x10,
  dfNoGraphThread = 0x20,
  dfNRT_EOSFix = 0x40,    // removed whenever a reference clock exists
  dfNoEventThread = 0x80,
};
using TDxVideoDecoderFlags = uint8_t;

// The decoder's manual-reset events.
enum TDxVMR9DecoderEvent : uint8_t { evCancel = 0, evFrameComplete = 1, evPauseComplete = 2 };
enum TWaitResult : uint8_t { wrSignaled = 0, wrTimeout = 1, wrAbandoned = 2, wrError = 3 };
enum TFilterState : uint8_t { State_Stopped = 0, State_Paused = 1, State_Running = 2 };
// A set of states: bit (1 << state).
using TFilterStates = uint8_t;
constexpr TFilterStates FilterStates(std::initializer_list<TFilterState> States) {
  TFilterStates s = 0;
  for (TFilterState st : States) s |= static_cast<TFilterStates>(1u << st);
  return s;
}

// ---- frames ---------------------------------------------------------------------------------

// The one picture format the decoder hands out: 32-bit BGRA with alpha 255 (D3DFMT_X8R8G8B8).
inline constexpr uint32_t D3DFMT_X8R8G8B8 = 22;
// Presentation flags.
inline constexpr uint32_t VMR9Sample_SyncPoint = 0x1;
inline constexpr uint32_t VMR9Sample_Preroll = 0x2;
inline constexpr uint32_t VMR9Sample_Discontinuity = 0x4;
inline constexpr uint32_t VMR9Sample_TimeValid = 0x8;

// What the frames will look like; handed to InitializeTarget before the first frame.
struct TVideoAllocationInfo {
  uint32_t dwFlags = 0;
  uint32_t dwWidth = 0;   // coded size of the video
  uint32_t dwHeight = 0;
  uint32_t Format = D3DFMT_X8R8G8B8;
  uint32_t MinBuffers = 2;
  TSize szAspectRatio;    // display aspect ratio, reduced (16:9); 1:1 pixels give the size's ratio
  TSize szNativeSize;     // coded size
  // The size of the pictures UpdateTarget hands over: the coded size stretched to the display
  // aspect (vid::DisplaySize), e.g. 1024 x 576 for 720 x 576 at 16:9.
  int32_t FrameWidth = 0;
  int32_t FrameHeight = 0;
};

// One frame, valid during the UpdateTarget call only.
struct TVideoPresentationInfo {
  uint32_t dwFlags = VMR9Sample_TimeValid;
  int64_t rtStart = 0;              // the frame's time span in the video
  int64_t rtEnd = 0;
  const uint32_t* lpSurf = nullptr;  // BGRA pixels, alpha 255, top row first
  int32_t Width = 0;                 // = FrameWidth x FrameHeight of the allocation
  int32_t Height = 0;
  int32_t Pitch = 0;                 // bytes per row
  TSize szAspectRatio;
  TRect rcSrc;                       // always the whole picture
};

struct IDxVideoDecoder;

// The receiver of frames.
struct IDxVideoDecoderTarget : IInterface {
  QB_INTERFACE(IDxVideoDecoderTarget, IInterface, "{64402C22-6080-4397-96CD-6BF4DDEA1878}")
  // Frames of this description follow; a failure fails the creation (or Resume) with it.
  virtual HResult InitializeTarget(IDxVideoDecoder* Sender, const TVideoAllocationInfo& AllocInfo) = 0;
  // No more frames until the next InitializeTarget; the receiver drops what it derived.
  virtual HResult RemoveTarget(IDxVideoDecoder* Sender) = 0;
  // One frame (streaming thread). May block to pace a non-real-time decoder; it must let go
  // when the decoder's evCancel is set.
  virtual HResult UpdateTarget(IDxVideoDecoder* Sender, const TVideoPresentationInfo& PresInfo) = 0;
};

// ---- clocks ---------------------------------------------------------------------------------

// A reference clock: monotonic time in 100-ns units, and a wait for a time on it.
struct IReferenceClock : IInterface {
  QB_INTERFACE(IReferenceClock, IInterface, "{F0A4D31C-6E6B-4E43-9C1B-2B7D5A0F8E11}")
  virtual int64_t GetTime() = 0;
  // Waits until GetTime() reaches Time (true) or Wake is set (false; Wake is an automatic-reset
  // event and is consumed).
  virtual bool WaitUntil(int64_t Time, Event& Wake) = 0;
};

// The steady clock of the machine.
class TSteadyReferenceClock : public Implements<TInterfacedObject, IReferenceClock> {
  QB_CLASS(TSteadyReferenceClock, TInterfacedObject)
 public:
  int64_t GetTime() override;
  bool WaitUntil(int64_t Time, Event& Wake) override;
};

// A clock that moves only when told to (tests); waiters wake when it reaches their time.
class TManualReferenceClock : public Implements<TInterfacedObject, IReferenceClock> {
  QB_CLASS(TManualReferenceClock, TInterfacedObject)
 public:
  int64_t GetTime() override;
  bool WaitUntil(int64_t Time, Event& Wake) override;
  void SetTime(int64_t Time);
  void Advance(int64_t Delta) { SetTime(GetTime() + Delta); }
  // Waits until some thread sleeps on the clock for a time it has not reached yet (true), or
  // TimeoutMs passed: tells a test that a decoder has done everything due by now.
  bool WaitForSleeper(int64_t TimeoutMs);

 private:
  struct TWaiter {
    Event* Tick;
    int64_t Time;
    bool Sleeping;
  };
  std::mutex FLock;
  std::condition_variable FSleeper;
  int64_t FNow = 0;
  std::vector<TWaiter*> FWaiters;
};

struct IDxVideoDecoderReferenceClockCreator : IInterface {
  QB_INTERFACE(IDxVideoDecoderReferenceClockCreator, IInterface, "{5F0B633F-6622-430C-AF98-945F21DEAFE4}")
  virtual HResult CreateReferenceClock(Ref<IReferenceClock>& Clock) = 0;
};

// ---- sound ----------------------------------------------------------------------------------

// One block of decoded sound. Data may be changed in place by the renderer.
struct TAudioSample {
  uint8_t* Data = nullptr;
  uint32_t Size = 0;
  int64_t tStart = 0;
  int64_t tEnd = 0;
  // Set when the format differs from the previous block's (a format change).
  const vid::AudioFormat* MediaType = nullptr;
  bool Discontinuity = false;  // the first block after a seek
  bool Preroll = false;
};

// The renderer the decoder hands the sound to.
struct IDxVideoDecoderAudioRenderer : IInterface {
  QB_INTERFACE(IDxVideoDecoderAudioRenderer, IInterface, "{2C5E8B7A-3D41-4F0B-8E6A-91C0D2B4A7F3}")
  // S_OK when the renderer takes sound of this format.
  virtual HResult CheckMediaType(const vid::AudioFormat& Format) = 0;
  // The connection: the format of the sound to come. A failure fails the decoder's creation.
  virtual HResult CompleteConnect(const vid::AudioFormat& Format) = 0;
  // The connection ends (DeInit).
  virtual HResult BreakConnect() = 0;
  // A block that fell due (streaming thread).
  virtual HResult DoRenderSample(TAudioSample& Sample) = 0;
  // State changes, on the streaming thread as they are applied. tStart: the reference-clock
  // time at which the stream time 0 lies (0 without a clock).
  virtual HResult Run(int64_t tStart) = 0;
  virtual HResult Pause() = 0;
  virtual HResult Stop() = 0;
  // A seek: blocks before it will not come.
  virtual HResult BeginFlush() = 0;
  // How much earlier than its time a block is handed over (100-ns units).
  virtual int64_t GetStartTimeCorrection() = 0;
};

struct IDxVideoDecoderRendererCreator : IInterface {
  QB_INTERFACE(IDxVideoDecoderRendererCreator, IInterface, "{3ECA2E99-B1FF-42C0-9191-C9F6AE245897}")
  virtual HResult CreateRenderer(IDxVideoDecoder* Decoder, Ref<IDxVideoDecoderAudioRenderer>& Renderer) = 0;
};

// ---- options --------------------------------------------------------------------------------

struct IDxVideoDecoderOptions : IInterface {
  QB_INTERFACE(IDxVideoDecoderOptions, IInterface, "{C6ED131E-9CFE-43F7-8153-E4B576888B82}")
  virtual Ref<IDxVideoDecoderTarget> GetTarget() = 0;
  virtual void SetTarget(IDxVideoDecoderTarget* Value) = 0;
  virtual TDxVideoDecoderFlags GetFlags() = 0;
  virtual void SetFlags(TDxVideoDecoderFlags Value) = 0;
  virtual Ref<IDxVideoDecoderRendererCreator> GetAudioRendererCreator() = 0;
  virtual void SetAudioRendererCreator(IDxVideoDecoderRendererCreator* Value) = 0;
  virtual Ref<IDxVideoDecoderReferenceClockCreator> GetReferenceClockCreator() = 0;
  virtual void SetReferenceClockCreator(IDxVideoDecoderReferenceClockCreator* Value) = 0;
};

class TDxVideoDecoderOptions : public Implements<TInterfacedObject, IDxVideoDecoderOptions> {
  QB_CLASS(TDxVideoDecoderOptions, TInterfacedObject)
 public:
  Ref<IDxVideoDecoderTarget> GetTarget() override { return FTarget; }
  void SetTarget(IDxVideoDecoderTarget* Value) override { FTarget = Value; }
  TDxVideoDecoderFlags GetFlags() override { return FFlags; }
  void SetFlags(TDxVideoDecoderFlags Value) override { FFlags = Value; }
  Ref<IDxVideoDecoderRendererCreator> GetAudioRendererCreator() override { return FAudioRendererCreator; }
  void SetAudioRendererCreator(IDxVideoDecoderRendererCreator* Value) override { FAudioRendererCreator = Value; }
  Ref<IDxVideoDecoderReferenceClockCreator> GetReferenceClockCreator() override { return FReferenceClockCreator; }
  void SetReferenceClockCreator(IDxVideoDecoderReferenceClockCreator* Value) override {
    FReferenceClockCreator = Value;
  }

 private:
  Ref<IDxVideoDecoderTarget> FTarget;
  TDxVideoDecoderFlags FFlags = 0;
  Ref<IDxVideoDecoderRendererCreator> FAudioRendererCreator;
  Ref<IDxVideoDecoderReferenceClockCreator> FReferenceClockCreator;
};

// ---- the decoder ----------------------------------------------------------------------------

// The format of the video (VIDEOINFOHEADER2's fields that mean something here).
struct TVideoInfoHeader {
  TRect rcSource;
  TRect rcTarget;
  int64_t AvgTimePerFrame = 0;
  uint32_t dwPictAspectRatioX = 0;
  uint32_t dwPictAspectRatioY = 0;
  int32_t biWidth = 0;
  int32_t biHeight = 0;
};

struct IDxVideoDecoder : IInterface {
  QB_INTERFACE(IDxVideoDecoder, IInterface, "{418DB397-24BA-407E-B6AD-1C66D0208086}")
  // The stream time: the running clock's position, or where the decoder stands while paused
  // or stopped; without a clock the start of the last frame handed over (or the seek target).
  // -1 without a built decoder.
  virtual int64_t GetPosition() = 0;
  // Seeks (clamped at 0) and waits until the streaming thread has done it; the result goes to
  // LastResult (E_FAIL when the file cannot seek, S_FALSE when the streaming thread did not get
  // to it within 10 s). Seeks queued meanwhile by other threads run only the newest, and every
  // caller returns after it. A receiver that blocks in UpdateTarget must let go for the seek to
  // run (the video object sets its state-change event around a seek).
  virtual void SetPosition(int64_t Value) = 0;
  virtual Ref<IDxVideoDecoderAudioRenderer> GetAudioSink() = 0;
  // The end of the video was decoded (stays true once set).
  virtual bool GetEOS() = 0;
  virtual std::string GetFileName() = 0;
  // Length in 100-ns units; 0 before a successful build and after DeInit.
  virtual int64_t GetStreamLength() = 0;
  virtual TDxVideoDecoderFlags GetFlags() = 0;
  // What the video holds (probe figures of the layer).
  virtual vid::StreamInfo GetStreamInfo() = 0;
  // Stops the streaming thread (joins it), tells the receiver RemoveTarget, disconnects the
  // sound and closes the file. InternalOnly keeps target, clock and creator.
  virtual void DeInit(bool InternalOnly) = 0;
  virtual TVideoInfoHeader GetVideoInfoHeader() = 0;

  // State changes. WaitForCompletion: wait up to TimeOut ms until the streaming thread has
  // applied the change and answer its result (S_OK, or the failure of the change, such as a
  // failing audio renderer); S_FALSE when the time ran out. Without waiting: S_OK once the
  // change is queued (GetState tells the outcome later). E_POINTER without a built decoder.
  // StartDecoding clears evCancel and evFrameComplete; PauseDecoding and StopDecoding set
  // evCancel first. A decoder already in the state answers S_OK at once.
  virtual HResult StartDecoding(bool WaitForCompletion, uint32_t TimeOut) = 0;
  virtual HResult StopDecoding(bool WaitForCompletion, uint32_t TimeOut) = 0;
  virtual HResult PauseDecoding(bool WaitForCompletion, uint32_t TimeOut) = 0;
  // The media control: queue a state change (S_FALSE: under way; E_POINTER without a built
  // decoder). GetState waits up to TimeoutMs for the queued changes: S_OK or the failure of the
  // last change applied, with the state; VFW_S_STATE_INTERMEDIATE while changes are still
  // queued.
  virtual HResult Run() = 0;
  virtual HResult Pause() = 0;
  virtual HResult Stop() = 0;
  virtual HResult GetState(int64_t TimeoutMs, TFilterState& State) = 0;

  // Stores Hr as the last result; true when it is not negative.
  virtual bool Succeeded(HResult Hr) = 0;
  virtual HResult LastResult() = 0;
  virtual TWaitResult WaitFor(TDxVMR9DecoderEvent AEvent, uint32_t TimeOut) = 0;
  // Waits for any of Events (or all with WaitAll); Signaled gets the set ones (bit 1 << event).
  virtual TWaitResult WaitFor(std::initializer_list<TDxVMR9DecoderEvent> Events, uint8_t& Signaled, bool WaitAll,
                              uint32_t TimeOut) = 0;
  virtual void Signal(TDxVMR9DecoderEvent AEvent) = 0;
  virtual void Reset(TDxVMR9DecoderEvent AEvent) = 0;
  // A sound renderer exists and took the video's sound format.
  virtual bool HasAudio() = 0;
  // Device loss: frames stop and the receiver hears RemoveTarget; Resume gives it
  // InitializeTarget again (its failure is the result) and frames flow again.
  virtual HResult Suspend() = 0;
  virtual HResult Resume() = 0;
  virtual Ref<IReferenceClock> GetClock() = 0;
  // The event itself (what GetEventHandle gave).
  virtual Event& GetEvent(TDxVMR9DecoderEvent AEvent) = 0;
  // Waits until the state is one of States: S_OK, or S_FALSE after TimeOut ms.
  virtual HResult WaitForStateChange(TFilterStates States, uint32_t TimeOut) = 0;
};

class TDxVideoDecoder : public Implements<TInterfacedObject, IDxVideoDecoder> {
  QB_CLASS(TDxVideoDecoder, TInterfacedObject)
 public:
  // Opens AFile and builds the decoder (Options may be null: the steady clock, no receiver, no
  // sound). InitResult: S_OK, or why the build failed (the object then exists without a
  // session; the caller releases it).
  TDxVideoDecoder(const std::string& AFile, IDxVideoDecoderOptions* Options, HResult& InitResult);
  ~TDxVideoDecoder() override;

  int64_t GetPosition() override;
  void SetPosition(int64_t Value) override;
  Ref<IDxVideoDecoderAudioRenderer> GetAudioSink() override;
  bool GetEOS() override { return FEOS.load(); }
  std::string GetFileName() override { return FFileName; }
  int64_t GetStreamLength() override { return FStreamLength; }
  TDxVideoDecoderFlags GetFlags() override { return FFlags; }
  vid::StreamInfo GetStreamInfo() override { return FInfo; }
  void DeInit(bool InternalOnly) override;
  TVideoInfoHeader GetVideoInfoHeader() override { return FVideoInfoHeader; }
  HResult StartDecoding(bool WaitForCompletion, uint32_t TimeOut) override;
  HResult StopDecoding(bool WaitForCompletion, uint32_t TimeOut) override;
  HResult PauseDecoding(bool WaitForCompletion, uint32_t TimeOut) override;
  HResult Run() override;
  HResult Pause() override;
  HResult Stop() override;
  HResult GetState(int64_t TimeoutMs, TFilterState& State) override;
  bool Succeeded(HResult Hr) override;
  HResult LastResult() override { return FLastError.load(); }
  TWaitResult WaitFor(TDxVMR9DecoderEvent AEvent, uint32_t TimeOut) override;
  TWaitResult WaitFor(std::initializer_list<TDxVMR9DecoderEvent> Events, uint8_t& Signaled, bool WaitAll,
                      uint32_t TimeOut) override;
  void Signal(TDxVMR9DecoderEvent AEvent) override { FEvents[AEvent].SetEvent(); }
  void Reset(TDxVMR9DecoderEvent AEvent) override { FEvents[AEvent].ResetEvent(); }
  bool HasAudio() override { return FAudioConnected; }
  HResult Suspend() override;
  HResult Resume() override;
  Ref<IReferenceClock> GetClock() override { return FReferenceClock; }
  Event& GetEvent(TDxVMR9DecoderEvent AEvent) override { return FEvents[AEvent]; }
  HResult WaitForStateChange(TFilterStates States, uint32_t TimeOut) override;

  // Stores Hr as the last result; a negative one goes to the log as Tag "(%.08x)".
  bool CheckResult(HResult Hr, const char* Tag);
  // Commands the streaming thread has not taken yet (diagnostics: tests wait on it).
  size_t QueuedCommands() { return FQueue.Count(); }

 private:
  enum TCommandKind : int32_t { cmdState = 1, cmdSeek, cmdSuspend, cmdResume, cmdQuit };

  HResult BuildGraph();
  HResult ChangeState(TFilterState State, bool WaitForCompletion, uint32_t TimeOut);
  HResult PostState(TFilterState State);
  void StreamingThread();
  // Applies one command on the streaming thread; false for the end.
  bool Handle(const TDecoderCommand& C);
  HResult ApplyState(TFilterState State);
  void DeliverVideo();
  void DeliverAudio();
  int64_t StreamTimeLocked() const;

  std::string FFileName;
  std::atomic<HResult> FLastError{S_OK};
  Ref<IDxVideoDecoderTarget> FTarget;
  Ref<IDxVideoDecoderRendererCreator> FAudioSinkCreator;
  Ref<IDxVideoDecoderAudioRenderer> FAudioSink;
  Ref<IReferenceClock> FReferenceClock;
  TDxVideoDecoderFlags FFlags = 0;
  int64_t FStreamLength = 0;
  vid::StreamInfo FInfo;
  TVideoInfoHeader FVideoInfoHeader;
  TVideoAllocationInfo FAllocInfo;
  Event FEvents[3];
  std::atomic<bool> FEOS{false};
  bool FAudioConnected = false;
  bool FTargetInitialized = false;
  bool FSuspended = false;
  std::mutex FSuspensionLock;

  // The session and the streaming thread's state.
  std::unique_ptr<vid::Session> FSession;
  TDecoderCommandQueue FQueue;
  std::thread FThread;
  uint64_t FLastStateCommand = 0;  // owner's thread
  // Streaming thread: a decoded frame / block waits for its time; the streams' ends.
  bool FVideoPending = false;
  bool FAudioPending = false;
  bool FVideoEnded = false;
  bool FAudioEnded = false;
  bool FEnded = false;                 // both ended
  bool FFrameSuspended = false;        // streaming thread: frames are dropped (device lost)
  bool FDiscontinuity = false;         // streaming thread: next sound block follows a seek
  vid::AudioFormat FAudioFormat;       // the sound format the renderer was last given

  // Guarded by FTimeLock: state and stream time.
  mutable std::mutex FTimeLock;
  TFilterState FState = State_Stopped;
  HResult FStateResult = S_OK;
  int64_t FStreamPos = 0;  // the stream time while not running
  int64_t FBase = 0;       // running with a clock: clock time at stream time 0
  int64_t FLastFrameStart = 0;
};

}  // namespace qb
