#pragma once
// TPlayableSlideShowObject: the base of every object that occupies time in a show (chapters and
// collections, sounds, placeholders, visible objects). It adds the object's timing (its own
// duration, its start in the show, its offset on its chapter track), its play status, the
// levelled initialisation that prepares it before it is due (on the main thread or on an
// initialisation worker of the player), its used events and keywords, and its part of the
// object record.
#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "document/SlideShow.h"
#include "document/SlideShowObjectEvents.h"
#include "platform/Threads.h"
#include "playerapi/InitializationIntf.h"
#include "playerapi/InitializationList.h"
#include "playerapi/SlideShowPlayerIntf.h"

namespace qb {

enum TPlayableStatus : uint8_t { psNone, psFirstLoop, psRunning, psEnded, psAborted, psPendingDeInit };
using TPlayableStatusSet = uint8_t;  // bit n = status n
constexpr TPlayableStatusSet PlayableStatusBit(TPlayableStatus S) noexcept {
  return static_cast<TPlayableStatusSet>(1u << S);
}

// Flags of GetTimingProperties: duration, offset, default duration.
enum TTimingProperty : uint8_t { tpDuration, tpOffset, tpDefaultDuration };
using TTimingProperties = uint8_t;

struct IPlayable1 : IInterface {
  QB_INTERFACE(IPlayable1, IInterface, "{82715B8F-3BE1-4E73-A42E-000000000110}")
  virtual int32_t Play(IBaseSlideShowPlayer* Player, bool Last) = 0;
  virtual bool Ended() = 0;
  virtual void Abort() = 0;
  virtual TPlayableStatus Status() = 0;
  virtual bool Initialized() = 0;
  virtual int32_t InitializationTime(IBaseSlideShowPlayer* Player, int32_t Level) = 0;
  virtual TSlideShowObjectInitializationList* InitializationList() = 0;
  virtual bool NextInitializationLevel() = 0;
  virtual void BuildInitializationList(IBaseSlideShowPlayer* Player, int32_t Level) = 0;
  virtual bool Initialize(TBitmap32* Dst, IBaseSlideShowPlayer* Player, int32_t ID) = 0;
  virtual bool InitializeAll(TBitmap32* Dst, IBaseSlideShowPlayer* Player) = 0;
  virtual void DeInit() = 0;
  virtual void DeInitPlayer() = 0;
  virtual void BeforeInitialization() = 0;
  virtual int32_t GetStartTime() = 0;
  virtual void SetStartTime(int32_t Value) = 0;
  virtual int32_t GetOffsetTime() = 0;
  virtual int32_t GetInternalOffsetTime() = 0;
  virtual void SetInternalOffsetTime(int32_t Value) = 0;
  virtual void SlideShowTimeChanged(int32_t Time) = 0;
  virtual int32_t CalcStartTime() = 0;
  virtual void SetOrder(int32_t Value) = 0;
  virtual int32_t GetOrder() = 0;
  virtual TSlideShowObjectEventList* UsedEvents() = 0;
  virtual TSlideShowObjectEventList* CreateUsedEvents() = 0;
  virtual TClassList SupportedEvents() = 0;
};

struct IPlayable2 : IPlayable1 {
  QB_INTERFACE(IPlayable2, IPlayable1, "{ABE48F38-9803-49F5-8147-314C0E1D5504}")
  virtual void MarkPendingDeInit() = 0;
};

// The interface by which other parts recognise a playable object.
struct IPlayable : IPlayable2 {
  QB_INTERFACE(IPlayable, IPlayable2, "{FE2D8268-54F4-4D0E-A88B-2FF16A72193D}")
  virtual void InvalidateOffSetTime() = 0;
};

struct IKeywords : IInterface {
  QB_INTERFACE(IKeywords, IInterface, "{49B09FCB-3850-47EF-A3F4-4EC1443967CE}")
  virtual std::string GetKeywords() = 0;
  virtual void SetKeywords(const std::string& Value) = 0;
};

struct IPlayableTiming : IInterface {
  QB_INTERFACE(IPlayableTiming, IInterface, "{4E2EC90E-F160-4588-95D8-D232947E1542}")
  virtual bool IsTopLevel() = 0;
  virtual void GetTimingProperties(TTimingProperties& Flags) = 0;
};

// The editor page of an object, by class name (the editor registers its frames by name).
struct IPlayablePropertyFrame : IInterface {
  QB_INTERFACE(IPlayablePropertyFrame, IInterface, "{82715B8F-3BE1-4E73-A42E-0000000001A2}")
  virtual const MetaClass* GetPropertyFrameClass() = 0;
  virtual std::string GetPropertyFrameClassName() = 0;
};

// Start times (CalcStartTime) of many objects of one show that does not change meanwhile: each
// object list's running sums of its enabled durations are made once and shared, so the start
// times of all objects of a show cost linear time together instead of each object summing up its
// preceding siblings again.
class TStartTimeSums {
 public:
  // The enabled durations of List's items before At.
  int64_t EnabledDurationBefore(TSlideShowObjectList* List, int32_t At);
  void Clear() { FSums.clear(); }

