#pragma once
// Software timers that need no window messages. A caller asks the timer manager for a timer
// item, sets its interval, whether and how long it repeats and its callback, and enables it.
// One timer thread of the manager sleeps until the next timer is due (on a condition variable,
// woken whenever a timer is enabled, retimed, deleted or finishes a firing) and starts the
// firing of every due timer without waiting for it:
// - a synchronised timer (the default) is run on the main thread through the registered
//   main-loop dispatcher (on a thread of its own when no dispatcher is registered);
// - an unsynchronised timer is run on a short-lived thread of its own.
// A timer is never fired again while one of its firings runs; when the main thread was busy
// for several intervals the timer fires once and its repeat count jumps. A second callback
// reports when a timer is disabled, on the same kind of thread.
//
// Times are 64-bit milliseconds of the process-wide clock (core/Clock.h), so nothing wraps.
// Under a clock that moves only when told (tests), call TTimerManager::WakeAndWait after each
// change of the time: the timer thread then checks every timer at the new time before it
// returns.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "core/CountedObjects.h"
#include "core/Units.h"

namespace qb {

struct ITimerItem;
struct ITimerManager;
class TTimerItem;
class TTimerList;
class TTimerManager;

// vTimerItem: the timer; vTime: milliseconds since it was enabled, as measured at the check
// that fired it; Sender: the manager (valid during the call).
using TOnTimerEvent = std::function<void(ITimerItem* vTimerItem, uint64_t vTime, ITimerManager* Sender)>;
// Sender: the timer that was disabled.
using TOnDisableTimerEvent = std::function<void(ITimerItem* Sender)>;

struct ITimerItem : IInterface {
  QB_INTERFACE(ITimerItem, IInterface, "{2045DE5B-4132-4685-85B4-BF99D52A2F0F}")
  virtual bool GetEnabled() = 0;
  // Enabling (also of an enabled timer) restarts its time and its count. Disabling calls the
  // disable callback when one is set.
  virtual void SetEnabled(bool Value) = 0;
  virtual uint32_t GetInterval() = 0;
  // Milliseconds; 0 is stored as 1.
  virtual void SetInterval(uint32_t Value) = 0;
  virtual TOnTimerEvent GetOnTimer() = 0;
  virtual void SetOnTimer(TOnTimerEvent Value) = 0;
  virtual bool GetRepeatTimer() = 0;
  // False: the timer fires once and disables itself.
  virtual void SetRepeatTimer(bool Value) = 0;
  // The number of intervals elapsed at the last firing; 0 when enabled.
  virtual int64_t GetRepeatCount() = 0;
  virtual int32_t GetMaxRepeatCount() = 0;
  // -1: no limit.
  virtual void SetMaxRepeatCount(int32_t Value) = 0;
  virtual TOnDisableTimerEvent GetOnDisabled() = 0;
  virtual void SetOnDisabled(TOnDisableTimerEvent Value) = 0;
  // The clock's millisecond tick of the last enabling.
  virtual uint64_t GetStartTime() = 0;
  virtual uint32_t GetMaxTime() = 0;
  // Milliseconds after which a repeating timer stops; 0: no limit.
  virtual void SetMaxTime(uint32_t Value) = 0;
  // Milliseconds since the enabling, measured at the last firing.
  virtual uint64_t GetTimeAtLastCheck() = 0;
  virtual bool GetSynchronize() = 0;
  // True: the callbacks run on the main thread.
  virtual void SetSynchronize(bool Value) = 0;
  // The intervals that fit into the time at the last firing, on the scale of the maximum time
  // (at most VirtualMaxCount); 0 without a maximum time.
  virtual uint32_t VirtualRepeatCount() = 0;
  // The intervals that fit into the maximum time.
  virtual uint32_t VirtualMaxCount() = 0;
  virtual int32_t GetData() = 0;
  virtual void SetData(int32_t Value) = 0;
};

struct IGetTTimerItem : IInterface {
  QB_INTERFACE(IGetTTimerItem, IInterface, "{F6582F07-5794-4DD6-BECF-2A140C16E3A5}")
  virtual TTimerItem* Self() = 0;
};

struct ITimerManager : IInterface {
  QB_INTERFACE(ITimerManager, IInterface, "{C0B7EFAB-0DFE-4F84-B4A5-1175842D3641}")
  // A new timer with the defaults, disabled.
  virtual Ref<ITimerItem> AddTimerItem() = 0;
  // Marks the timer for removal; the timer thread removes it from the list once no firing of
  // it runs. A firing that has not reached its callback yet does not call it any more. The
  // caller may keep its reference.
  virtual void DeleteTimerItem(ITimerItem* vTimer) = 0;
};

// A timer. Its fields are guarded by its own lock, since the timer thread reads and updates
// them while the owner configures the timer. A timer whose manager is gone keeps its settings
// but neither fires nor notifies.
class TTimerItem : public Implements<TInterfaceImp, IGetTTimerItem, ITimerItem> {
  QB_CLASS(TTimerItem, TInterfaceImp)
 public:
  explicit TTimerItem(TTimerList* AParent = nullptr);
  ~TTimerItem() override;

