#include <gtest/gtest.h>

#include "core/TextCodec.h"

using namespace qb;

TEST(TextCodec, AnsiCodePageRoundTripsEveryByte) {
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  const std::string utf8 = AnsiToUtf8(all);
  EXPECT_EQ(Utf8ToAnsi(utf8), all);
  EXPECT_EQ(Utf8Repair(utf8), utf8);  // the decoder only makes valid UTF-8
}

TEST(TextCodec, AnsiMapping) {
  const std::pair<std::string, std::string> table[] = {
      {"\x80", "\xE2\x82\xAC"},       // euro sign
      {"\x9F", "\xC5\xB8"},           // Y with diaeresis
      {"\x8D", "\xC2\x8D"},           // undefined in the code page: the control of that number
      {"\xE4\xF6\xFC\xDF", "äöüß"},
      {"plain", "plain"},
  };
  for (const auto& [ansi, utf8] : table) {
    EXPECT_EQ(AnsiToUtf8(ansi), utf8);
    EXPECT_EQ(Utf8ToAnsi(utf8), ansi);
  }
  EXPECT_EQ(Utf8ToAnsi("a\xE2\x88\x9E" "b\xF0\x9F\x98\x80"), "a?b?");  // not in the code page
}

TEST(TextCodec, MalformedUtf8BecomesReplacementCharacters) {
  const std::string R = "\xEF\xBF\xBD";
  const std::pair<std::string, std::string> table[] = {
      {"\xC3\x28", R + "("},              // missing continuation byte
      {"\xC0\xAF", R + R},                // overlong form (bad lead byte, stray continuation)
      {"\xE0\x80\xAF", R},                // overlong three-byte form
      {"\xED\xA0\x80", R},                // surrogate
      {"\xF4\x90\x80\x80", R},            // beyond U+10FFFF
      {"ab\xE2\x82", "ab" + R},           // cut off at the end
      {"\x80x", R + "x"},                 // stray continuation
      {R, R},                             // a real replacement character stays one
  };
  for (const auto& [in, out] : table) EXPECT_EQ(Utf8Repair(in), out) << in;
}

TEST(TextCodec, Utf16WithSurrogatePairs) {
  const std::string text = "a\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80";
  const std::u16string wide = Utf8ToUtf16(text);
  EXPECT_EQ(wide, (std::u16string{u'a', 0xE4, 0x20AC, 0xD83D, 0xDE00}));
  EXPECT_EQ(Utf16ToUtf8(wide), text);
  EXPECT_EQ(Utf16ToUtf8(std::u16string{0xD83D, u'x', 0xDE00}), "\xEF\xBF\xBDx\xEF\xBF\xBD");  // lone halves
  EXPECT_EQ(Utf8ToUtf16("\xFF"), std::u16string(1, 0xFFFD));
}
