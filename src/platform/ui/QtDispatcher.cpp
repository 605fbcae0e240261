#include "platform/ui/QtDispatcher.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/InterfaceFactory.h"
#include "core/ScopeGuard.h"

namespace qb::platform {
namespace detail {

// The dispatcher's state, shared with the queued invocations through weak references so that
// an invocation still in Qt's queue never reaches a dispatcher that is gone.
//
// Every posted item gets a sequence number, and every post queues one invocation carrying it.
// An invocation runs the queued items up to its number, so items run in posting order whether
// their own invocation, an earlier deferred one or ProcessPending reaches them first; an
// invocation that finds its item already run does nothing.
class QtDispatcherCore : public std::enable_shared_from_this<QtDispatcherCore> {
 public:
  QtDispatcherCore(QThread* mainThread, QObject* receiver) : FMainThread(mainThread), FReceiver(receiver) {}

  bool IsMainThread() const { return QThread::currentThread() == FMainThread; }

  void CheckMainThread(const char* operation) const {
    if (!IsMainThread())
      throw EInvalidOperation(std::string("TQtDispatcher::") + operation +
                              " must be called on the dispatcher's main thread");
  }

  bool Post(std::function<void()> Proc, bool coalesced, std::uint64_t key) {
    if (!Proc) return !IsClosed();
    return Enqueue(Item{std::move(Proc), coalesced, key, nullptr, 0});
  }

  bool InvokeAndWait(std::function<void()> Proc) {
    if (IsMainThread()) {
      if (Proc) Proc();
      return true;
    }
    auto waiter = std::make_shared<Waiter>();
    if (!Enqueue(Item{std::move(Proc), false, 0, waiter, 0})) return false;
    std::unique_lock lock(FLock);
    FDone.wait(lock, [&] { return waiter->Done; });
    // Taken out, so that the exception ends its life on this thread.
    if (std::exception_ptr error = std::exchange(waiter->Error, nullptr)) {
      lock.unlock();
      std::rethrow_exception(error);
    }
    return waiter->Ran;
  }

  // Main thread: a queued invocation arrived.
  void RunPosted(std::uint64_t seq) {
    for (;;) {
      Item item;
      {
        std::lock_guard lock(FLock);
        if (FClosed || FQuit || FQueue.empty()) return;
        const std::uint64_t front = FQueue.front().Seq;
        // A loop nested in the work (a modal dialog, say) runs everything that arrives.
        const bool limited = FLimit != kNoLimit && QThread::currentThread()->loopLevel() == FLimitLevel;
        const std::uint64_t bound = limited ? std::min(seq, FLimit) : seq;
        if (front > bound) {
          // Posted after the ProcessPending that is running: it waits for the next round,
          // under a new invocation since this one is used up.
          if (front <= seq) PostInvocation(seq);
          return;
        }
        item = std::move(FQueue.front());
        FQueue.pop_front();
      }
      RunItem(item);
    }
  }

  int32_t ProcessPending() {
    CheckMainThread("ProcessPending");
    std::uint64_t limit;
    {
      std::lock_guard lock(FLock);
      if (FClosed || FQuit) return 0;
      limit = FNextSeq - 1;
    }
    const std::uint64_t before = FRan;
    const std::uint64_t outerLimit = std::exchange(FLimit, limit);
    const int outerLevel = std::exchange(FLimitLevel, QThread::currentThread()->loopLevel());
    {
      auto restoreLimit = Finally([&] {
        FLimit = outerLimit;
        FLimitLevel = outerLevel;
      });
      // Qt delivers the invocations queued so far in order with its own events; whatever it
      // did not reach (a nested delivery, say) runs directly afterwards.
      QCoreApplication::processEvents(QEventLoop::AllEvents);
      RunPosted(limit);
    }
    return static_cast<int32_t>(FRan - before);
  }

  void RunIdleHandlers() {
    std::vector<std::function<void()>> handlers;
    {
      std::lock_guard lock(FLock);
      for (const auto& [id, h] : FIdleHandlers) handlers.push_back(h);
    }
    for (auto& h : handlers) {
      Item item{std::move(h), false, 0, nullptr, 0};
      RunItem(item, false);  // same exception handling as posted work
    }
  }

  // Main thread: the loop is about to wait for events.
  void AboutToBlock() {
    if (FInIdle) return;
    {
      std::lock_guard lock(FLock);
      if (FClosed || FQuit || !FQueue.empty()) return;
    }
    FInIdle = true;
    RunIdleHandlers();
    FInIdle = false;
  }