  bool GetEnabled() override;
  void SetEnabled(bool Value) override;
  uint32_t GetInterval() override;
  void SetInterval(uint32_t Value) override;
  TOnTimerEvent GetOnTimer() override;
  void SetOnTimer(TOnTimerEvent Value) override;
  bool GetRepeatTimer() override;
  void SetRepeatTimer(bool Value) override;
  int64_t GetRepeatCount() override;
  int32_t GetMaxRepeatCount() override;
  void SetMaxRepeatCount(int32_t Value) override;
  TOnDisableTimerEvent GetOnDisabled() override;
  void SetOnDisabled(TOnDisableTimerEvent Value) override;
  uint64_t GetStartTime() override;
  uint32_t GetMaxTime() override;
  void SetMaxTime(uint32_t Value) override;
  uint64_t GetTimeAtLastCheck() override;
  bool GetSynchronize() override;
  void SetSynchronize(bool Value) override;
  uint32_t VirtualRepeatCount() override;
  uint32_t VirtualMaxCount() override;
  int32_t GetData() override;
  void SetData(int32_t Value) override;
  TTimerItem* Self() override { return this; }

  // The list the timer was made for (it stays set after the removal from the list).
  TTimerList* Parent() const noexcept { return FParent.get(); }
  // True while a firing of the timer runs.
  bool Firing() const noexcept { return FFiring.load() != 0; }
  bool FreeNow() const noexcept { return FFreeNow.load(); }

 private:
  friend class TTimerManager;
  friend struct TTimerFiring;

  // Timer thread: when the timer is enabled, not firing and due at the clock's present time,
  // records the elapsed time and count and answers true with the number of the enabling.
  bool CheckDue(uint64_t& TimeAtLastCheck, uint64_t& Enabling);
  // Timer thread, right after a firing was started: disables the timer when the end rules say
  // so, unless it was enabled again meanwhile (by the callback of that very firing, say).
  void ApplyEndRules(uint64_t Enabling);
  // What follows a change of FEnabled: the disable notification, the manager's count.
  void EnabledChanged(bool NotifyDisabled);
  // The clock tick at which the timer is due next; false when it is not waiting to fire.
  bool NextDue(uint64_t& Due);

  mutable std::mutex FLock;  // guards the fields below except the atomics and FParent (set once)
  std::atomic<bool> FFreeNow{false};
  TOnTimerEvent FOnTimer;
  bool FEnabled = false;
  uint64_t FStartTime = 0;
  uint32_t FInterval = 2000;
  bool FRepeatTimer = false;
  int64_t FRepeatCount = 0;
  int32_t FMaxRepeatCount = -1;
  TOnDisableTimerEvent FOnDisabled;
  Ref<TTimerList> FParent;
  uint32_t FMaxTime = 0;
  uint64_t FTimeAtLastCheck = 0;
  std::atomic<int32_t> FFiring{0};
  bool FSynchronize = true;
  int32_t FData = 0;
  uint64_t FEnablings = 0;  // counts the enablings, so the end rules know which one fired
};

// The manager's timers, locked for each single access. Timers keep their list alive, so that
// a timer (or a firing still queued) used after its manager was destroyed reaches a list
// without manager instead of a destroyed object.
class TTimerList : public TInterfacedObject {
  QB_CLASS(TTimerList, TInterfacedObject)
 public:
  explicit TTimerList(TTimerManager* AParent = nullptr) : FParent(AParent) {}

