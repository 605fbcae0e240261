/*
 * Checks the order in which dependencies between objects are visited and collected. The tests link
 * fake objects with AddDependency, then compare the names seen by WalkDependencies, or held in the
 * list from CollectDependencies, with the expected order. The order matters: a collected list
 * without cycles puts an object after the ones it depends on.
 */
#include <gtest/gtest.h>

#include <vector>

#include "InitFakes.h"
#include "playerapi/Dependencies.h"

using namespace qb;
using namespace qb::test;

namespace {
// The static casts are unchecked, so this works only while each listed dependency belongs to a
// TFakeInit.
std::vector<std::string> Names(IInterfaceList<>* List) {
  std::vector<std::string> names;
  for (int32_t i = 0; i < List->GetCount(); ++i) {
    Ref<ISlideShowObjectDependency> d = Query<ISlideShowObjectDependency>(List->Get(i));
    names.push_back(static_cast<TFakeInit*>(static_cast<TInterfacedObject*>(d->GetSlideShowObject()))->Name);
  }
  return names;
}
// The vector's address also travels as the user pointer, which shows that the walk hands it
// unchanged to the callback.
std::vector<std::string> Walked(TFakeInit* From, bool Recursive, bool Reverse) {
  std::vector<std::string> names;
  WalkDependencies(
      From, Recursive,
      [&](IDependency* d, void* user) {
        EXPECT_EQ(user, &names);
        TObject* o = Query<ISlideShowObjectDependency>(d)->GetSlideShowObject();
        names.push_back(static_cast<TFakeInit*>(static_cast<TInterfacedObject*>(o))->Name);
      },
      Reverse, &names);
  return names;
}
}  // namespace

TEST(DependencyWalkTest, WalksInListOrderDepthFirst) {
  Ref<TFakeInit> a(New<TFakeInit>("A")), b(New<TFakeInit>("B")), c(New<TFakeInit>("C")), d(New<TFakeInit>("D"));
  AddDependency(a.get(), b.get());
  AddDependency(b.get(), c.get());
  AddDependency(a.get(), d.get());
  EXPECT_EQ(Walked(a.get(), false, false), (std::vector<std::string>{"B", "D"}));
  EXPECT_EQ(Walked(a.get(), true, false), (std::vector<std::string>{"B", "C", "D"}));
  // In reverse the walk goes from an object to those that depend on it: C is needed by B, and B by
  // A.
  EXPECT_EQ(Walked(c.get(), true, true), (std::vector<std::string>{"B", "A"}));
  EXPECT_EQ(Names(CollectDependencies(a.get(), true, false).get()), (std::vector<std::string>{"D", "C", "B"}));
}

TEST(DependencyWalkTest, CycleEndsAndEachDependencyIsListedOnce) {
  Ref<TFakeInit> a(New<TFakeInit>("A")), b(New<TFakeInit>("B")), c(New<TFakeInit>("C"));
  AddDependency(a.get(), b.get());
  AddDependency(b.get(), c.get());
  AddDependency(c.get(), b.get());
  Ref<IInterfaceList<>> list = CollectDependencies(a.get(), true, false);
  EXPECT_EQ(Names(list.get()), (std::vector<std::string>{"B", "C"}));
  // A cycle through the start object ends as well.
  AddDependency(c.get(), a.get());
  // The start object is now listed itself, because C depends on it.
  EXPECT_EQ(Names(CollectDependencies(a.get(), true, false).get()), (std::vector<std::string>{"A", "B", "C"}));
}
