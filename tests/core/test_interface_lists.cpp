/*
 * Checks the typed interface lists: moving and removing entries, finding objects, the untyped view
 * of a list, enumeration, sorting and the release of items. Most tests fill a list with small
 * named objects and read it back as one string of names. Searching goes by object identity, so an
 * object is found whichever of its interfaces is stored or asked for. A typed list and its untyped
 * view work on the same entries, and what is added through the view is first checked for the item
 * type.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/InterfaceLists.h"

namespace test_interface_lists {

using namespace qb;

namespace {

struct INamed : IInterface {
  QB_INTERFACE(INamed, IInterface, "{5B0C7E11-8E44-4A52-9C1D-0E7A1B2C3D01}")
  virtual std::string Name() = 0;
};
struct IOther : IInterface {
  QB_INTERFACE(IOther, IInterface, "{5B0C7E11-8E44-4A52-9C1D-0E7A1B2C3D02}")
};

int gAlive = 0;

// Two interfaces give one object two different IInterface pointers, which the identity tests need.
class TNamed : public Implements<TInterfacedObject, INamed, IOther> {
 public:
  explicit TNamed(std::string n) : FName(std::move(n)) { ++gAlive; }
  ~TNamed() override { --gAlive; }
  std::string Name() override { return FName; }

 private:
  std::string FName;
};

Ref<INamed> Make(const char* n) { return Ref<INamed>(New<TNamed>(n)); }

std::string Names(IList<INamed>* l) {
  std::string s;
  // A null entry shows as "-" in the result.
  for (int32_t i = 0; i < l->GetCount(); ++i) s += l->Get(i) ? l->Get(i)->Name() : "-";
  return s;
}

}  // namespace

TEST(InterfaceList, MoveFollowsTheDeleteThenInsertRule) {
  struct Case {
    int32_t from, to;
    const char* expected;
  };
  // The target is counted in the list as it is before the move, so it drops by one when the item
  // comes from further left. For {0, 2}, taking A out leaves BC, and A goes in at 1: "BAC". {0, 3}
  // puts it at the end, while {2, 0} needs no shift.
  const Case cases[] = {{0, 2, "BAC"}, {2, 0, "CAB"}, {1, 1, "ABC"}, {0, 3, "BCA"}, {2, 1, "ACB"}};
  for (const Case& c : cases) {
    auto list = NewInterfaceList<INamed>();
    for (const char* n : {"A", "B", "C"}) list->Add(Make(n));
    list->Move(c.from, c.to);
    EXPECT_EQ(Names(list.get()), c.expected) << c.from << "->" << c.to;
  }
  // A bad target is refused before anything changes: the item is not lost.
  auto list = NewInterfaceList<INamed>();
  for (const char* n : {"A", "B", "C"}) list->Add(Make(n));
  // With three items, 3 is the highest target allowed.
  EXPECT_THROW(list->Move(0, 4), EArgumentOutOfRangeException);
  EXPECT_THROW(list->Move(-1, 0), EArgumentOutOfRangeException);
  EXPECT_THROW(list->Move(0, -1), EArgumentOutOfRangeException);
  EXPECT_EQ(Names(list.get()), "ABC");
}

TEST(InterfaceList, FindsObjectsByIdentityWhateverInterfaceIsHeld) {
  auto list = NewInterfaceList<INamed>();
  EXPECT_EQ(list->GetCount(), 0);
  // First and Last give null on an empty list, whereas Get with a bad index raises.
  EXPECT_FALSE(list->First());
  EXPECT_FALSE(list->Last());
  Ref<INamed> a = Make("A");
  EXPECT_EQ(list->IndexOf(a), -1);

  list->Add(Make("X"));
  list->Add(a);
  list->Add(a);
  // A list of IInterface finds an object added through one interface when asked through another.
  auto plain = NewInterfaceList<IInterface>();
  Ref<IOther> other = Query<IOther>(a);
  plain->Add(Ref<IInterface>(other.get()));
  // Makes sure that the two pointers differ, or the search below would prove nothing about
  // identity.
  EXPECT_NE(static_cast<IInterface*>(other.get()), static_cast<IInterface*>(a.get()));
  EXPECT_EQ(plain->IndexOf(static_cast<IInterface*>(a.get())), 0);
  EXPECT_TRUE(plain->Exists(Query<IInterface>(a)));

  EXPECT_EQ(list->Remove(a), 1);  // the first of the two entries
  EXPECT_TRUE(list->Exists(a));
  // The second entry has moved up into place 1 after the first removal.
  EXPECT_EQ(list->Remove(a), 1);
  EXPECT_FALSE(list->Exists(a));
  EXPECT_EQ(list->Remove(a), -1);
  EXPECT_EQ(Names(list.get()), "X");
  EXPECT_THROW(list->Get(1), EArgumentOutOfRangeException);
  // One item is left, so 1 is the highest index for Insert, while Get ends at 0.
  EXPECT_THROW(list->Insert(2, a), EArgumentOutOfRangeException);
  list->Insert(1, a);  // index = count appends
  EXPECT_EQ(Names(list.get()), "XA");
}

TEST(InterfaceList, ListsOfDifferentItemTypesAreDifferentInterfaces) {
  auto list = NewInterfaceList<INamed>();
  Ref<IList<INamed>> asList = Query<IList<INamed>>(list);
  ASSERT_TRUE(asList);
  EXPECT_TRUE(Query<IInterfaceList<INamed>>(asList));
  // The objects do implement IOther, but the list's interface depends on its declared item type,
  // so this query fails.
  EXPECT_FALSE(Query<IList<IOther>>(list));
  EXPECT_FALSE(Query<IInterfaceList<IOther>>(list));
  EXPECT_TRUE(Query<IInterfaceList<>>(list));
}

TEST(InterfaceList, PlainViewSharesTheItemsAndRefusesForeignObjects) {
  auto list = NewInterfaceList<INamed>();
  Ref<IInterfaceList<>> plain = Query<IInterfaceList<>>(list);
  ASSERT_TRUE(plain);
  Ref<INamed> a = Make("A");
  plain->Add(a.get());                          // a reference of the item type
  plain->Add(Query<IInterface>(a).get());       // the identity of such an object works too
  EXPECT_EQ(list->GetCount(), 2);
  // The identity pointer was added, but the list stores the pointer of the item type. In the other
  // direction, the view's Get returns the identity.
  EXPECT_EQ(list->Get(1).get(), a.get());
  EXPECT_EQ(plain->Get(0).get(), Query<IInterface>(a).get());
  EXPECT_EQ(plain->GetCapacity(), plain->GetCount());
  plain->SetCapacity(1000);
  // Capacity and count can't be set from outside: the capacity equals the count, and both calls
  // leave the two items in place.
  plain->SetCount(0);
  EXPECT_EQ(plain->GetCount(), 2);

  // An object that does not answer the item type is refused, not stored as a wrong pointer.
  class TPlain : public TInterfacedObject {};
  Ref<IInterface> foreign(New<TPlain>());
  EXPECT_THROW(plain->Add(foreign.get()), EInvalidCast);
  // Searching or removing a foreign object raises nothing; it is just not found.
  EXPECT_EQ(plain->IndexOf(foreign.get()), -1);
  EXPECT_EQ(plain->Remove(foreign.get()), -1);
  EXPECT_EQ(list->GetCount(), 2);
  plain->Add(nullptr);  // nil stays possible
  EXPECT_FALSE(plain->Last());
}

TEST(InterfaceList, LastReferenceReleasesEveryItem) {
  gAlive = 0;
  Ref<INamed> kept = Make("K");
  {
    auto list = NewInterfaceList<INamed>();
    list->Add(Make("A"));
    list->Add(kept);
    list->Add(Make("B"));
    list->Exchange(0, 2);
    EXPECT_EQ(Names(list.get()), "BKA");
    EXPECT_EQ(gAlive, 3);
  }
  // A and B were held by the list alone. K survives through the reference outside.
  EXPECT_EQ(gAlive, 1);
  EXPECT_EQ(kept->Name(), "K");
}

TEST(InterfaceList, EnumeratorStartsBeforeTheFirstItem) {
  auto list = NewInterfaceList<INamed>();
  EXPECT_FALSE(list->GetEnumerator()->MoveNext());
  for (const char* n : {"A", "B"}) list->Add(Make(n));
  std::string seen;
  // MoveNext has to come before the first GetCurrent, which is why it stands in the loop
  // condition.
  for (auto e = list->GetEnumerator(); e->MoveNext();) seen += e->GetCurrent()->Name();
  EXPECT_EQ(seen, "AB");
}

TEST(InterfaceList, SortsAndSearchesByIdentityOrACallersComparer) {
  auto obj = New<TInterfaceList<INamed>>();
  // Sort and BinarySearch are called through the raw pointer, and this reference keeps the object
  // alive meanwhile.
  Ref<IInterfaceList<INamed>> hold(obj);
  std::vector<Ref<INamed>> items;
  for (const char* n : {"C", "A", "B"}) items.push_back(Make(n));
  for (auto& i : items) obj->Add(i);
  // Without a comparer the order is that of the identity pointers. It can't be predicted, so the
  // loop only checks that it rises; strictly, as the three objects are distinct.
  obj->Sort();
  for (int32_t i = 1; i < obj->GetCount(); ++i)
    EXPECT_LT(Query<IInterface>(obj->Get(i - 1)).get(), Query<IInterface>(obj->Get(i)).get());
  for (auto& i : items) {
    int32_t at = -1;
    // Needs the list in identity order, so it has to run before the sort by name below.
    EXPECT_TRUE(obj->BinarySearch(i.get(), at));
    EXPECT_EQ(obj->Get(at).get(), i.get());
  }
  class TByName : public Implements<TInterfacedObject, IComparer<INamed>> {
   public:
    // The sign of the string comparison is all that is needed; the value need not be -1, 0 or 1.
    int32_t Compare(INamed* l, INamed* r) override { return l->Name().compare(r->Name()); }
  };
  obj->Sort(Ref<IComparer<INamed>>(New<TByName>()));
  EXPECT_EQ(Names(obj), "ABC");
}

}  // namespace test_interface_lists
