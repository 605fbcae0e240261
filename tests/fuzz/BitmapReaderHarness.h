#pragma once
// Drives the bitmap's Windows-bitmap reader over untrusted bytes. Reading may fail only with
// EReadError (the picture is then left as it was); anything else (a crash, a hang, another
// exception, a huge allocation) is a fault. A picture that loads is written back and read
// again, which must give the same pixels.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "bitmap/Bitmap32.h"
#include "streams/chunked/StreamBase.h"

namespace qb::fuzz {

inline void RunBitmapReader(const uint8_t* data, size_t size) {
  Owned<TBitmap32> b(New<TBitmap32>());
  b->SetSize(1, 1);
  b->Bits()[0] = 0x12345678;
  TMemoryStream in;
  if (size) in.WriteBuffer(data, static_cast<int32_t>(size));
  in.SetPosition(0);
  try {
    b->LoadFromStream(in);
  } catch (const EReadError&) {
    if (b->GetWidth() != 1 || b->GetHeight() != 1 || b->Bits()[0] != 0x12345678) std::abort();
    return;
  }
  TMemoryStream out;
  b->SaveToStream(out);
  out.SetPosition(0);
  Owned<TBitmap32> c(New<TBitmap32>());
  c->LoadFromStream(out);
  if (!c->Equal(b.get())) std::abort();
}

}  // namespace qb::fuzz
