#include "core/WeakReferences.h"

namespace qb {

TWeakReferenceable::TWeakReferenceable() : FWeakLink(std::make_shared<TWeakLink>()) { FWeakLink->Target = this; }

TWeakReferenceable::~TWeakReferenceable() {
  std::lock_guard lock(FWeakLink->Lock);
  FWeakLink->Target = nullptr;
}

bool TWeakReferenceable::TryAddRef() noexcept {
  int32_t n = FRefCount.load();
  while (n > 0) {
    if (FRefCount.compare_exchange_weak(n, n + 1)) return true;
  }
  return false;
}

Ref<IInterface> LockWeakLink(const std::shared_ptr<TWeakLink>& Link) {
  if (!Link) return nullptr;
  TWeakReferenceable* target;
  {
    std::lock_guard lock(Link->Lock);
    target = Link->Target;
    if (!target || !target->TryAddRef()) return nullptr;
  }
  // The reference taken above is handed over; releasing it may free the object, which takes
  // the link's lock, so that happens outside it.
  return Ref<IInterface>::Adopt(target->AsIInterface());
}

}  // namespace qb
