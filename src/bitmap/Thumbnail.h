#pragma once
// The thumbnail holder base: what a stored thumbnail needs to know whether it still belongs to
// its file -- a check sum of the file and the thumbnail size it was made from, and the tick count
// at which it was last set -- without opening the file. Picture holders (media/formats) keep a
// small encoded picture, sound holders (media/sound) a waveform. TThumbnailInfo is the job record
// a thumbnail worker hands to the objects.
#include <cstdint>
#include <string>

#include "core/CountedObjects.h"
#include "core/ObjectModel.h"
#include "streams/chunked/KVFStream.h"
#include "streams/files/FileAccess.h"
#include "streams/pictures/Bitmap32Intf.h"

namespace qb {

class TBitmap32;

class TThumbnailHelper;
// The holder's thumbnail as a new picture, fitted into Width x Height keeping its ratio when both
// are given and differ from its size; nil without a holder or a readable thumbnail.
Ref<IBitmap32> ThumbnailHelperBitmap32(TThumbnailHelper* Helper, int32_t Width, int32_t Height);

class TThumbnailHelper : public TObject {
  QB_CLASS(TThumbnailHelper, TObject)
 public:
  TThumbnailHelper() = default;

  // A new decoded copy of the thumbnail, owned by the caller; nil when there is none.
  virtual TBitmap32* GetBitmap() = 0;
  // Copies the check sum.
  virtual void Assign(TThumbnailHelper* Source);
  virtual bool LoadFromStream(IKVFStream* KVF) = 0;
  virtual bool SaveToStream(IKVFStream* KVF) = 0;
  virtual bool IsUpToDate(const std::string& FileName, int32_t ThumbnailWidth, int32_t ThumbnailHeight) = 0;
  virtual bool ThumbnailAvailable() = 0;
  // Forgets the check sum: the thumbnail is still there but counts as out of date.
  virtual void Invalidate() { FCheckSum = 0; }
  // Nothing here; holders free what they keep.
  virtual void FreeThumbnail() {}
  // FCheckSum := FileCheckSum / FileInfoCheckSum of the arguments.
  virtual void CreateCheckSum(const std::string& FileName, int32_t ThumbnailWidth, int32_t ThumbnailHeight);
  virtual void CreateCheckSum(IFileInfo* AFileInfo, int32_t ThumbnailWidth, int32_t ThumbnailHeight);

  int32_t GetCheckSum() const noexcept { return FCheckSum; }
  void SetCheckSum(int32_t Value) noexcept { FCheckSum = Value; }
  uint32_t GetThumbnailAge() const noexcept { return FThumbnailAge; }

  // The check sum of a file for a thumbnail size: -1 when the file is not found or is a folder;
  // else (-1 + the local last-write time as a packed DOS date and time + the low 32 bits of the
  // size + width + height, each signed) modulo 0xFFFFFFFF. Seconds count in steps of two, so a
  // change of two seconds or more shows; swapping width and height does not.
  static int32_t FileCheckSum(const std::string& FileName, int32_t ThumbnailWidth, int32_t ThumbnailHeight);
  // The same from a file-information object: -1 when it is nil or its file does not exist; the
  // last-write time (not the access time, which reading the file changes) and all 64 bits of
  // the length.
  static int32_t FileInfoCheckSum(IFileInfo* AFileInfo, int32_t ThumbnailWidth, int32_t ThumbnailHeight);

  // 0 means none.
  int32_t FCheckSum = 0;
  // Tick count (milliseconds) when the thumbnail was last set, loaded or copied; 0 when none.
  uint32_t FThumbnailAge = 0;

 protected:
  void StampAge();
};

// The job record a thumbnail worker hands to the objects: the thumbnail settings to use.
class TThumbnailInfo : public TInterfacedObject {
  QB_CLASS(TThumbnailInfo, TInterfacedObject)
 public:
  TThumbnailInfo() = default;
  // Releases the settings.
  virtual void Clear() { ThumbnailProperties.Reset(); }

  Ref<IInterface> ThumbnailProperties;
};

}  // namespace qb
