#pragma once
// A saver reads the package appended to its own program file: the bytes are such a file. The
// trailer is checked, the package opened from the file, every entry found by name and read
// whole. Opening may fail; anything else (a crash, a hang, an exception leaving the packager,
// a window reaching outside the package) is a fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "FuzzFiles.h"
#include "core/Units.h"
#include "streams/files/Packager.h"

namespace qb::fuzz {

inline void RunExePackage(const uint8_t* data, std::size_t size) {
  static UnitScope units{&PackagerUnit};
  const std::string path = WriteFuzzFile("saver.scr", data, size);
  TPackager p;
  const bool marked = p.IsEXEPackage(path);
  if (!p.OpenEXEPackage(path)) return;
  if (!marked) std::abort();  // opened without the trailer's magic
  const int64_t start = p.ExeStartPos();
  if (start < 0 || start > static_cast<int64_t>(size)) std::abort();
  std::vector<uint8_t> buffer(4096);
  for (int32_t i = 0; i < p.Files().Count(); ++i) {
    const TPackageFileListItem* item = p.Files().Items(i);
    if (!p.Files().FindFilename(item->Filename)) std::abort();
    Owned<TPartialStream> s = p.GetFile(item);
    if (!s) continue;
    int64_t total = 0;
    for (int32_t n; (n = s->Read(buffer.data(), static_cast<int32_t>(buffer.size()))) > 0;) total += n;
    if (start + item->StartPos + total > static_cast<int64_t>(size)) std::abort();  // beyond the file
  }
  (void)p.ClosePackage();
}

}  // namespace qb::fuzz
