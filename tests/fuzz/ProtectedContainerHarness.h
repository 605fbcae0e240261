#pragma once
// Protected media containers come with the shows people pass around, and their entries are
// named by virtual file names: the bytes are opened as a container and every entry of the
// chunk chain is read, and the same bytes as text are split as a virtual name. Opening and
// reading may fail only with the program's own exceptions or a nil stream; a name that splits
// must split the same way after it is put together again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzFiles.h"
#include "core/Exceptions.h"
#include "streams/files/FileDecrypter.h"

namespace qb::fuzz {

inline void ReadAll(TStream* s) {
  std::vector<uint8_t> buffer(4096);
  while (s->Read(buffer.data(), static_cast<int32_t>(buffer.size())) > 0) {
  }
}

inline void RunProtectedContainer(const uint8_t* data, std::size_t size) {
  const std::string path = WriteFuzzFile("box.kfp", data, size);
  try {
    TFileDecrypter d(path);
    // The chunk chain from the first chunk on, as the lengths in the headers lead.
    int64_t pos = KVF_HEADER_SIZE;
    for (int i = 0; i < 64 && pos + KVF_CHUNK_HEADER_SIZE <= static_cast<int64_t>(size); ++i) {
      std::string ext;
      try {
        Owned<TPartialStream> s = d.GetFileStream(pos, ext);
        if (s) ReadAll(s.get());
      } catch (const Exception&) {
      }
      int32_t length;
      std::memcpy(&length, data + pos + 8, 4);
      if (length < KVF_CHUNK_HEADER_SIZE) break;
      pos += length;
    }
    std::string ext;
    Owned<TStream> s = TFileDecrypter::GetStream(path, KVF_HEADER_SIZE, ext);
    if (s) ReadAll(s.get());
  } catch (const Exception&) {
  }

  const std::string name(reinterpret_cast<const char*>(data), size);
  std::string container, extension;
  int64_t offset = -1;
  if (ParseVirtualFilename(name, container, offset, extension)) {
    if (offset < 0) std::abort();
    if (container.find('?') == std::string::npos && extension.find('?') == std::string::npos) {
      std::string c2, e2;
      int64_t o2 = -1;
      if (!ParseVirtualFilename(MakeVirtualFilename(container, offset, extension), c2, o2, e2)) std::abort();
      if (c2 != container || o2 != offset || e2 != extension) std::abort();
    }
  }
  (void)GetOriginalFileExtension(name);
  if (ConvertStoredName(ConvertStoredName(name)) != name) std::abort();
}

}  // namespace qb::fuzz
