#pragma once
// The program's own thread helpers: names for its threads, shown by debuggers and tools (gdb,
// top -H, /proc/<pid>/task/<tid>/comm), and a signalling event with manual or automatic reset
// that one thread can wait on, alone or together with others.
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string_view>

#include "core/Exceptions.h"
#include "core/ObjectModel.h"

namespace qb {

// Gives the calling thread Name, cut to the 15 bytes the kernel keeps.
void SetThreadName(std::string_view Name) noexcept;

// Gives the calling thread the class name of the object that runs it. No other effect.
void SetThreadNameFromClass(const TObject& Thread) noexcept;

// Lowers the calling thread's priority by Steps nice levels (at most to 19), for background work
// that must not hold back the threads the user watches. A thread may lower its own priority; a
// failure leaves it as it was.
void LowerThisThreadsPriority(int Steps) noexcept;

// Slow work whose result nobody will use any more stops early: a thread that ends (a walker told
// to terminate, a background worker being destroyed) marks its running work abandoned, and the
// decoding of a picture asks between its rows and stages and gives up with EWorkAbandoned. Work
// on a thread without an abandon flag is never abandoned.
QB_EXCEPTION(EWorkAbandoned, Exception)

// True when the work running on the calling thread was abandoned.
bool WorkAbandoned() noexcept;
// Throws EWorkAbandoned when the work running on the calling thread was abandoned.
void StopIfWorkAbandoned();

// Makes Flag the calling thread's abandon flag while the scope lives (the one before comes back
// afterwards). Flag must outlive the scope.
class TAbandonScope {
 public:
  explicit TAbandonScope(const std::atomic<bool>& Flag) noexcept;
  ~TAbandonScope();
  TAbandonScope(const TAbandonScope&) = delete;
  TAbandonScope& operator=(const TAbandonScope&) = delete;

 private:
  const std::atomic<bool>* FPrevious;
};

// A wait without a time limit.
inline constexpr int64_t INFINITE_WAIT = -1;

// A signalling event. Manual reset: once set it stays set, releasing every waiter, until
// ResetEvent. Automatic reset: a set event releases exactly one waiter and is reset by it.
// Every member may be called from any thread.
class Event {
 public:
  explicit Event(bool ManualReset = true, bool InitiallySet = false);
  ~Event();
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void SetEvent();
  void ResetEvent();
  // True while set. Does not consume an automatic-reset event.
  bool IsSet() const;
  bool IsManualReset() const { return FManualReset; }

  // Waits until the event is set or TimeoutMs milliseconds have passed (INFINITE_WAIT: no limit,
  // 0: only tests). True when it was set; an automatic-reset event is then reset.
  bool WaitFor(int64_t TimeoutMs = INFINITE_WAIT);

  // Waits until one of Events is set. Answers the index of the event that released the wait
  // (the lowest index among those set), or -1 after TimeoutMs. Only that event is consumed.
  static int WaitAny(std::span<Event* const> Events, int64_t TimeoutMs = INFINITE_WAIT);
  static int WaitAny(std::initializer_list<Event*> Events, int64_t TimeoutMs = INFINITE_WAIT) {
    return WaitAny(std::span<Event* const>(Events.begin(), Events.size()), TimeoutMs);
  }

 private:
  struct TState;
  bool FManualReset;
  std::unique_ptr<TState> FState;
};

}  // namespace qb
