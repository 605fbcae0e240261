#include "document/UpdateList.h"

#include "document/SlideShow.h"

namespace qb {

namespace {
std::atomic<int32_t> gItemCounter{-1};
std::atomic<int32_t> gBlockMark{-1};
}  // namespace

int32_t TUpdateList::Add(TObject* Sender, TSlideShowObject* SlideShowObject, TUpdateType UpdateType,
                         TUpdateItemMoreInfo More) {
  const int32_t counter = ++gItemCounter;
  if (UpdateType == utModified || UpdateType == utDeleted) {
    const int32_t i = IndexOfObject(SlideShowObject, UpdateType);
    if (i >= 0) {
      FItems[static_cast<std::size_t>(i)].More |= More;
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
  FItems.push_back(std::move(item));
  return Count() - 1;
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
  std::erase_if(FItems, [mark](const TUpdateItem& i) { return i.Counter <= mark; });
}

void TUpdateList::DeleteExcludedModifications(TUpdateItemMoreInfo IncludeModified) {
  for (int32_t i = Count() - 1; i >= 0; --i) {
    if (i >= Count()) i = Count() - 1;
    if (i < 0) break;
    TUpdateItem& item = FItems[static_cast<std::size_t>(i)];
    if (item.UpdateType == utModified) {
      if ((item.More & IncludeModified) == 0) FItems.erase(FItems.begin() + i);
    } else if (item.UpdateType == utDeleted) {
      ISlideShowObject* obj = item.SlideShowObject.get();
      for (int32_t k = Count() - 1; k >= 0; --k) {
        if (k == i) continue;
        if (SameInterfaceObject(FItems[static_cast<std::size_t>(k)].SlideShowObject.get(), obj)) {
          FItems.erase(FItems.begin() + k);
          if (k < i) --i;
        }
      }
    }
  }
}

void TUpdateList::DeleteExcludedTypes(TUpdateTypes IncludeNotify) {
  std::erase_if(FItems, [IncludeNotify](const TUpdateItem& i) { return !(IncludeNotify & (1u << i.UpdateType)); });
}

void TUpdateList::OptimizeUpdateList(TUpdateItemMoreInfo IncludeModified, TUpdateTypes IncludeNotify) {
  DeleteItemsBeforeBlocked();
  DeleteExcludedModifications(IncludeModified);
  DeleteExcludedTypes(IncludeNotify);
}

bool TUpdateList::Contains(TUpdateTypes UpdateTypes) const {
  for (const TUpdateItem& i : FItems)
    if (UpdateTypes & (1u << i.UpdateType)) return true;
  return false;
}

int32_t TUpdateList::IndexOfObject(ISlideShowObject* SlideShowObject, TUpdateType UpdateType) const {
  for (std::size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i].UpdateType == UpdateType && SameInterfaceObject(FItems[i].SlideShowObject.get(), SlideShowObject))
      return static_cast<int32_t>(i);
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