  int32_t AddIdleHandler(std::function<void()> Handler) {
    std::lock_guard lock(FLock);
    const int32_t id = FNextIdleId++;
    FIdleHandlers.emplace(id, std::move(Handler));
    return id;
  }

  void RemoveIdleHandler(int32_t Id) {
    std::function<void()> gone;
    std::lock_guard lock(FLock);
    auto it = FIdleHandlers.find(Id);
    if (it == FIdleHandlers.end()) return;
    gone = std::move(it->second);
    FIdleHandlers.erase(it);
  }

  void Run() {
    CheckMainThread("Run");
    // The application has one loop; started again from inside it, exec() would return at once
    // and the dispatcher would close under the running loop.
    if (QThread::currentThread()->loopLevel() > 0)
      throw EInvalidOperation("TQtDispatcher::Run: the application's loop is already running");
    {
      std::lock_guard lock(FLock);
      FInRun = !FQuit && !FClosed;
    }
    if (FInRun) {
      QCoreApplication::exec();
      FInRun = false;
    }
    Close();
  }

  void Quit() {
    std::lock_guard lock(FLock);
    FQuit = true;
    if (FClosed) return;
    // Ends the loop from the main thread once the item running now is done. Outside Run there
    // is no loop of ours to end: the flag alone makes a later Run return at once.
    QMetaObject::invokeMethod(
        FReceiver,
        [weak = weak_from_this()] {
          auto self = weak.lock();
          if (self && self->FInRun && !self->IsClosed()) QCoreApplication::exit(0);
        },
        Qt::QueuedConnection);
  }

  void Close() {
    std::deque<Item> dropped;
    {
      std::lock_guard lock(FLock);
      if (FClosed) return;
      FClosed = true;
      dropped.swap(FQueue);
      for (Item& item : dropped) {
        if (item.Wait) item.Wait->Done = true;  // released without having run
      }
    }
    FDone.notify_all();
    // dropped work is destroyed here, outside the lock
  }

  bool IsClosed() {
    std::lock_guard lock(FLock);
    return FClosed;
  }

  void SetExceptionHandler(std::function<void(std::exception_ptr)> Handler) {
    std::function<void(std::exception_ptr)> old;
    std::lock_guard lock(FLock);
    old = std::exchange(FExceptionHandler, std::move(Handler));
  }

 private:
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
    std::uint64_t Seq = 0;
  };

  // FLock held, not closed.
  void PostInvocation(std::uint64_t seq) {
    QMetaObject::invokeMethod(
        FReceiver,
        [weak = weak_from_this(), seq] {
          if (auto self = weak.lock()) self->RunPosted(seq);
        },
        Qt::QueuedConnection);
  }

  bool Enqueue(Item item) {
    std::lock_guard lock(FLock);
    if (FClosed) return false;  // item (and what its work holds) goes after the lock is given up
    if (item.Coalesced) {
      for (const Item& queued : FQueue)
        if (queued.Coalesced && queued.Key == item.Key) return true;
    }
    item.Seq = FNextSeq++;
    PostInvocation(item.Seq);
    FQueue.push_back(std::move(item));
    return true;
  }

  // Runs one item on the main thread; nothing it raises passes into Qt's event handling.
  void RunItem(Item& item, bool counted = true) {
    if (counted) ++FRan;
    std::exception_ptr error;
    try {
      if (item.Proc) item.Proc();
    } catch (...) {
      error = std::current_exception();
    }
    if (item.Wait) {
      {
        std::lock_guard lock(FLock);
        item.Wait->Ran = true;
        item.Wait->Error = std::move(error);
        item.Wait->Done = true;
      }
      FDone.notify_all();
    } else if (error) {
      std::function<void(std::exception_ptr)> handler;
      {
        std::lock_guard lock(FLock);
        handler = FExceptionHandler;
      }
      try {
        if (handler) {
          handler(error);
        } else {
          std::rethrow_exception(error);
        }
      } catch (const std::exception& e) {
        std::fprintf(stderr, "Unhandled exception in posted work: %s\n", e.what());
      } catch (...) {
        std::fprintf(stderr, "Unhandled exception in posted work\n");
      }
    }
  }

  QThread* const FMainThread;
  QObject* const FReceiver;  // posted to only under FLock while not closed

