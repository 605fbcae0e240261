/*
 * Keeps pictures under file names in the item list inherited from TBaseCache, with one shared
 * instance registered at start-up. Each way of adding ends in AddThisBitmap, which notes the
 * file's write time. The getters and SetBitmapUserData go through Use, which finds the entry with
 * CacheItem and renews its expiry. They purge before they take the list, and hold it until the
 * result has been taken out of the entry.
 */
#include "streams/pictures/Bitmap32Cache.h"

#include <system_error>

#include "core/InterfaceFactory.h"
#include "core/ScopeGuard.h"
#include "streams/pictures/Bitmap32Helpers.h"
#include "streams/services/detail/LockHold.h"

namespace qb {

namespace {

using ItemsHold = detail::LockHold<TBaseCacheInternalList>;

// The error_code overloads turn a file that vanishes between the two queries into "no time"
// instead of an exception. Directories and missing files also give nullopt.
std::optional<std::filesystem::file_time_type> FileWriteTime(const std::string& Filename) {
  std::error_code ec;
  const std::filesystem::path path(Filename);
  if (Filename.empty() || !std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  const auto time = std::filesystem::last_write_time(path, ec);
  if (ec) return std::nullopt;
  return time;
}

// Whether the entry still shows its file: entries of names that were no file when added always
// do; otherwise the file must still be there with the write time it had.
bool ShowsItsFile(const TBitmap32CacheItem& Item) {
  if (!Item.TimeStamp) return true;
  const auto now = FileWriteTime(Item.Filename);
  // Tests for equality, not for newer, so a file replaced by one with an older date counts as
  // changed too.
  return now && *now == *Item.TimeStamp;
}

// The pointer owns nothing: it is good only while a reference to the item is held. Null also for
// an item of another class.
TBitmap32CacheItem* AsBitmapItem(const Ref<IBaseCacheItem>& Item) {
  return Item ? dynamic_cast<TBitmap32CacheItem*>(Item->GetItem()) : nullptr;
}

}  // namespace

int64_t TBitmap32CacheItem::GetSize() {
  if (!Content) return 0;
  // Widened before multiplying: 40000 x 20000 x 4 is 3,200,000,000, more than 32 signed bits hold.
  return static_cast<int64_t>(Content->GetWidth()) * Content->GetHeight() * 4;
}

bool TBitmap32Cache::AddThisBitmap(const Ref<IBitmap32>& Bitmap, const std::string& Filename) {
  if (!Bitmap) return false;
  Ref<TBitmap32CacheItem> item(New<TBitmap32CacheItem>());
  item->Content = Bitmap;
  item->Name = Filename;
  // Name is what look-ups compare, Filename what ShowsItsFile checks on disk; here both are the
  // same.
  item->Filename = Filename;
  item->TimeStamp = FileWriteTime(Filename);
  item->SetValidInfo(New<TCacheItemValidInfo>(ValidDuration, true));
  AddCacheItem(Ref<IBaseCacheItem>(item.get()));
  return true;
}

bool TBitmap32Cache::AddBitmap(const Ref<IBitmap32>& Bitmap, const std::string& Filename) {
  if (!Bitmap) return false;
  // The clone keeps later changes to the caller's picture out of the cache.
  return AddThisBitmap(Bitmap->Clone(), Filename);
}

bool TBitmap32Cache::AddBitmapResize(const Ref<IBitmap32>& Bitmap, const std::string& Filename, int32_t Width,
                                     int32_t Height, bool /*KeepRatio*/) {
  if (!Bitmap) return false;
  if (Bitmap->GetWidth() == Width && Bitmap->GetHeight() == Height) return AddBitmap(Bitmap, Filename);
  // Only the size of the fit is used: 400 x 300 into 100 x 100 is stored as 100 x 75.
  const TRect fit = FitRectProportional(Bitmap->BoundsRect(), Rect(0, 0, Width, Height), false);
  Ref<IBitmap32> resized = StretchToNewBitmap32(Bitmap.get(), fit.Width(), fit.Height());
  // The entry stands for the picture: a blending picture stays blending.
  resized->SetDrawMode(Bitmap->GetDrawMode());
  return AddThisBitmap(resized, Filename);
}

Ref<IBaseCacheItem> TBitmap32Cache::CacheItem(const std::string& Name) {
  // Callers such as GetBitmapReference already hold the list here, so the hold must be able to
  // nest within a thread.
  ItemsHold items(CacheItems());
  for (int32_t i = 0; i < items->Count(); ++i) {
    TBaseCacheItem* item = items->Items(i);
    if (item->Name != Name) continue;
    // An entry of a changed file does not hide a newer entry of the same name.
    auto* picture = dynamic_cast<TBitmap32CacheItem*>(item);
    // An item that is no picture matches by name alone; Use then turns it into null.
    if (!picture || ShowsItsFile(*picture)) return items->ItemRef(i);
  }
  return nullptr;
}

// Hold receives the reference that keeps the returned item alive, so the caller must keep it as
// long as it uses the pointer.
TBitmap32CacheItem* TBitmap32Cache::Use(const std::string& Filename, Ref<IBaseCacheItem>& Hold) {
  Hold = CacheItem(Filename);
  TBitmap32CacheItem* item = AsBitmapItem(Hold);
  if (item) {
    item->UpdateValidTo();
    MarkUnsorted();  // the eviction order follows the expiry times
  }
  return item;
}

Ref<IBitmap32> TBitmap32Cache::GetBitmapReference(const std::string& Filename) {
  // Purged first, since Use would give an entry that is already past its time a new term.
  FreeInvalidItems();
  ItemsHold items(CacheItems());
  Ref<IBaseCacheItem> hold;
  TBitmap32CacheItem* item = Use(Filename, hold);
  return item ? item->Content : nullptr;
}

Ref<IBitmap32> TBitmap32Cache::GetBitmapAsCopy(const std::string& Filename) {
  // The list is free again during the cloning; the reference keeps the picture alive even if its
  // entry is removed meanwhile.
  Ref<IBitmap32> bitmap = GetBitmapReference(Filename);
  return bitmap ? bitmap->Clone() : nullptr;
}

void TBitmap32Cache::SetBitmapUserData(const std::string& Filename, const Ref<IInterface>& UserData) {
  FreeInvalidItems();
  // Must stay declared above items: locals die in reverse order, and below it the old object's
  // destructor would run with the list held.
  Ref<IInterface> previous;  // released after the lock is given up
  ItemsHold items(CacheItems());
  Ref<IBaseCacheItem> hold;
  if (TBitmap32CacheItem* item = Use(Filename, hold)) {
    previous = std::move(item->UserData);
    item->UserData = UserData;
  }
}

// Counts as a use and renews the entry. Null means either no entry or no data set.
Ref<IInterface> TBitmap32Cache::GetBitmapUserData(const std::string& Filename) {
  FreeInvalidItems();
  ItemsHold items(CacheItems());
  Ref<IBaseCacheItem> hold;
  TBitmap32CacheItem* item = Use(Filename, hold);
  return item ? item->UserData : nullptr;
}

void TBitmap32Cache::RemoveBitmap(const std::string& FileName) {
  ItemsHold items(CacheItems());
  // One change for the removal and the purge.
  items->BeginUpdate();
  // Declared after items, so the update ends before the list is released, also when an exception
  // leaves the method.
  auto endUpdate = Finally([&] { items->EndUpdate(); });
  for (int32_t i = 0; i < items->Count(); ++i) {
    // Compares names directly instead of calling CacheItem, which would pass over an entry whose
    // file has changed.
    if (items->Items(i)->Name == FileName) {
      items->Delete(i);
      break;
    }
  }
  ForceFreeInvalidItems();
}

namespace {
void InitBitmap32CacheUnit() {
  RegisterSingletonByTypeInfo<IBitmap32Cache>(New<TBitmap32Cache>()->AsIInterface(), HInstance());
}
void FinalBitmap32CacheUnit() {
  // Does nothing when no factory is assigned at this point.
  if (InterfaceFactoryAssigned()) GetInterfaceFactory()->UnregisterInterface(IBitmap32Cache::IID);
}
}  // namespace

Unit Bitmap32CacheUnit{"Bitmap32Cache", &InitBitmap32CacheUnit, &FinalBitmap32CacheUnit};

}  // namespace qb
