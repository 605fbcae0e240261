/*
 * Keeps shared pictures in one vector of upper-case name and owned item, newest at the front.
 * Lookups by name go through IndexOf and then take the index path, so the range check and the
 * access hook sit in one place. Remove and Clear end in Delete, which announces a picture before
 * erasing it. Flattening, and resizing to a different size, draw into a fresh bitmap from the
 * interface factory.
 */
#include "streams/pictures/ImageList.h"

#include "core/InterfaceFactory.h"
#include "streams/pictures/Bitmap32Helpers.h"

namespace qb {

namespace {

// Names are kept and compared in upper case (ASCII letters only, as the class library does).
std::string UpperName(const std::string& Name) {
  std::string s = Name;
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

QB_RESOURCESTRING(SImageListIndexError, "Listenindex überschreitet das Maximum (%d)")

}  // namespace

TImageListImp::~TImageListImp() {
  // Normally empty already (BeforeDestruction cleared it); items left over are freed silently.
  FImages.clear();
}

void TImageListImp::BeforeDestruction() {
  inherited::BeforeDestruction();
  // Runs here and not in the destructor, because virtual calls made there no longer reach a
  // descendant's DoImageDeleting.
  Clear();
}

void TImageListImp::DoImageAdded(int32_t) {}
void TImageListImp::DoImageDeleting(int32_t) {}
void TImageListImp::DoImageAccessed(int32_t) {}

TImageItem* TImageListImp::CreateImageItem() { return New<TImageItem>(); }

void TImageListImp::Clear() {
  // From the back, so that erasing an entry does not shift those still to be visited.
  for (int32_t i = ImageCount() - 1; i >= 0; --i) Delete(i);
}

void TImageListImp::Delete(int32_t Index) {
  if (Index < 0 || Index >= ImageCount()) return;
  DoImageDeleting(Index);
  // The hook may have changed the list; delete only what is still there.
  if (Index >= ImageCount()) return;
  FImages.erase(FImages.begin() + Index);
}

bool TImageListImp::Remove(const std::string& Name) {
  const int32_t index = IndexOf(Name);
  if (index < 0) return false;
  Delete(index);
  return true;
}

int32_t TImageListImp::IndexOf(const std::string& Name) {
  const std::string key = UpperName(Name);
  for (std::size_t i = 0; i < FImages.size(); ++i)
    if (FImages[i].first == key) return static_cast<int32_t>(i);
  return -1;
}

int32_t TImageListImp::AddImage(const Ref<IBitmap32>& Image, const std::string& Name) {
  if (!Image) return -1;
  // Keeps names unique and runs the deleting hook for the picture being replaced.
  Remove(Name);
  Owned<TImageItem> item(CreateImageItem());
  item->Image = Image;
  // The other pictures move up by one, so an index fetched earlier now names a different picture.
  FImages.emplace(FImages.begin(), UpperName(Name), std::move(item));
  DoImageAdded(0);
  return 0;
}

std::string TImageListImp::AddImage(const Ref<IBitmap32>& Image) {
  const std::string name = std::to_string(UniqueID);
  // Adding as unsigned avoids signed overflow: after 2147483647 the counter goes on at
  // -2147483648.
  UniqueID = static_cast<int32_t>(static_cast<uint32_t>(UniqueID) + 1u);
  AddImage(Image, name);
  return name;
}

Ref<IBitmap32> TImageListImp::GetImage(int32_t Index) {
  if (Index < 0 || Index >= ImageCount()) return nullptr;
  // Takes its own reference before the hook runs, so the picture survives even if a descendant
  // drops the entry there.
  Ref<IBitmap32> image = FImages[static_cast<std::size_t>(Index)].second->Image;
  DoImageAccessed(Index);
  return image;
}

Ref<IBitmap32> TImageListImp::GetImage(const std::string& Name) { return GetImage(IndexOf(Name)); }

Ref<IBitmap32> TImageListImp::GetImage(const std::string& Name, TColor32 BackgroundColor) {
  Ref<IBitmap32> stored = GetImage(Name);
  if (!stored) return nullptr;
  Ref<IBitmap32> result = CreateInterfaceOf<IBitmap32>();
  FlattenBitmap32(stored.get(), result.get(), BackgroundColor);
  return result;
}

Ref<IBitmap32> TImageListImp::GetImage(const std::string& Name, int32_t Width, int32_t Height, bool KeepRatio,
                                       bool Center, TColor32 BackgroundColor) {
  Ref<IBitmap32> stored = GetImage(Name);
  if (!stored) return nullptr;
  // Here the caller gets the shared picture without BackgroundColor applied; drawing into it would
  // change what the list holds.
  if (stored->GetWidth() == Width && stored->GetHeight() == Height) return stored;
  Ref<IBitmap32> result = CreateInterfaceOf<IBitmap32>();
  result->SetDrawMode(stored->GetDrawMode());
  ResizeBitmap32(stored.get(), result.get(), BackgroundColor, Width, Height, KeepRatio, Center);
  return result;
}

int32_t TImageListImp::ImageCount() { return static_cast<int32_t>(FImages.size()); }

std::string TImageListImp::GetImageName(int32_t Index) {
  if (Index < 0 || Index >= ImageCount()) throw EListError(ResFmt(SImageListIndexError, Index));
  return FImages[static_cast<std::size_t>(Index)].first;
}

namespace {
void InitImageListUnit() { RegisterSingletonByTypeInfo<IBaseImageList>(New<TImageListImp>()->AsIInterface(), HInstance()); }
void FinalImageListUnit() {
  // The factory may already be gone at shutdown; then there is nothing to unregister from.
  if (InterfaceFactoryAssigned()) GetInterfaceFactory()->UnregisterInterface(IBaseImageList::IID);
}
}  // namespace

Unit ImageListUnit{"ImageList", &InitImageListUnit, &FinalImageListUnit};

}  // namespace qb
