#pragma once
// Bound methods: a method pointer together with the object it is called on, comparable by
// object and method (the class library's "procedure of object").
#include <cstring>
#include <type_traits>

namespace qb {

template <class... Args>
class TMethod {
 public:
  TMethod() noexcept = default;
  TMethod(std::nullptr_t) noexcept {}

  // Binds Method to Object. M is the class that declares the method; Object may be of a
  // class derived from it.
  template <class C, class M>
    requires std::is_base_of_v<M, C>
  TMethod(C* Object, void (M::*Method)(Args...)) noexcept {
    using P = void (M::*)(Args...);
    static_assert(sizeof(P) <= sizeof(FCode), "method pointers larger than expected");
    if (!Object || !Method) return;
    FObject = static_cast<M*>(Object);
    std::memcpy(FCode, &Method, sizeof(P));
    FInvoke = &Invoke<M>;
  }

  bool Assigned() const noexcept { return FInvoke != nullptr; }
  explicit operator bool() const noexcept { return Assigned(); }
  // The object the method is bound to.
  void* Object() const noexcept { return FObject; }

  void operator()(Args... args) const {
    if (FInvoke) FInvoke(*this, args...);
  }

  // Equal when both are set and object and method agree; an unset method equals nothing.
  friend bool SameMethod(const TMethod& a, const TMethod& b) noexcept {
    return a.FInvoke && b.FInvoke && a.FObject == b.FObject &&
           std::memcmp(a.FCode, b.FCode, sizeof(a.FCode)) == 0;
  }

 private:
  template <class M>
  static void Invoke(const TMethod& self, Args... args) {
    void (M::*method)(Args...);
    std::memcpy(&method, self.FCode, sizeof(method));
    (static_cast<M*>(self.FObject)->*method)(args...);
  }

  void* FObject = nullptr;
  alignas(void*) unsigned char FCode[2 * sizeof(void*)] = {};
  void (*FInvoke)(const TMethod&, Args...) = nullptr;
};

}  // namespace qb
