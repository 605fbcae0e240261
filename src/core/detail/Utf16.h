/*
 * Decodes UTF-8 one code point at a time and passes it on as one or two UTF-16 units; the other
 * direction joins surrogate pairs and writes one to four bytes. Bad input is replaced and does not
 * stop the conversion, so the functions report no error.
 */
#pragma once
// UTF-8 <-> UTF-16 conversion for the places that count or hash UTF-16 code units.
// Malformed UTF-8 and unpaired surrogates become U+FFFD.
#include <cstdint>
#include <string>
#include <string_view>

namespace qb::detail {

// Calls f(char16_t) for every UTF-16 code unit of the UTF-8 text, in order.
template <class F>
void ForEachUtf16Unit(std::string_view s, F&& f) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = p[i];
    uint32_t cp = 0xFFFD;
    std::size_t len = 1;
    if (c < 0x80) {
      cp = c;
    } else {
      std::size_t need = 0;
      uint32_t min = 0;
      // The lead byte tells how many continuation bytes must follow; min is the smallest code
      // point that needs this length. Other bytes keep need at 0 and are replaced singly.
      if ((c & 0xE0) == 0xC0) need = 1, cp = c & 0x1F, min = 0x80;
      else if ((c & 0xF0) == 0xE0) need = 2, cp = c & 0x0F, min = 0x800;
      else if ((c & 0xF8) == 0xF0) need = 3, cp = c & 0x07, min = 0x10000;
      std::size_t k = 0;
      if (need) {
        while (k < need && i + 1 + k < n && (p[i + 1 + k] & 0xC0) == 0x80) {
          cp = (cp << 6) | (p[i + 1 + k] & 0x3F);
          ++k;
        }
      }
      // Rejects truncated and overlong forms, values above U+10FFFF and encoded surrogates. C0 80
      // decodes to 0, below min 0x80, and gives one U+FFFD for both bytes.
      if (need && k == need && cp >= min && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF)) {
        len = need + 1;
      } else {
        cp = 0xFFFD;
        len = need ? k + 1 : 1;  // skip the lead byte and the continuation bytes seen
      }
    }
    i += len;
    if (cp >= 0x10000) {
      // U+1F600 becomes 0xF600; its upper ten bits, 0x3D, give D83D and its lower ten, 0x200, give
      // DE00.
      cp -= 0x10000;
      f(static_cast<char16_t>(0xD800 + (cp >> 10)));
      f(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      f(static_cast<char16_t>(cp));
    }
  }
}

inline std::u16string Utf8ToUtf16Units(std::string_view s) {
  std::u16string out;
  // Enough for any input, since no sequence yields more units than it has bytes.
  out.reserve(s.size());
  ForEachUtf16Unit(s, [&](char16_t u) { out.push_back(u); });
  return out;
}

inline void AppendCodePointUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

inline std::string Utf16UnitsToUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    uint32_t cp = s[i];
    // The bound check comes before s[i + 1] is read; a high surrogate at the end falls to the
    // replacement branch.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00u);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    AppendCodePointUtf8(out, cp);
  }
  return out;
}

}  // namespace qb::detail
