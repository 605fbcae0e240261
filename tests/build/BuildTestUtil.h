/*
 * Loads bytes into a memory stream and copies its whole contents out.
 */
#pragma once
// Memory-stream helpers of the build tests.
#include <cstdint>
#include <vector>

#include "common/ByteBuilder.h"
#include "streams/chunked/Streams.h"

namespace qb::test {

inline Bytes Contents(TMemoryStream& ms) {
  const auto* p = static_cast<const uint8_t*>(ms.Memory());
  return Bytes(p, p + ms.GetSize());
}
inline void Fill(TMemoryStream& ms, const Bytes& b) {
  // Emptying first leaves no tail of longer old data; the rewind lets readers start at 0.
  ms.SetSize(0);
  ms.WriteBuffer(b.data(), static_cast<int32_t>(b.size()));
  ms.SetPosition(0);
}

}  // namespace qb::test
