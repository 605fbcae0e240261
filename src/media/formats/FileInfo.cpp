/*
 * Takes a file's date, attributes and size from the system or from a stored record and turns them
 * into display texts. Both sources fill the same fields, and the text getters format whatever
 * those hold at the time of the call. A date is a double of whole days with the time as the day's
 * fraction. The original pixel size comes from the record or the setters, not from GetData.
 */
#include "media/formats/FileInfo.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cmath>
#include <ctime>

#include "core/Format.h"
#include "streams/files/FileAttributeHelpers.h"
#include "streams/files/FileSystemTools.h"

namespace qb::media {

namespace {

// Today at midnight, local time, as a TDateTime.
double Today() {
  const time_t now = ::time(nullptr);
  struct tm local{};
  ::localtime_r(&now, &local);
  // Seconds since 1970 become 100 ns steps since 1601, the epochs being 11644473600 seconds apart.
  // The zone offset is added here, so the conversion gets false, while GetData hands over UTC with
  // true.
  const int64_t fileTime = (static_cast<int64_t>(now) + local.tm_gmtoff + 11644473600LL) * 10000000LL;
  return std::floor(FileTimeToDateTime(fileTime, false));
}

// The date-times of the years 1 to 9999: 1 January 0001 is -693593, 1 January 10000 is 2958466.
bool IsDateTimeInRange(double Value) { return Value >= -693593.0 && Value < 2958466.0; }

// Only for values in range (a stored record may hold any double: a NaN or 1e300 would not fit
// the integer day count).
void SplitDateTime(double Value, int32_t& Y, int32_t& M, int32_t& D, int32_t& H, int32_t& N, int32_t& S) {
  const double days = std::floor(Value);
  int64_t secs = std::llround((Value - days) * 86400.0);
  // Days are recounted from 1 March of year 0, so that a leap day ends its year. 45292.5 gives z =
  // 739191, era 5, doe 8706, yoe 23, doy 306 and mp 10: 1 January 2024, 12:00:00.
  int64_t z = static_cast<int64_t>(days) - 25569 + 719468;
  // Rounding can reach a full day: a fraction of 0.999999 gives 86400 seconds, which must become
  // 00:00:00 of the next day.
  if (secs >= 86400) {
    secs -= 86400;
    ++z;
  }
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  D = static_cast<int32_t>(doy - (153 * mp + 2) / 5 + 1);
  M = static_cast<int32_t>(mp < 10 ? mp + 3 : mp - 9);
  Y = static_cast<int32_t>(yoe + era * 400 + (M <= 2 ? 1 : 0));
  H = static_cast<int32_t>(secs / 3600);
  N = static_cast<int32_t>(secs / 60 % 60);
  S = static_cast<int32_t>(secs % 60);
}

}  // namespace

TFileInfo::TFileInfo() : FCreateDate(Today()) {}

bool TFileInfo::GetData() {
  try {
    if (FFileName.empty()) return false;
    struct statx sx{};
    if (::statx(AT_FDCWD, FFileName.c_str(), 0, STATX_BTIME | STATX_MTIME | STATX_SIZE, &sx) != 0) return false;
    // Not every file system records a birth time; the mask tells whether one was delivered.
    const bool birth = (sx.stx_mask & STATX_BTIME) != 0;
    const statx_timestamp& t = birth ? sx.stx_btime : sx.stx_mtime;
    const int64_t fileTime = (static_cast<int64_t>(t.tv_sec) + 11644473600LL) * 10000000LL + t.tv_nsec / 100;
    FCreateDate = FileTimeToDateTime(fileTime, true);
    FAttributes = static_cast<TFileAttributes>(GetFileAttributeFlags(FFileName));
    FFileSize = static_cast<double>(sx.stx_size);
    return true;
  } catch (const Exception&) {
    return false;
  }
}

std::string TFileInfo::GetCreateDate() const {
  if (!IsDateTimeInRange(FCreateDate)) return {};
  int32_t y, m, d, h, n, s;
  SplitDateTime(FCreateDate, y, m, d, h, n, s);
  return Format("%.2d.%.2d.%.4d", d, m, y);
}

std::string TFileInfo::GetCreateTime() const {
  if (!IsDateTimeInRange(FCreateDate)) return {};
  int32_t y, m, d, h, n, s;
  SplitDateTime(FCreateDate, y, m, d, h, n, s);
  return Format("%.2d:%.2d:%.2d", h, n, s);
}

std::string TFileInfo::GetAttributes() const {
  std::string s;
  // Bits without a name here, such as Directory, are left out; 0x21 lists ReadOnly and Archive,
  // separated by a comma.
  const std::pair<TFileAttribute, const ResourceString*> names[] = {
      {ReadOnly, &SFileAttrReadOnly}, {Hidden, &SFileAttrHidden}, {Archive, &SFileAttrArchive}};
  for (const auto& [bit, name] : names)
    if (FAttributes & AttributeBit(bit)) s += (s.empty() ? "" : ", ") + LoadResString(*name);
  return s;
}

std::string TFileInfo::GetFileSize() const { return Format("%.0n Byte", FFileSize); }

int64_t TFileInfo::GetFileSizeByte() const {
  // 2^63 and more (or a NaN from a damaged record) has no 64-bit answer.
  if (!(FFileSize >= 0 && FFileSize < 9223372036854775808.0)) return -1;
  return std::llround(FFileSize);
}

std::string TFileInfo::GetOriginalResolution() const {
  if (!FOriginalResAvailable) return LoadResString(SOriginalSizeNotAvailable);
  return Format("%d x %d", FOriginalWidth, FOriginalHeight);
}

// Both outputs are written even when the result is false.
bool TFileInfo::GetOriginalSize(int32_t& Width, int32_t& Height) const {
  Width = FOriginalWidth;
  Height = FOriginalHeight;
  return FOriginalResAvailable;
}

// Leaves the availability flag alone; the caller sets it through SetOriginalSizeAvailable.
void TFileInfo::SetOriginalSize(int32_t Width, int32_t Height) {
  FOriginalWidth = Width;
  FOriginalHeight = Height;
}

// The order and width of these writes are the record format and must match LoadFromStream; the
// file name is not stored.
bool TFileInfo::SaveToStream(IKVFStream* KVF) {
  try {
    KVF->BeginSubChunk(0);
    KVF->WriteDouble(FCreateDate);
    KVF->WriteByte(FAttributes);
    KVF->WriteDouble(FFileSize);
    KVF->WriteByte(FOriginalResAvailable ? 1 : 0);
    KVF->WriteInteger(FOriginalWidth);
    KVF->WriteInteger(FOriginalHeight);
    KVF->EndSubChunk();
    return true;
  } catch (const Exception&) {
    return false;
  }
}

// Fields are assigned as they are read, so after a failure those read before it keep their new
// values.
bool TFileInfo::LoadFromStream(IKVFStream* KVF) {
  try {
    KVF->BeginReadSubChunk();
    FCreateDate = KVF->ReadDouble();
    FAttributes = KVF->ReadByte();
    FFileSize = KVF->ReadDouble();
    if (!KVF->SubChunkEnd()) {
      FOriginalResAvailable = KVF->ReadByte() != 0;
      FOriginalWidth = KVF->ReadInteger();
      FOriginalHeight = KVF->ReadInteger();
    } else {
      // An older record: the original size is not known.
      FOriginalResAvailable = false;
      FOriginalWidth = FOriginalHeight = -1;
    }
    KVF->SkipSubChunk();
    return true;
  } catch (const Exception&) {
    return false;
  }
}

}  // namespace qb::media
