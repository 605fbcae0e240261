#pragma once
// Text conversions between the program's UTF-8 strings and the other forms stored in files:
// the ANSI code page (a fixed Windows-1252 codec, never the C locale) and UTF-16.
// Malformed input never fails: it is replaced by U+FFFD (UTF-8, UTF-16) or '?' (ANSI).
#include <string>
#include <string_view>

namespace qb {

// Windows-1252 bytes to UTF-8. The five bytes the code page leaves undefined (0x81, 0x8D,
// 0x8F, 0x90, 0x9D) map to the control characters of the same number, as Windows does.
std::string AnsiToUtf8(std::string_view ansi);
// UTF-8 to Windows-1252; characters the code page lacks become '?'.
std::string Utf8ToAnsi(std::string_view utf8);

std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

// The character that starts at utf16[Index], moving Index past it: a surrogate pair is one
// character above the Basic Multilingual Plane; a surrogate without its partner is U+FFFD.
// Text drawn character by character goes through this, so that no pair is split into halves.
char32_t NextUtf16(std::u16string_view utf16, std::size_t& Index);

// The text with every malformed UTF-8 sequence (overlong forms, surrogates, values beyond
// U+10FFFF, stray or missing continuation bytes) replaced by U+FFFD.
std::string Utf8Repair(std::string_view utf8);

}  // namespace qb
