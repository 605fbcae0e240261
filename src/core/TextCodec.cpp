/*
 * Converts text between UTF-8, Windows-1252 and UTF-16 by decoding one code point at a time and
 * re-encoding it. UTF-8 input goes through NextUtf8, UTF-16 input through NextUtf16, and UTF-8
 * output above ASCII is built by AppendUtf8. Both decoders move the caller's index forward by at
 * least one unit per call, which is what ends the conversion loops. No state is kept between
 * calls.
 */
#include "core/TextCodec.h"

#include <cstdint>

namespace qb {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Code points of the bytes 0x80..0x9F; the rest of the code page equals Latin-1.
constexpr char16_t kHigh1252[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  //
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  //
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  //
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Does no range check: the decoders have already replaced surrogates and values above U+10FFFF.
// U+20AC takes the three-byte branch and gives E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Decodes the code point at s[i] and advances i; a malformed sequence yields U+FFFD and
// advances past its longest valid-looking prefix (at least one byte).
char32_t NextUtf8(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int len;
  char32_t c;
  char32_t min;
  // C0 and C1 could only start overlong forms, F5 and above would exceed U+10FFFF, and 80 to BF
  // are continuation bytes, so none of them may lead.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, c = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, c = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, c = b0 & 0x07, min = 0x10000;
  } else {
    ++i;
    return kReplacement;
  }
  std::size_t j = i + 1;
  for (int k = 1; k < len; ++k, ++j) {
    if (j >= s.size() || (static_cast<unsigned char>(s[j]) & 0xC0) != 0x80) {
      // The offending byte is not consumed, so it is decoded next: E2 82 41 gives U+FFFD, then
      // 'A'.
      i = j;
      return kReplacement;
    }
    c = (c << 6) | (static_cast<unsigned char>(s[j]) & 0x3F);
  }
  i = j;
  // Catches what the lead byte cannot show: E0 80 80 decodes to 0, below min 0x800. The whole
  // sequence is already consumed, so it yields a single U+FFFD.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return kReplacement;
  return c;
}

}  // namespace

std::string AnsiToUtf8(std::string_view ansi) {
  std::string out;
  out.reserve(ansi.size());
  for (char ch : ansi) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x80) out += ch;
    else if (b < 0xA0) AppendUtf8(out, kHigh1252[b - 0x80]);
    else AppendUtf8(out, b);
  }
  return out;
}

std::string Utf8ToAnsi(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const char32_t c = NextUtf8(utf8, i);
    // 0x80 to 0x9F must go through the table, where U+0081 is found but U+0080 is not and becomes
    // '?'.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
      out += static_cast<char>(c);
      continue;
    }
    char mapped = '?';
    for (int k = 0; k < 32; ++k) {
      if (kHigh1252[k] == c) {
        mapped = static_cast<char>(0x80 + k);
        break;
      }
    }
    out += mapped;
  }
  return out;
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const char32_t c = NextUtf8(utf8, i);
    if (c < 0x10000) {
      out += static_cast<char16_t>(c);
    } else {
      // U+1F600 leaves 0xF600 after the subtraction, giving D83D and DE00.
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
  }
  return out;
}

// Requires Index < utf16.size(). An unpaired high surrogate consumes only itself, so the unit
// after it is decoded separately.
char32_t NextUtf16(std::u16string_view utf16, std::size_t& Index) {
  char32_t c = utf16[Index++];
  if (c >= 0xD800 && c <= 0xDBFF && Index < utf16.size() && utf16[Index] >= 0xDC00 && utf16[Index] <= 0xDFFF)
    return 0x10000 + ((c - 0xD800) << 10) + (utf16[Index++] - 0xDC00);
  return c >= 0xD800 && c <= 0xDFFF ? kReplacement : c;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (std::size_t i = 0; i < utf16.size();) AppendUtf8(out, NextUtf16(utf16, i));
  return out;
}

std::string Utf8Repair(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const std::size_t start = i;
    const char32_t c = NextUtf8(utf8, i);
    // A U+FFFD already present in the input is kept, so repairing text twice changes nothing more.
    if (c == kReplacement && !(i - start == 3 && utf8.substr(start, 3) == "\xEF\xBF\xBD"))
      AppendUtf8(out, kReplacement);
    else
      out.append(utf8.substr(start, i - start));
  }
  return out;
}

}  // namespace qb
