#pragma once
// The cache of pictures by file name. Entries expire 30 seconds after their last use, and an
// entry whose file was changed on disk after it was added counts as absent. A bound on the total
// size (4 bytes per pixel) can be set through ICacheControl; by default there is none.
//
// The picture answered by GetBitmapReference is shared with the cache; callers that change
// pictures ask for GetBitmapAsCopy.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/Units.h"
#include "streams/pictures/Bitmap32Intf.h"
#include "streams/services/BaseCache.h"

namespace qb {

struct IBitmap32Cache : IInterface {
  QB_INTERFACE(IBitmap32Cache, IInterface, "{26485AC6-30C3-4A09-A408-8BC9834FBDE6}")
  // Adds a copy of the picture. False (nothing added) for a null picture.
  virtual bool AddBitmap(const Ref<IBitmap32>& Bitmap, const std::string& Filename) = 0;
  // Adds the picture itself (shared). False (nothing added) for a null picture.
  virtual bool AddThisBitmap(const Ref<IBitmap32>& Bitmap, const std::string& Filename) = 0;
  // Adds the picture fitted proportionally into Width x Height (a copy at its own size when it
  // has exactly that size). KeepRatio is not read: the picture always keeps its proportions.
  virtual bool AddBitmapResize(const Ref<IBitmap32>& Bitmap, const std::string& Filename, int32_t Width,
                               int32_t Height, bool KeepRatio) = 0;
  virtual Ref<IBitmap32> GetBitmapAsCopy(const std::string& Filename) = 0;
  // The cached picture itself, or null; a hit keeps the entry for another 30 seconds.
  virtual Ref<IBitmap32> GetBitmapReference(const std::string& Filename) = 0;
  virtual void Clear() = 0;
  virtual void SetBitmapUserData(const std::string& Filename, const Ref<IInterface>& UserData) = 0;
  virtual Ref<IInterface> GetBitmapUserData(const std::string& Filename) = 0;
  // Removes the entry of that name now, together with every other expired entry.
  virtual void RemoveBitmap(const std::string& FileName) = 0;
};

class TBitmap32CacheItem : public TBaseCacheItem {
  QB_CLASS(TBitmap32CacheItem, TBaseCacheItem)
 public:
  // 0 without a picture, else width x height x 4.
  int64_t GetSize() override;
  Ref<IBitmap32> GetBitmap() const { return Content; }

  Ref<IBitmap32> Content;
  Ref<IInterface> UserData;
  // The file's last write time when the name was an existing file at the time of adding.
  std::optional<std::filesystem::file_time_type> TimeStamp;
  std::string Filename;
};

class TBitmap32Cache : public Implements<TBaseCache, IBitmap32Cache> {
  QB_CLASS(TBitmap32Cache, TBaseCache)
 public:
  // How long an entry stays after its last use.
  static constexpr uint32_t ValidDuration = 30000;

  bool AddBitmap(const Ref<IBitmap32>& Bitmap, const std::string& Filename) override;
  bool AddThisBitmap(const Ref<IBitmap32>& Bitmap, const std::string& Filename) override;
  bool AddBitmapResize(const Ref<IBitmap32>& Bitmap, const std::string& Filename, int32_t Width, int32_t Height,
                       bool KeepRatio) override;
  Ref<IBitmap32> GetBitmapAsCopy(const std::string& Filename) override;
  Ref<IBitmap32> GetBitmapReference(const std::string& Filename) override;
  void Clear() override { TBaseCache::Clear(); }
  void SetBitmapUserData(const std::string& Filename, const Ref<IInterface>& UserData) override;
  Ref<IInterface> GetBitmapUserData(const std::string& Filename) override;
  void RemoveBitmap(const std::string& FileName) override;

  // The first entry of that name whose file has not changed since it was added (an entry of a
  // file that changed or disappeared counts as absent), or null.
  Ref<IBaseCacheItem> CacheItem(const std::string& Name) override;

 private:
  // Looks the entry up and keeps it for another ValidDuration; null when absent.
  TBitmap32CacheItem* Use(const std::string& Filename, Ref<IBaseCacheItem>& Hold);
};

// Registers one TBitmap32Cache as the singleton of IBitmap32Cache (after InterfaceFactoryUnit).
extern Unit Bitmap32CacheUnit;

}  // namespace qb