  std::mutex FLock;
  std::condition_variable FDone;  // a waited-for item ran or was dropped
  std::deque<Item> FQueue;
  std::uint64_t FNextSeq = 1;
  bool FClosed = false;
  bool FQuit = false;
  std::map<int32_t, std::function<void()>> FIdleHandlers;
  int32_t FNextIdleId = 1;
  std::function<void(std::exception_ptr)> FExceptionHandler;

  // Main thread only.
  static constexpr std::uint64_t kNoLimit = ~std::uint64_t{0};
  std::uint64_t FLimit = kNoLimit;  // last item the running ProcessPending may run
  int FLimitLevel = 0;              // the loop level that ProcessPending was called at
  std::uint64_t FRan = 0;    // posted items run so far
  bool FInIdle = false;
  bool FInRun = false;
};

}  // namespace detail

namespace {

QCoreApplication* RequireApplication() {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) throw EInvalidOperation("TQtDispatcher needs a QApplication");
  return app;
}

}  // namespace

TQtDispatcher::TQtDispatcher() {
  QCoreApplication* app = RequireApplication();
  QThread* mainThread = app->thread();
  auto receiver = std::make_unique<QObject>();
  if (receiver->thread() != mainThread) receiver->moveToThread(mainThread);
  FCore = std::make_shared<detail::QtDispatcherCore>(mainThread, receiver.get());

  // The loop has ended or the application is going away: close, so that nobody waits for it.
  std::weak_ptr<detail::QtDispatcherCore> weak = FCore;
  auto close = [weak] {
    if (auto core = weak.lock()) core->Close();
  };
  QObject::connect(app, &QCoreApplication::aboutToQuit, receiver.get(), close);
  QObject::connect(app, &QObject::destroyed, receiver.get(), close, Qt::DirectConnection);
  if (QAbstractEventDispatcher* events = QAbstractEventDispatcher::instance(mainThread)) {
    QObject::connect(events, &QAbstractEventDispatcher::aboutToBlock, receiver.get(), [weak] {
      if (auto core = weak.lock()) core->AboutToBlock();
    });
  }
  FReceiver = receiver.release();
}

TQtDispatcher::~TQtDispatcher() {
  FCore->Close();
  // Deleting the receiver removes its queued invocations; that belongs to its own thread.
  if (!QCoreApplication::instance() || QThread::currentThread() == FReceiver->thread())
    delete FReceiver;
  else
    FReceiver->deleteLater();
}

bool TQtDispatcher::IsMainThread() { return FCore->IsMainThread(); }
bool TQtDispatcher::Post(std::function<void()> Proc) { return FCore->Post(std::move(Proc), false, 0); }
bool TQtDispatcher::InvokeAndWait(std::function<void()> Proc) { return FCore->InvokeAndWait(std::move(Proc)); }
bool TQtDispatcher::PostCoalesced(std::uint64_t Key, std::function<void()> Proc) {
  return FCore->Post(std::move(Proc), true, Key);
}
int32_t TQtDispatcher::ProcessPending() { return FCore->ProcessPending(); }
int32_t TQtDispatcher::Tick() {
  const int32_t ran = FCore->ProcessPending();
  FCore->RunIdleHandlers();
  return ran;
}
int32_t TQtDispatcher::AddIdleHandler(std::function<void()> Handler) {
  return FCore->AddIdleHandler(std::move(Handler));
}
void TQtDispatcher::RemoveIdleHandler(int32_t Id) { FCore->RemoveIdleHandler(Id); }
void TQtDispatcher::Run() { FCore->Run(); }
void TQtDispatcher::Quit() { FCore->Quit(); }
void TQtDispatcher::Close() { FCore->Close(); }
bool TQtDispatcher::IsClosed() { return FCore->IsClosed(); }
void TQtDispatcher::SetExceptionHandler(std::function<void(std::exception_ptr)> Handler) {
  FCore->SetExceptionHandler(std::move(Handler));
}

// ---- registration -------------------------------------------------------------------------

namespace {
std::mutex gUnitLock;
Ref<IDispatcher> gRegistered;
}  // namespace

Unit QtDispatcherUnit{
    "QtDispatcher",
    [] {
      Ref<IDispatcher> d(New<TQtDispatcher>());
      RegisterDispatcher(d);
      std::lock_guard lock(gUnitLock);
      gRegistered = d;
    },
    [] {
      Ref<IDispatcher> d;
      {
        std::lock_guard lock(gUnitLock);
        d = std::move(gRegistered);
      }
      UnregisterDispatcher(d);
    }};

}  // namespace qb::platform
