/*
 * Moves work from other threads to the main thread through one queue guarded by FLock. The posting
 * methods and InvokeAndWait add items through Enqueue; Run or Tick takes them out through
 * ProcessPending, which hands each to RunItem. Work and handlers are called with the lock
 * released, so they may call back into the dispatcher. Closing is final: it drops the queue,
 * releases waiting callers and turns later work away. The last part registers one instance at
 * initialisation and takes it out at finalisation.
 */
#include "platform/Dispatcher.h"

#include <cstdio>
#include <vector>

#include "core/InterfaceFactory.h"

namespace qb::platform {

TDispatcher::TDispatcher() : FMainThread(std::this_thread::get_id()) {}

TDispatcher::~TDispatcher() { Close(); }

bool TDispatcher::IsMainThread() { return std::this_thread::get_id() == FMainThread; }

void TDispatcher::CheckMainThread(const char* operation) const {
  if (std::this_thread::get_id() != FMainThread)
    throw EInvalidOperation(std::string("TDispatcher::") + operation + " must be called on the dispatcher's main thread");
}

bool TDispatcher::Enqueue(Item item) {
  {
    std::lock_guard lock(FLock);
    if (FClosed) return false;  // item (and what its work holds) goes after the lock is given up
    if (item.Coalesced) {
      // The queued item keeps its place and its own Proc; the new one is dropped. An item being
      // run has left the queue, so work may post its own key again.
      for (const Item& queued : FQueue)
        if (queued.Coalesced && queued.Key == item.Key) return true;
    }
    FQueue.push_back(std::move(item));
  }
  FWork.notify_all();
  return true;
}

bool TDispatcher::Post(std::function<void()> Proc) {
  // Empty work queues nothing; the answer just tells whether the dispatcher is open.
  if (!Proc) return !IsClosed();
  return Enqueue(Item{std::move(Proc), false, 0, nullptr});
}

bool TDispatcher::PostCoalesced(std::uint64_t Key, std::function<void()> Proc) {
  if (!Proc) return !IsClosed();
  return Enqueue(Item{std::move(Proc), true, Key, nullptr});
}

bool TDispatcher::InvokeAndWait(std::function<void()> Proc) {
  // The main thread would wait for itself forever, so it runs Proc directly, even when the
  // dispatcher is closed, and exceptions go straight to the caller.
  if (IsMainThread()) {
    if (Proc) Proc();
    return true;
  }
  auto waiter = std::make_shared<Waiter>();
  if (!Enqueue(Item{std::move(Proc), false, 0, waiter})) return false;
  std::unique_lock lock(FLock);
  // RunItem sets Done together with Ran, Close sets Done alone; Ran therefore tells work that ran
  // from work that was dropped.
  FDone.wait(lock, [&] { return waiter->Done; });
  if (waiter->Error) std::rethrow_exception(waiter->Error);
  return waiter->Ran;
}

void TDispatcher::RunItem(Item& item) {
  std::exception_ptr error;
  try {
    if (item.Proc) item.Proc();
  } catch (...) {
    error = std::current_exception();
  }
  // An exception from waited-for work goes to the waiting caller and not to the exception handler.
  if (item.Wait) {
    {
      std::lock_guard lock(FLock);
      item.Wait->Ran = true;
      item.Wait->Error = error;
      item.Wait->Done = true;
    }
    FDone.notify_all();
  } else if (error) {
    std::function<void(std::exception_ptr)> handler;
    {
      std::lock_guard lock(FLock);
      handler = FExceptionHandler;
    }
    if (handler) {
      handler(error);
    } else {
      try {
        std::rethrow_exception(error);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "Unhandled exception in posted work: %s\n", e.what());
      } catch (...) {
        std::fprintf(stderr, "Unhandled exception in posted work\n");
      }
    }
  }
}

int32_t TDispatcher::ProcessPending() {
  CheckMainThread("ProcessPending");
  std::size_t left;
  {
    std::lock_guard lock(FLock);
    // Fixing the count first keeps work that posts more work from holding this call: with 3 items
    // queued, the first posting another, 3 run and 1 stays.
    left = FQueue.size();
  }
  int32_t ran = 0;
  for (; left > 0; --left) {
    Item item;
    {
      std::lock_guard lock(FLock);
      if (FClosed || FQuit || FQueue.empty()) break;
      item = std::move(FQueue.front());
      FQueue.pop_front();
    }
    RunItem(item);
    ++ran;
  }
  return ran;
}

