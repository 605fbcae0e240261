#pragma once
// Drives the font-value reader and the font-file name-table scanner over untrusted bytes.
// Reading a font may fail only with the program's own exceptions; the scanner never fails.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "core/Exceptions.h"
#include "streams/chunked/KVFStreamWinTypes.h"
#include "streams/files/FontFiles.h"

namespace qb::fuzz {

inline void RunFontRecordReader(const uint8_t* data, std::size_t size) {
  TMemoryStream ms;
  if (size > 0) ms.WriteBuffer(data, static_cast<int32_t>(size));
  ms.SetPosition(0);
  {
    Owned<TKVFStreamWinTypes> kvf(New<TKVFStreamWinTypes>(&ms, ssSimpleStreamReadOnly));
    try {
      for (int i = 0; i < 64 && !kvf->Eof(); ++i) {
        std::optional<TFont> font;
        kvf->ReadFont(font);
      }
    } catch (const Exception&) {
    }
  }
  (void)FontDataCarriesName(std::span<const uint8_t>(data, size), "DejaVu Sans");
}

}  // namespace qb::fuzz
