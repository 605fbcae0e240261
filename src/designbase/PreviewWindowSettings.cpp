/*
 * Stores the preview settings as a fixed run of fields behind the base class data, and keeps the
 * ordered list of previewed objects. Saving and loading must go through the same fields in the
 * same order. The list answers lookups with a linear scan, and removal by object or path is that
 * lookup followed by Delete.
 */
#include "designbase/PreviewWindowSettings.h"

#include "core/InterfaceLists.h"
#include "streams/chunked/KVFStream.h"

namespace qb {

// ---- TSlideShowPreviewWindowProperties

bool TSlideShowPreviewWindowProperties::SaveToKVFStream(TKVFStreamWinTypes& KVF) {
  if (!inherited::SaveToKVFStream(KVF)) return false;
  try {
    KVF.WriteBool(ShowRaster);
    KVF.WriteInteger(RasterSize);
    KVF.WriteExtended(RasterStrength);
    KVF.WriteInteger(MaxPreviewObjects);
    KVF.WriteBool(PreviewMergeObjectOnly);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool TSlideShowPreviewWindowProperties::LoadFromKVFStream(TKVFStreamWinTypes& KVF) {
  if (!inherited::LoadFromKVFStream(KVF)) return false;
  try {
    // The fields are read into locals and assigned only after the last read, so an exception
    // halfway leaves these five members unchanged.
    const bool showRaster = KVF.ReadBool();
    const int32_t rasterSize = KVF.ReadInteger();
    const double rasterStrength = KVF.ReadExtended();
    const int32_t maxPreviewObjects = KVF.ReadInteger();
    const bool mergeOnly = KVF.ReadBool();
    ShowRaster = showRaster;
    RasterSize = rasterSize;
    RasterStrength = rasterStrength;
    MaxPreviewObjects = maxPreviewObjects;
    PreviewMergeObjectOnly = mergeOnly;
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

std::string TSlideShowPreviewWindowProperties::PropertyEditorClassName() {
  return inherited::PropertyEditorClassName() + "\r\nTSlideShowPreviewWindowViewPropertyEditorFrame";
}

// ---- TPreviewList

int32_t TPreviewList::Add(TPreviewItem Item) {
  FItems.push_back(std::move(Item));
  return Count() - 1;
}

void TPreviewList::Insert(int32_t Index, TPreviewItem Item) {
  const int32_t at = Index < 0 ? 0 : (Index > Count() ? Count() : Index);
  FItems.insert(FItems.begin() + at, std::move(Item));
}

void TPreviewList::Delete(int32_t Index) {
  // Unlike Insert, which clamps, a bad index throws here before the list is touched.
  if (Index < 0 || Index >= Count()) throw EListError(ResFmt(SListIndexError, Index));
  FItems.erase(FItems.begin() + Index);
}

// Two interface pointers to one object can differ in address, so object identity is compared
// instead of the raw pointers.
int32_t TPreviewList::IndexOf(ISlideShowObject* Obj) const {
  for (int32_t i = 0; i < Count(); ++i)
    if (SameInterfaceObject(FItems[static_cast<size_t>(i)].SlideShowObject.get(), Obj)) return i;
  return -1;
}

int32_t TPreviewList::IndexOf(IPath* Path) const {
  for (int32_t i = 0; i < Count(); ++i) {
    IPath* p = FItems[static_cast<size_t>(i)].Path.get();
    // ComparePaths is reached only when both paths exist. A null Path matches the first item
    // without a path, so removing by a null path deletes that item.
    if (!p || !Path) {
      if (!p && !Path) return i;
      continue;
    }
    if (ComparePaths(p, Path) == 0) return i;
  }
  return -1;
}

bool TPreviewList::Remove(const TAllowRemoveProc& AllowRemove) {
  bool any = false;
  for (size_t i = 0; i < FItems.size();) {
    // After an erase the next item has moved into slot i, so i advances only when the item stays.
    // An empty function removes nothing.
    if (AllowRemove && AllowRemove(FItems[i])) {
      FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(i));
      any = true;
    } else {
      ++i;
    }
  }
  return any;
}

// The returned index is the position before the deletion; the items behind it have moved down by
// one.
int32_t TPreviewList::Remove(IPath* Path) {
  const int32_t i = IndexOf(Path);
  if (i >= 0) Delete(i);
  return i;
}

int32_t TPreviewList::Remove(ISlideShowObject* Obj) {
  const int32_t i = IndexOf(Obj);
  if (i >= 0) Delete(i);
  return i;
}

Unit PreviewWindowSettingsUnit{
    "PreviewWindowSettings",
    [] { ClassRegistry::RegisterClass(TSlideShowPreviewWindowProperties::StaticClass()); },
    [] { ClassRegistry::UnRegisterClass(TSlideShowPreviewWindowProperties::StaticClass()); }};

}  // namespace qb
