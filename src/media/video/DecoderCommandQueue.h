#pragma once
// The command queue of a decoder thread: what the decoder thread of a video object and the
// streaming thread of a video decoder obey, in place of a thread's message queue.
//
// Any thread posts a command (a message number and two arguments); the owning thread takes them
// in posting order with Get. A command counts as done when the owner calls Complete for it.
// Completion is counted per message number: completing a command also completes every earlier
// command of the same message number. So an owner that drops a command because a newer one of
// the same kind waits (HasPending) completes the dropped one together with the newer one, and a
// poster waiting for the dropped one returns after the newer has run. Close (the thread ends)
// refuses new commands, drops the queued ones and releases every waiter with false.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>

#include "platform/Threads.h"

namespace qb {

struct TDecoderCommand {
  int32_t Message = 0;
  intptr_t WParam = 0;
  intptr_t LParam = 0;
  uint64_t Number = 0;  // posting order, from 1
};

class TDecoderCommandQueue {
 public:
  TDecoderCommandQueue() = default;
  TDecoderCommandQueue(const TDecoderCommandQueue&) = delete;
  TDecoderCommandQueue& operator=(const TDecoderCommandQueue&) = delete;

  // Queues a command; answers its number, 0 when the queue is closed.
  uint64_t Post(int32_t Message, intptr_t WParam = 0, intptr_t LParam = 0);
  // Posts and waits until the command is complete: true; false after TimeoutMs (INFINITE_WAIT:
  // no limit) or when the queue is closed first.
  bool PostAndWait(int32_t Message, intptr_t WParam, int64_t TimeoutMs, intptr_t LParam = 0);
  // Waits until the command of that number (of that message) is complete.
  bool WaitComplete(int32_t Message, uint64_t Number, int64_t TimeoutMs);

  // Owner: takes the oldest command; false when none arrived within TimeoutMs or the queue is
  // closed.
  bool Get(TDecoderCommand& Command, int64_t TimeoutMs = INFINITE_WAIT);
  // Owner: true when a command of that message waits in the queue.
  bool HasPending(int32_t Message);
  // Owner: true when any command waits.
  bool Empty();
  // The number of commands waiting.
  size_t Count();
  // Owner: the command and every earlier one of its message number are done.
  void Complete(const TDecoderCommand& Command);

  // Set whenever a command is queued (auto-reset): an owner that waits for something else
  // (a clock) wakes on it.
  Event& Arrived() noexcept { return FArrived; }

  void Close();
  bool Closed();

 private:
  std::mutex FLock;
  std::condition_variable FChanged;
  std::deque<TDecoderCommand> FQueue;
  std::map<int32_t, uint64_t> FCompleted;  // message number -> highest completed command
  uint64_t FNext = 1;
  bool FClosed = false;
  Event FArrived{false, false};
};

}  // namespace qb
