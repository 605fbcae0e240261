#pragma once
// Waiting for another thread without blocking the main thread's hand-offs: the wait runs in
// slices, and on the main thread the queued main-thread calls (ProcessPending of the registered
// dispatcher) run between the slices, so a thread that hands work to the main thread while it is
// being waited for cannot dead-lock it.
#include <cstdint>
#include <functional>

namespace qb {

class Event;

// The slice of the main thread's waits on workers and on objects being initialised.
inline constexpr int64_t SynchronizedWaitSliceMs = 1000;

// Waits until E is set. Before every slice of SliceMs the pending main-thread calls run when the
// caller is the main thread (on it, WakeSynchronizedWait ends a slice early). GiveUp, when given, is asked after every
// slice: true ends the wait (the awaited thread has ended). Answers whether E was set.
bool WaitForEventSynchronized(Event& E, int64_t SliceMs = SynchronizedWaitSliceMs,
                              const std::function<bool()>& GiveUp = {});

// Runs the pending main-thread calls when the caller is the main thread; nothing otherwise.
void CheckSynchronize();

// Any thread: ends the slice a main-thread wait of WaitForEventSynchronized is in (or the next
// one), so that the pending main-thread calls run and GiveUp is asked now, not a slice later. For
// work that cannot wait for a picture being prepared (a saver told to end).
void WakeSynchronizedWait();

}  // namespace qb
