#include "document/UpdateList.h"

#include <algorithm>

#include "document/SlideShow.h"

namespace qb {

namespace {
std::atomic<int32_t> gItemCounter{-1};
std::atomic<int32_t> gBlockMark{-1};

// The object behind an item (its IInterface), by which items of one object are recognised.
const IInterface* UpdateItemIdentity(IInterface* Object) { return Query<IInterface>(Object).get(); }
}  // namespace

int32_t TUpdateList::Add(TObject* Sender, TSlideShowObject* SlideShowObject, TUpdateType UpdateType,
                         TUpdateItemMoreInfo More) {
  const int32_t counter = ++gItemCounter;
  const bool merges = UpdateType == utModified || UpdateType == utDeleted;
  // Items of one object are recognised by the object behind them.
  TSlideShowObject* self =
      SlideShowObject ? static_cast<ISlideShowObject*>(SlideShowObject)->SlideShowObject() : nullptr;
  if (merges) {
    const int32_t i = SlideShowObject && !self ? IndexOfObject(SlideShowObject, UpdateType)
                                               : MergeTarget(self, SlideShowObject, UpdateType);
    if (i >= 0) {
      OwnItems()[static_cast<std::size_t>(i)].More |= More;
      return i;
    }
  }
  TUpdateItem item;
  item.Counter = counter;
  item.SlideShowObject = Ref<ISlideShowObject>(static_cast<ISlideShowObject*>(SlideShowObject));
  item.UpdateType = UpdateType;
  item.Sender = Sender;
  item.More = More;
  item.Path = SlideShowObject ? SlideShowObject->Path() : nullptr;
  OwnItems().push_back(std::move(item));
  const int32_t index = Count() - 1;
  if (merges && FMerge.Valid) (UpdateType == utModified ? FMerge.Modified : FMerge.Deleted).emplace(self, index);
  return index;
}

int32_t TUpdateList::MergeTarget(TSlideShowObject* Self, TSlideShowObject* SlideShowObject, TUpdateType UpdateType) {
  if (!FMerge.Valid) {
    const TItems& items = Items();
    for (std::size_t i = 0; i < items.size(); ++i) {
      const TUpdateItem& item = items[i];
      if (item.UpdateType != utModified && item.UpdateType != utDeleted) continue;
      ISlideShowObject* object = item.SlideShowObject.get();
      TSlideShowObject* self = object ? object->SlideShowObject() : nullptr;
      if (object && !self) {
        FMerge.Drop();
        return IndexOfObject(SlideShowObject, UpdateType);
      }
      (item.UpdateType == utModified ? FMerge.Modified : FMerge.Deleted).emplace(self, static_cast<int32_t>(i));
    }
    FMerge.Valid = true;
  }
  const auto& first = UpdateType == utModified ? FMerge.Modified : FMerge.Deleted;
  auto it = first.find(Self);
  return it == first.end() ? -1 : it->second;
}

const TUpdateList::TItems& TUpdateList::NoItems() noexcept {
  static const TItems none;
  return none;
}

TUpdateList::TItems& TUpdateList::OwnItems() {
  if (!FItems)
    FItems = std::make_shared<TItems>();
  else if (FItems.use_count() > 1)
    FItems = std::make_shared<TItems>(*FItems);
  return *FItems;
}

void TUpdateList::Delete(int32_t Index) {
  TItems& items = OwnItems();
  const TUpdateItem& gone = items.at(static_cast<std::size_t>(Index));
  // The last item goes (an item just added and taken back): the others keep their places.
  if (FMerge.Valid && Index == Count() - 1) {
    if (gone.UpdateType == utModified || gone.UpdateType == utDeleted) {
      auto& first = gone.UpdateType == utModified ? FMerge.Modified : FMerge.Deleted;
      auto it = first.find(gone.SlideShowObject ? gone.SlideShowObject->SlideShowObject() : nullptr);
      if (it != first.end() && it->second == Index) first.erase(it);
    }
  } else {
    FMerge.Drop();
  }
  items.erase(items.begin() + Index);
}

TUpdateList* TUpdateList::Clone() {
  TUpdateList* copy = static_cast<TUpdateList*>(ClassType().Create());
  copy->Assign(*this);
  return copy;
}

void TUpdateList::Block() { gBlockMark = -1; }
void TUpdateList::UnBlock() { gBlockMark = gItemCounter.load(); }
int32_t TUpdateList::BlockMark() noexcept { return gBlockMark.load(); }
int32_t TUpdateList::ItemCounter() noexcept { return gItemCounter.load(); }

void TUpdateList::DeleteItemsBeforeBlocked() {
  const int32_t mark = gBlockMark.load();
  const auto blocked = [mark](const TUpdateItem& i) { return i.Counter <= mark; };
  if (std::any_of(Items().begin(), Items().end(), blocked)) {
    std::erase_if(OwnItems(), blocked);
    FMerge.Drop();
  }
}

// Walking from the last item to the first, a modified item without an included flag goes, and
// a deleted item takes every other item of its object with it. So of an object with a deleted
// item only its last deleted item stays; of any other object every item but the excluded
// modifications. Computed in one pass, in the items' order.
void TUpdateList::DeleteExcludedModifications(TUpdateItemMoreInfo IncludeModified) {
  const TItems& items = Items();
  // Without a deleted item no object loses its items: only excluded modifications go, and no
  // item's object needs to be asked for its identity.
  if (std::none_of(items.begin(), items.end(), [](const TUpdateItem& i) { return i.UpdateType == utDeleted; })) {
    const auto excluded = [IncludeModified](const TUpdateItem& i) {
      return i.UpdateType == utModified && (i.More & IncludeModified) == 0;
    };
    if (std::any_of(items.begin(), items.end(), excluded)) {
      std::erase_if(OwnItems(), excluded);
      FMerge.Drop();
    }
    return;
  }
  std::vector<const IInterface*> identity(items.size());
  std::unordered_map<const IInterface*, std::size_t> lastDeleted;
  for (std::size_t i = 0; i < items.size(); ++i) {
    identity[i] = UpdateItemIdentity(items[i].SlideShowObject.get());
    if (items[i].UpdateType == utDeleted) lastDeleted[identity[i]] = i;
  }
  auto kept = std::make_shared<TItems>();
  kept->reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    const TUpdateItem& item = items[i];
    if (auto d = lastDeleted.find(identity[i]); d != lastDeleted.end()) {
      if (d->second != i) continue;
    } else if (item.UpdateType == utModified && (item.More & IncludeModified) == 0) {
      continue;
    }
    kept->push_back(item);
  }
  FItems = std::move(kept);
  FMerge.Drop();
}

