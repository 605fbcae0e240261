#pragma once
// Drives the package reader over untrusted bytes as the file access does: open, list, find,
// read every entry, scan the list. Opening may fail; anything else (a crash, a hang, an
// exception leaving the packager, a huge allocation) is a fault.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/Units.h"
#include "streams/files/Packager.h"

namespace qb::fuzz {

inline void RunPackageReader(const uint8_t* data, std::size_t size) {
  static UnitScope units{&PackagerUnit};
  TMemoryStream ms;
  if (size > 0) ms.WriteBuffer(data, static_cast<int32_t>(size));
  TPackager p;
  if (!p.OpenPackage(&ms)) return;
  std::vector<uint8_t> buffer(4096);
  for (int32_t i = 0; i < p.Files().Count(); ++i) {
    const TPackageFileListItem* item = p.Files().Items(i);
    (void)p.Files().FindFilename(item->Filename);
    Owned<TPartialStream> s = p.GetFile(item);
    if (!s) continue;
    while (s->Read(buffer.data(), static_cast<int32_t>(buffer.size())) > 0) {
    }
  }
  Owned<TFileList> found = p.Files().ScanForFiles("*.jpg\n*.dat\n?*");
  (void)found->Count();
  (void)p.ClosePackage();
}

}  // namespace qb::fuzz
