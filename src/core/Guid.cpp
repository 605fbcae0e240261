#include "core/Guid.h"

#include <cstdio>
#include <sys/random.h>
#include <pthread.h>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "core/Exceptions.h"

namespace qb {

QB_RESOURCESTRING(SInvalidGUID, "'%s' is not a valid GUID value")

std::string Guid::ToString() const {
  char buf[40];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", D1, D2, D3,
                D4[0], D4[1], D4[2], D4[3], D4[4], D4[5], D4[6], D4[7]);
  return buf;
}

bool Guid::TryParse(std::string_view text, Guid& out) noexcept {
  Guid g;
  if (!detail::ParseGuid(text, g)) return false;
  out = g;
  return true;
}

Guid Guid::FromString(std::string_view text) {
  Guid g;
  if (!detail::ParseGuid(text, g)) throw EConvertError(ResFmt(SInvalidGUID, std::string(text)));
  return g;
}

void Guid::ToBytes(uint8_t out[16]) const noexcept {
  out[0] = static_cast<uint8_t>(D1);
  out[1] = static_cast<uint8_t>(D1 >> 8);
  out[2] = static_cast<uint8_t>(D1 >> 16);
  out[3] = static_cast<uint8_t>(D1 >> 24);
  out[4] = static_cast<uint8_t>(D2);
  out[5] = static_cast<uint8_t>(D2 >> 8);
  out[6] = static_cast<uint8_t>(D3);
  out[7] = static_cast<uint8_t>(D3 >> 8);
  for (int i = 0; i < 8; ++i) out[8 + i] = D4[i];
}

Guid Guid::FromBytes(const uint8_t in[16]) noexcept {
  Guid g;
  g.D1 = static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 |
         static_cast<uint32_t>(in[2]) << 16 | static_cast<uint32_t>(in[3]) << 24;
  g.D2 = static_cast<uint16_t>(in[4] | in[5] << 8);
  g.D3 = static_cast<uint16_t>(in[6] | in[7] << 8);
  for (int i = 0; i < 8; ++i) g.D4[i] = in[8 + i];
  return g;
}

std::size_t GuidHash::operator()(const Guid& g) const noexcept {
  uint64_t h = g.D1 ^ (static_cast<uint64_t>(g.D2) << 32) ^ (static_cast<uint64_t>(g.D3) << 48);
  for (uint8_t b : g.D4) h = h * 1099511628211ull ^ b;
  return static_cast<std::size_t>(h);
}

namespace {
// Random bytes are fetched from the system in blocks; a fork starts a new block in the child,
// so parent and child never hand out the same bytes. A block serves 256 GUIDs: every new
// slideshow object takes one, and a system call per 32 of them was a tenth of a document's load.
std::atomic<uint32_t> gForkGeneration{0};
struct RandomBlock {
  uint8_t Bytes[4096];
  std::size_t Used = sizeof(Bytes);
  uint32_t Generation = 0;
};
thread_local RandomBlock tBlock;

void Refill(RandomBlock& b) {
  static const bool registered = [] {
    pthread_atfork(nullptr, nullptr, [] { ++gForkGeneration; });
    return true;
  }();
  (void)registered;
  std::size_t got = 0;
  while (got < sizeof b.Bytes) {
    const ssize_t n = getrandom(b.Bytes + got, sizeof b.Bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw Exception("CreateGUID: no random data");
    }
    got += static_cast<std::size_t>(n);
  }
  b.Used = 0;
  b.Generation = gForkGeneration.load();
}
}  // namespace

Guid CreateGUID() {
  RandomBlock& blk = tBlock;
  if (blk.Used + 16 > sizeof blk.Bytes || blk.Generation != gForkGeneration.load()) Refill(blk);
  uint8_t b[16];
  std::memcpy(b, blk.Bytes + blk.Used, 16);
  std::memset(blk.Bytes + blk.Used, 0, 16);
  blk.Used += 16;
  b[7] = static_cast<uint8_t>((b[7] & 0x0F) | 0x40);  // version 4 (high nibble of D3)
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return Guid::FromBytes(b);
}

}  // namespace qb