  // Appends the timer and tells the manager; answers its index.
  int32_t Add(TTimerItem* Item);
  int32_t Count() const;
  // The index of the timer (found by identity), or -1.
  int32_t IndexOf(ITimerItem* Item) const;
  // The timer (found by identity), or null.
  Ref<TTimerItem> Find(ITimerItem* Item) const;
  void Remove(TTimerItem* Item);
  void Clear();
  // The timers in list order, each with a reference.
  std::vector<Ref<TTimerItem>> Snapshot() const;
  // The number of enabled timers.
  int32_t EnabledCount() const;

  // Holds the manager for a call from outside its own threads: while a TManagerAccess lives,
  // the manager's destruction waits (unless it runs on the same thread). Manager() is null
  // once the manager is being destroyed.
  class TManagerAccess {
   public:
    explicit TManagerAccess(TTimerList& List);
    ~TManagerAccess();
    TManagerAccess(const TManagerAccess&) = delete;
    TManagerAccess& operator=(const TManagerAccess&) = delete;
    TTimerManager* Manager() const noexcept { return FManager; }

   private:
    TTimerList& FList;
    TTimerManager* FManager;
  };
  // Calls TimerCountChanged of the manager, when it still exists.
  void TimerCountChanged();
  // Wakes the manager's timer thread, when the manager still exists.
  void WakeTimerThread();

 private:
  friend class TTimerManager;
  // The manager's destruction: forgets it and waits until no other thread uses it.
  void DetachManager();

  mutable std::mutex FLock;
  std::vector<Ref<TTimerItem>> FItems;
  std::mutex FParentLock;
  std::condition_variable FParentFree;
  TTimerManager* FParent;                  // guarded by FParentLock
  std::vector<std::thread::id> FAccessors;  // threads holding a TManagerAccess (FParentLock)
};

// One firing of a timer: the callback, then the finish, which lets the timer fire again and
// wakes the timer thread. A firing that is dropped without running (a main loop that has
// ended) is finished when it is destroyed.
struct TTimerFiring {
  TTimerFiring(Ref<TTimerItem> ATimer, uint64_t ATimeAtLastCheck)
      : Timer(std::move(ATimer)), TimeAtLastCheck(ATimeAtLastCheck) {}
  ~TTimerFiring() { Finish(); }
  TTimerFiring(const TTimerFiring&) = delete;
  TTimerFiring& operator=(const TTimerFiring&) = delete;

  // Calls the timer's present callback unless the timer was deleted or its manager is gone;
  // what the callback raises is swallowed.
  void Run();
  void Finish() noexcept;

  Ref<TTimerItem> Timer;
  uint64_t TimeAtLastCheck;
  bool Finished = false;
};

// Base of the short-lived threads of a manager.
class TTimerWorkerThread : public TObject {
  QB_CLASS(TTimerWorkerThread, TObject)
 public:
  virtual void Execute() = 0;
};

// A firing that runs on a thread of its own.
class TFireTimerThread : public TTimerWorkerThread {
  QB_CLASS(TFireTimerThread, TTimerWorkerThread)
 public:
  TFireTimerThread(Ref<TTimerItem> ATimer, uint64_t ATimeAtLastCheck) : Firing(std::move(ATimer), ATimeAtLastCheck) {}
  void Execute() override;

  TTimerFiring Firing;
};

// A disable notification that runs on a thread of its own.
class TDisableTimerThread : public TTimerWorkerThread {
  QB_CLASS(TDisableTimerThread, TTimerWorkerThread)
 public:
  explicit TDisableTimerThread(Ref<TTimerItem> ATimer) : Timer(std::move(ATimer)) {}
  void Execute() override;
  // Calls the timer's disable callback when one is set; what it raises is swallowed.
  static void Notify(TTimerItem& Timer) noexcept;

