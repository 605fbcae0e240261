#pragma once
// The font as stored values: face name, size in points, colour and style set. A plain value;
// the widget toolkit's font is made from it where text is drawn.
#include <cstdint>
#include <initializer_list>
#include <string>

namespace qb {

// The class library's 32-bit colour value (0x00BBGGRR for plain colours).
using TColor = int32_t;

enum TFontStyle : uint8_t { fsBold = 0, fsItalic = 1, fsUnderline = 2, fsStrikeOut = 3 };

// A set of font styles; bit n stands for the style of ordinal n (the stored byte).
class TFontStyles {
 public:
  constexpr TFontStyles() noexcept = default;
  constexpr TFontStyles(std::initializer_list<TFontStyle> styles) noexcept {
    for (TFontStyle s : styles) Include(s);
  }
  static constexpr TFontStyles FromBits(uint8_t bits) noexcept {
    TFontStyles r;
    r.FBits = bits & 0x0F;
    return r;
  }
  constexpr uint8_t Bits() const noexcept { return FBits; }
  constexpr bool Contains(TFontStyle s) const noexcept { return (FBits >> s) & 1; }
  constexpr void Include(TFontStyle s) noexcept { FBits = static_cast<uint8_t>(FBits | (1u << s)); }
  constexpr void Exclude(TFontStyle s) noexcept { FBits = static_cast<uint8_t>(FBits & ~(1u << s)); }
  constexpr bool operator==(const TFontStyles&) const noexcept = default;

 private:
  uint8_t FBits = 0;
};

class TFont {
 public:
  std::string Name;  // UTF-8
  int32_t Size = 8;  // points
  TColor Color = 0;
  TFontStyles Style;

  bool operator==(const TFont&) const = default;
};

}  // namespace qb