void TUpdateList::DeleteExcludedTypes(TUpdateTypes IncludeNotify) {
  const auto excluded = [IncludeNotify](const TUpdateItem& i) { return !(IncludeNotify & (1u << i.UpdateType)); };
  if (std::any_of(Items().begin(), Items().end(), excluded)) {
    std::erase_if(OwnItems(), excluded);
    FMerge.Drop();
  }
}

void TUpdateList::OptimizeUpdateList(TUpdateItemMoreInfo IncludeModified, TUpdateTypes IncludeNotify) {
  DeleteItemsBeforeBlocked();
  DeleteExcludedModifications(IncludeModified);
  DeleteExcludedTypes(IncludeNotify);
}

bool TUpdateList::Contains(TUpdateTypes UpdateTypes) const {
  for (const TUpdateItem& i : Items())
    if (UpdateTypes & (1u << i.UpdateType)) return true;
  return false;
}

int32_t TUpdateList::IndexOfObject(ISlideShowObject* SlideShowObject, TUpdateType UpdateType) const {
  // Objects of the document answer themselves as the object behind the interface: compared so
  // without asking each item for its identity (a deletion of n objects asks n times).
  TSlideShowObject* self = SlideShowObject ? SlideShowObject->SlideShowObject() : nullptr;
  const TItems& items = Items();
  for (std::size_t i = 0; i < items.size(); ++i) {
    const TUpdateItem& item = items[i];
    if (item.UpdateType != UpdateType) continue;
    ISlideShowObject* other = item.SlideShowObject.get();
    if (other == SlideShowObject) return static_cast<int32_t>(i);
    TSlideShowObject* otherSelf = other && self ? other->SlideShowObject() : nullptr;
    if (otherSelf ? otherSelf == self : SameInterfaceObject(other, SlideShowObject)) return static_cast<int32_t>(i);
  }
  return -1;
}

int32_t TUpdateList::IndexOfObject(TSlideShowObject* SlideShowObject, TUpdateType UpdateType) const {
  return IndexOfObject(static_cast<ISlideShowObject*>(SlideShowObject), UpdateType);
}

// ---- links ----

int32_t TSlideShowObjectLinkList::Add(Owned<TSlideShowObjectLink> Link) {
  FItems.push_back(std::move(Link));
  return Count() - 1;
}

void TSlideShowObjectLinkList::Insert(int32_t Index, Owned<TSlideShowObjectLink> Link) {
  if (Index < 0 || Index > Count()) RaiseListIndexError(Index);
  FItems.insert(FItems.begin() + Index, std::move(Link));
}

void TSlideShowObjectLinkList::Remove(TSlideShowObjectLink* Link) {
  for (auto it = FItems.begin(); it != FItems.end(); ++it)
    if (it->get() == Link) {
      FItems.erase(it);
      return;
    }
}

void TSlideShowObjectLinkList::Assign(const TSlideShowObjectLinkList& Source) {
  FItems.clear();
  for (const auto& l : Source.FItems) {
    Owned<TSlideShowObjectLink> copy = NewOwned<TSlideShowObjectLink>();
    copy->Assign(*l);
    FItems.push_back(std::move(copy));
  }
}

TSlideShowObjectLink* TSlideShowObjectLinkList::CreateLink() {
  Owned<TSlideShowObjectLink> link = NewOwned<TSlideShowObjectLink>();
  link->FAlias = 1;
  TSlideShowObjectLink* p = link.get();
  Add(std::move(link));
  return p;
}

}  // namespace qb
