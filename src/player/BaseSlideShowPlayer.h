#pragma once
// TBaseSlideShowPlayer: the base of every player. It holds one slideshow (the expanded form once
// prepared, plus an unexpanded clone with the same object GUIDs), the lists of objects being
// initialised and playing, the time list, the player's settings, the benchmark of initialisation
// stages, the high-priority events and the pause and step state. It draws nothing and has no
// window: descendants supply the clock and the output bitmaps.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/ChangeNotifier.h"
#include "core/Plugin.h"
#include "document/SlideShow.h"
#include "media/sound/SoundSystemIntf.h"
#include "platform/gpu/GpuDevice.h"
#include "document/SlideShowProperties.h"
#include "player/TimeList.h"
#include "player/SlideShowPlayerProperties.h"
#include "playerapi/Benchmark.h"
#include "playerapi/SlideShowPlayerIntf.h"
#include "playerapi/ThreadedInitialization.h"
#include "streams/pictures/RectTools.h"
#include "streams/tree/PathIntf.h"

namespace qb {

// The end-of-show behaviour of a run; sseContinue while the show plays.
// (TSlideShowEnd itself is the document's enumeration.)
enum TAskSlideShowEndResult : uint8_t { asserContinue, asserQuit, asserRepeat, asserChooseFilename, asserChooseFromList };
using TAskSlideShowEndResults = uint8_t;  // bit n = result n

// Lets a caller forbid the watermarks of a show.
struct IAllowApplyWatermarks : IInterface {
  QB_INTERFACE(IAllowApplyWatermarks, IInterface, "{6093AE68-24EB-4CEE-B854-795104E43EBE}")
  virtual void SetAllowApplyWatermarks(bool Value) = 0;
  virtual bool GetAllowApplyWatermarks() = 0;
};

// Announced by OnSlideShowTimeChanged after every frame: the show time at the start of the
// previous frame and at the start of this one (ms).
struct TSlideShowTimeChange {
  int32_t Previous = 0;
  int32_t Current = 0;
};

// The figures of one frame.
struct TFrameStatistics {
  TRectList* InvalidatedRects = nullptr;  // owned; between InitSlideShow and DeInitSlideShow
  int32_t CalculationDuration = 0;        // ms spent in the frame calculation
  int32_t FrameDuration = 0;              // ms, set by the single-frame player
  int32_t AvailableTime = 0;              // ms until an object needs the next frame (may be < 0)
  int32_t NextFrameStartTime = 0;         // show time at which the next frame is due
  bool FrameChanged = false;
  int32_t StartTime = 0;  // show time at the start of the frame
  int32_t EndTime = 0;    // show time at the end of the frame
  int32_t FrameNumber = 0;
  TSlideShowEnd SlideShowState = sseContinue;
  bool ManualExit = false;
};

// The objects whose initialisation is due. It does not own them, except the music objects: one
// that leaves the list is released and dies with its last reference.
class TInitializingSlideShowObjectList : public TSlideShowObjectList {
  QB_CLASS(TInitializingSlideShowObjectList, TSlideShowObjectList)
 public:
  TInitializingSlideShowObjectList() : TSlideShowObjectList(nullptr, false) {}
  ~TInitializingSlideShowObjectList() override;

