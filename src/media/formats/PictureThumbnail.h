#pragma once
// The thumbnail of a picture-like object: a small encoded picture (what the thumbnail settings'
// save plug-in wrote, a JPEG with the defaults) kept in memory with the check sum of the file and
// size it was made from, stored with the object in documents. SetBitmap with a size scales a
// picture into the thumbnail box: at most twice the box in one Lanczos pass, larger pictures
// first to twice the box with nearest-neighbour sampling; transparent parts show a light grey
// and white checkerboard.
#include <cstdint>
#include <string>

#include "bitmap/Bitmap32.h"
#include "bitmap/Thumbnail.h"
#include "core/ObjectModel.h"
#include "streams/chunked/StreamBase.h"

namespace qb {

class TPicFormatSavePlugin;

// The sizes of one thumbnail job: the fitted thumbnail (Width x Height) and, for pictures more
// than twice the box in either direction, the size of the nearest-neighbour first pass.
struct TThumbnailScaling {
  int32_t Width = 0;
  int32_t Height = 0;
  bool TwoPass = false;
  int32_t PassWidth = 0;
  int32_t PassHeight = 0;
};

// The picture's rectangle fitted proportionally into the box (at least 1 x 1), its width then
// rounded down to a multiple of 4 (a width below 4 stays).
TThumbnailScaling ThumbnailScalingFor(int32_t PictureWidth, int32_t PictureHeight, int32_t ThumbnailWidth,
                                      int32_t ThumbnailHeight);

// The checkerboard under transparent parts of a thumbnail: 8-pixel squares from the origin.
inline constexpr TColor32 kThumbnailCheckerDark = 0xFFBFBFBFu;
inline constexpr TColor32 kThumbnailCheckerLight = 0x00FFFFFFu;

class TPictureThumbnailHelper : public TThumbnailHelper {
  QB_CLASS(TPictureThumbnailHelper, TThumbnailHelper)
 public:
  TPictureThumbnailHelper() = default;
  ~TPictureThumbnailHelper() override;

  // The stored thumbnail decoded into a new bitmap the caller owns; nil without a thumbnail or
  // when it cannot be decoded.
  TBitmap32* GetBitmap() override;
  // Empties the holder, copies the check sum and a copy of Source's encoded thumbnail.
  void Assign(TThumbnailHelper* Source) override;
  // Check sum (4 bytes), length (4 bytes, 0: none), the encoded bytes. A length that does not
  // fit what is left of the stream fails before anything is allocated.
  bool LoadFromStream(IKVFStream* KVF) override;
  bool SaveToStream(IKVFStream* KVF) override;
  // False without a thumbnail or with check sum 0; true when the file's check sum for the size
  // equals the stored one, or the name is a virtual one (it starts with "?").
  bool IsUpToDate(const std::string& FileName, int32_t ThumbnailWidth, int32_t ThumbnailHeight) override;
  bool ThumbnailAvailable() override { return FThumbnailStream.get() != nullptr; }
  // Whether the held thumbnail is damaged: bytes that do not decode without a decoder error or
  // warning (JPEGDecodesWithoutDamage). False without a thumbnail or with an empty one. Reading
  // a record never asks this (a reader gives back what it read); whoever loaded a document may.
  bool ThumbnailDamaged() const;
  void FreeThumbnail() override;

  // Stores Bitmap as ThumbnailSaver encodes it (Bitmap itself is not changed). The answer is
  // the saver's; a failure leaves the holder empty. The check sum is 0 afterwards: the caller
  // sets it with CreateCheckSum.
  bool SetBitmap(TBitmap32* Bitmap, TPicFormatSavePlugin* ThumbnailSaver);
  // Scales Bitmap into the box (ThumbnailScalingFor) and stores it as above; false when the
  // encoding failed. Exceptions of the scaling reach the caller. Bitmap is not changed.
  bool SetBitmap(TBitmap32* Bitmap, TPicFormatSavePlugin* ThumbnailSaver, int32_t ThumbnailWidth,
                 int32_t ThumbnailHeight);
  // The encoded thumbnail, created empty when there is none.
  TMemoryStream* GetThumbnailStream();
  // The encoded thumbnail or nil.
  TMemoryStream* ThumbnailStream() const noexcept { return FThumbnailStream.get(); }

 private:
  // No stream, check sum 0, age 0.
  void Empty();
  Owned<TMemoryStream> FThumbnailStream;
};

// The pixels of a thumbnail job, as SetBitmap with a size stores them: a new bitmap of the
// fitted size.
Owned<TBitmap32> ScaleThumbnailBitmap(TBitmap32* Bitmap, int32_t ThumbnailWidth, int32_t ThumbnailHeight);

}  // namespace qb