void TDispatcher::RunIdleHandlers() {
  std::vector<std::function<void()>> handlers;
  {
    std::lock_guard lock(FLock);
    // Copied, so handlers may add or remove handlers while the round runs. One removed during the
    // round is still called in it.
    for (const auto& [id, h] : FIdleHandlers) handlers.push_back(h);
  }
  for (auto& h : handlers) {
    Item item{std::move(h), false, 0, nullptr};
    RunItem(item);  // same exception handling as posted work
  }
}

int32_t TDispatcher::Tick() {
  const int32_t ran = ProcessPending();
  RunIdleHandlers();
  return ran;
}

int32_t TDispatcher::AddIdleHandler(std::function<void()> Handler) {
  std::lock_guard lock(FLock);
  const int32_t id = FNextIdleId++;
  FIdleHandlers.emplace(id, std::move(Handler));
  return id;
}

void TDispatcher::RemoveIdleHandler(int32_t Id) {
  // Declared before the lock and so destroyed after it is released: destructors of the handler's
  // captures may then call the dispatcher.
  std::function<void()> gone;
  std::lock_guard lock(FLock);
  auto it = FIdleHandlers.find(Id);
  if (it == FIdleHandlers.end()) return;
  gone = std::move(it->second);
  FIdleHandlers.erase(it);
}

void TDispatcher::Run() {
  CheckMainThread("Run");
  for (;;) {
    ProcessPending();
    std::unique_lock lock(FLock);
    if (FQuit || FClosed) break;
    // Work that arrived since ProcessPending goes before the idle handlers.
    if (!FQueue.empty()) continue;
    lock.unlock();
    RunIdleHandlers();
    lock.lock();
    // The condition is tested before sleeping, so work posted while the lock was open, by an idle
    // handler for instance, is not missed.
    FWork.wait(lock, [&] { return !FQueue.empty() || FQuit || FClosed; });
  }
  Close();
}

void TDispatcher::Quit() {
  {
    std::lock_guard lock(FLock);
    FQuit = true;
  }
  FWork.notify_all();
}

void TDispatcher::Close() {
  std::deque<Item> dropped;
  {
    std::lock_guard lock(FLock);
    // Run, the destructor and UnregisterDispatcher all end here, so repeated calls must do
    // nothing.
    if (FClosed) return;
    FClosed = true;
    dropped.swap(FQueue);
    for (Item& item : dropped) {
      if (item.Wait) item.Wait->Done = true;  // released without having run
    }
  }
  FDone.notify_all();
  FWork.notify_all();
  // dropped work is destroyed here, outside the lock
}

bool TDispatcher::IsClosed() {
  std::lock_guard lock(FLock);
  return FClosed;
}

void TDispatcher::SetExceptionHandler(std::function<void(std::exception_ptr)> Handler) {
  // Outlives the lock for the same reason as in RemoveIdleHandler.
  std::function<void(std::exception_ptr)> old;
  std::lock_guard lock(FLock);
  old = std::exchange(FExceptionHandler, std::move(Handler));
}

// ---- registration -------------------------------------------------------------------------

void RegisterDispatcher(const Ref<IDispatcher>& D) {
  Ref<IInterfaceFactory> f = GetInterfaceFactory();
  f->RegisterSingleton(IDispatcher::IID, D.get(), HInstance());
  f->RegisterSingleton(IMainThreadDispatcher::IID, D.get(), HInstance());
}

void UnregisterDispatcher(const Ref<IDispatcher>& D) {
  if (!D) return;
  // Closing comes first, so waiting threads are released even when the factory is already gone.
  D->Close();
  if (!InterfaceFactoryAssigned()) return;
  Ref<IInterfaceFactory> f = GetInterfaceFactory();
  // The two registrations are checked one by one, since either may have been replaced alone.
  for (const Guid& iid : {IDispatcher::IID, IMainThreadDispatcher::IID}) {
    Ref<IInterface> current = f->TryCreateInterface(iid, HInstance());
    if (current && SameInterfaceObject(current.get(), D.get())) f->UnregisterInterface(iid);
  }
}

namespace {
std::mutex gUnitLock;
Ref<IDispatcher> gRegistered;
}  // namespace

Unit DispatcherUnit{
    "Dispatcher",
    [] {
      Ref<IDispatcher> d(New<TDispatcher>());
      RegisterDispatcher(d);
      std::lock_guard lock(gUnitLock);
      gRegistered = d;
    },
    [] {
      Ref<IDispatcher> d;
      {
        std::lock_guard lock(gUnitLock);
        // Taken out under the lock, so that closing and unregistering run without holding
        // gUnitLock.
        d = std::move(gRegistered);
      }
      UnregisterDispatcher(d);
    }};

Ref<IDispatcher> GetDispatcher() { return TryCreateInterfaceOf<IDispatcher>(); }

}  // namespace qb::platform