 protected:
  void Notify(TSlideShowObject* Ptr, TCollectionNotification Action) override;
};

// One stage chosen to run on the main thread.
struct TInitListItem {
  TSlideShowObject* Object = nullptr;
  int32_t Duration = 0;   // expected ms of the stage
  int32_t StartTime = 0;  // the object's start time
  int32_t InitID = 0;     // the stage's ID
};

class TStopWatch;
class TMusicPlayListItem;

class TBaseSlideShowPlayer;
class TFadeBackgroundMusicHighPriorityEvent;
class TMusicProperties;
// Asked when the show ends for a repeat; a different slideshow returned is played next.
using TSlideShowFinishedNotifyEvent = std::function<void(TBaseSlideShowPlayer* Sender, TSlideShow*& NewSlideShow)>;

class TBaseSlideShowPlayer
    : public Implements<TInterfacedPlugin, IBaseSlideShowPlayer, IAllowApplyWatermarks> {
  QB_CLASS(TBaseSlideShowPlayer, TInterfacedPlugin)
 public:
  TBaseSlideShowPlayer();
  ~TBaseSlideShowPlayer() override;
  // Runs the CPU benchmark (virtual calls reach the descendant only after construction).
  void AfterConstruction() override;

  // ---- binding and settings
  // Binds a slideshow (a copy the player owns with Clone); takes the player's settings from the
  // show's plug-in settings list and keeps an unexpanded clone with the same object GUIDs.
  void SetSlideShow(TSlideShow* ASlideShow, bool Clone);
  TSlideShow* GetSlideShow() override { return FSlideShow; }
  TSlideShow* SlideShowUnExpanded() const noexcept { return FSlideShowUnExpanded; }
  // The settings class of this player (descendants name their own subclass).
  virtual const MetaClass& PlayerPropertiesClass() { return TSlideShowPlayerProperties::StaticClass(); }
  // Takes a copy of Value when it is of the settings class or a class derived from it; anything
  // else (nil included) is ignored.
  virtual void SetPlayerProperties(TProperties* Value);
  TSlideShowPlayerProperties* PlayerProperties() const noexcept { return FPlayerProperties; }
  virtual bool KeepUnexpandedClone() { return true; }

  // ---- the run
  // Prepares the bound show and initialises the objects due at StartTime (or, with StartTime 0
  // and a path, at the first playable object from that path on). A second call while
  // initialised renews only the sound system and the frame's rectangle list.
  virtual void InitSlideShow(int32_t StartTime, IPath* StartAtPath);
  // Starts the clocks at the start time and enables the high-priority events.
  void StartSlideShow();
  // Stops the run and releases the objects' run-time data; nothing when not initialised.
  virtual void DeInitSlideShow();
  // Frees the retired preparations once no InitSlideShow waits inside one.
  void FreeRetiredInitializations();
  // Tells every active playable object the current show time.
  virtual void NotifyObjectsTimeChanged();
  // Remembers the pause state before a device loss, then pauses.
  void DoPauseOnDeviceLost();
  TFrameStatistics& FrameStatistics() noexcept { return FFrameStatistics; }
  TSlideShowObjectList* ActiveSlideShowObjects() const noexcept { return FActiveSlideShowObjects; }
  TSlideShowObjectList* InitializingSlideShowObjects() const noexcept { return FInitializingSlideShowObjects; }
  TSlideShowObjectList* OriginalExpandedSlideShowObjects() const noexcept { return FOriginalExpandedSlideShowObjects; }
  TThreadedInitialization* Initialization() const noexcept { return FInitialization; }
  int32_t StartTime() const noexcept { return FStartTime; }

  // ---- output buffers
  // Copies the persistence buffer into the paint buffer (only Rect when given, else all); the
  // GPU player copies on the device.
  virtual void PersistenceBufferToPaintBuffer(const TRect* Rect = nullptr);
  // Copies the whole paint buffer into the persistence buffer.
  virtual void PaintBufferToPersistenceBuffer();
  // Window-based players show the frame, or a part of it, again.
  virtual void InvalidateFrame(TFrameStatistics& /*FrameStatistics*/) {}
  virtual void InvalidateFrameRect(TFrameStatistics& /*FrameStatistics*/, const TRect& /*Rect*/) {}
  void InvalidateFrameRects(TFrameStatistics& FrameStatistics, TRectList* Rects);

  // ---- IBaseSlideShowPlayer
  ISoundSystem* GetSoundSystem() override { return FSoundSystem.get(); }
  bool GetPaused() override { return FPaused; }
  bool GetIsPlayStep() override { return Playstep; }
  bool GetStartPaused() override { return FStartPaused; }
  d3d::TWPool* GetWPool() override { return WPool; }
  TBenchmark* GetBenchmark() override { return FBenchmark; }
  Ref<IErrorCounter> GetErrorCounter() override { return FIErrorCounter; }
  Ref<IChangeNotifier> GetOnPlayerPauseChanged() override { return FOnPlayerPauseChanged; }
  // Nothing when Value equals the pause state; true pauses, false resumes.
  void SetPaused(bool Value) override;
  void FadeSoundTo(int32_t TargetVolume, int32_t Duration) override;
  void FadeMusicTo(int32_t TargetVolume, int32_t Duration) override;
  void FadeSoundAndMusicTo(int32_t TargetVolume, int32_t Duration) override;
  void AddHighPriorityEvent(THighPriorityEvent* Event) override;
  void RemoveHighPriorityEvent(THighPriorityEvent* Event) override;

  // ---- IAllowApplyWatermarks
  void SetAllowApplyWatermarks(bool Value) override { FAllowApplyWatermarks = Value; }
  bool GetAllowApplyWatermarks() override { return FAllowApplyWatermarks; }

  // ---- properties set before InitSlideShow
  void SetStartPaused(bool Value) noexcept { FStartPaused = Value; }
  void SetShowFramesPerSecond(bool Value) noexcept { FShowFramesPerSecond = Value; }
  bool GetShowFramesPerSecond() const noexcept { return FShowFramesPerSecond; }
  void SetStillFrameRateReduction(bool Value) noexcept { FStillFrameRateReduction = Value; }
  bool GetStillFrameRateReduction() const noexcept { return FStillFrameRateReduction; }
  void SetForceFullBackgroundRestore(bool Value) noexcept { FForceFullBackgroundRestore = Value; }
  // Stores the volume (0..255) and hands Value / 255 to the sound system's master volume.
  void SetMasterVolume(int32_t Value);
  int32_t GetMasterVolume() const noexcept { return FMasterVolume; }
  void SetMute(bool Value) noexcept { FMute = Value; }
  void SetMusicMute(bool Value) noexcept { FMusicMute = Value; }
  void SetSoundMute(bool Value) noexcept { FSoundMute = Value; }
  void SetErrorCounter(const Ref<IErrorCounter>& Value) { FIErrorCounter = Value; }
  void SetOnSlideShowFinished(TSlideShowFinishedNotifyEvent Value) { FOnSlideShowFinished = std::move(Value); }
  void SetPlayFromMainApplication(bool Value) noexcept { FPlayFromMainApplication = Value; }
  bool GetPlayFromMainApplication() const noexcept { return FPlayFromMainApplication; }
  // Created on first request; notified with the frame times.
  Ref<IChangeNotifier> OnSlideShowTimeChanged();

  // ---- state
  TTimeList* SlideShowTimes() const noexcept { return FSlideShowTimes; }
  bool IsPlayerQuit() const noexcept { return FPlayerQuit; }
  bool IsSlideShowInitialized() const noexcept { return SlideShowInitialized; }
  int32_t SlideShowLength() const noexcept { return FSlideShowLength; }
  std::thread::id GetOwnerThread() const noexcept { return OwnerThread; }

  // ---- virtual operations of every player
  // Initialisation workers: half the processor count (at least 1 is used).
  virtual int32_t GetInitializationThreadCount();
  virtual void EndPlayStep();
  virtual void StartSlideShowClock(int32_t /*StartTime*/) {}
  virtual void StopSlideShowClock() {}
  virtual void ContinueSlideShowClock() { SetSlideShowTime(GetSlideShowTime()); }
  virtual void SetSlideShowTime(int32_t Time) = 0;
  // GetSlideShowTime (IBaseSlideShowPlayer) stays abstract.
  virtual void StartMusicClock(int32_t /*StartTime*/) {}
  virtual void StopMusicClock() {}
  virtual void ContinueMusicClock() {}
  virtual void SetMusicTime(int32_t Time) = 0;
  // The show time when the music is synchronised with the show, else the music clock.
  virtual int32_t GetMusicTime();
  virtual int32_t GetMusicClockTime() = 0;
  // A new on-demand sound system from the interface factory; none when nothing offers one.
  virtual void InitSoundSystem();
  virtual void ReleaseSoundSystem() { FSoundSystem = nullptr; }
  virtual void QuitPlayer() { FPlayerQuit = true; }
  virtual void DoPause(bool Force);
  virtual void DoUnpause(bool Step);
  virtual void DisableHighPriorityEvents() { HighPriorityEventsDisabled = true; }
  virtual void EnableHighPriorityEvents() { HighPriorityEventsDisabled = false; }
  virtual TAskSlideShowEndResult AskSlideShowEnd(TAskSlideShowEndResults /*Buttons*/) { return asserQuit; }
  virtual void RunCPUBenchmark();
  virtual void AfterFrame() {}
  // Frees every high-priority event (last first) under the list's lock and empties the list.
  virtual void ClearHighPriorityEvents();
  virtual bool UseVideoPool() { return true; }
  virtual int32_t GetStillFrameMargin() { return 33; }
  virtual void SlideShowPause();
  virtual void SlideShowUnPause();

  // ---- IFilename of the player (a built saver asks the player for program files)
  virtual std::vector<std::string> GetAllFilenames() { return {}; }
  std::string GetFilename();
  int32_t AcceptedFileCount() const noexcept { return 0; }

  // High-priority events, for tests and the events thread.
  int32_t HighPriorityEventCount();
  // Runs the high-priority events (last first; a finished event leaves the list and is freed
  // when it frees itself), then brings the volume envelopes of every sound list to the current
  // time (the music list to the music time). Nothing while the events are disabled. Runs on the
  // main thread every frame and on a window's events thread.
  virtual void DoHighPriorityEvents();
  bool GetHighPriorityEventsDisabled() const noexcept { return HighPriorityEventsDisabled; }
  // The running fades of FadeSoundTo/FadeSoundAndMusicTo and of FadeMusicTo (owned), or nil.
  TFadeBackgroundMusicHighPriorityEvent* SoundFader() const noexcept { return FSoundFader; }
  TFadeBackgroundMusicHighPriorityEvent* MusicFader() const noexcept { return FMusicFader; }
  // The show's music settings, or nil.
  TMusicProperties* MusicProperties() const;
  // The placeholder that fades the music out at the end of the show, or nil.
  TSlideShowObject* FadeOutSoundObject() const noexcept { return FFadeOutSoundObject; }

  // ---- the frame step
  // One frame: watches the frame device for loss, calculates the frame, announces the time
  // change {previous frame's start, this frame's start} and spends the spare time on
  // initialising upcoming objects.
  virtual void NextFrame();
  // Plays the active objects for the current time (or only sleeps during still-frame rate
  // reduction); Spare receives the ms until an object needs the next frame (-1 in the first
  // frame). Answers whether the frame must be shown.
  virtual bool CalculateFrame(int32_t& Spare);
  // Plays every object of Objects that is due, finishes those whose time is over and ends the
  // show once nothing plays past its length. Answers the smallest time any object asked for,
  // -1 when none asked.
  virtual int32_t ProcessActiveObjects(TSlideShowObjectList* Objects);

  // ---- choosing, initialising and activating objects
  // Refills the initialising list from the time list (preload window), activates the objects
  // that are initialised and due (ForceDue: initialises due objects at once, dropping those
  // that fail with everything that depends on them), schedules the music and sorts both lists.
  virtual void UpdateObjectLists(bool CurrentOnly, bool ForceDue);
  // Hands threaded objects to the workers and runs the main-thread stages of the others within
  // AvailableTime ms less a 50 ms reserve (-1: no limit; stages of due objects always run).
  virtual void InitializeObjects(TSlideShowObjectList* Objects, int32_t AvailableTime);
  // After a jump: empties the initialising list and keeps only the active objects that still
  // cover the new time.
  virtual void PruneObjectLists();

  // ---- jumps, pause, single steps, end of show, device loss
  virtual void JumpTo(TSlideShowObject* SlideShowObject, bool FullInitialization);
  virtual void JumpTo(const Guid& ObjectGUID, bool FullInitialization);
  virtual void JumpTo(int32_t StartTime, bool FullInitialization);
  // To the next object; paused, it plays that object from its begin to its end and stops.
  // PrepareStartPaused: only prepares the first step of a show that starts paused.
  virtual void JumpNext(bool PrepareStartPaused, bool FullInit);
  virtual void JumpPrevious(bool FullInit);
  // The time form of JumpTo; paused, exactly one frame at the new time is shown.
  virtual void SeekTo(int32_t StartTime, bool FullInitialization);
  // Decides and applies what happens at the end of the show; answers the applied behaviour.
  virtual TSlideShowEnd SlideShowEnded(bool Manual);
  // Plays the show (or the one the finished handler hands over) again from the start.
  virtual void RestartSlideShow();
  // The frame device was lost: parks the workers and tells the prepared objects.
  void HandleDeviceLost();
  // The frame device is back: tells the objects and the workers, runs OnRestartCallback and
  // restores the pause state from before the loss.
  void HandleDeviceRestore(const std::function<void()>& OnRestartCallback);
  // The device whose loss the frame step watches (the GPU player's); nil: none.
  void SetFrameDevice(gpu::IGpuDevice* Device) { FFrameDevice = Device; }
  bool GetDeviceLost() const noexcept { return FDeviceLost; }
  // Events queued from outside (owned by the queue): offered once to every object playing in
  // the next frame, then dropped.
  TSlideShowObjectEventList* EventQueue() const noexcept { return FEventQueue; }

 protected:
  // ---- steps of the run that the preparation, scheduling and pause parts of the engine fill
  // Installs the private fonts: every file below the folder "Fonts/" beside the show's file joins
  // the process-wide list of private fonts (after the fonts of an earlier run have left it).
  virtual void InstallPrivateFonts();
  // Takes this player's private fonts out of the process-wide list again.
  void RemovePrivateFonts();
  // Appends the placeholder that fades the music out at the end of the show.
  virtual void AddMusicFadeOutObject();
  // Gives the background-music play list its time line.
  virtual void BuildMusicTimeLine();
  // Adds the watermarks and expands composite objects (once per slideshow).
  virtual void ExpandSlideShow();
  // A new picture object showing FileName for a watermark (the show's picture class); nil when
  // no picture class is registered.
  virtual TSlideShowObject* CreateWatermarkPicture(const std::string& FileName);
  // The pre-initialisation pass and the start-time pass over all objects.
  virtual void PrepareObjects();
  // Adds the background-music schedule to the high-priority events.
  virtual void AddBackgroundMusicEvent();
  // After a jump of a show whose music follows the show clock: stops the music list and resets
  // the play-list position, so the schedule starts the song of the new time again. Takes the
  // sound lists' lock, then the play list's (the one order used everywhere).
  void ResetSynchronizedMusic();
  // Pauses (true) or resumes every sound list; the music list only when the music follows the
  // show clock. Changes the lists under their lock and switches the high-priority events (which
  // may stop and wait for the events thread) only after the lock is released.
  void PauseSoundLists(bool Pause);
  // De-initialisation of the music: frees the songs' sounds and run-time data, the fades of
  // FadeSoundTo/FadeMusicTo and the fade-out placeholder once the show's list no longer holds it.
  void ReleaseBackgroundMusic();
  // Adds the music object of the next song to the initialising list while the schedule asks
  // for it (run by UpdateObjectLists with the lists filled).
  virtual void ScheduleBackgroundMusic();
  // Appends a music object for Item to the initialising list, which releases it when it leaves.
  void AddBackgroundMusicObject(TMusicPlayListItem* Item);
  // The frame device is ready for reset: renews the device and its pool (the GPU player).
  virtual void RecreateFrameDevice() {}
  // Initialised: a threaded object's init state is 3, another playable object says so itself.
  static bool ObjectInitialized(TSlideShowObject* Object);
  // Adds Object to the initialising list after its dependencies (each object at most once);
  // answers whether Object itself was added.
  bool AddObjectWithDependencies(TSlideShowObject* Object, int32_t BeginTime, std::set<TSlideShowObject*>& Visited);
  // Moves initialised due objects into the active list; ForceDue prepares due objects at once.
  void ActivateObjects(bool ForceDue);
  // Both object lists in playing order (order number, start time, track).
  void SortObjectLists();
  void AppendActive(TSlideShowObject* Object);
  // Prepares Object on the main thread after its dependencies, depth first.
  void InitializeNowWithDependencies(TSlideShowObject* Object, std::set<TSlideShowObject*>& Visited);
  // Withdraws the queued job of a due object no worker has started; true when the player is to
  // prepare it itself (its state is then "not queued").
  bool TakeOverThreadedObject(IInitializable* Object);
  // Waits for a threaded object a worker holds; main-thread calls run between the slices.
  void WaitForThreadedObject(IInitializable* Object);
  // Takes a failed object and every object that depends on it out of the time list and the
  // initialising list.
  void RemoveFailedObject(TSlideShowObject* Object);
  // 0 nothing to do, 1 stages collected or work pending, 2 only stages that do not fit yet.
  int32_t CollectInitializationStages(TSlideShowObjectList* Objects, int64_t Remaining, bool Unlimited, bool& AnyDue,
                                      std::vector<TInitListItem>& Items);
  // Runs collected stages within the budget; answers how many ran.
  int32_t RunInitializationStages(std::vector<TInitListItem>& Items, TSlideShowObjectList* Objects, int64_t Budget,
                                  bool Unlimited, TStopWatch* Watch);
  // Milliseconds of the frame clock (the process clock: tests install a manual one).
  static int64_t FrameClock();
  // The still-frame sleep (tests record it instead of sleeping).
  virtual void StillFrameSleep(int32_t Ms);
  // Writes the frame rate into the top left corner of the paint buffer.
  void DrawFrameRate();

  bool FMute = false;
  bool FMusicMute = false;
  bool FSoundMute = false;
  Ref<IChangeNotifierIntf> FOnPlayerPauseChanged;
  TSlideShowFinishedNotifyEvent FOnSlideShowFinished;
  TSlideShow* FSlideShow = nullptr;
  TSlideShow* FSlideShowUnExpanded = nullptr;  // owned
  TSlideShowObjectList* FOriginalExpandedSlideShowObjects = nullptr;
  TBenchmark* FBenchmark = nullptr;                              // owned
  TInitializingSlideShowObjectList* FInitializingSlideShowObjects = nullptr;  // owned list, not its objects
  TSlideShowObjectList* FActiveSlideShowObjects = nullptr;        // owned list, not its objects
  TTimeList* FSlideShowTimes = nullptr;                           // owned
  TSlideShowPlayerProperties* FPlayerProperties = nullptr;        // owned
  // High-priority events (duplicates ignored) and their lock; the events thread runs them too.
  std::recursive_mutex FHighPriorityLock;
  std::vector<THighPriorityEvent*> FHighPriorityEvents;
  TFadeBackgroundMusicHighPriorityEvent* FSoundFader = nullptr;  // owned
  TFadeBackgroundMusicHighPriorityEvent* FMusicFader = nullptr;  // owned
  TSlideShowObject* FFadeOutSoundObject = nullptr;  // owned by the show's list while it is there
  int32_t FStartTime = 0;
  bool FStartPaused = false;
  bool FPlayFromMainApplication = false;
  std::vector<std::string> Fonts;
  bool FShowFramesPerSecond = false;
  int32_t FFrames = 0;
  Ref<ISoundSystem> FSoundSystem;
  std::thread::id OwnerThread;
  bool SlideShowInitialized = false;
  bool FForceFullBackgroundRestore = false;
  bool FStillFrameRateReduction = false;
  int32_t FMasterVolume = 255;
  Ref<IErrorCounter> FIErrorCounter;
  int32_t FSlideShowLength = 0;
  bool FForceNewFrame = false;
  bool FDeviceLost = false;
  bool FNeedsDirectX = false;  // the expansion met an object that needs the GPU player
  bool FirstLoop = false;
  bool OwnsSlideShow = false;
  bool FPlayerQuit = false;
  bool FPaused = false;
  int32_t StepStopTime = 0;
  bool Playstep = false;
  bool ActiveObjectListChanged = false;
  std::atomic<bool> HighPriorityEventsDisabled{false};
  bool RestoreBackground = false;
  bool FOldDeviceLostPaused = false;
  bool OldDeviceLostPausedSet = false;
  bool FAllowApplyWatermarks = true;
  Ref<IChangeNotifierIntf> FOnSlideShowTimeChanged;
  d3d::TWPool* WPool = nullptr;
  Ref<gpu::IGpuDevice> FFrameDevice;
  TSlideShowObjectEventList* FEventQueue = nullptr;  // owned; offered to the playing objects next frame
  TFrameStatistics FFrameStatistics;
  TRectList* SlideShowObjectInvalidatedRects = nullptr;  // owned
  TThreadedInitialization* FInitialization = nullptr;    // owned; between InitSlideShow and DeInitSlideShow
  // While InitSlideShow waits inside the preparation, main-thread calls run and one of them may
  // end the show: the preparation it waits in is then retired and freed when the wait returns.
  int32_t FInitializationWaits = 0;
  std::vector<TThreadedInitialization*> FRetiredInitializations;
  int32_t FrameCounterHelper = 0;
  int64_t LastPerformanceCounterTime = 0;
};

// A new player of the class the show's settings name (its player-class field); nil when the
// field is empty or names no player class. The caller owns the player.
TBaseSlideShowPlayer* CreateSlideShowPlayer(TSlideShow* ASlideShow);

}  // namespace qb
