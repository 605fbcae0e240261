/*
 * Cleans up typed names, reads a file's attributes into flag bits, and packs dates into 32-bit
 * stamps. The routines share no state. A day-count value is first split into calendar fields, then
 * goes through the same packing and year check as a broken-down local time.
 */
#include "streams/files/FileAttributeHelpers.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>

namespace qb {

bool TrimAndUnquote(std::string& Text) {
  std::size_t b = 0, e = Text.size();
  while (b < e && static_cast<unsigned char>(Text[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(Text[e - 1]) <= ' ') --e;
  Text = Text.substr(b, e - b);
  if (Text.empty() || Text.front() != '"') return false;
  // A lone quote becomes empty text and still returns true.
  Text = Text.size() >= 2 ? Text.substr(1, Text.size() - 2) : std::string();
  return true;
}

uint32_t GetFileAttributeFlags(const std::string& Path) {
  if (Path.empty()) return 0;
  struct stat st{};
  // stat follows symbolic links, so permissions and kind come from the target, while the hidden
  // bit below comes from the link's own name.
  if (::stat(Path.c_str(), &st) != 0) return 0;
  uint32_t flags = 0;
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) flags |= faReadOnlyFlag;
  std::string name = Path;
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  // Trailing slashes are gone by now, so "/home/.cfg/" yields ".cfg" and counts as hidden.
  const auto slash = name.rfind('/');
  const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  if (base.size() > 1 && base[0] == '.' && base != "..") flags |= faHiddenFlag;
  flags |= S_ISDIR(st.st_mode) ? faDirectoryFlag : faArchiveFlag;
  if (flags) flags |= faAnyAttributeFlag;
  return flags;
}

std::optional<uint32_t> LocalTimeToDosDateTime(const std::tm& Local) {
  const int year = Local.tm_year + 1900;
  if (year < 1980 || year > 2107) return std::nullopt;
  const uint32_t date = (static_cast<uint32_t>(year - 1980) << 9) | (static_cast<uint32_t>(Local.tm_mon + 1) << 5) |
                        static_cast<uint32_t>(Local.tm_mday);
  // A leap second of 60 is clamped, keeping the field at 29 or below.
  const uint32_t time = (static_cast<uint32_t>(Local.tm_hour) << 11) | (static_cast<uint32_t>(Local.tm_min) << 5) |
                        static_cast<uint32_t>(std::min(Local.tm_sec, 59) / 2);
  return (date << 16) | time;
}

std::optional<uint32_t> DateTimeToFileDate(double DateTime) {
  // Rejects NaN, infinities and huge values before the integer casts, which would be undefined for
  // them.
  if (!std::isfinite(DateTime) || std::fabs(DateTime) > 3.0e6) return std::nullopt;
  const double dayPart = std::floor(DateTime);
  // The small addend keeps a fraction rounded just under a whole second from losing that second.
  const int64_t seconds = static_cast<int64_t>((DateTime - dayPart) * 86400.0 + 1e-6);
  // Civil date of the day (days since 1970-01-01 = TDateTime - 25569).
  const int64_t z = static_cast<int64_t>(dayPart) - 25569 + 719468;
  // Division rounds down for negatives too: z = -1 gives era -1 and doe 146096.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March, putting the leap day last: doy 306 gives mp 10, so 1 January of the
  // next year.
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  std::tm tm{};
  tm.tm_year = static_cast<int>(year - 1900);
  tm.tm_mon = static_cast<int>(month - 1);
  tm.tm_mday = static_cast<int>(day);
  tm.tm_hour = static_cast<int>(std::min<int64_t>(seconds / 3600, 23));
  tm.tm_min = static_cast<int>(seconds / 60 % 60);
  tm.tm_sec = static_cast<int>(seconds % 60);
  return LocalTimeToDosDateTime(tm);
}

}  // namespace qb
