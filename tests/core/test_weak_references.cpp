#include <gtest/gtest.h>

#include "core/NotificationBroker.h"
#include "core/WeakReferences.h"

using namespace qb;

namespace {
struct IProbe : IInterface {
  QB_INTERFACE(IProbe, IInterface, "{3E9B2C41-7D58-4A0F-B6C2-58E1D9A7F034}")
  virtual int Value() = 0;
};
class TProbe : public Implements<TWeakReferenceable, IProbe> {
  QB_CLASS(TProbe, TWeakReferenceable)
 public:
  int Value() override { return 42; }
};
class TPlainProbe : public Implements<TInterfacedObject, IProbe> {
  QB_CLASS(TPlainProbe, TInterfacedObject)
 public:
  int Value() override { return 1; }
};
}  // namespace

TEST(WeakReferences, AnswerTheObjectWhileItLivesAndEmptyAfterwardsWithoutKeepingItAlive) {
  Ref<IProbe> probe(New<TProbe>());
  Ref<IDataContainer<Ref<IProbe>>> box(New<TWeakRefDataContainer<IProbe>>(probe.get()));
  TWeakRef<IProbe> copy = TWeakRef<IProbe>(probe.get());
  ASSERT_EQ(box->GetValue(), probe);
  EXPECT_EQ(copy.Get()->Value(), 42);
  EXPECT_EQ(static_cast<TProbe*>(probe.get())->RefCount(), 1);  // the weak ones count nothing

  probe = nullptr;  // the last reference: the object dies
  EXPECT_EQ(box->GetValue(), nullptr);
  EXPECT_EQ(copy.Get(), nullptr);

  box->SetValue(nullptr);
  EXPECT_EQ(box->GetValue(), nullptr);
  // An object that cannot be watched is refused rather than held or forgotten silently.
  Ref<IProbe> plain(New<TPlainProbe>());
  EXPECT_THROW(box->SetValue(plain), EInvalidCast);
}
