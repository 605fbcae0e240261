/*
 * Keeps an image list within its limits by dropping what was used longest ago. The list's access
 * and add hooks both end in Stamp, which gives an entry the next use number. The add hook then
 * deletes the lowest numbers until the limits hold or one entry is left.
 */
#include "catalog/ThumbnailCache.h"

#include "core/Clock.h"

namespace qb {

TImageItem* TThumbnailCache::CreateImageItem() { return New<TCachedImageItem>(); }

void TThumbnailCache::Stamp(int32_t Index) {
  if (auto* item = dynamic_cast<TCachedImageItem*>(ImageItem(Index))) {
    item->LastUsed = static_cast<uint32_t>(GetTickCount64());
    // Ticks can be equal for entries used in quick succession; this counter orders those too.
    item->UseOrder = ++FUseCounter;
  }
}

void TThumbnailCache::DoImageAccessed(int32_t Index) {
  TImageListImp::DoImageAccessed(Index);
  Stamp(Index);
}

void TThumbnailCache::DoImageAdded(int32_t Index) {
  TImageListImp::DoImageAdded(Index);
  Stamp(Index);
  if (FMaxCount < 0 && FMaxBytes < 0) return;
  // Summed once and then lowered with each deletion, so the loop need not add up the whole list
  // again.
  int64_t bytes = FMaxBytes < 0 ? 0 : Bytes();
  while (ImageCount() > 1 && ((FMaxCount >= 0 && ImageCount() > FMaxCount) || (FMaxBytes >= 0 && bytes > FMaxBytes))) {
    int32_t oldest = -1;
    uint64_t order = UINT64_MAX;
    for (int32_t i = 0; i < ImageCount(); ++i) {
      auto* item = dynamic_cast<TCachedImageItem*>(ImageItem(i));
      if (item && item->UseOrder < order) {
        order = item->UseOrder;
        oldest = i;
      }
    }
    if (oldest < 0) break;
    if (FMaxBytes >= 0) bytes -= ImageBytes(oldest);
    Delete(oldest);
  }
}

int64_t TThumbnailCache::ImageBytes(int32_t Index) {
  // Read without stamping the entry as used.
  TImageItem* item = ImageItem(Index);
  return item && item->Image ? int64_t(item->Image->GetWidth()) * item->Image->GetHeight() * 4 : 0;
}

int64_t TThumbnailCache::Bytes() {
  int64_t total = 0;
  for (int32_t i = 0; i < ImageCount(); ++i) total += ImageBytes(i);
  return total;
}

int32_t TThumbnailCache::RemovePrefix(const std::string& Prefix) {
  std::string p = Prefix;
  for (char& c : p)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  int32_t removed = 0;
  // Backwards, so that a deletion shifts no entry still to be visited.
  for (int32_t i = ImageCount() - 1; i >= 0; --i)
    if (GetImageName(i).compare(0, p.size(), p) == 0) {
      Delete(i);
      ++removed;
    }
  return removed;
}

}  // namespace qb
