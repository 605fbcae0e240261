#include "streams/services/TimerManager.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <optional>

#include "core/Clock.h"
#include "core/InterfaceFactory.h"
#include "core/Logging.h"
#include "core/MainThreadDispatcher.h"
#include "core/ScopeGuard.h"
#include "platform/Threads.h"

namespace qb {

namespace {

constexpr uint64_t kNotDue = std::numeric_limits<uint64_t>::max();
// The longest single wait of the timer thread; it then looks at the clock again.
constexpr auto kLongestWait = std::chrono::hours(1);

// The main-loop dispatcher, or null when none is registered (tools without a loop).
Ref<IMainThreadDispatcher> MainThreadDispatcher() noexcept {
  try {
    return TryCreateInterfaceOf<IMainThreadDispatcher>();
  } catch (...) {
    LogSwallowedException("MainThreadDispatcher: no dispatcher, timers fire on worker threads");
    return nullptr;
  }
}

}  // namespace

// ---- TTimerItem ---------------------------------------------------------------------------

TTimerItem::TTimerItem(TTimerList* AParent) : FParent(AParent) {}

TTimerItem::~TTimerItem() = default;

bool TTimerItem::GetEnabled() {
  std::lock_guard lock(FLock);
  return FEnabled;
}

void TTimerItem::SetEnabled(bool Value) {
  bool notify;
  {
    std::lock_guard lock(FLock);
    FEnabled = Value;
    if (Value) {
      FStartTime = GetTickCount64();
      FRepeatCount = 0;
      ++FEnablings;
    }
    notify = !Value && FOnDisabled;
  }
  EnabledChanged(notify);
}

void TTimerItem::EnabledChanged(bool NotifyDisabled) {
  if (!FParent) return;
  TTimerList::TManagerAccess access(*FParent);
  if (TTimerManager* manager = access.Manager()) {
    if (NotifyDisabled) manager->NotifyDisabled(*this);
    manager->TimerCountChanged();
  }
}

uint32_t TTimerItem::GetInterval() {
  std::lock_guard lock(FLock);
  return FInterval;
}

void TTimerItem::SetInterval(uint32_t Value) {
  {
    std::lock_guard lock(FLock);
    FInterval = std::max<uint32_t>(Value, 1);
  }
  if (FParent) FParent->WakeTimerThread();
}

TOnTimerEvent TTimerItem::GetOnTimer() {
  std::lock_guard lock(FLock);
  return FOnTimer;
}

void TTimerItem::SetOnTimer(TOnTimerEvent Value) {
  TOnTimerEvent former;  // released outside the lock
  std::lock_guard lock(FLock);
  former = std::exchange(FOnTimer, std::move(Value));
}

bool TTimerItem::GetRepeatTimer() {
  std::lock_guard lock(FLock);
  return FRepeatTimer;
}

void TTimerItem::SetRepeatTimer(bool Value) {
  std::lock_guard lock(FLock);
  FRepeatTimer = Value;
}

int64_t TTimerItem::GetRepeatCount() {
  std::lock_guard lock(FLock);
  return FRepeatCount;
}

int32_t TTimerItem::GetMaxRepeatCount() {
  std::lock_guard lock(FLock);
  return FMaxRepeatCount;
}

void TTimerItem::SetMaxRepeatCount(int32_t Value) {
  std::lock_guard lock(FLock);
  FMaxRepeatCount = Value;
}

TOnDisableTimerEvent TTimerItem::GetOnDisabled() {
  std::lock_guard lock(FLock);
  return FOnDisabled;
}

void TTimerItem::SetOnDisabled(TOnDisableTimerEvent Value) {
  TOnDisableTimerEvent former;
  std::lock_guard lock(FLock);
  former = std::exchange(FOnDisabled, std::move(Value));
}

uint64_t TTimerItem::GetStartTime() {
  std::lock_guard lock(FLock);
  return FStartTime;
}

uint32_t TTimerItem::GetMaxTime() {
  std::lock_guard lock(FLock);
  return FMaxTime;
}

void TTimerItem::SetMaxTime(uint32_t Value) {
  std::lock_guard lock(FLock);
  FMaxTime = Value;
}

uint64_t TTimerItem::GetTimeAtLastCheck() {
  std::lock_guard lock(FLock);
  return FTimeAtLastCheck;
}

bool TTimerItem::GetSynchronize() {
  std::lock_guard lock(FLock);
  return FSynchronize;
}

void TTimerItem::SetSynchronize(bool Value) {
  std::lock_guard lock(FLock);
  FSynchronize = Value;
}

uint32_t TTimerItem::VirtualMaxCount() {
  std::lock_guard lock(FLock);
  return FMaxTime / FInterval;
}

uint32_t TTimerItem::VirtualRepeatCount() {
  std::lock_guard lock(FLock);
  if (FMaxTime == 0) return 0;
  const uint64_t maxCount = FMaxTime / FInterval;
  // From the maximum time on the count is the maximum; below it the product of two values
  // under 2^32 fits in 64 bits.
  if (FTimeAtLastCheck >= FMaxTime) return static_cast<uint32_t>(maxCount);
  return static_cast<uint32_t>(std::min(maxCount * FTimeAtLastCheck / FMaxTime, maxCount));
}

int32_t TTimerItem::GetData() {
  std::lock_guard lock(FLock);
  return FData;
}

void TTimerItem::SetData(int32_t Value) {
  std::lock_guard lock(FLock);
  FData = Value;
}

bool TTimerItem::CheckDue(uint64_t& TimeAtLastCheck, uint64_t& Enabling) {
  std::lock_guard lock(FLock);
  if (!FEnabled || FFiring.load() != 0) return false;
  const uint64_t now = GetTickCount64();
  if (now < FStartTime) return false;  // enabled after the clock was read elsewhere
  const uint64_t elapsed = now - FStartTime;
  const uint64_t count = elapsed / FInterval;
  if (count < static_cast<uint64_t>(FRepeatCount) + 1) return false;
  // Intervals missed while the timer could not fire are not fired one by one: the count
  // jumps and one firing follows.
  FTimeAtLastCheck = elapsed;
  FRepeatCount = static_cast<int64_t>(count);
  TimeAtLastCheck = elapsed;
  Enabling = FEnablings;
  return true;
}

void TTimerItem::ApplyEndRules(uint64_t Enabling) {
  bool notify;
  {
    std::lock_guard lock(FLock);
    if (!FEnabled || FEnablings != Enabling) return;
    const bool end = !FRepeatTimer || (FMaxRepeatCount != -1 && FRepeatCount >= FMaxRepeatCount) ||
                     (FMaxTime != 0 && FTimeAtLastCheck >= FMaxTime);
    if (!end) return;
    FEnabled = false;
    notify = static_cast<bool>(FOnDisabled);
  }
  EnabledChanged(notify);
}

bool TTimerItem::NextDue(uint64_t& Due) {
  std::lock_guard lock(FLock);
  if (!FEnabled || FFiring.load() != 0) return false;
  Due = FStartTime + (static_cast<uint64_t>(FRepeatCount) + 1) * FInterval;
  return true;
}

// ---- TTimerList ---------------------------------------------------------------------------

int32_t TTimerList::Add(TTimerItem* Item) {
  int32_t index;
  {
    std::lock_guard lock(FLock);
    FItems.emplace_back(Item);
    index = static_cast<int32_t>(FItems.size()) - 1;
  }
  TimerCountChanged();
  return index;
}

int32_t TTimerList::Count() const {
  std::lock_guard lock(FLock);
  return static_cast<int32_t>(FItems.size());
}

int32_t TTimerList::IndexOf(ITimerItem* Item) const {
  if (!Item) return -1;
  std::lock_guard lock(FLock);
  for (std::size_t i = 0; i < FItems.size(); ++i)
    if (SameInterfaceObject(Item, AsIntf(FItems[i].get()))) return static_cast<int32_t>(i);
  return -1;
}

Ref<TTimerItem> TTimerList::Find(ITimerItem* Item) const {
  if (!Item) return nullptr;
  std::lock_guard lock(FLock);
  for (const Ref<TTimerItem>& r : FItems)
    if (SameInterfaceObject(Item, AsIntf(r.get()))) return r;
  return nullptr;
}

void TTimerList::Remove(TTimerItem* Item) {
  Ref<TTimerItem> gone;  // released outside the lock
  std::lock_guard lock(FLock);
  auto it = std::find_if(FItems.begin(), FItems.end(), [&](const Ref<TTimerItem>& r) { return r.get() == Item; });
  if (it == FItems.end()) return;
  gone = std::move(*it);
  FItems.erase(it);
}

void TTimerList::Clear() {
  std::vector<Ref<TTimerItem>> gone;
  std::lock_guard lock(FLock);
  gone.swap(FItems);
}

std::vector<Ref<TTimerItem>> TTimerList::Snapshot() const {
  std::lock_guard lock(FLock);
  return FItems;
}

int32_t TTimerList::EnabledCount() const {
  int32_t n = 0;
  for (const Ref<TTimerItem>& item : Snapshot())
    if (item->GetEnabled()) ++n;
  return n;
}

TTimerList::TManagerAccess::TManagerAccess(TTimerList& List) : FList(List) {
  std::lock_guard lock(List.FParentLock);
  FManager = List.FParent;
  if (FManager) List.FAccessors.push_back(std::this_thread::get_id());
}

TTimerList::TManagerAccess::~TManagerAccess() {
  if (!FManager) return;
  {
    std::lock_guard lock(FList.FParentLock);
    auto& ids = FList.FAccessors;
    ids.erase(std::find(ids.begin(), ids.end(), std::this_thread::get_id()));
  }
  FList.FParentFree.notify_all();
}

void TTimerList::TimerCountChanged() {
  TManagerAccess access(*this);
  if (TTimerManager* manager = access.Manager()) manager->TimerCountChanged();
}

void TTimerList::WakeTimerThread() {
  TManagerAccess access(*this);
  if (TTimerManager* manager = access.Manager()) manager->Wake();
}

void TTimerList::DetachManager() {
  const std::thread::id self = std::this_thread::get_id();
  std::unique_lock lock(FParentLock);
  FParent = nullptr;
  // A callback that releases the last reference to the manager destroys it on its own
  // thread; only the other threads are waited for.
  FParentFree.wait(lock, [&] {
    return std::all_of(FAccessors.begin(), FAccessors.end(), [&](std::thread::id id) { return id == self; });
  });
}

// ---- firings and notifications ------------------------------------------------------------

void TTimerFiring::Run() {
  if (Finished) return;
  if (TTimerList* list = Timer->Parent()) {
    // The manager cannot go while the callback runs on another thread than its destruction.
    TTimerList::TManagerAccess access(*list);
    TTimerManager* manager = access.Manager();
    if (manager && !Timer->FreeNow()) {
      if (TOnTimerEvent callback = Timer->GetOnTimer()) {
        try {
          callback(static_cast<ITimerItem*>(Timer.get()), TimeAtLastCheck, static_cast<ITimerManager*>(manager));
        } catch (...) {
          // A failing callback does not affect later firings.
          LogSwallowedException("TTimerFiring.Run: the timer's callback failed");
        }
      }
    }
  }
  Finish();
}

void TTimerFiring::Finish() noexcept {
  if (Finished) return;
  Finished = true;
  Timer->FFiring.fetch_sub(1);
  // The timer may be due already, or was deleted and can be removed now.
  if (TTimerList* list = Timer->Parent()) list->WakeTimerThread();
}

void TFireTimerThread::Execute() {
  SetThreadNameFromClass(*this);
  Firing.Run();
}

void TDisableTimerThread::Execute() {
  SetThreadNameFromClass(*this);
  Notify(*Timer);
}

void TDisableTimerThread::Notify(TTimerItem& Timer) noexcept {
  try {
    if (TOnDisableTimerEvent callback = Timer.GetOnDisabled()) callback(static_cast<ITimerItem*>(&Timer));
  } catch (...) {
    LogSwallowedException("TDisableTimerThread.Notify: the timer's disable callback failed");
  }
}

// ---- TTimerWorkers ------------------------------------------------------------------------

void TTimerWorkers::Start(Owned<TTimerWorkerThread> Thread) {
  std::lock_guard lock(FLock);
  if (FClosed) return;
  FQueue.push_back(std::move(Thread));
  if (static_cast<int64_t>(FQueue.size()) <= FIdle) {
    FWake.notify_one();
    return;
  }
  // No thread could be made: the firing is freed, which finishes it.
  auto unqueue = OnFailure([&] { FQueue.pop_back(); });
  FThreads.emplace_back([self = shared_from_this()] { self->Work(); });
}

void TTimerWorkers::Work() {
  std::unique_lock lock(FLock);
  for (;;) {
    while (FQueue.empty()) {
      if (FClosed) return;
      ++FIdle;
      FWake.wait(lock);
      --FIdle;
    }
    Owned<TTimerWorkerThread> job = std::move(FQueue.front());
    FQueue.pop_front();
    lock.unlock();
    // The top of a worker thread: nothing escapes it. The job goes before the lock is taken
    // again, also when it failed (its end finishes the firing, which wakes the timer thread).
    try {
      job->Execute();
    } catch (...) {
      LogSwallowedException("TTimerWorkers.Work: a timer job failed");
    }
    try {
      job.Reset();
    } catch (...) {
      LogSwallowedException("TTimerWorkers.Work: a finished timer job was not freed");
    }
    lock.lock();
  }
}

int32_t TTimerWorkers::ThreadCount() {
  std::lock_guard lock(FLock);
  return static_cast<int32_t>(FThreads.size());
}

void TTimerWorkers::JoinAll() {
  std::list<std::thread> all;
  {
    std::lock_guard lock(FLock);
    FClosed = true;
    all.swap(FThreads);
  }
  FWake.notify_all();
  for (std::thread& t : all) {
    if (t.get_id() == std::this_thread::get_id())
      t.detach();  // it ends right after the destruction that runs on it
    else
      t.join();
  }
}

// ---- TTimerThread -------------------------------------------------------------------------

void TTimerThread::Start() {
  FThread = std::thread([this] { TimerManager->Execute(*this); });
}

void TTimerThread::TerminateAndWait() {
  if (!FThread.joinable()) return;
  {
    std::lock_guard lock(TimerManager->FWakeLock);
    FTerminated = true;
  }
  TimerManager->FWakeUp.notify_all();
  FThread.join();
}

// ---- TTimerManager ------------------------------------------------------------------------

TTimerManager::TTimerManager() : FTimers(New<TTimerList>(this)), FWorkers(std::make_shared<TTimerWorkers>()) {}

TTimerManager::~TTimerManager() {
  FTimers->DetachManager();
  {
    std::lock_guard lock(FThreadLock);
    FDestroying = true;
    StopTimerThread();
  }
  FWorkers->JoinAll();
  FTimers->Clear();
}

Ref<ITimerItem> TTimerManager::AddTimerItem() {
  Ref<TTimerItem> item(New<TTimerItem>(FTimers.get()));
  {
    std::lock_guard loop(FLoopLock);
    FTimers->Add(item.get());
  }
  return Ref<ITimerItem>(item.get());
}

void TTimerManager::DeleteTimerItem(ITimerItem* vTimer) {
  {
    std::lock_guard loop(FLoopLock);
    Ref<TTimerItem> timer = FTimers->Find(vTimer);
    if (!timer) return;
    timer->FFreeNow = true;
  }
  Wake();
}

void TTimerManager::TimerCountChanged() {
  {
    std::lock_guard lock(FThreadLock);
    const bool hasTimers = FTimers->Count() > 0;
    if (hasTimers && !FTimerThread && !FDestroying) {
      FTimerThread.Reset(New<TTimerThread>(this));
      {
        std::lock_guard wake(FWakeLock);
        FPolling = true;
      }
      FTimerThread->Start();
    } else if (!hasTimers && FTimerThread && !FTimerThread->IsCurrentThread()) {
      StopTimerThread();
    }
  }
  Wake();
}

void TTimerManager::StopTimerThread() {
  // Called with FThreadLock held. The timer thread never waits for that lock while the list
  // is empty (it only takes it when it disables a timer of the list), so joining under it is
  // safe.
  if (FTimerThread) FTimerThread.Free();
}

void TTimerManager::Wake() {
  {
    std::lock_guard lock(FWakeLock);
    ++FWakeRequests;
  }
  FWakeUp.notify_all();
}

void TTimerManager::WakeAndWait() {
  std::unique_lock lock(FWakeLock);
  if (!FPolling) return;
  const uint64_t request = ++FWakeRequests;
  FWakeUp.notify_all();
  FChecked.wait(lock, [&] { return !FPolling || FCheckedRequests >= request; });
}

void TTimerManager::Execute(TTimerThread& Thread) {
  SetThreadNameFromClass(Thread);
  std::unique_lock wake(FWakeLock);
  while (!Thread.FTerminated) {
    // Every wake request made before this point is answered by the walk that follows, which
    // reads the clock afresh.
    const uint64_t request = FWakeRequests;
    wake.unlock();
    uint64_t due;
    {
      std::lock_guard loop(FLoopLock);
      due = CheckTimers();
    }
    wake.lock();
    FCheckedRequests = std::max(FCheckedRequests, request);
    FChecked.notify_all();
    const auto woken = [&] { return Thread.FTerminated || FWakeRequests != request; };
    if (due == kNotDue) {
      FWakeUp.wait(wake, woken);
    } else {
      // Measured in microseconds, so the wait ends when the due millisecond begins rather
      // than up to a millisecond later.
      const int64_t nowUs = GetClock().NowMicroseconds();
      const int64_t dueUs = static_cast<int64_t>(std::min<uint64_t>(due, INT64_MAX / 1000)) * 1000;
      if (dueUs > nowUs) {
        const auto wait = std::min<std::chrono::microseconds>(std::chrono::microseconds(dueUs - nowUs), kLongestWait);
        FWakeUp.wait_for(wake, wait, woken);
      }
    }
  }
  FPolling = false;
  FChecked.notify_all();
}

uint64_t TTimerManager::CheckTimers() {
  uint64_t next = kNotDue;
  const std::vector<Ref<TTimerItem>> timers = FTimers->Snapshot();
  for (std::size_t i = timers.size(); i-- > 0;) {
    TTimerItem& timer = *timers[i];
    if (timer.FreeNow()) {
      // Removed once no firing of it runs; its finish wakes this thread.
      if (!timer.Firing()) FTimers->Remove(&timer);
      continue;
    }
    uint64_t timeAtLastCheck = 0, enabling = 0;
    if (timer.CheckDue(timeAtLastCheck, enabling)) {
      Fire(timer, timeAtLastCheck);
      // Disabling does not stop the firing just started.
      timer.ApplyEndRules(enabling);
    }
    uint64_t due = 0;
    if (timer.NextDue(due)) next = std::min(next, due);
  }
  return next;
}

void TTimerManager::Fire(TTimerItem& Item, uint64_t TimeAtLastCheck) {
  Ref<TTimerItem> timer(&Item);
  timer->FFiring.fetch_add(1);
  if (timer->GetSynchronize()) {
    if (Ref<IMainThreadDispatcher> dispatcher = MainThreadDispatcher()) {
      // Dropped by a loop that has ended, the firing finishes when it is destroyed.
      auto firing = std::make_shared<TTimerFiring>(timer, TimeAtLastCheck);
      try {
        (void)dispatcher->Post([firing] { firing->Run(); });
      } catch (...) {
        LogSwallowedException("TTimerManager.Fire: the firing was not posted to the main loop");
      }
      return;
    }
  }
  try {
    FWorkers->Start(Owned<TTimerWorkerThread>(New<TFireTimerThread>(timer, TimeAtLastCheck)));
  } catch (...) {
    // No thread could be made: the firing was freed, which finished it.
    LogSwallowedException("TTimerManager.Fire: no worker thread for the firing");
  }
}

void TTimerManager::NotifyDisabled(TTimerItem& Item) {
  Ref<TTimerItem> timer(&Item);
  if (timer->GetSynchronize()) {
    if (Ref<IMainThreadDispatcher> dispatcher = MainThreadDispatcher()) {
      try {
        (void)dispatcher->Post([timer] { TDisableTimerThread::Notify(*timer); });
      } catch (...) {
        LogSwallowedException("TTimerManager.NotifyDisabled: the notification was not posted to the main loop");
      }
      return;
    }
  }
  try {
    FWorkers->Start(Owned<TTimerWorkerThread>(New<TDisableTimerThread>(timer)));
  } catch (...) {
    LogSwallowedException("TTimerManager.NotifyDisabled: no worker thread for the notification");
  }
}

// ---- registration -------------------------------------------------------------------------

namespace {
std::mutex gTimerUnitLock;
Ref<ITimerManager> gRegistered;
}  // namespace

Unit TimerManagerUnit{
    "TimerManager",
    [] {
      Ref<ITimerManager> manager(New<TTimerManager>());
      RegisterSingletonByTypeInfo<ITimerManager>(manager.get(), HInstance());
      std::lock_guard lock(gTimerUnitLock);
      gRegistered = std::move(manager);
    },
    [] {
      Ref<ITimerManager> manager;
      {
        std::lock_guard lock(gTimerUnitLock);
        manager = std::move(gRegistered);
      }
      if (!manager || !InterfaceFactoryAssigned()) return;
      Ref<IInterfaceFactory> factory = GetInterfaceFactory();
      Ref<IInterface> current = factory->TryCreateInterface(ITimerManager::IID, HInstance());
      if (current && SameInterfaceObject(current.get(), manager.get())) factory->UnregisterInterface(ITimerManager::IID);
      // The last reference goes here, which stops the manager's threads.
    }};

}  // namespace qb
