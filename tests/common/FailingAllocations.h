#pragma once
// Allocation failures on demand, for tests of loaders that must answer failure, not abort, when
// the memory runs out. A process under an address-space limit (ulimit -v) meets std::bad_alloc
// at whichever allocation crosses it; a test cannot set such a limit under AddressSanitizer
// (which reserves terabytes of address space for itself), so the program replaces the global
// operator new instead: while a TFailingAllocations scope is open on a thread, that thread's
// allocations above a size fail, and so does the one of a chosen number. A test then walks the
// number over every allocation a load makes, which is each place where a limit could strike.
//
// A test program that uses it expands QB_DEFINE_FAILING_GLOBAL_NEW once, in one of its files
// (the replacement serves the whole program; outside a scope it only forwards to malloc).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace qb::test {

struct TAllocationFailureState {
  bool Armed = false;
  std::size_t LargestAllowed = 0;
  int64_t FailAt = -1;  // the number of the allocation that fails (from 0), -1: none by number
  int64_t Count = 0;    // allocations asked for while armed
  std::size_t Largest = 0;
  int64_t Failures = 0;
};

inline TAllocationFailureState& AllocationFailureState() noexcept {
  static thread_local TAllocationFailureState state;
  return state;
}

// Opens a scope on this thread: allocations of more than LargestAllowed bytes fail, and so does
// allocation number FailAt of the scope.
class TFailingAllocations {
 public:
  explicit TFailingAllocations(std::size_t LargestAllowed, int64_t FailAt = -1) noexcept {
    TAllocationFailureState& s = AllocationFailureState();
    s = TAllocationFailureState{true, LargestAllowed, FailAt, 0, 0, 0};
  }
  ~TFailingAllocations() { AllocationFailureState().Armed = false; }
  TFailingAllocations(const TFailingAllocations&) = delete;
  TFailingAllocations& operator=(const TFailingAllocations&) = delete;
  int64_t Count() const noexcept { return AllocationFailureState().Count; }
  std::size_t Largest() const noexcept { return AllocationFailureState().Largest; }
  int64_t Failures() const noexcept { return AllocationFailureState().Failures; }
};

// The allocation behind the replaced operator new: nullptr when it is to fail.
inline void* FailingAllocate(std::size_t Size, std::size_t Alignment) noexcept {
  TAllocationFailureState& s = AllocationFailureState();
  if (s.Armed) {
    const int64_t number = s.Count++;
    if (Size > s.Largest) s.Largest = Size;
    if (Size > s.LargestAllowed || number == s.FailAt) {
      ++s.Failures;
      return nullptr;
    }
  }
  if (Size == 0) Size = 1;
  if (Alignment <= alignof(std::max_align_t)) return std::malloc(Size);
  return std::aligned_alloc(Alignment, (Size + Alignment - 1) / Alignment * Alignment);
}

}  // namespace qb::test

// The replaceable global allocation functions, over FailingAllocate and free.
#define QB_DEFINE_FAILING_GLOBAL_NEW                                                                           \
  void* operator new(std::size_t n) {                                                                          \
    if (void* p = qb::test::FailingAllocate(n, 0)) return p;                                                   \
    throw std::bad_alloc();                                                                                    \
  }                                                                                                            \
  void* operator new[](std::size_t n) { return ::operator new(n); }                                            \
  void* operator new(std::size_t n, std::align_val_t a) {                                                      \
    if (void* p = qb::test::FailingAllocate(n, static_cast<std::size_t>(a))) return p;                         \
    throw std::bad_alloc();                                                                                    \
  }                                                                                                            \
  void* operator new[](std::size_t n, std::align_val_t a) { return ::operator new(n, a); }                     \
  void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return qb::test::FailingAllocate(n, 0); } \
  void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {                                        \
    return qb::test::FailingAllocate(n, 0);                                                                    \
  }                                                                                                            \
  void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {                      \
    return qb::test::FailingAllocate(n, static_cast<std::size_t>(a));                                          \
  }                                                                                                            \
  void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {                    \
    return qb::test::FailingAllocate(n, static_cast<std::size_t>(a));                                          \
  }                                                                                                            \
  void operator delete(void* p) noexcept { std::free(p); }                                                     \
  void operator delete[](void* p) noexcept { std::free(p); }                                                   \
  void operator delete(void* p, std::size_t) noexcept { std::free(p); }                                        \
  void operator delete[](void* p, std::size_t) noexcept { std::free(p); }                                      \
  void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }                                   \
  void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }                                 \
  void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }                      \
  void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }                    \
  void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }                              \
  void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }                            \
  void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }            \
  void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
