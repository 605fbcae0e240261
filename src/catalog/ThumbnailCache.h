#pragma once
// TThumbnailCache: the catalog's memory cache of thumbnails already scaled to their cells, an
// image list with a capacity in entries and in bytes (4 per pixel). Every read stamps its entry;
// when an insertion takes the list over either capacity, the entries read least recently leave
// first (the newest entry always stays).
#include <cstdint>
#include <string>

#include "streams/pictures/ImageList.h"

namespace qb {

struct IThumbnailCacheLimits : IInterface {
  QB_INTERFACE(IThumbnailCacheLimits, IInterface, "{539FEC77-93DB-413B-A24D-A78AF79C9190}")
  virtual int32_t GetMaxLifeLength() = 0;
  virtual void SetMaxLifeLength(int32_t Value) = 0;
  virtual int32_t GetMaxCount() = 0;
  virtual void SetMaxCount(int32_t Value) = 0;
};

class TCachedImageItem : public TImageItem {
  QB_CLASS(TCachedImageItem, TImageItem)
 public:
  TCachedImageItem() = default;
  // Tick count at creation and at each read.
  uint32_t LastUsed = 0;
  // Order of use: higher was used later.
  uint64_t UseOrder = 0;
};

class TThumbnailCache : public Implements<TImageListImp, IThumbnailCacheLimits> {
  QB_CLASS(TThumbnailCache, TImageListImp)
 public:
  TThumbnailCache() = default;

  int32_t GetMaxLifeLength() override { return FMaxLifeLength; }
  void SetMaxLifeLength(int32_t Value) override { FMaxLifeLength = Value; }
  int32_t GetMaxCount() override { return FMaxCount; }
  // -1: no limit. Takes effect at the next insertion.
  void SetMaxCount(int32_t Value) override { FMaxCount = Value; }
  // -1: no limit. Takes effect at the next insertion.
  void SetMaxBytes(int64_t Value) noexcept { FMaxBytes = Value; }
  int64_t GetMaxBytes() const noexcept { return FMaxBytes; }
  // The pixels' bytes of every entry.
  int64_t Bytes();
  // Removes every entry whose name starts with Prefix (compared in upper case); answers how many.
  int32_t RemovePrefix(const std::string& Prefix);

 protected:
  TImageItem* CreateImageItem() override;
  void DoImageAccessed(int32_t Index) override;
  void DoImageAdded(int32_t Index) override;

 private:
  void Stamp(int32_t Index);
  int64_t ImageBytes(int32_t Index);
  int32_t FMaxCount = -1;
  int64_t FMaxBytes = -1;
  int32_t FMaxLifeLength = 59000;
  uint64_t FUseCounter = 0;
};

}  // namespace qb
