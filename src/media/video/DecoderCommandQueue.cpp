/*
 * Hands numbered commands from posting threads to the owner and lets posters wait for their
 * completion. Post appends under FLock, Get removes from the front, and Complete raises the mark
 * per message that WaitComplete compares with the poster's number. One condition variable serves
 * takers and waiters alike, so a change wakes them all and each tests its own predicate again.
 * Close is final: nothing sets FClosed back.
 */
#include "media/video/DecoderCommandQueue.h"

#include <chrono>

namespace qb {

uint64_t TDecoderCommandQueue::Post(int32_t Message, intptr_t WParam, intptr_t LParam) {
  uint64_t number = 0;
  {
    std::lock_guard lock(FLock);
    if (FClosed) return 0;
    number = FNext++;
    FQueue.push_back({Message, WParam, LParam, number});
  }
  // Wakes all, because notify_one could pick a thread waiting for a completion and leave the owner
  // asleep with a command queued.
  FChanged.notify_all();
  FArrived.SetEvent();
  return number;
}

bool TDecoderCommandQueue::WaitComplete(int32_t Message, uint64_t Number, int64_t TimeoutMs) {
  std::unique_lock lock(FLock);
  auto done = [&] {
    if (FClosed) return true;
    auto it = FCompleted.find(Message);
    return it != FCompleted.end() && it->second >= Number;
  };
  if (TimeoutMs == INFINITE_WAIT) {
    FChanged.wait(lock, done);
  } else if (!FChanged.wait_for(lock, std::chrono::milliseconds(TimeoutMs), done)) {
    return false;
  }
  // Closing ends the wait too, so the mark is tested again: a command completed before Close still
  // yields true.
  auto it = FCompleted.find(Message);
  return it != FCompleted.end() && it->second >= Number;
}

bool TDecoderCommandQueue::PostAndWait(int32_t Message, intptr_t WParam, int64_t TimeoutMs, intptr_t LParam) {
  const uint64_t number = Post(Message, WParam, LParam);
  if (number == 0) return false;
  return WaitComplete(Message, number, TimeoutMs);
}

bool TDecoderCommandQueue::Get(TDecoderCommand& Command, int64_t TimeoutMs) {
  std::unique_lock lock(FLock);
  auto ready = [&] { return FClosed || !FQueue.empty(); };
  if (TimeoutMs == INFINITE_WAIT) {
    FChanged.wait(lock, ready);
  } else if (!FChanged.wait_for(lock, std::chrono::milliseconds(TimeoutMs), ready)) {
    return false;
  }
  if (FClosed || FQueue.empty()) return false;
  Command = FQueue.front();
  FQueue.pop_front();
  return true;
}

bool TDecoderCommandQueue::HasPending(int32_t Message) {
  std::lock_guard lock(FLock);
  for (const TDecoderCommand& c : FQueue)
    if (c.Message == Message) return true;
  return false;
}

bool TDecoderCommandQueue::Empty() {
  std::lock_guard lock(FLock);
  return FQueue.empty();
}

size_t TDecoderCommandQueue::Count() {
  std::lock_guard lock(FLock);
  return FQueue.size();
}

void TDecoderCommandQueue::Complete(const TDecoderCommand& Command) {
  {
    std::lock_guard lock(FLock);
    uint64_t& done = FCompleted[Command.Message];
    // The mark only rises: completing 5 after 7 leaves it at 7.
    if (Command.Number > done) done = Command.Number;
  }
  FChanged.notify_all();
}

void TDecoderCommandQueue::Close() {
  {
    std::lock_guard lock(FLock);
    FClosed = true;
    FQueue.clear();
  }
  FChanged.notify_all();
  FArrived.SetEvent();
}

bool TDecoderCommandQueue::Closed() {
  std::lock_guard lock(FLock);
  return FClosed;
}

}  // namespace qb
