/*
 * Collects the property groups that selected objects offer for one task, and lets callers merge,
 * filter and flatten them. Objects usually come in through AppendTaskProperty, which creates the
 * list when needed and wraps the property in an entry of its own. Entries and property lists are
 * held by reference and shared, not copied, so a change made through one list shows in every other
 * list that holds the same entry.
 */
#include "document/MultiPropEditorSrcList.h"

#include <algorithm>

#include "core/Exceptions.h"

namespace qb {

namespace {

// A property that does not offer IItemGUID, or whose GetGUID is abstract, matches nothing and is
// therefore never removed.
bool HasIdentityIn(IProperty* Property, const std::vector<Guid>& Guids) {
  Ref<IItemGUID> id = Query<IItemGUID>(Property);
  if (!id) return false;
  Guid g;
  try {
    g = id->GetGUID();
  } catch (const EAbstractError&) {
    return false;  // a property class without an identity of its own
  }
  return std::find(Guids.begin(), Guids.end(), g) != Guids.end();
}

}  // namespace

void TIBaseMultiPropEditorSrcListItem::RemoveProperties(const std::vector<Guid>& Guids) {
  if (!FIPropertiesList) return;
  // Runs backwards because Delete moves the later items down: after deleting index 1 of 3, the old
  // item 2 sits at 1 and has already been checked.
  for (int32_t i = FIPropertiesList->GetCount() - 1; i >= 0; --i) {
    Ref<IProperty> p = FIPropertiesList->Get(i);
    // Deletes from the very list given to SetItems, so other holders of that list lose the
    // property too. Null items stay.
    if (p && HasIdentityIn(p.get(), Guids)) FIPropertiesList->Delete(i);
  }
}

TIBaseMultiPropEditorSrcList::TIBaseMultiPropEditorSrcList() : FIItems(NewPlainInterfaceList()) {}

Ref<IBaseMultiPropEditorSrcListItem> TIBaseMultiPropEditorSrcList::Get(int32_t Index) {
  if (Index < 0 || Index >= GetCount()) RaiseListIndexError(Index);
  return FList[static_cast<std::size_t>(Index)];
}

// Returns the new entry's index. The same entry may be added more than once.
int32_t TIBaseMultiPropEditorSrcList::Add(IBaseMultiPropEditorSrcListItem* Item) {
  FList.emplace_back(Item);
  return GetCount() - 1;
}

void TIBaseMultiPropEditorSrcList::Delete(int32_t Index) {
  if (Index < 0 || Index >= GetCount()) RaiseListIndexError(Index);
  FList.erase(FList.begin() + Index);
}

void TIBaseMultiPropEditorSrcList::Append(IBaseMultiPropEditorSrcList* ASrcList) {
  if (!ASrcList || ASrcList == this) {
    if (ASrcList == this) {  // appending a list to itself doubles it once
      // The copy is needed because a vector must not insert a range of its own elements; [a, b]
      // becomes [a, b, a, b].
      const auto copy = FList;
      FList.insert(FList.end(), copy.begin(), copy.end());
    }
    return;
  }
  // Adds references to the same entries, so both lists share them afterwards.
  const int32_t n = ASrcList->GetCount();
  for (int32_t i = 0; i < n; ++i) FList.push_back(ASrcList->Get(i));
}

void TIBaseMultiPropEditorSrcList::RemoveProperties(const std::vector<Guid>& Guids) {
  for (const auto& item : FList)
    if (item) item->RemoveProperties(Guids);
  // Runs after all entries were filtered. It also drops entries that had no properties before the
  // call, even when Guids is empty; null entries are kept.
  std::erase_if(FList, [](const Ref<IBaseMultiPropEditorSrcListItem>& item) {
    if (!item) return false;
    Ref<IPropertyInterfaceList> items = item->GetItems();
    return !items || items->GetCount() == 0;
  });
}

Ref<IBaseMultiPropEditorSrcList> NewMultiPropEditorSrcList() {
  return Ref<IBaseMultiPropEditorSrcList>(New<TIBaseMultiPropEditorSrcList>());
}

void NewMultiPropEditorSrcListItemFromList(IPropertyInterfaceList* Items, TAlign Align, bool AlignWithMargins, int32_t Width,
                                           int32_t Height, bool AutoSize, bool HasSplitter, int32_t MasterProperty,
                                           Ref<IBaseMultiPropEditorSrcListItem>& Item) {
  Ref<IBaseMultiPropEditorSrcListItem> item(New<TIBaseMultiPropEditorSrcListItem>());
  item->SetItems(Items);
  item->SetAlign(Align);
  item->SetAlignWithMargins(AlignWithMargins);
  item->SetWidth(Width);
  item->SetHeight(Height);
  item->SetAutoSize(AutoSize);
  item->SetHasSplitter(HasSplitter);
  item->SetMasterProperty(MasterProperty);
  // Set only once the entry is complete; whatever Item referred to before is released.
  Item = item;
}

void NewMultiPropEditorSrcListItem(IProperty* Property, TAlign Align, bool AlignWithMargins, int32_t Width,
                                   int32_t Height, bool AutoSize, bool HasSplitter, int32_t MasterProperty,
                                   Ref<IBaseMultiPropEditorSrcListItem>& Item) {
  Ref<IPropertyInterfaceList> items = NewInterfaceList<IProperty>();
  items->Add(Ref<IProperty>(Property));
  NewMultiPropEditorSrcListItemFromList(items.get(), Align, AlignWithMargins, Width, Height, AutoSize, HasSplitter,
                                        MasterProperty, Item);
}

void AppendTaskProperty(Ref<IBaseMultiPropEditorSrcList>& SrcList, IProperty* Property, TAlign Align,
                        bool AlignWithMargins) {
  // Comes before the check of Property, so the caller gets an empty list, not a null one, even if
  // there is nothing to append.
  if (!SrcList) SrcList = NewMultiPropEditorSrcList();
  if (!Property) return;
  Ref<IBaseMultiPropEditorSrcListItem> item;
  NewMultiPropEditorSrcListItem(Property, Align, AlignWithMargins, 0, 0, true, false, 0, item);
  SrcList->Add(item.get());
}

// Flattens the groups without removing duplicates: a property held by two entries appears twice.
std::vector<Ref<IProperty>> SrcListProperties(IBaseMultiPropEditorSrcList* SrcList) {
  std::vector<Ref<IProperty>> all;
  if (!SrcList) return all;
  for (int32_t i = 0; i < SrcList->GetCount(); ++i) {
    Ref<IPropertyInterfaceList> items = SrcList->Get(i)->GetItems();
    if (!items) continue;
    for (int32_t k = 0; k < items->GetCount(); ++k) all.push_back(items->Get(k));
  }
  return all;
}

}  // namespace qb
