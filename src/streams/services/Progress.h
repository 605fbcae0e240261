#pragma once
// Progress of long operations: a stack of nested levels. The outer operation adds a level (a
// build of 5 steps), each stage adds its own level below it (copying 120 files) and removes it
// when done. Displays show the combined captions, one overall fraction and the remaining time,
// and the operation polls the cancel request.
//
// TSingleProgress is one level. TProgress holds the levels in a locked list, so levels may be
// added, removed and read from several threads; it lives in object mode (freed by its owner).
// TProgressImp is the same class in interface mode, which the interface factory makes for
// every request of IProgress.
//
// Times are days as doubles, measured on the program's monotonic clock (only differences are
// ever used). There is no taskbar progress on this platform: ShowProgressOnTaskBar is kept as
// a setting and changes nothing.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "core/CountedObjects.h"
#include "core/EventLists.h"
#include "core/Units.h"
#include "streams/services/Lockable.h"

namespace qb {

QB_RESOURCESTRING(SRemainingTime, "verbleibende Zeit")

class TSingleProgress;
class TProgress;

struct ISingleProgress : IInterface {
  QB_INTERFACE(ISingleProgress, IInterface, "{EE94308E-DC97-4502-9A78-9CE71EAEE334}")
  virtual int32_t GetRefCount() = 0;
  // Sets the caption, then advances the position by Steps.
  virtual void Next(const std::string& ACaption, int32_t Steps = 1) = 0;
  virtual void SetProgress(int32_t Progress) = 0;
  // Sets position and caption together; fires only OnProgress.
  virtual void SetProgress(int32_t Progress, const std::string& Caption) = 0;
  virtual int32_t GetProgress() = 0;
  // The title, a blank when there is a title, the caption, and with ShowEstimatedTime the
  // remaining time as " (verbleibende Zeit: hh:mm:ss)".
  virtual std::string GetCaption() = 0;
  virtual void SetCaption(const std::string& Value) = 0;
  virtual int32_t GetMin() = 0;
  virtual void SetMin(int32_t Value) = 0;
  virtual int32_t GetMax() = 0;
  virtual void SetMax(int32_t Value) = 0;
  virtual int32_t GetUserData() = 0;
  virtual void SetUserData(int32_t Value) = 0;
  virtual void SetTitle(const std::string& Value) = 0;
  virtual std::string GetTitle() = 0;
  // (position - min) / (max - min) x 100, not clamped; 0 for an empty range.
  virtual float GetPercent() = 0;
  virtual void SetOnProgress(TNotifyEvent Value) = 0;
  virtual void SetOnMinMaxChanged(TNotifyEvent Value) = 0;
  virtual void SetOnCaptionChanged(TNotifyEvent Value) = 0;
  virtual TNotifyEvent GetOnProgress() = 0;
  virtual TNotifyEvent GetOnMinMaxChanged() = 0;
  virtual TNotifyEvent GetOnCaptionChanged() = 0;
  // Remaining time of the level in days; -1 while the position is at the minimum.
  virtual double GetEstimatedTime() = 0;
  virtual bool GetShowEstimatedTime() = 0;
  virtual void SetShowEstimatedTime(bool Value) = 0;
  // Restarts the level's clock.
  virtual void SetProgressStartTime() = 0;
};

// Reaches the object behind a level's interface.
struct ISingleProgressAccess : IInterface {
  QB_INTERFACE(ISingleProgressAccess, IInterface, "{93B50A96-5736-4BE3-9A61-47CC9D5C52B3}")
  virtual TSingleProgress* GetTSingleProgress() = 0;
};

class TSingleProgress : public Implements<TSwitchableReference, ISingleProgress, ISingleProgressAccess> {
  QB_CLASS(TSingleProgress, TSwitchableReference)
 public:
  TSingleProgress();

  int32_t GetRefCount() override { return TSwitchableReference::GetRefCount(); }
  void Next(const std::string& ACaption, int32_t Steps = 1) override;
  void SetProgress(int32_t Progress) override;
  void SetProgress(int32_t Progress, const std::string& Caption) override;
  int32_t GetProgress() override { return FProgress.load(); }
  std::string GetCaption() override;
  void SetCaption(const std::string& Value) override;
  int32_t GetMin() override { return FMin.load(); }
  void SetMin(int32_t Value) override;
  int32_t GetMax() override { return FMax.load(); }
  void SetMax(int32_t Value) override;
  int32_t GetUserData() override { return FUserData.load(); }
  void SetUserData(int32_t Value) override { FUserData = Value; }
  void SetTitle(const std::string& Value) override;
  std::string GetTitle() override;
  float GetPercent() override;
  void SetOnProgress(TNotifyEvent Value) override;
  void SetOnMinMaxChanged(TNotifyEvent Value) override;
  void SetOnCaptionChanged(TNotifyEvent Value) override;
  TNotifyEvent GetOnProgress() override;
  TNotifyEvent GetOnMinMaxChanged() override;
  TNotifyEvent GetOnCaptionChanged() override;
  double GetEstimatedTime() override;
  bool GetShowEstimatedTime() override { return FShowEstimatedTime.load(); }
  void SetShowEstimatedTime(bool Value) override { FShowEstimatedTime = Value; }
  void SetProgressStartTime() override;
  TSingleProgress* GetTSingleProgress() override { return this; }

