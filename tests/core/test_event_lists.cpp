/*
 * Checks which events the object lists raise, in which order, and who owns the objects and the
 * list itself. A text log is attached to a list's handlers and emptied after each step, so a test
 * compares exact event sequences, inside and outside of update brackets. The item classes count
 * their destruction in one global, which a test sets to 0 before it relies on the number. The
 * owner list adds a counted link from each item back to its list.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/EventLists.h"

using namespace qb;

namespace {

int gFreed = 0;

// A model object in object mode that delegates its owner link to THasOwnerImplement.
class TItem : public TSwitchableReference {
  QB_CLASS(TItem, TSwitchableReference)
 public:
  ~TItem() override { ++gFreed; }
  HResult QueryInterface(const Guid& iid, void** out) noexcept override {
    // Hands out the inner link object rather than the item, so the reference taken here belongs to
    // the link's own count and not to the item's.
    if (out && iid == IHasOwner::IID) {
      *out = static_cast<IHasOwner*>(FOwnerLink.get());
      FOwnerLink->_AddRef();
      return S_OK;
    }
    return TSwitchableReference::QueryInterface(iid, out);
  }
  Ref<IInterface> Owner() { return FOwnerLink->GetOwner(); }

 private:
  Ref<IHasOwner> FOwnerLink{New<THasOwnerImplement>()};
};

class TPlainObject : public TObject {
 public:
  ~TPlainObject() override { ++gFreed; }
};

// Records the events of a list as text.
struct Log {
  std::vector<std::string> entries;
  template <class L>
  void Attach(L& list) {
    list.OnChange() = [this](TObject*) { entries.push_back("change"); };
    list.OnAdded() = [this](TObject*, int32_t i) { entries.push_back("added " + std::to_string(i)); };
    list.OnDeleted() = [this](TObject*, int32_t i) { entries.push_back("deleted " + std::to_string(i)); };
    list.OnModified() = [this](TObject*, int32_t i) { entries.push_back("modified " + std::to_string(i)); };
    list.OnInitObject() = [this](TObject*, int32_t i) { entries.push_back("init " + std::to_string(i)); };
    list.OnBeginUpdate() = [this](TObject*) { entries.push_back("begin"); };
    list.OnEndUpdate() = [this](TObject*) { entries.push_back("end"); };
  }
  // The exchange leaves entries empty, so each Take shows just the events since the one before.
  std::vector<std::string> Take() { return std::exchange(entries, {}); }
};

using V = std::vector<std::string>;

}  // namespace

TEST(ObjectListEvent, EventsOutsideAndInsideBrackets) {
  Owned<TObjectListEvent<>> list(New<TObjectListEvent<>>());
  Log log;
  log.Attach(*list);

  list->Add(New<TPlainObject>());
  EXPECT_EQ(log.Take(), (V{"init 0", "added 0", "change"}));

  list->BeginUpdate();
  list->BeginUpdate();  // nested: only the outermost bracket reports
  list->Add(New<TPlainObject>());
  list->Insert(0, New<TPlainObject>());
  // The list holds three objects here, and index 2 is the one added inside the bracket.
  list->Delete(2);
  list->EndUpdate();
  // Added, deleted and change are held back inside the bracket, but init-object still comes for
  // each new object. The inner EndUpdate reports nothing.
  EXPECT_EQ(log.Take(), (V{"begin", "init 1", "init 0"}));
  list->EndUpdate();
  // Three changes were made, yet one change event follows the end.
  EXPECT_EQ(log.Take(), (V{"end", "change"}));

  list->BeginUpdate();
  list->EndUpdate();
  // An empty bracket gives no change event, as nothing was altered.
  EXPECT_EQ(log.Take(), (V{"begin", "end"}));
  list->EndUpdate();  // unbalanced: ignored
  EXPECT_EQ(list->GetBeginUpdateCount(), 0);
  EXPECT_EQ(log.Take(), V{});

  list->SetItem(1, New<TPlainObject>());
  list->Exchange(0, 1);
  // Replacing an item reports init, modified and change; Exchange reports only the last "change".
  EXPECT_EQ(log.Take(), (V{"init 1", "modified 1", "change", "change"}));
  EXPECT_EQ(list->Remove(nullptr), -1);
  EXPECT_EQ(log.Take(), V{});
}

TEST(ObjectListEvent, DeleteReportsWhileTheObjectIsThereAndClearBracketsItself) {
  gFreed = 0;
  Owned<TObjectListEvent<>> list(New<TObjectListEvent<>>());
  TObject* a = New<TPlainObject>();
  TObject* b = New<TPlainObject>();
  list->Add(a);
  list->Add(b);
  TObject* seen = nullptr;
  list->OnDeleted() = [&](TObject* sender, int32_t i) {
    // Reading the item by its index works only because the event is raised before the entry is
    // taken out.
    seen = static_cast<TObjectListEvent<>*>(sender)->GetItem(i);
  };
  list->Delete(1);
  EXPECT_EQ(seen, b);
  EXPECT_EQ(gFreed, 1);  // the list owns its objects

  list->Add(New<TPlainObject>());
  Log log;
  log.Attach(*list);
  list->Clear();
  // Clear drops two objects without a deleted event for either: its own bracket holds them back
  // and one change follows. With the object deleted earlier, gFreed reaches 3.
  EXPECT_EQ(log.Take(), (V{"begin", "end", "change"}));
  EXPECT_EQ(gFreed, 3);
  EXPECT_THROW(list->Delete(0), EListError);
}

TEST(ObjectListEvent, LifetimeModes) {
  gFreed = 0;
  {
    Owned<TObjectListEvent<>> list(New<TObjectListEvent<>>());
    EXPECT_EQ(list->RefCount(), 1);
    // A second reference beside the initial one; this is the 2 in the expected message.
    list->_AddRef();
    list->OnChange() = [](TObject*) {};
    try {
      list.Free();
      FAIL() << "a referenced list must refuse destruction";
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), "Interface wird noch referenziert! 2 Klasse: TObjectListEvent");
    }
    EXPECT_FALSE(list->OnChange());  // events were unassigned before the check
    // Brings the count back to 1, so that the Owned holder can destroy the list at the end of the
    // block.
    list->_Release();
  }
  {
    // With true the list lives by its reference count, so no Owned holder is used and ref alone
    // accounts for the count of 1.
    auto* list = New<TObjectListEvent<>>(true);
    list->Add(New<TPlainObject>());
    Ref<IInterface> ref = list->ActAsInterface();
    EXPECT_TRUE(list->GetActAsInterface());
    EXPECT_EQ(list->RefCount(), 1);
    EXPECT_TRUE(list->SupportsInterface(IInterface::IID));
    EXPECT_FALSE(list->SupportsInterface(IHasOwner::IID));
  }  // the last reference frees the list and its object
  EXPECT_EQ(gFreed, 1);
}

TEST(OwnerList, OwnedObjectsKnowTheirList) {
  gFreed = 0;
  Owned<TOwnerList<TItem>> owner(New<TOwnerList<TItem>>());
  // With false the list neither frees its items nor touches their owner link.
  Owned<TOwnerList<TItem>> notOwning(New<TOwnerList<TItem>>(false));
  Ref<IInterface> seenInInit;
  TItem* item = New<TItem>();
  owner->OnInitObject() = [&](TObject* s, int32_t i) {
    seenInInit = static_cast<TOwnerList<TItem>*>(s)->GetItem(i)->Owner();
  };
  owner->Add(item);
  EXPECT_FALSE(seenInInit);  // the init-object handler runs before the link is set
  EXPECT_EQ(item->Owner().get(), owner->AsIInterface());

  notOwning->Add(item);
  EXPECT_EQ(item->Owner().get(), owner->AsIInterface());  // a non-owning list leaves it
  // The item leaves this list but is not destroyed, and its link still names the owning list.
  notOwning->Delete(0);
  EXPECT_EQ(item->Owner().get(), owner->AsIInterface());
  EXPECT_EQ(gFreed, 0);

  TItem* second = New<TItem>();
  owner->Add(second);
  // One for the Owned holder and one for each of the two items; the non-owning list adds nothing.
  EXPECT_EQ(owner->RefCount(), 3);  // each owner link holds the list
  owner->Delete(0);                 // link cleared, object freed
  EXPECT_EQ(gFreed, 1);
  EXPECT_EQ(owner->RefCount(), 2);
  owner.Free();  // clears the remaining link before the count check
  EXPECT_EQ(gFreed, 2);
}
