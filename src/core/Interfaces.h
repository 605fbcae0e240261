#pragma once
// Counted interfaces: IInterface, the Ref<> smart pointer, Query<>, and Implements<> which
// supplies QueryInterface for a class and the interfaces it lists.
//
// Declaring an interface:
//   struct ICreator : IInterface {
//     QB_INTERFACE(ICreator, IInterface, "{6F7A8098-4216-4931-B010-2DCE8FE24921}")
//     virtual Ref<IInterface> CreateInterface() = 0;
//   };
// Implementing it:  class TFoo : public Implements<TInterfaceImp, ICreator> { ... };
// Every interface answers its own IID and those of its ancestors; IInterface answers the
// object's identity (the same pointer whichever interface it was asked through).
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "core/Guid.h"

namespace qb {

using HResult = int32_t;
inline constexpr HResult S_OK = 0;
inline constexpr HResult S_FALSE = 1;
inline constexpr HResult E_NOINTERFACE = static_cast<HResult>(0x80004002u);
inline constexpr HResult E_POINTER = static_cast<HResult>(0x80004003u);
inline constexpr HResult E_FAIL = static_cast<HResult>(0x80004005u);

#define QB_INTERFACE(Name, ParentInterface, guidText) \
  using Parent = ParentInterface;                     \
  static constexpr ::qb::Guid IID = guidText##_guid;

struct IInterface {
  static constexpr Guid IID = "{00000000-0000-0000-C000-000000000046}"_guid;
  virtual HResult QueryInterface(const Guid& iid, void** obj) noexcept = 0;
  virtual int32_t _AddRef() noexcept = 0;
  virtual int32_t _Release() noexcept = 0;

 protected:
  ~IInterface() = default;
};

// Identity of an object reached through a class pointer: the unambiguous IInterface base,
// or the one the class names through AsIInterface() when it has several.
template <class U>
IInterface* AsIntf(U* p) noexcept {
  if (!p) return nullptr;
  if constexpr (std::is_convertible_v<U*, IInterface*>) {
    return p;
  } else {
    return p->AsIInterface();
  }
}

// Intrusive counted pointer. Copy adds a reference, destruction releases it.
template <class T>
class Ref {
 public:
  Ref() noexcept = default;
  Ref(std::nullptr_t) noexcept {}
  // Takes a new reference to p.
  Ref(T* p) noexcept : p_(p) {
    if (p_) p_->_AddRef();
  }
  template <class U>
    requires(!std::is_same_v<U, T> &&
             (std::is_convertible_v<U*, T*> ||
              (std::is_same_v<T, IInterface> && requires(U* u) { u->AsIInterface(); })))
  Ref(U* p) noexcept : p_(Convert(p)) {
    if (p_) p_->_AddRef();
  }
  Ref(const Ref& o) noexcept : p_(o.p_) {
    if (p_) p_->_AddRef();
  }
  Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  template <class U>
    requires(!std::is_same_v<U, T> &&
             (std::is_convertible_v<U*, T*> ||
              (std::is_same_v<T, IInterface> && requires(U* u) { u->AsIInterface(); })))
  Ref(const Ref<U>& o) noexcept : p_(Convert(o.get())) {
    if (p_) p_->_AddRef();
  }
  ~Ref() {
    if (p_) p_->_Release();
  }
  Ref& operator=(const Ref& o) noexcept {
    Ref(o).swap(*this);
    return *this;
  }
  Ref& operator=(Ref&& o) noexcept {
    Ref(std::move(o)).swap(*this);
    return *this;
  }
  Ref& operator=(std::nullptr_t) noexcept {
    Reset();
    return *this;
  }

  // Wraps a reference that the caller already owns (no AddRef).
  static Ref Adopt(T* p) noexcept {
    Ref r;
    r.p_ = p;
    return r;
  }
  // Gives up the reference without releasing it.
  [[nodiscard]] T* Detach() noexcept { return std::exchange(p_, nullptr); }
  void Reset() noexcept {
    if (T* p = std::exchange(p_, nullptr)) p->_Release();
  }
  // Releases the current reference and answers the slot for an out parameter that receives
  // an added reference (QueryInterface, CreateInterface with an untyped out variable).
  void** ReleaseAndGetAddressOf() noexcept {
    Reset();
    return reinterpret_cast<void**>(&p_);
  }
  void swap(Ref& o) noexcept { std::swap(p_, o.p_); }

