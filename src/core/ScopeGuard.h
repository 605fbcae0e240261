#pragma once
// Scope guards: the one way to undo work when a scope is left, in place of hand-written
// "catch (...) { undo; throw; } undo;" blocks.
//
//   auto restore = Finally([&] { FUpdating = false; });      // however the scope ends
//   auto rollback = OnFailure([&] { List.Remove(Item); });   // only when an exception leaves it
//
// The action runs once, when the guard goes out of scope. An action that raises while the scope
// is left normally lets its exception through (as the code after a try block would); one that
// raises while another exception unwinds the stack is logged as swallowed, and the first error
// goes on (two exceptions at once would end the program). `Dismiss()` cancels the action.
#include <exception>
#include <type_traits>
#include <utility>

#include "core/Logging.h"

namespace qb {

namespace detail {
template <class F, bool OnlyOnFailure>
class TScopeGuard {
 public:
  explicit TScopeGuard(F&& action) noexcept(std::is_nothrow_move_constructible_v<F>)
      : FAction(std::move(action)), FUncaught(std::uncaught_exceptions()) {}
  TScopeGuard(const TScopeGuard&) = delete;
  TScopeGuard& operator=(const TScopeGuard&) = delete;
  TScopeGuard& operator=(TScopeGuard&&) = delete;
  TScopeGuard(TScopeGuard&& other) noexcept(std::is_nothrow_move_constructible_v<F>)
      : FAction(std::move(other.FAction)), FUncaught(other.FUncaught), FActive(other.FActive) {
    other.FActive = false;
  }

  ~TScopeGuard() noexcept(false) {
    if (!FActive) return;
    const bool unwinding = std::uncaught_exceptions() > FUncaught;
    if (OnlyOnFailure && !unwinding) return;
    if (!unwinding) {
      FAction();
      return;
    }
    try {
      FAction();
    } catch (...) {
      LogSwallowedException("scope guard while another error unwinds");
    }
  }

  void Dismiss() noexcept { FActive = false; }

 private:
  F FAction;
  int FUncaught;
  bool FActive = true;
};
}  // namespace detail

// Runs `action` when the scope ends, normally or by an exception (try/finally).
template <class F>
[[nodiscard]] auto Finally(F&& action) {
  return detail::TScopeGuard<std::decay_t<F>, false>(std::decay_t<F>(std::forward<F>(action)));
}

// Runs `action` only when the scope is left by an exception (undo work that did not complete).
template <class F>
[[nodiscard]] auto OnFailure(F&& action) {
  return detail::TScopeGuard<std::decay_t<F>, true>(std::decay_t<F>(std::forward<F>(action)));
}

}  // namespace qb
