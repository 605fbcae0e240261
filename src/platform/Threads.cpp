#include "platform/Threads.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

namespace qb {

void LowerThisThreadsPriority(int Steps) noexcept {
  errno = 0;
  const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
  if (errno == 0) (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), std::min(nice + Steps, 19));
}

void SetThreadName(std::string_view Name) noexcept {
  // The kernel keeps 16 bytes including the terminating zero and refuses longer names.
  constexpr std::size_t kMaxLength = 15;
  char text[kMaxLength + 1] = {};
  Name.copy(text, kMaxLength);
  (void)pthread_setname_np(pthread_self(), text);
}

void SetThreadNameFromClass(const TObject& Thread) noexcept { SetThreadName(Thread.ClassName()); }

namespace {
thread_local const std::atomic<bool>* tAbandoned = nullptr;
}  // namespace

bool WorkAbandoned() noexcept { return tAbandoned && tAbandoned->load(std::memory_order_relaxed); }

void StopIfWorkAbandoned() {
  if (WorkAbandoned()) throw EWorkAbandoned("the work was abandoned: its result is no longer wanted");
}

TAbandonScope::TAbandonScope(const std::atomic<bool>& Flag) noexcept : FPrevious(tAbandoned) { tAbandoned = &Flag; }

TAbandonScope::~TAbandonScope() { tAbandoned = FPrevious; }

namespace {

// One thread's wait on several events: every event it waits for pokes it when set.
struct TWaiter {
  std::mutex Lock;
  std::condition_variable Wake;
  bool Poked = false;

  void Poke() {
    {
      std::lock_guard<std::mutex> guard(Lock);
      Poked = true;
    }
    Wake.notify_one();
  }
};

using TDeadline = std::optional<std::chrono::steady_clock::time_point>;

TDeadline DeadlineAfter(int64_t TimeoutMs) {
  if (TimeoutMs < 0) return std::nullopt;
  return std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
}

}  // namespace

struct Event::TState {
  mutable std::mutex Lock;
  std::condition_variable Wake;
  bool Set = false;
  std::vector<TWaiter*> Waiters;  // threads in WaitAny that include this event

  // Takes the signal if the event is set; resets an automatic-reset event. Lock held.
  bool TakeLocked(bool ManualReset) {
    if (!Set) return false;
    if (!ManualReset) Set = false;
    return true;
  }
};

Event::Event(bool ManualReset, bool InitiallySet) : FManualReset(ManualReset), FState(std::make_unique<TState>()) {
  FState->Set = InitiallySet;
}

Event::~Event() = default;

void Event::SetEvent() {
  {
    std::lock_guard<std::mutex> guard(FState->Lock);
    FState->Set = true;
    // The waiters are poked under the event's lock: a waiter leaves WaitAny only after it has
    // taken itself off this list under the same lock, so none is poked after it is gone.
    for (TWaiter* waiter : FState->Waiters) waiter->Poke();
  }
  if (FManualReset)
    FState->Wake.notify_all();
  else
    FState->Wake.notify_one();
}

void Event::ResetEvent() {
  std::lock_guard<std::mutex> guard(FState->Lock);
  FState->Set = false;
}

bool Event::IsSet() const {
  std::lock_guard<std::mutex> guard(FState->Lock);
  return FState->Set;
}

bool Event::WaitFor(int64_t TimeoutMs) {
  std::unique_lock<std::mutex> guard(FState->Lock);
  auto isSet = [this] { return FState->Set; };
  TDeadline deadline = DeadlineAfter(TimeoutMs);
  if (!deadline)
    FState->Wake.wait(guard, isSet);
  else if (!FState->Wake.wait_until(guard, *deadline, isSet))
    return false;
  return FState->TakeLocked(FManualReset);
}

int Event::WaitAny(std::span<Event* const> Events, int64_t TimeoutMs) {
  if (Events.empty()) return -1;
  TDeadline deadline = DeadlineAfter(TimeoutMs);
  TWaiter waiter;
  auto enlist = [&](bool Add) {
    for (Event* event : Events) {
      std::lock_guard<std::mutex> guard(event->FState->Lock);
      auto& list = event->FState->Waiters;
      if (Add)
        list.push_back(&waiter);
      else
        list.erase(std::remove(list.begin(), list.end(), &waiter), list.end());
    }
  };
  auto takeFirst = [&]() -> int {
    for (std::size_t i = 0; i < Events.size(); ++i) {
      std::lock_guard<std::mutex> guard(Events[i]->FState->Lock);
      if (Events[i]->FState->TakeLocked(Events[i]->FManualReset)) return static_cast<int>(i);
    }
    return -1;
  };
  for (;;) {
    {
      std::lock_guard<std::mutex> guard(waiter.Lock);
      waiter.Poked = false;
    }
    // Enlisted before testing, so a signal between the test and the wait is not lost.
    enlist(true);
    int index = takeFirst();
    if (index < 0) {
      std::unique_lock<std::mutex> guard(waiter.Lock);
      auto poked = [&] { return waiter.Poked; };
      if (!deadline)
        waiter.Wake.wait(guard, poked);
      else
        waiter.Wake.wait_until(guard, *deadline, poked);
    }
    enlist(false);
    if (index >= 0) return index;
    // Another thread may have consumed an automatic-reset event first: test again.
    index = takeFirst();
    if (index >= 0) return index;
    if (deadline && std::chrono::steady_clock::now() >= *deadline) return -1;
  }
}

}  // namespace qb
