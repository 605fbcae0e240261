#pragma once
// The main-loop dispatcher: the message loop of tools and tests, and the interface the user
// interface's loop implements as well. Work is posted to the thread that owns the dispatcher
// (its main thread) from any thread; the main thread runs it in posting order.
//
// Once the loop has ended (Run returned, or Close was called) the dispatcher is closed: posts
// are refused, queued work is dropped, and threads waiting in InvokeAndWait are released with
// false, so that nobody waits for a loop that will not run again.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "core/CountedObjects.h"
#include "core/MainThreadDispatcher.h"
#include "core/Units.h"

namespace qb::platform {

struct IDispatcher : IMainThreadDispatcher {
  QB_INTERFACE(IDispatcher, IMainThreadDispatcher, "{7EA72869-84C3-4EE6-A68C-9E66FB9FDFC6}")
  // Queues Proc unless work of the same Key is queued and not yet started; answers true in
  // both cases, false when closed.
  virtual bool PostCoalesced(std::uint64_t Key, std::function<void()> Proc) = 0;
  // Main thread only: runs the work queued before the call, in order; work queued meanwhile
  // waits for the next call. Answers the number of items run.
  virtual int32_t ProcessPending() = 0;
  // Main thread only: one round of the loop, ProcessPending and then the idle handlers.
  virtual int32_t Tick() = 0;
  // Handlers called whenever the loop has run out of work. Answers an id for removal.
  virtual int32_t AddIdleHandler(std::function<void()> Handler) = 0;
  virtual void RemoveIdleHandler(int32_t Id) = 0;
  // Main thread only: runs the loop until Quit; closes the dispatcher when it ends.
  virtual void Run() = 0;
  // Any thread: makes Run return after the item it is running.
  virtual void Quit() = 0;
  // Any thread: closes without a loop (tools that never run one, shutdown).
  virtual void Close() = 0;
  virtual bool IsClosed() = 0;
  // Receives what posted work raises (the loop goes on). Without a handler the message is
  // written to standard error.
  virtual void SetExceptionHandler(std::function<void(std::exception_ptr)> Handler) = 0;
};

// The plain dispatcher. Its main thread is the thread that created it.
class TDispatcher : public Implements<TInterfacedObject, IDispatcher> {
  QB_CLASS(TDispatcher, TInterfacedObject)
 public:
  TDispatcher();
  ~TDispatcher() override;

  bool IsMainThread() override;
  bool Post(std::function<void()> Proc) override;
  bool InvokeAndWait(std::function<void()> Proc) override;
  bool PostCoalesced(std::uint64_t Key, std::function<void()> Proc) override;
  int32_t ProcessPending() override;
  int32_t Tick() override;
  int32_t AddIdleHandler(std::function<void()> Handler) override;
  void RemoveIdleHandler(int32_t Id) override;
  void Run() override;
  void Quit() override;
  void Close() override;
  bool IsClosed() override;
  void SetExceptionHandler(std::function<void(std::exception_ptr)> Handler) override;

 private:
  // The state of a caller waiting in InvokeAndWait (guarded by FLock).
  struct Waiter {
    bool Done = false;
    bool Ran = false;
    std::exception_ptr Error;
  };
  struct Item {
    std::function<void()> Proc;
    bool Coalesced = false;
    std::uint64_t Key = 0;
    std::shared_ptr<Waiter> Wait;
  };

  bool Enqueue(Item item);
  void RunItem(Item& item);
  void RunIdleHandlers();
  void CheckMainThread(const char* operation) const;

  const std::thread::id FMainThread;
  std::mutex FLock;
  std::condition_variable FWork;  // work queued or quit asked
  std::condition_variable FDone;  // a waited-for item ran or was dropped
  std::deque<Item> FQueue;
  bool FClosed = false;
  bool FQuit = false;
  std::map<int32_t, std::function<void()>> FIdleHandlers;
  int32_t FNextIdleId = 1;
  std::function<void(std::exception_ptr)> FExceptionHandler;
};

// Registers a new TDispatcher, made on the initialising thread, in the interface factory as
// the singleton of IDispatcher and IMainThreadDispatcher; finalisation closes it and removes
// both registrations. Needs InterfaceFactoryUnit.
extern Unit DispatcherUnit;

// Registers a dispatcher in the interface factory under both of its interfaces.
void RegisterDispatcher(const Ref<IDispatcher>& D);
// Closes a registered dispatcher and removes its registrations (only where it is still the one
// registered).
void UnregisterDispatcher(const Ref<IDispatcher>& D);

// The registered dispatcher, or null.
Ref<IDispatcher> GetDispatcher();

}  // namespace qb::platform
