#pragma once
// The file-backed registry store underneath TRegistry.
//
// Every key is a folder; its values live in the file ".key" inside that folder, and its
// subkeys are its subfolders. Folder names carry the key name with '%', '/', control
// characters and a leading '.' escaped as %XX, so the store's own files (all starting with
// '.') never collide with a key. Names are compared without regard to case and keep the case
// they were created with.
//
// Readers take no lock: a key file is only ever replaced as a whole by rename, so a reader
// sees either the old or the new file. A writer takes an exclusive lock on the key's ".lock"
// file, reloads the values, applies its change, writes ".key.tmp", syncs it and renames it
// over ".key". Two writers of different values of one key therefore keep both, and a crash
// at any point leaves the previous complete file.
//
// Key file layout (little-endian):
//   8 bytes  magic "QBREGKEY"
//   u32      format version (1)
//   u32      number of values
//   per value, in creation order:
//     u32 type (REG_* number), u32 name length, name bytes (UTF-8),
//     u32 data length, data bytes
//   u32      CRC-32 of every byte before it
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qb::platform::detail {

struct TRegValue {
  std::string Name;
  uint32_t Type = 0;
  std::vector<uint8_t> Data;
};
using TRegValues = std::vector<TRegValue>;

inline constexpr uint32_t KeyFileVersion = 1;

// Serialised form of a key's values.
std::vector<uint8_t> EncodeKeyFile(const TRegValues& values);
// Parses a key file; raises ERegistryException naming Where on any damage (short file, wrong
// magic, unknown version, lengths outside the file, checksum mismatch, duplicate names).
TRegValues DecodeKeyFile(std::span<const uint8_t> bytes, const std::string& Where);

// Case-insensitive name comparison: the names folded to one case (ASCII, Latin-1, Latin
// Extended-A, Greek and Cyrillic letters; other characters compare exactly).
std::string FoldName(std::string_view name);

// Folder name of a key name and back.
std::string EncodeName(std::string_view name);
std::string DecodeName(std::string_view encoded);

// Index of the value with that name (case-insensitive), or -1.
int32_t IndexOfValue(const TRegValues& values, std::string_view name);

// The folder of a child key of Dir (case-insensitive); nothing when there is none.
std::optional<std::string> FindChild(const std::string& Dir, std::string_view Name);
// The child key's folder, created under Dir's lock when missing. Raises ERegistryException
// when it cannot be created (name too long, no permission, Dir gone).
std::string CreateChild(const std::string& Dir, std::string_view Name);
// Removes the child key with its whole subtree; false when there is no such child. The
// subtree disappears at once (one rename under Dir's lock) and is then deleted.
bool DeleteChild(const std::string& Dir, std::string_view Name);
// Names of the child keys, sorted without regard to case.
std::vector<std::string> ChildNames(const std::string& Dir);

bool FolderExists(const std::string& Dir);
// Creates a root folder and its parents (mode 0700).
void EnsureFolder(const std::string& Dir);

// The key's values; an absent key file means no values. Raises on a damaged file.
TRegValues LoadValues(const std::string& Dir);
// Under the key's lock: reloads the values, lets Change edit them and, when it answers true,
// writes them back atomically. Answers Change's result. Raises ERegistryException on I/O
// errors and on a damaged key file (which is then left as it is).
bool ModifyValues(const std::string& Dir, const std::function<bool(TRegValues&)>& Change);

// The last input or output failure the store raised on this thread: the folder or file and the
// system's error number. Taking it forgets it.
struct TStoreIOFailure {
  std::string Where;
  int Errno = 0;
};
TStoreIOFailure TakeLastIOFailure();

// Test seam: called after the temporary file has been written and synced, before it is
// renamed over the key file (a test ends the process here to play a crash).
void SetBeforeCommitHook(void (*hook)());

}  // namespace qb::platform::detail
