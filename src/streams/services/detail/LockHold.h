#pragma once
// Holds the plain lock of a lockable for a scope and hands out its element.
#include "streams/services/Lockable.h"

namespace qb::detail {

template <class T>
class LockHold {
 public:
  explicit LockHold(TLockable<T>& Lockable) : FLockable(Lockable), FElement(Lockable.Lock()) {}
  ~LockHold() { FLockable.Unlock(); }
  LockHold(const LockHold&) = delete;
  LockHold& operator=(const LockHold&) = delete;

  T* operator->() const noexcept { return FElement; }
  T& operator*() const noexcept { return *FElement; }

 private:
  TLockable<T>& FLockable;
  T* FElement;
};

}  // namespace qb::detail
