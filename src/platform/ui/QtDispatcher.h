#pragma once
// The dispatcher of the user interface: the same IDispatcher as the plain one, over the Qt event
// loop of the running QApplication (or QCoreApplication). Posted work becomes a queued
// invocation on the application's thread, so it runs in posting order among Qt's own posted
// events; Run is the application's exec(), and when that loop ends (aboutToQuit) or the
// application goes away, the dispatcher is closed exactly like the plain one: posts are refused,
// queued work is dropped and threads waiting in InvokeAndWait are released with false.
//
// Idle handlers run each time the main loop is about to wait for more events and no posted work
// is queued (also in nested loops such as modal dialogs).
//
// Release the last reference on the main thread where possible; released elsewhere it closes
// and hands its Qt receiver to the main thread for deletion.
#include <memory>

#include "platform/Dispatcher.h"

class QObject;

namespace qb::platform {

namespace detail {
class QtDispatcherCore;
}

class TQtDispatcher : public Implements<TInterfacedObject, IDispatcher> {
  QB_CLASS(TQtDispatcher, TInterfacedObject)
 public:
  // Needs a QCoreApplication (EInvalidOperation without one); its thread is the main thread.
  TQtDispatcher();
  ~TQtDispatcher() override;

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
  std::shared_ptr<detail::QtDispatcherCore> FCore;
  QObject* FReceiver;  // lives on the main thread; target of the queued invocations
};

// Registers a new TQtDispatcher in the interface factory as the singleton of IDispatcher and
// IMainThreadDispatcher, in place of DispatcherUnit (start one of the two); finalisation closes
// it and removes both registrations. Needs InterfaceFactoryUnit and a QApplication.
extern Unit QtDispatcherUnit;

}  // namespace qb::platform
