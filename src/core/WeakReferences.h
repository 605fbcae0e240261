#pragma once
// Non-owning references that turn empty when their object dies.
//
// An object that can be referred to this way derives from TWeakReferenceable. It shares a small
// link record with every weak reference to it; the record is cleared when the object dies.
// A weak reference hands out a counted reference only while the object's count is above 0, so
// an object that has started dying is never brought back.
#include <memory>
#include <mutex>

#include "core/CountedObjects.h"

namespace qb {

QB_RESOURCESTRING(SIntfCastError, "Interface not supported")

class TWeakReferenceable;

// Shared by an object and the weak references to it.
struct TWeakLink {
  std::mutex Lock;
  TWeakReferenceable* Target = nullptr;  // null once the object is dying
};

struct IWeakReferenceable : IInterface {
  QB_INTERFACE(IWeakReferenceable, IInterface, "{959DD96B-0BD1-4901-8B2A-F4317922E500}")
  virtual std::shared_ptr<TWeakLink> GetWeakLink() = 0;
};

// Counted object (freed by its last release) that weak references can watch.
class TWeakReferenceable : public Implements<TInterfacedObject, IWeakReferenceable> {
  QB_CLASS(TWeakReferenceable, TInterfacedObject)
 public:
  TWeakReferenceable();
  ~TWeakReferenceable() override;

  std::shared_ptr<TWeakLink> GetWeakLink() override { return FWeakLink; }
  // Adds a reference unless the count has already reached 0.
  bool TryAddRef() noexcept;

 private:
  std::shared_ptr<TWeakLink> FWeakLink;
};

// The object behind Link as a counted reference, or null when it has died.
Ref<IInterface> LockWeakLink(const std::shared_ptr<TWeakLink>& Link);

// A non-owning reference to an object of interface I. Only objects derived from
// TWeakReferenceable can be referred to; others raise EInvalidCast.
template <class I>
class TWeakRef {
 public:
  TWeakRef() = default;
  explicit TWeakRef(I* Value) { Assign(Value); }

  void Assign(I* Value) {
    if (!Value) {
      FLink.reset();
      return;
    }
    Ref<IWeakReferenceable> source = Query<IWeakReferenceable>(Value);
    if (!source) throw EInvalidCast(LoadResString(SIntfCastError));
    FLink = source->GetWeakLink();
  }
  // The object while it lives, else null.
  Ref<I> Get() const {
    Ref<IInterface> strong = LockWeakLink(FLink);
    return strong ? Query<I>(strong) : nullptr;
  }

 private:
  std::shared_ptr<TWeakLink> FLink;
};

}  // namespace qb
