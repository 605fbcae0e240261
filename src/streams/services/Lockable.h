#pragma once
// An object guarded by a lock that hands the object out only while the lock is held.
//
// Two ways to hold it:
//  - plain: Lock()/Unlock(), recursive for the thread that holds it;
//  - named: Lock(Name)/Unlock(Name). A caller identifies itself by a name (compared without
//    regard to ASCII case). While a name holds the lock, the same name takes it again at once,
//    from any thread, and the lock is given up when the last registration of that name is
//    undone, from whichever thread that happens. The named hold is a count under a monitor,
//    not a thread's mutex, so no thread ever releases a mutex it does not own.
// A thread that holds the plain lock may also take a named hold, and the thread that took a
// name first may also take the plain lock; everyone else waits until both holds are gone.
// Unlocking what the caller does not hold (a plain Unlock on a thread that is not the holder,
// an Unlock of a name that does not hold the lock) does nothing.
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

#include "core/CountedObjects.h"

namespace qb {

// The lockable as an interface. It is handed out by TLockable::ActAsLockable, not found by
// QueryInterface: its GUID is shared by every element type.
template <class T>
struct ILockable : IInterface {
  QB_INTERFACE(ILockable, IInterface, "{A3F1C2D4-6B7E-4F80-9D12-3C4B5A6E7F81}")
  virtual T* Lock() = 0;
  virtual T* Lock(const std::string& Name) = 0;
  // Clears the caller's variable, then gives the plain lock back.
  virtual void Unlock(T*& LockedElement) = 0;
  virtual void Unlock(const std::string& Name) = 0;
  virtual void Unlock() = 0;
};

template <class T>
class TLockable : public TSwitchableReference, public ILockable<T> {
  QB_CLASS(TLockable, TSwitchableReference)
 public:
  // The element is not owned.
  explicit TLockable(T* LockedElement) : FLockedElement(LockedElement) {}
  // Waits until no one else holds the lock.
  ~TLockable() override { WaitUntilFree(); }

  HResult QueryInterface(const Guid& iid, void** out) noexcept override {
    return TSwitchableReference::QueryInterface(iid, out);
  }
  int32_t _AddRef() noexcept override { return TSwitchableReference::_AddRef(); }
  int32_t _Release() noexcept override { return TSwitchableReference::_Release(); }

  // Switches to interface mode and answers the lockable interface.
  Ref<ILockable<T>> ActAsLockable() {
    Ref<IInterface> hold = ActAsInterface();
    return Ref<ILockable<T>>(static_cast<ILockable<T>*>(this));
  }

  T* Lock() override {
    std::unique_lock lock(FMonitor);
    const std::thread::id me = std::this_thread::get_id();
    Wait(lock, [&] { return PlainCompatible(me); });
    FThread = me;
    ++FThreadCount;
    return FLockedElement;
  }

  T* Lock(const std::string& Name) override {
    std::unique_lock lock(FMonitor);
    if (FNameCount > 0 && SameText(FName, Name)) {
      ++FNameCount;  // a holder's name re-enters without waiting, from any thread
      return FLockedElement;
    }
    const std::thread::id me = std::this_thread::get_id();
    Wait(lock, [&] { return FNameCount == 0 && (FThreadCount == 0 || FThread == me); });
    FName = Name;
    FNameThread = me;
    FNameCount = 1;
    return FLockedElement;
  }

  void Unlock(T*& LockedElement) override {
    LockedElement = nullptr;
    Unlock();
  }

  void Unlock(const std::string& Name) override {
    std::lock_guard lock(FMonitor);
    if (FNameCount == 0 || !SameText(FName, Name)) return;
    if (--FNameCount == 0) {
      FName.clear();
      FNameThread = {};
      FReleased.notify_all();
    }
  }

  void Unlock() override {
    std::lock_guard lock(FMonitor);
    if (FThreadCount == 0 || FThread != std::this_thread::get_id()) return;
    if (--FThreadCount == 0) {
      FThread = {};
      FReleased.notify_all();
    }
  }

  // The element without taking the lock.
  T* LockedElement() const noexcept { return FLockedElement; }

 protected:
  // Returns once nobody but the calling thread holds the lock.
  void WaitUntilFree() {
    std::unique_lock lock(FMonitor);
    const std::thread::id me = std::this_thread::get_id();
    Wait(lock, [&] { return PlainCompatible(me) && (FNameCount == 0 || FNameThread == me); });
  }
  // For diagnostics: threads waiting now, and whether anyone holds the lock.
  int32_t WaitingCount() {
    std::lock_guard lock(FMonitor);
    return FWaiting;
  }
  bool IsHeld() {
    std::lock_guard lock(FMonitor);
    return FThreadCount > 0 || FNameCount > 0;
  }

  T* FLockedElement;

 private:
  bool PlainCompatible(std::thread::id me) const noexcept {
    return (FThreadCount == 0 || FThread == me) && (FNameCount == 0 || FNameThread == me);
  }
  template <class P>
  void Wait(std::unique_lock<std::mutex>& lock, P ready) {
    if (ready()) return;
    ++FWaiting;
    FReleased.wait(lock, ready);
    --FWaiting;
  }

  std::mutex FMonitor;
  std::condition_variable FReleased;
  std::thread::id FThread;      // holder of the plain lock
  int32_t FThreadCount = 0;     // its recursion depth
  std::string FName;            // the name that holds the lock
  std::thread::id FNameThread;  // the thread that took that name first
  int32_t FNameCount = 0;       // registrations of that name not yet undone
  int32_t FWaiting = 0;
};

// A lockable that may own its element: destroying it frees the element (after waiting for the
// current holder).
template <class T>
class TLockableObject : public TLockable<T> {
  QB_CLASS(TLockableObject, TLockable<T>)
 public:
  TLockableObject(T* LockedElement, bool OwnsObject) : TLockable<T>(LockedElement), FOwnsObject(OwnsObject) {}
  ~TLockableObject() override {
    this->WaitUntilFree();
    if (!FOwnsObject || !this->FLockedElement) return;
    T* element = std::exchange(this->FLockedElement, nullptr);
    if constexpr (std::is_base_of_v<TObject, T>) {
      try {
        element->Free();
      } catch (...) {
        // The element refused destruction (references still out); it stays alive.
      }
    } else {
      delete element;
    }
  }

  bool OwnsObject() const noexcept { return FOwnsObject; }
  void SetOwnsObject(bool Value) noexcept { FOwnsObject = Value; }

 protected:
  bool FOwnsObject;
};

}  // namespace qb