  // The share of one step in percent: 100 / (max - min); 0 for an empty range.
  float OneStepInPercent();
  // The caption as set, without title and remaining time.
  std::string RawCaption();
  virtual void Ready();
  virtual void SetPositionAndCaption(int32_t Position, const std::string& ACaption);
  // The start of the level in days on the monotonic clock.
  double CreationTime();

 private:
  TNotifyEvent Event(const TNotifyEvent& e);
  void Fire(const TNotifyEvent& e);

  std::atomic<int32_t> FProgress{0};
  std::atomic<int32_t> FMin{0};
  std::atomic<int32_t> FMax{0};
  std::atomic<int32_t> FUserData{0};
  std::atomic<bool> FShowEstimatedTime{false};
  // Texts, the start time and the events may be read by a display thread while the working
  // thread changes them.
  std::mutex FLock;
  std::string FCaption;
  std::string FTitle;
  double FCreationTime = 0;
  TNotifyEvent FOnProgress;
  TNotifyEvent FOnMinMaxChanged;
  TNotifyEvent FOnCaptionChanged;
};

// The levels in order of addition (index 0 is the outermost); owns them.
class TProgressList : public TObjectList<TSingleProgress> {
  QB_CLASS(TProgressList, TObjectList<TSingleProgress>)
 public:
  TProgressList() : TObjectList<TSingleProgress>(true) {}
};

// The level list behind its recursive lock; owns the list.
class TLockedProgressList : public TLockableObject<TProgressList> {
  QB_CLASS(TLockedProgressList, TLockableObject<TProgressList>)
 public:
  TLockedProgressList() : TLockableObject<TProgressList>(New<TProgressList>(), true) {}
};

using TOnProgressNotifyEvent = std::function<void(TObject* Sender, TSingleProgress* Progress)>;

struct IProgress1;
struct IProgress2;
using TOnIntfProgressNotifyEvent = std::function<void(IProgress2* Sender, ISingleProgress* Progress)>;

struct IProgress1 : IInterface {
  QB_INTERFACE(IProgress1, IInterface, "{9C22DCCC-F17E-4816-8332-01B2F60DC83F}")
  // A new level; UserData goes to the level's user data.
  virtual Ref<ISingleProgress> AddProgress(int32_t Min, int32_t Max, const std::string& Title,
                                           int32_t UserData) = 0;
  // Takes the level out of the list without freeing it: the caller's last reference frees it.
  virtual void RemoveProgress(ISingleProgress* Progress) = 0;
  virtual TNotifyEvent GetOnCancel() = 0;
  // The overall fraction from 0 to 1 (despite the name): each level contributes its own
  // fraction plus the next level's fraction of one of its steps.
  virtual float GetCombinedProgressInPercent() = 0;
  // Fires OnCancel, then sets the cancel request.
  virtual void Cancel() = 0;
  virtual bool GetCancelled() = 0;
  virtual void SetCancelled(bool Value) = 0;
  virtual void SetOnCancel(TNotifyEvent Value) = 0;
  // The remaining time of the outermost level in days, -1 without levels.
  virtual double GetEstimatedTime() = 0;
  // The non-empty captions of all levels from the outermost, joined by Separator.
  virtual std::string GetCombinedCaptions(const std::string& Separator) = 0;
  // The remaining time from the outermost level's start and the overall fraction, in days;
  // -1 without levels or without progress.
  virtual double GetCombinedEstimatedTime() = 0;
};

// Asked for under the name IProgress.
struct IProgress2 : IProgress1 {
  QB_INTERFACE(IProgress2, IProgress1, "{27336620-B834-4FB9-993D-FCBEFA0CE8AB}")
  virtual TOnIntfProgressNotifyEvent GetOnIntfProgress() = 0;
  virtual void SetOnIntfProgress(TOnIntfProgressNotifyEvent Value) = 0;
};
using IProgress = IProgress2;

// Reaches the object behind a progress interface.
struct IProgressAccess : IInterface {
  QB_INTERFACE(IProgressAccess, IInterface, "{21EDB424-4CE6-4500-9A56-4F4A3221A17C}")
  virtual TProgress* GetTProgress() = 0;
};

class TProgress : public Implements<TSwitchableReference, IProgress2, IProgressAccess> {
  QB_CLASS(TProgress, TSwitchableReference)
 public:
  TProgress();
  ~TProgress() override;

