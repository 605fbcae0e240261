/*
 * Finds the file behind a font name and style, and tests whether a font file carries a given name.
 * FindFontFileEx grades the TrueType faces through EnumerateFontMatches, looks the best one up in
 * the registry, falls back to the file the enumeration gave, and only then calls
 * ScanFoldersForFont. The scan reads the name tables of the folders' font files until one fits.
 * Finds of the scan go into a program-wide cache behind a mutex, so a later scan for the same name
 * ends at once.
 */
#include "streams/files/FontFiles.h"
#include "platform/RegularFiles.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>

#include "core/Logging.h"
#include "core/TextCodec.h"
#include "platform/FilePaths.h"
#include "platform/Fonts.h"
#include "platform/Registry.h"

namespace qb {

namespace {

// Compares bold and italic only; other styles in a request do not affect the grade.
bool SameBoldItalic(TFontStyles a, TFontStyles b) noexcept {
  return a.Contains(fsBold) == b.Contains(fsBold) && a.Contains(fsItalic) == b.Contains(fsItalic);
}

// The program-wide cache of font name to file (released at program end).
struct TFontFileCache {
  // Guards Files. It is held for a lookup, a store or a clear, but not while font files are being
  // read.
  std::mutex Lock;
  std::map<std::string, std::string> Files;
};
TFontFileCache& FontFileCache() {
  static TFontFileCache cache;
  return cache;
}

uint16_t BE16(const uint8_t* p) noexcept { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t BE32(const uint8_t* p) noexcept {
  // Each byte is widened before the shift, so a first byte of 0x80 or more does not overflow a
  // signed int.
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// The value of the registry's list of installed fonts for the full name; empty when none.
std::string InstalledFontFile(const std::string& FullName) {
  try {
    platform::TRegistry reg(platform::HKEY_LOCAL_MACHINE, platform::KEY_READ);
    if (!reg.OpenKeyReadOnly(kInstalledFontsKey)) return {};
    // Both spellings are tried in this order; a value that exists but is empty does not end the
    // search.
    for (const char* suffix : {" (TrueType)", " (True Type)"}) {
      const std::string name = FullName + suffix;
      if (reg.ValueExists(name)) {
        const std::string file = reg.ReadString(name);
        if (!file.empty()) return file;
      }
    }
  } catch (const Exception&) {
    // A key that cannot be read gives nothing.
  }
  return {};
}

void ListFiles(const std::filesystem::path& Folder, std::string_view Mask, bool Recursive,
               std::vector<std::string>& Out) {
  std::error_code ec;
  std::vector<std::string> files;
  std::vector<std::filesystem::path> subfolders;
  for (std::filesystem::directory_iterator it(Folder, ec), end; !ec && it != end; it.increment(ec)) {
    // A separate error code, so that one entry whose type cannot be told does not end the walk; it
    // then goes through the mask like a file.
    std::error_code ec2;
    if (it->is_directory(ec2)) {
      // Subfolders wait until this folder's own files are listed, so files higher up come first in
      // Out.
      if (Recursive) subfolders.push_back(it->path());
    } else if (platform::MatchesMask(it->path().filename().string(), Mask)) {
      files.push_back(it->path().string());
    }
  }
  // Directory order is the file system's; sorted for results that do not depend on it.
  std::sort(files.begin(), files.end());
  Out.insert(Out.end(), files.begin(), files.end());
  std::sort(subfolders.begin(), subfolders.end());
  for (const auto& sub : subfolders) ListFiles(sub, Mask, true, Out);
}

}  // namespace

TFontMatch::TFontMatch(TFontStyles FontStyles, const std::string& OriginalFaceName, const std::string& AFaceName,
                       bool AItalic, int32_t AWeight, const std::string& Fullname)
    : FaceName(AFaceName), Italic(AItalic), Weight(AWeight), FullName(Fullname) {
  if (Weight >= 700) Styles.Include(fsBold);
  if (Italic) Styles.Include(fsItalic);
  const bool sameStyle = SameBoldItalic(Styles, FontStyles);
  const bool sameName = FaceName == OriginalFaceName;
  // Style outweighs name: for a bold request, a 900-weight face of another name gets 2, while the
  // named face at weight 400 gets 1.
  Match = sameStyle ? (sameName ? 3 : 2) : (sameName ? 1 : 0);
}

void EnumerateFontMatches(TEnumFontData& Data) {
  Data.MatchList.clear();
  for (const platform::TFontFace& face : platform::EnumerateFontFaces(Data.FontName)) {
    // Other faces are left out, so the list can end up empty although the family is installed;
    // FindFontFileEx then scans for the requested name itself.
    if (!face.TrueType) continue;
    Data.MatchList.push_back(std::make_unique<TFontMatch>(Data.FontStyle, Data.FontName, face.FaceName, face.Italic,
                                                          face.Weight, face.FullName));
    Data.MatchList.back()->FileName = face.File;
  }
  std::stable_sort(Data.MatchList.begin(), Data.MatchList.end(),
                   [](const auto& a, const auto& b) { return a->Match > b->Match; });
}

bool FontDataCarriesName(std::span<const uint8_t> Data, const std::string& FontName) {
  const std::string wanted = Utf8ToAnsi(FontName);
  const std::size_t size = Data.size();
  const uint8_t* d = Data.data();
  if (size < 12) return false;
  const uint32_t numTables = BE16(d + 4);
  // The table directory is a 12-byte header and 16 bytes per table: 10 tables need at least 172
  // bytes.
  if (12 + std::size_t{numTables} * 16 > size) return false;
  const uint8_t* name = nullptr;
  std::size_t nameLength = 0;
  for (uint32_t i = 0; i < numTables; ++i) {
    const uint8_t* rec = d + 12 + std::size_t{i} * 16;
    if (std::memcmp(rec, "name", 4) != 0) continue;
    const uint64_t offset = BE32(rec + 8), length = BE32(rec + 12);
    // The offset is checked first, so size - offset cannot wrap and no sum of two values from the
    // file is needed.
    if (offset > size || length > size - offset) return false;
    name = d + offset;
    nameLength = static_cast<std::size_t>(length);
    break;
  }
  if (!name || nameLength < 6) return false;
  const std::size_t count = BE16(name + 2), storage = BE16(name + 4);
  // A 6-byte header and 12 bytes per record: 3 records need at least 42 bytes.
  if (6 + count * 12 > nameLength) return false;
  for (std::size_t i = 0; i < count; ++i) {
    const uint8_t* rec = name + 6 + i * 12;
    const std::size_t length = BE16(rec + 8), offset = storage + BE16(rec + 10);
    if (offset > nameLength || length > nameLength - offset) continue;  // this record lies outside
    const uint8_t* s = name + offset;
    // As UTF-16 a name of 5 characters takes 10 bytes, and the low bytes sit at 1, 3, 5, 7 and 9.
    // The high bytes are not compared.
    if (length / 2 == wanted.size()) {
      bool equal = true;
      for (std::size_t k = 0; k < wanted.size() && equal; ++k)
        equal = s[2 * k + 1] == static_cast<uint8_t>(wanted[k]);
      if (equal) return true;
    }
    if (length == wanted.size() && std::memcmp(s, wanted.data(), length) == 0) return true;
  }
  return false;
}

bool FontFileCarriesName(const std::string& FileName, const std::string& FontName) {
  std::vector<uint8_t> data;
  try {
    // Only a regular file: a font named by a show may be a FIFO or device.
    std::string bytes;
    if (!platform::ReadRegularFile(FileName, bytes)) throw EReadError(FileName);
    data.assign(bytes.begin(), bytes.end());
  } catch (const Exception&) {
    // An unreadable file is logged and counts as not carrying the name, so a scan goes on with the
    // next file.
    LogErrorFmt(LoadResString(SFontFileScanError), FileName, FontName);
    return false;
  }
  return FontDataCarriesName(data, FontName);
}

std::string ScanFoldersForFont(const std::string& FontName, std::span<const std::string> Folders, bool Recursive) {
  TFontFileCache& cache = FontFileCache();
  {
    std::lock_guard<std::mutex> hold(cache.Lock);
    const auto it = cache.Files.find(FontName);
    // The result is copied out while the lock is still held, so a concurrent clear cannot pull the
    // string away.
    if (it != cache.Files.end()) return it->second;
  }
  for (const std::string& folder : Folders) {
    const std::string local = platform::LocalFullName(folder);
    if (local.empty()) continue;
    for (const char* mask : {"*.ttf", "*.otf"}) {
      std::vector<std::string> files;
      ListFiles(local, mask, Recursive, files);
      for (const std::string& file : files) {
        if (!FontFileCarriesName(file, FontName)) continue;
        std::lock_guard<std::mutex> hold(cache.Lock);
        // Only finds are stored: a name that was not found is scanned for again on the next call.
        // Two threads may scan for the same name at once, and the later store stays.
        cache.Files[FontName] = file;
        return file;
      }
    }
  }
  return {};
}

void ClearFontFileCache() {
  TFontFileCache& cache = FontFileCache();
  std::lock_guard<std::mutex> hold(cache.Lock);
  cache.Files.clear();
}

bool FindFontFile(const std::string& FontName, TFontStyles FontStyle, std::span<const std::string> Folders,
                  std::string& FileName) {
  return FindFontFileEx(FontName, FontStyle, Folders, FileName, false);
}

bool FindFontFileEx(const std::string& FontName, TFontStyles FontStyle, std::span<const std::string> Folders,
                    std::string& FileName, bool Recursive) {
  FileName.clear();
  TEnumFontData data;
  data.FontName = FontName;
  data.FontStyle = FontStyle;
  EnumerateFontMatches(data);
  std::string scanName = FontName;
  if (!data.MatchList.empty()) {
    const std::string& full = data.MatchList.front()->FullName;
    FileName = InstalledFontFile(full);
    if (FileName.empty()) FileName = data.MatchList.front()->FileName;
    scanName = full;
  }
  if (FileName.empty()) FileName = ScanFoldersForFont(scanName, Folders, Recursive);
  // A bare file name, without a folder part, is taken to lie in the system's fonts folder.
  if (!FileName.empty() && platform::ExtractFilePath(FileName).empty())
    FileName = platform::SystemFontsFolder() + FileName;
  return !FileName.empty();
}

}  // namespace qb
