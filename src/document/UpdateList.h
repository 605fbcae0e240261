#pragma once
// The queue of changes a document announces to its views (update items), thinned out and read
// by the views between two refreshes, and the document's list of object links.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/ObjectModel.h"
#include "streams/tree/PathIntf.h"

namespace qb {

enum TUpdateType : uint8_t { utModified, utAdded, utInserted, utDeleted, utMoved, utSorted };
using TUpdateTypes = uint8_t;  // bit n = value n
constexpr TUpdateTypes UpdateTypeSet(std::initializer_list<TUpdateType> Types) noexcept {
  TUpdateTypes r = 0;
  for (TUpdateType t : Types) r = static_cast<TUpdateTypes>(r | (1u << t));
  return r;
}

struct TUpdateItem {
  int32_t Counter = 0;
  Ref<ISlideShowObject> SlideShowObject;  // keeps a deleted object alive while queued
  TUpdateType UpdateType = utModified;
  TObject* Sender = nullptr;
  TUpdateItemMoreInfo More = 0;
  Ref<IPath> Path;
  uint32_t Identifier = 0;
  std::string Text;
  std::string ClsName;
};

// A copy (Assign, Clone) shares the items with its source until one of the two changes them:
// each view reads its own reduced copy of the document's list, and a reduction that removes
// nothing copies nothing.
//
// The counter of items and the block mark are shared by every update list of the process.
// The counter only grows, so items queued by one list never look older than the mark that
// another list's views set; the mark starts at -1 once per process.
class TUpdateList : public TObject {
  QB_CLASS(TUpdateList, TObject)
 public:
  TUpdateList() = default;

  // Queues an item or merges it into the first modified (deleted) item of the same object.
  int32_t Add(TObject* Sender, TSlideShowObject* SlideShowObject, TUpdateType UpdateType, TUpdateItemMoreInfo More);
  void Assign(const TUpdateList& Src) {
    FItems = Src.FItems;
    FMerge.Drop();
  }
  virtual TUpdateList* Clone();

  // Nothing counts as queued before the block.
  static void Block();
  // Every item queued until now counts as queued before the block.
  static void UnBlock();
  static int32_t BlockMark() noexcept;
  static int32_t ItemCounter() noexcept;

  void DeleteItemsBeforeBlocked();
  void OptimizeUpdateList(TUpdateItemMoreInfo IncludeModified, TUpdateTypes IncludeNotify);
  void DeleteExcludedModifications(TUpdateItemMoreInfo IncludeModified);
  void DeleteExcludedTypes(TUpdateTypes IncludeNotify);
  bool Contains(TUpdateTypes UpdateTypes) const;
  bool Empty() const noexcept { return Count() == 0; }
  int32_t IndexOfObject(ISlideShowObject* SlideShowObject, TUpdateType UpdateType) const;
  int32_t IndexOfObject(TSlideShowObject* SlideShowObject, TUpdateType UpdateType) const;

  int32_t Count() const noexcept { return FItems ? static_cast<int32_t>(FItems->size()) : 0; }
  const TUpdateItem& Item(int32_t Index) const { return Items().at(static_cast<std::size_t>(Index)); }
  void Delete(int32_t Index);
  // Deletes every item that Remove answers true for, in one pass, the others keeping their
  // order (deleting them one by one moved the rest each time). A list whose items are shared
  // with a copy copies them only when something goes.
  template <class F>
  void DeleteWhere(F&& Remove) {
    const TItems& items = Items();
    if (std::any_of(items.begin(), items.end(), Remove)) {
      std::erase_if(OwnItems(), Remove);
      FMerge.Drop();
    }
  }
  // Leaves the items to the copies that share them.
  void Clear() noexcept {
    FItems.reset();
    FMerge.Drop();
  }

 private:
  using TItems = std::vector<TUpdateItem>;
  static const TItems& NoItems() noexcept;
  const TItems& Items() const noexcept { return FItems ? *FItems : NoItems(); }
  // The items for a change: copied first while a copy shares them.
  TItems& OwnItems();

  // The first modified and the first deleted item of each object, so that Add merges without
  // a walk over the list (a deletion of n objects walked n times): made by the first merge,
  // kept up by Add and by the deletion of the last item, dropped by every other change of the
  // items. A list whose items name an object that does not answer its own object is walked.
  struct TMergeIndex {
    TMergeIndex() = default;
    TMergeIndex(const TMergeIndex&) {}
    TMergeIndex& operator=(const TMergeIndex&) {
      Drop();
      return *this;
    }
    void Drop() noexcept {
      Valid = false;
      Modified.clear();
      Deleted.clear();
    }
    bool Valid = false;
    std::unordered_map<const TSlideShowObject*, int32_t> Modified, Deleted;
  };
  // The item Add merges into (an item of the type whose object is Self, the object behind
  // SlideShowObject), or -1.
  int32_t MergeTarget(TSlideShowObject* Self, TSlideShowObject* SlideShowObject, TUpdateType UpdateType);

  std::shared_ptr<TItems> FItems;  // null = empty
  TMergeIndex FMerge;
};

class TSlideShowObjectLink : public TObject {
  QB_CLASS(TSlideShowObjectLink, TObject)
 public:
  void Assign(const TSlideShowObjectLink& Source) {
    FAlias = Source.FAlias;
    FSlideShowObject = Source.FSlideShowObject;
  }
  int32_t FAlias = -1;
  TSlideShowObject* FSlideShowObject = nullptr;  // not owned
};

// An owning list of object links.
class TSlideShowObjectLinkList : public TObject {
  QB_CLASS(TSlideShowObjectLinkList, TObject)
 public:
  explicit TSlideShowObjectLinkList(TSlideShow* AOwner = nullptr) : FOwner(AOwner) {}
  int32_t Add(Owned<TSlideShowObjectLink> Link);
  void Insert(int32_t Index, Owned<TSlideShowObjectLink> Link);
  TSlideShowObjectLink* First() { return FItems.empty() ? nullptr : FItems.front().get(); }
  TSlideShowObjectLink* Last() { return FItems.empty() ? nullptr : FItems.back().get(); }
  void Remove(TSlideShowObjectLink* Link);
  void Assign(const TSlideShowObjectLinkList& Source);
  bool ValidIndex(int32_t Index) const { return Index >= 0 && Index < Count(); }
  // A new link (alias 1) added and answered.
  TSlideShowObjectLink* CreateLink();
  virtual int32_t CompareLinks(const TSlideShowObjectLink& Item1, const TSlideShowObjectLink& Item2) {
    return Item1.FAlias - Item2.FAlias;
  }
  int32_t Count() const noexcept { return static_cast<int32_t>(FItems.size()); }
  TSlideShowObjectLink* Item(int32_t Index) { return FItems.at(static_cast<std::size_t>(Index)).get(); }

  TSlideShow* FOwner;

 private:
  std::vector<Owned<TSlideShowObjectLink>> FItems;
};

}  // namespace qb