  // IProgress1 / IProgress2
  Ref<ISingleProgress> AddProgress(int32_t Min, int32_t Max, const std::string& Title, int32_t UserData) override;
  void RemoveProgress(ISingleProgress* Progress) override;
  TNotifyEvent GetOnCancel() override { return OnCancel; }
  float GetCombinedProgressInPercent() override;
  void Cancel() override;
  bool GetCancelled() override { return FCanceled.load(); }
  void SetCancelled(bool Value) override { FCanceled = Value; }
  void SetOnCancel(TNotifyEvent Value) override { OnCancel = std::move(Value); }
  double GetEstimatedTime() override;
  std::string GetCombinedCaptions(const std::string& Separator) override;
  double GetCombinedEstimatedTime() override;
  TOnIntfProgressNotifyEvent GetOnIntfProgress() override { return OnIntfProgress; }
  void SetOnIntfProgress(TOnIntfProgressNotifyEvent Value) override { OnIntfProgress = std::move(Value); }
  TProgress* GetTProgress() override { return this; }

  // A new level of the range, added through AddProgressObject.
  virtual TSingleProgress* AddProgress(int32_t Min, int32_t Max, const std::string& Title);
  // Appends the level (the list takes ownership), routes its events through this object and
  // fires OnProgressAdded.
  virtual TSingleProgress* AddProgressObject(TSingleProgress* Progress);
  // Takes the level out of the list; it is freed when FreeProgress, else it belongs to the
  // caller from then on. Its events are cleared.
  virtual void DeleteProgress(TSingleProgress* Progress, bool FreeProgress);
  virtual void DeleteAllProgresses(bool FreeProgress);
  virtual void DeleteAndNilProgress(TSingleProgress*& Progress);
  // Fires OnFinished.
  void Finished();

  // Level 0's position in percent of its maximum; 0 without levels or with a maximum of 0.
  float GetMainProgressPositioninPercent();
  bool Canceled() { return FCanceled.load(); }
  double EstimatedTime() { return GetEstimatedTime(); }
  double CombinedEstimatedTime() { return GetCombinedEstimatedTime(); }
  TLockedProgressList& Progresses() noexcept { return *FProgresses; }

  bool ProcessMessages() const noexcept { return FProcessMessages; }
  // Lets the main loop run pending work from position changes, at most once per
  // MinProcessMessagesDelay. Only for progress objects driven from the main thread.
  void SetProcessMessages(bool Value) noexcept { FProcessMessages = Value; }
  uint32_t MinProcessMessagesDelay() const noexcept { return FMinProcessMessagesDelay; }
  void SetMinProcessMessagesDelay(uint32_t Value) noexcept { FMinProcessMessagesDelay = Value; }
  bool ShowProgressOnTaskBar() const noexcept { return FShowProgressOnTaskBar; }
  void SetShowProgressOnTaskBar(bool Value) noexcept { FShowProgressOnTaskBar = Value; }

  TOnProgressNotifyEvent OnProgress;
  TOnIntfProgressNotifyEvent OnIntfProgress;
  TOnProgressNotifyEvent OnProgressAdded;
  TOnProgressNotifyEvent OnProgressDelete;
  TNotifyEvent OnProgressDeleted;
  TOnProgressNotifyEvent OnCaptionChanged;
  TOnProgressNotifyEvent OnMinMaxChanged;
  TNotifyEvent OnFinished;
  TNotifyEvent OnCancel;

 protected:
  virtual void DoProgress(TObject* Sender);
  virtual void DoMinMaxChanged(TObject* Sender);
  virtual void DoCaptionChanged(TObject* Sender);
  virtual void DoIntfProgress(ISingleProgress* Progress);

 private:
  std::atomic<bool> FCanceled{false};
  Owned<TLockedProgressList> FProgresses;
  bool FProcessMessages = false;
  uint64_t LastProcessMessages;
  uint32_t FMinProcessMessagesDelay = 500;
  bool FShowProgressOnTaskBar = false;
};

// The progress object in interface mode: freed by its last reference; destroying it while
// referenced raises "Interface wird noch referenziert! <count> <class name>".
class TProgressImp : public TProgress {
  QB_CLASS(TProgressImp, TProgress)
 public:
  static bool DefaultActAsInterface() { return true; }
};

// Makes a new TProgressImp without owner per request.
class TIProgressCreator : public TICreatorImplement {
  QB_CLASS(TIProgressCreator, TICreatorImplement)
 public:
  Ref<IInterface> CreateInterface() override;
};

// Registers TIProgressCreator for IProgress (after InterfaceFactoryUnit).
extern Unit ProgressUnit;

}  // namespace qb
