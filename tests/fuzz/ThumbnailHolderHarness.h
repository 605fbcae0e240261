#pragma once
// Drives the picture thumbnail holder over untrusted bytes: its stored record (check sum, length,
// encoded picture), the decoding of what it holds, the damage check of those bytes, and the record
// written again, which must be the bytes it read. Nothing may crash, hang, raise or allocate more than the input holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "media/formats/PictureThumbnail.h"
#include "streams/chunked/KVFStream.h"

namespace qb::fuzz {

inline void RunThumbnailHolder(const uint8_t* data, size_t size) {
  TMemoryStream in;
  if (size > 0) in.WriteBuffer(data, static_cast<int32_t>(size));
  in.SetPosition(0);
  TPictureThumbnailHelper h;
  int64_t used = 0;
  {
    Owned<TKVFStream> kvf(New<TKVFStream>(&in, ssSimpleStream));
    if (!h.LoadFromStream(kvf.get())) {
      if (h.ThumbnailAvailable()) std::abort();  // a failed load leaves the holder empty
      return;
    }
    used = in.GetPosition();
  }
  if (TBitmap32* b = h.GetBitmap()) Owned<TBitmap32> owned(b);
  // Whatever it answers, the check leaves the holder as it was: the record below proves it.
  (void)h.ThumbnailDamaged();
  TMemoryStream out;
  {
    Owned<TKVFStream> kvf(New<TKVFStream>(&out, ssSimpleStream));
    if (!h.SaveToStream(kvf.get())) std::abort();
  }
  if (out.GetSize() != used || std::memcmp(out.Memory(), data, static_cast<size_t>(used)) != 0) std::abort();
}

}  // namespace qb::fuzz
