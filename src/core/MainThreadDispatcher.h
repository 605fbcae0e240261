#pragma once
// The hand-off to the thread that runs the program's message loop, as the core sees it. The
// loop itself belongs to the platform layer, which registers its dispatcher in the interface
// factory under this interface; code of the core asks the factory for it when it needs to run
// something on the main thread.
#include <functional>

#include "core/Interfaces.h"

namespace qb {

struct IMainThreadDispatcher : IInterface {
  QB_INTERFACE(IMainThreadDispatcher, IInterface, "{2EB73DDF-A430-48AA-A505-FF7601BB87F6}")
  // True on the thread that runs the message loop.
  virtual bool IsMainThread() = 0;
  // Queues Proc to run on the main thread and returns at once. False (Proc dropped) when the
  // loop has ended.
  virtual bool Post(std::function<void()> Proc) = 0;
  // Runs Proc on the main thread and waits until it has run; on the main thread it runs at
  // once. What Proc raises is raised again in the caller. False, without running Proc, when the
  // loop has ended (also when it ends while the caller waits).
  virtual bool InvokeAndWait(std::function<void()> Proc) = 0;
};

}  // namespace qb
