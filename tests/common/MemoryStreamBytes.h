#pragma once
// The bytes of a memory stream as a byte vector, and a memory stream refilled from one.
#include <cstdint>

#include "common/ByteBuilder.h"
#include "streams/chunked/StreamBase.h"

namespace qb::test {

inline Bytes Contents(TMemoryStream& ms) {
  const auto* p = static_cast<const uint8_t*>(ms.Memory());
  return Bytes(p, p + ms.GetSize());
}

// Replaces the stream's content by b; position 0.
inline void Fill(TMemoryStream& ms, const Bytes& b) {
  ms.SetSize(0);
  ms.WriteBuffer(b.data(), static_cast<int32_t>(b.size()));
  ms.SetPosition(0);
}

}  // namespace qb::test
