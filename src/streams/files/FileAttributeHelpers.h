#pragma once
// Small helpers on typed names and file attributes.
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

namespace qb {

// Trims the text and, when it then starts with a double quote, drops its first and last
// character; true when it did.
bool TrimAndUnquote(std::string& Text);

// Attribute bits as the program knows them from its original platform.
inline constexpr uint32_t faReadOnlyFlag = 1;
inline constexpr uint32_t faHiddenFlag = 2;
inline constexpr uint32_t faSysFileFlag = 4;
inline constexpr uint32_t faVolumeIDFlag = 8;
inline constexpr uint32_t faDirectoryFlag = 16;
inline constexpr uint32_t faArchiveFlag = 32;
inline constexpr uint32_t faAnyAttributeFlag = 64;

// The attribute bits of the file or folder of that name, 0 when nothing is found. On this
// system: read-only when the entry has no write permission bit at all, hidden when its name
// starts with a dot, directory for folders, archive for every other entry (files are born
// with it on the original platform); system and volume never. 64 is added when any other bit
// is set.
uint32_t GetFileAttributeFlags(const std::string& Path);

// A local date and time packed as the old 32-bit file stamp: the date ((year - 1980) << 9 |
// month << 5 | day) in the high 16 bits, the time (hour << 11 | minute << 5 | second / 2) in the
// low ones. Nothing for years outside 1980..2107, which the stamp cannot hold.
std::optional<uint32_t> LocalTimeToDosDateTime(const std::tm& Local);
// The same from a date-time value (days since 1899-12-30, local time), seconds truncated.
std::optional<uint32_t> DateTimeToFileDate(double DateTime);

}  // namespace qb