  T* get() const noexcept { return p_; }
  T* operator->() const noexcept { return p_; }
  T& operator*() const noexcept { return *p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }
  bool operator==(const Ref& o) const noexcept { return p_ == o.p_; }
  bool operator==(std::nullptr_t) const noexcept { return p_ == nullptr; }

 private:
  template <class U>
  static T* Convert(U* p) noexcept {
    if constexpr (std::is_convertible_v<U*, T*>) {
      return p;
    } else {
      return p ? p->AsIInterface() : nullptr;
    }
  }
  T* p_ = nullptr;
};

// Asks an object for interface I; null when it lacks it (or the reference is null).
template <class I, class U>
Ref<I> Query(U* p) noexcept {
  if (!p) return nullptr;
  void* out = nullptr;
  if (p->QueryInterface(I::IID, &out) != S_OK || !out) return nullptr;
  return Ref<I>::Adopt(static_cast<I*>(out));
}
template <class I, class U>
Ref<I> Query(const Ref<U>& r) noexcept {
  return Query<I>(r.get());
}
// Supports: true when the object answers I (optionally handing it out).
template <class I, class U>
bool Supports(const U& p, Ref<I>* out = nullptr) noexcept {
  Ref<I> r = Query<I>(p);
  const bool ok = static_cast<bool>(r);
  if (out) *out = std::move(r);
  return ok;
}

namespace detail {
template <class I, class A>
bool ChainQuery(I* self, const Guid& iid, void** out) noexcept {
  if constexpr (std::is_same_v<A, IInterface>) {
    return false;
  } else {
    if (A::IID == iid) {
      *out = static_cast<A*>(self);
      return true;
    }
    return ChainQuery<I, typename A::Parent>(self, iid, out);
  }
}
// Whether interface A or one of its ancestors has the IID.
template <class A>
constexpr bool ChainHas(const Guid& iid) noexcept {
  if constexpr (std::is_same_v<A, IInterface>) {
    return iid == IInterface::IID;
  } else {
    return A::IID == iid || ChainHas<typename A::Parent>(iid);
  }
}
}  // namespace detail

// Adds interfaces Is... to Base. Base must be a counted class (it supplies the count and the
// identity); the interfaces' own IIDs and their ancestors' are answered here, everything else
// (IInterface among it) by Base.
template <class Base, class... Is>
class Implements : public Base, public Is... {
 public:
  using Base::Base;

  HResult QueryInterface(const Guid& iid, void** out) noexcept override {
    if (!out) return E_POINTER;
    if (iid != IInterface::IID) {
      const bool found = (detail::ChainQuery<Is, Is>(static_cast<Is*>(this), iid, out) || ...);
      if (found) {
        this->_AddRef();
        return S_OK;
      }
    }
    return Base::QueryInterface(iid, out);
  }
  int32_t _AddRef() noexcept override { return Base::_AddRef(); }
  int32_t _Release() noexcept override { return Base::_Release(); }

  // Class level: whether objects of the class answer iid through the interfaces listed here
  // or by the base classes (a class reference's "supports").
  static bool ClassImplements(const Guid& iid) noexcept {
    if ((detail::ChainHas<Is>(iid) || ...)) return true;
    if constexpr (requires { Base::ClassImplements(iid); }) {
      return Base::ClassImplements(iid);
    } else {
      return iid == IInterface::IID;
    }
  }
};

// True when both references denote the same object (nil equals nil).
bool SameInterfaceObject(IInterface* a, IInterface* b) noexcept;
template <class A, class B>
bool SameInterfaceObject(const Ref<A>& a, const Ref<B>& b) noexcept {
  return SameInterfaceObject(AsIntf(a.get()), AsIntf(b.get()));
}

}  // namespace qb
