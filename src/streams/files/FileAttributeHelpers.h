#pragma once
// Small helpers on typed names and file attributes.
#include <cstdint>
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

}  // namespace qb
