/*
 * Computes the check sum that ties a stored thumbnail to its file and size, and turns a holder's
 * thumbnail into a picture of a wanted size. Both CreateCheckSum forms store the result of a
 * static function, one starting from a path, the other from a file-information object. Those two
 * gather time and length in their own way and meet in FoldCheckSum.
 */
#include "bitmap/Thumbnail.h"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>

#include "bitmap/Bitmap32.h"
#include "bitmap/Bitmap32Tools.h"
#include "core/Clock.h"
#include "streams/pictures/RectTools.h"
#include "platform/FilePaths.h"
#include "streams/files/FileAttributeHelpers.h"

namespace qb {

namespace {

// (-1 + the parts, each widened with its sign) modulo 0xFFFFFFFF (a signed remainder), kept to
// 32 bits.
int32_t FoldCheckSum(int32_t DosDateTime, int64_t Length, int32_t Width, int32_t Height) {
  // Summing in 64 bits keeps large parts from overflowing: time 0, length 100 and 160 x 120 give
  // 379.
  const int64_t s = -1 + int64_t{DosDateTime} + Length + int64_t{Width} + int64_t{Height};
  const int64_t r = s % int64_t{0xFFFFFFFF};
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(r)));
}

}  // namespace

// A null Source changes nothing, and FThumbnailAge is left as it was.
void TThumbnailHelper::Assign(TThumbnailHelper* Source) {
  if (Source) FCheckSum = Source->FCheckSum;
}

void TThumbnailHelper::CreateCheckSum(const std::string& FileName, int32_t ThumbnailWidth, int32_t ThumbnailHeight) {
  FCheckSum = FileCheckSum(FileName, ThumbnailWidth, ThumbnailHeight);
}

void TThumbnailHelper::CreateCheckSum(IFileInfo* AFileInfo, int32_t ThumbnailWidth, int32_t ThumbnailHeight) {
  FCheckSum = FileInfoCheckSum(AFileInfo, ThumbnailWidth, ThumbnailHeight);
}

int32_t TThumbnailHelper::FileCheckSum(const std::string& FileName, int32_t ThumbnailWidth, int32_t ThumbnailHeight) {
  // Virtual names ("?...") and empty ones name no file that could be looked at.
  if (FileName.empty() || FileName[0] == '?') return -1;
  const std::string local = platform::LocalFullName(FileName);
  struct stat st{};
  if (local.empty() || ::stat(local.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return -1;
  std::tm tm{};
  const time_t t = st.st_mtime;
  uint32_t dos = 0;
  // A time that can't be converted counts as 0, so the file still gets a check sum from its size.
  if (localtime_r(&t, &tm)) dos = LocalTimeToDosDateTime(tm).value_or(0);
  // From 2 GB up this can turn negative: 3 GB counts as -1073741824.
  const auto low = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(st.st_size)));
  return FoldCheckSum(static_cast<int32_t>(dos), low, ThumbnailWidth, ThumbnailHeight);
}

int32_t TThumbnailHelper::FileInfoCheckSum(IFileInfo* AFileInfo, int32_t ThumbnailWidth, int32_t ThumbnailHeight) {
  if (!AFileInfo || !AFileInfo->Exists()) return -1;
  const uint32_t dos = DateTimeToFileDate(AFileInfo->GetLastWriteTime()).value_or(0);
  return FoldCheckSum(static_cast<int32_t>(dos), AFileInfo->GetLength(), ThumbnailWidth, ThumbnailHeight);
}

// Keeping 32 bits makes the age wrap about every 49.7 days.
void TThumbnailHelper::StampAge() { FThumbnailAge = static_cast<uint32_t>(GetTickCount64()); }

Ref<IBitmap32> ThumbnailHelperBitmap32(TThumbnailHelper* Helper, int32_t Width, int32_t Height) {
  if (!Helper) return nullptr;
  Owned<TBitmap32> source(Helper->GetBitmap());
  if (!source || source->Empty()) return nullptr;
  const int32_t sw = source->GetWidth(), sh = source->GetHeight();
  // A non-positive side means no fitting: the picture keeps its own size.
  if (Width <= 0 || Height <= 0 || (Width == sw && Height == sh)) return Bitmap32ToIBitmap32(source.get());
  const TRect r = FitRectProportional(TRect{0, 0, sw, sh}, TRect{0, 0, Width, Height}, false);
  // A very narrow or flat picture may fit with a side of 0, so each side is held to at least one
  // pixel.
  Owned<TBitmap32> fitted(CreateResizedCopyBitmap32(source.get(), std::max(1, r.Width()), std::max(1, r.Height())));
  return Bitmap32ToIBitmap32(fitted.get());
}

}  // namespace qb
