#pragma once
// 16-byte identifiers of interfaces and classes, with a compile-time literal.
#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qb {

struct Guid {
  uint32_t D1 = 0;
  uint16_t D2 = 0;
  uint16_t D3 = 0;
  uint8_t D4[8] = {};

  constexpr bool operator==(const Guid&) const = default;
  constexpr auto operator<=>(const Guid&) const = default;

  constexpr bool IsNull() const { return *this == Guid{}; }

  // Braced upper-case text form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
  std::string ToString() const;
  // Parses the braced form (hex digits in any case); raises EConvertError on malformed text.
  static Guid FromString(std::string_view text);
  // Parses without raising; false on malformed text.
  static bool TryParse(std::string_view text, Guid& out) noexcept;

  // Stored form: D1, D2, D3 little-endian, then the eight D4 bytes.
  void ToBytes(uint8_t out[16]) const noexcept;
  static Guid FromBytes(const uint8_t in[16]) noexcept;
};

namespace detail {
constexpr int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
// Shared parser: answers false on malformed text (usable at compile time and run time).
constexpr bool ParseGuid(std::string_view s, Guid& g) {
  if (s.size() != 38 || s[0] != '{' || s[37] != '}' || s[9] != '-' || s[14] != '-' ||
      s[19] != '-' || s[24] != '-')
    return false;
  auto hex = [&](std::size_t pos, int count, uint64_t& v) {
    v = 0;
    for (int i = 0; i < count; ++i) {
      const int d = HexDigit(s[pos + static_cast<std::size_t>(i)]);
      if (d < 0) return false;
      v = v * 16 + static_cast<uint64_t>(d);
    }
    return true;
  };
  uint64_t v = 0;
  if (!hex(1, 8, v)) return false;
  g.D1 = static_cast<uint32_t>(v);
  if (!hex(10, 4, v)) return false;
  g.D2 = static_cast<uint16_t>(v);
  if (!hex(15, 4, v)) return false;
  g.D3 = static_cast<uint16_t>(v);
  const std::size_t pos[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (int i = 0; i < 8; ++i) {
    if (!hex(pos[i], 2, v)) return false;
    g.D4[i] = static_cast<uint8_t>(v);
  }
  return true;
}
}  // namespace detail

// "{4228F958-D4F2-4CFF-8768-4BA35D2CB8E4}"_guid; malformed text does not compile.
consteval Guid operator""_guid(const char* text, std::size_t len) {
  Guid g;
  if (!detail::ParseGuid(std::string_view(text, len), g)) throw "malformed GUID literal";
  return g;
}

inline constexpr Guid GUID_NULL{};

// A new random (version 4) GUID from the system's random source.
Guid CreateGUID();

struct GuidHash {
  std::size_t operator()(const Guid& g) const noexcept;
};

}  // namespace qb