  Ref<TTimerItem> Timer;
};

// The short-lived threads of a manager. Shared with the threads, so that a thread may finish
// after its manager.
class TTimerWorkers : public std::enable_shared_from_this<TTimerWorkers> {
 public:
  // Runs Thread->Execute() on a worker thread, which owns the object (and frees it at its
  // end). A worker that has finished its firing waits for the next one, so a timer firing
  // again and again keeps one thread; another thread starts only while every worker is busy.
  // Once closed the object is freed without running.
  void Start(Owned<TTimerWorkerThread> Thread);
  // Refuses new work, lets the workers finish what is queued and joins them; the calling
  // thread itself is let go instead.
  void JoinAll();
  // The number of worker threads started so far.
  int32_t ThreadCount();

 private:
  void Work();

  std::mutex FLock;
  std::condition_variable FWake;
  bool FClosed = false;
  int32_t FIdle = 0;  // workers waiting for work
  std::deque<Owned<TTimerWorkerThread>> FQueue;
  std::list<std::thread> FThreads;
};

// The timer thread of a manager: sleeps until the next timer is due, then checks them all.
class TTimerThread : public TObject {
  QB_CLASS(TTimerThread, TObject)
 public:
  explicit TTimerThread(TTimerManager* ATimerManager) : TimerManager(ATimerManager) {}
  ~TTimerThread() override { TerminateAndWait(); }
  void Start();
  // Asks the thread to end and waits until it has.
  void TerminateAndWait();
  bool IsCurrentThread() const noexcept { return std::this_thread::get_id() == FThread.get_id(); }

  TTimerManager* TimerManager;
  bool FTerminated = false;  // guarded by the manager's wake lock

 private:
  std::thread FThread;
};

class TTimerManager : public Implements<TCreateableObject, ITimerManager> {
  QB_CLASS(TTimerManager, TCreateableObject)
 public:
  TTimerManager();
  // Stops the timer thread, waits for the firings and notifications running on threads of
  // their own, and releases the timers. Firings still queued for the main thread then run
  // without calling back.
  ~TTimerManager() override;

  Ref<ITimerItem> AddTimerItem() override;
  void DeleteTimerItem(ITimerItem* vTimer) override;
  // Starts the timer thread when the list holds timers and none runs; stops it when the list
  // is empty. Wakes the timer thread in any case, since a timer's due time may have changed.
  void TimerCountChanged();

  // Wakes the timer thread and waits until it has checked every timer at the clock's present
  // time. Answers at once when no timer thread runs.
  void WakeAndWait();
  // The worker threads started for firings on threads of their own (they are kept for reuse).
  int32_t WorkerThreadCount() { return FWorkers->ThreadCount(); }

  TTimerList& Timers() const noexcept { return *FTimers; }

 private:
  friend class TTimerThread;
  friend class TTimerItem;
  friend class TTimerList;
  friend struct TTimerFiring;

  void StopTimerThread();
  void Wake();
  // The timer thread's loop.
  void Execute(TTimerThread& Thread);
  // One walk over the list; answers the next due tick (UINT64_MAX: none).
  uint64_t CheckTimers();
  void Fire(TTimerItem& Item, uint64_t TimeAtLastCheck);
  void NotifyDisabled(TTimerItem& Item);

  Owned<TTimerThread> FTimerThread;  // guarded by FThreadLock
  Ref<TTimerList> FTimers;
  std::mutex FThreadLock;  // starting and stopping the timer thread
  std::mutex FLoopLock;    // the walk against adding and deleting
  // Waking the timer thread and waiting for its checks.
  std::mutex FWakeLock;
  std::condition_variable FWakeUp;
  std::condition_variable FChecked;
  uint64_t FWakeRequests = 0;
  uint64_t FCheckedRequests = 0;
  bool FPolling = false;        // a timer thread runs (FWakeLock)
  bool FDestroying = false;     // no timer thread is started any more (FThreadLock)
  std::shared_ptr<TTimerWorkers> FWorkers;
};

// Registers one TTimerManager as the singleton of ITimerManager (after InterfaceFactoryUnit);
// finalisation removes it again.
extern Unit TimerManagerUnit;

}  // namespace qb