 private:
  std::unordered_map<const TSlideShowObjectList*, std::vector<int64_t>> FSums;
};

class TPlayableSlideShowObject
    : public Implements<TSlideShowObject, IPlayable, IInitializable, IDuration, IKeywords, IInternalOffsetTime,
                        IPlayableTiming, IPlayablePropertyFrame> {
  QB_CLASS(TPlayableSlideShowObject, TSlideShowObject)
 public:
  TPlayableSlideShowObject();
  ~TPlayableSlideShowObject() override;

  // ---- levelled initialisation
  // Clears the stage list; subclasses then add their stages for Level.
  virtual void AddInitializationStages(IBaseSlideShowPlayer* Player, int32_t Level);
  // -1: the object has no stages.
  virtual int32_t MaxInitializationLevel() { return -1; }
  bool Initialized() override;
  int32_t InitializationTime(IBaseSlideShowPlayer*, int32_t) override { return 0; }
  TSlideShowObjectInitializationList* InitializationList() override { return FInitializationList; }
  void BuildInitializationList(IBaseSlideShowPlayer* Player, int32_t Level) override;
  bool NextInitializationLevel() override;
  bool Initialize(TBitmap32*, IBaseSlideShowPlayer*, int32_t) override { return true; }
  bool InitializeAll(TBitmap32* Dst, IBaseSlideShowPlayer* Player) override;
  // Frees the stage list, status psNone, timers fire again, the initialised event is reset and
  // the init state is 0.
  void DeInit() override;
  void DeInitPlayer() override {}
  void BeforeInitialization() override { FStatus = psFirstLoop; }
  virtual bool GetInitStageInfo(int32_t StageID, TInitStageInfo& Info) {
    (void)StageID;
    (void)Info;
    return false;
  }

  // ---- IInitializable
  Event* GetInitializedEvent() override { return &FInitializedEvent; }
  TInitResult InitializeThreaded(const TInitContext& Ctx) override;
  int32_t GetInitState() override { return FInitState.load(); }
  void SetInitState(int32_t Value) override { FInitState.exchange(Value); }
  // Blocks until the initialised event is set; on the main thread the queued main-thread calls
  // run between slices of 1000 ms.
  void WaitFor() override;
  void SetIsDependencyGroupStart(bool Value) override { FIsDependencyGroupStart.store(Value); }
  bool GetIsDependencyGroupStart() override { return FIsDependencyGroupStart.load(); }
  int32_t GetDueTime() override { return GetStartTime(); }
  std::string GetObjectCaption() override { return ObjectCaption(); }
  std::string GetClassName() override { return ClassName(); }

  // ---- timing
  int32_t GetStartTime() override { return FStartTime; }
  void SetStartTime(int32_t Value) override { FStartTime = Value; }
  virtual void SetOffsetTime(int32_t Value) { FOffsetTime = Value; }
  // The cached offset on the chapter track (computed when not set).
  int32_t GetOffsetTime() override;
  int32_t GetInternalOffsetTime() override { return FInternalOffSetTime; }
  void SetInternalOffsetTime(int32_t Value) override;
  bool OffSetTimeSet() const noexcept { return FOffsetTime != -1; }
  void InvalidateOffSetTime() override { FOffsetTime = -1; }
  // The nearest preceding (enabled) sibling in a chapter when it is on this object's track.
  TSlideShowObject* GetPreviousObjectInTrack(bool EnabledOnly);
  // The end of that sibling on the track (its offset plus its duration), else 0.
  int32_t GetPreviousObjectTrack();
  // Absolute start in the show from the document tree; -1 when the object or an ancestor is
  // disabled.
  int32_t CalcStartTime() override;
  // The same, with the running sums of Sums (nil: summed here).
  int32_t CalcStartTimeWith(TStartTimeSums* Sums);
  void SlideShowTimeChanged(int32_t) override {}

  // ---- duration: the own one, or the document's standard duration (-1), 0 outside one.
  int32_t GetDuration() override;
  void SetDuration(int32_t Value) override;
  int32_t ObjectDuration() override { return FDuration; }
  int32_t DefaultDuration() override { return 5000; }
  bool CanSetDuration() override { return true; }
  bool OwnDuration() override { return FDuration != -1; }
  void ScaleDuration(double ScalingFactor) override;

  // ---- play status
  int32_t Play(IBaseSlideShowPlayer* Player, bool Last) override;
  bool Ended() override;
  TPlayableStatus Status() override { return FStatus; }
  void Abort() override { FStatus = psAborted; }
  void MarkPendingDeInit() override { FStatus = psPendingDeInit; }
  void SetOrder(int32_t Value) override { FOrder = Value; }
  int32_t GetOrder() override { return FOrder; }

  // ---- IPlayableTiming
  bool IsTopLevel() override { return false; }
  // Duration and default duration; offset when the object is nested in another object.
  void GetTimingProperties(TTimingProperties& Flags) override;

  // ---- events
  TSlideShowObjectEventList* UsedEvents() override { return FUsedEvents; }
  TSlideShowObjectEventList* CreateUsedEvents() override;
  // Started and finished (a new list).
  TClassList SupportedEvents() override;

  // ---- keywords, editor page
  std::string GetKeywords() override { return FKeywords; }
  void SetKeywords(const std::string& Value) override { FKeywords = Value; }
  const MetaClass* GetPropertyFrameClass() override { return nullptr; }
  std::string GetPropertyFrameClassName() override { return "TSimpleSlideShowObjectPropertyFrame"; }

  TSlideShowObjectProperties GetProperties() override;
  void DoAssign(TSlideShowObject* Source) override;

  // ---- the record
  using TSlideShowObject::SaveToKVFStream;
  bool SaveToKVFStream(TKVFStreamWinTypes& KVF, TPropertyHeader& Header) override;
  bool DoLoadFromKVFStreamV5(TKVFStreamWinTypes& KVF) override;
  bool DoLoadFromKVFStreamV6(TKVFStreamWinTypes& KVF, TPropertyHeader& Header) override;

  // ---- the shared record of retired classes (documents below file format 0x400)
  // Metadata (above 0x307; Result takes the metadata reader's answer), the GUID sub-chunk
  // (above 0x308) and the enabled byte. A stream error sets Result false; the answer is false
  // when the step was cut short by one.
  bool ReadRetiredHead(TKVFStreamWinTypes& KVF, bool& Result);
  // Duration, start and internal offset (the offset becomes "not computed"), the keywords, and
  // the event list, read only while Result is true (Result takes its reader's answer); an
  // empty list is freed. A stream error sets Result false.
  void ReadRetiredTiming(TKVFStreamWinTypes& KVF, bool& Result);

 protected:
  TSlideShowObjectInitializationList* FInitializationList = nullptr;  // owned
  int32_t FStartTime = -1;
  int32_t FInternalOffSetTime = 0;
  int32_t FDuration = -1;
  int32_t FOrder = 0;
  TPlayableStatus FStatus = psNone;
  TSlideShowObjectEventList* FUsedEvents = nullptr;  // owned
  std::string FKeywords;
  int32_t FOffsetTime = -1;
  Event FInitializedEvent{true, false};
  std::atomic<int32_t> FInitState{0};
  std::atomic<bool> FIsDependencyGroupStart{false};

 private:
  void FreeUsedEvents();
  // Reads the event list; frees it again when it is empty.
  bool ReadUsedEvents(TKVFStreamWinTypes& KVF);
  void WriteUsedEvents(TKVFStreamWinTypes& KVF);
  bool CancelRequested(const TInitContext& Ctx);
};

// The set of play states of the objects Obj depends on (Reverse: that depend on Obj), walking
// the dependency entries (recursively when asked); entries whose object is not playable are
// left out.
TPlayableStatusSet CollectDependencyStatus(IInterface* Obj, bool Recurse, bool Reverse);
// True when every dependency's object is ready: an IInitializable one when its init state is 3,
// another playable one when Initialized; other entries are ignored.
bool DependenciesInitialized(IInterface* Obj, bool Recurse, bool Reverse);

// A text stored as a wide string in a sub-chunk of its own (the name of a chapter or placeholder).
// Both answer false on the program's own stream errors; the sub-chunk is closed or skipped either way.
bool SaveTextSubChunk(TKVFStreamWinTypes& KVF, const std::string& Text);
bool LoadTextSubChunk(TKVFStreamWinTypes& KVF, std::string& Text);

}  // namespace qb
