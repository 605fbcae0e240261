/*
 * Fixes the exact text and byte forms of GUIDs, format strings, resource strings and formatted
 * floats, for the most part as tables of input and expected result. Bad input has to raise
 * EConvertError, and two tests also compare the message. The resource string test installs a
 * global translator and resets it to null, so that later tests see the untranslated texts.
 */
#include <gtest/gtest.h>

#include "core/Exceptions.h"
#include "core/Format.h"
#include "core/Guid.h"

using namespace qb;

TEST(Guid, LiteralStoresLittleEndianFieldsThenBytes) {
  // Being constexpr, the literal is parsed while compiling.
  constexpr Guid g = "{4228F958-D4F2-4CFF-8768-4BA35D2CB8E4}"_guid;
  uint8_t bytes[16];
  g.ToBytes(bytes);
  // The first three fields are stored low byte first: 4228F958 becomes 58 F9 28 42, D4F2 becomes
  // F2 D4 and 4CFF becomes FF 4C. The last eight bytes keep the order in which they are written.
  const uint8_t expected[16] = {0x58, 0xF9, 0x28, 0x42, 0xF2, 0xD4, 0xFF, 0x4C,
                                0x87, 0x68, 0x4B, 0xA3, 0x5D, 0x2C, 0xB8, 0xE4};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(bytes[i], expected[i]) << "byte " << i;
  EXPECT_EQ(Guid::FromBytes(bytes), g);
}

TEST(Guid, TextRoundTripsBracedUpperCase) {
  const Guid g = Guid::FromString("{4228f958-d4f2-4cff-8768-4ba35d2cb8e4}");
  EXPECT_EQ(g.ToString(), "{4228F958-D4F2-4CFF-8768-4BA35D2CB8E4}");
  EXPECT_EQ(Guid::FromString(g.ToString()), g);
  EXPECT_EQ(GUID_NULL.ToString(), "{00000000-0000-0000-0000-000000000000}");
}

TEST(Guid, MalformedTextRaisesConvertError) {
  // In turn: empty, empty braces, no braces, a digit too few, a letter that is no hex digit, a
  // wrong separator and a digit too many.
  for (const char* bad : {"", "{}", "4228F958-D4F2-4CFF-8768-4BA35D2CB8E4",
                          "{4228F958-D4F2-4CFF-8768-4BA35D2CB8E}", "{4228F958-D4F2-4CFF-8768-4BA35D2CB8EG}",
                          "{4228F958_D4F2-4CFF-8768-4BA35D2CB8E4}", "{4228F958-D4F2-4CFF-8768-4BA35D2CB8E44}"}) {
    EXPECT_THROW(Guid::FromString(bad), EConvertError) << bad;
    Guid out;
    // TryParse reports the same bad texts by its result, without raising.
    EXPECT_FALSE(Guid::TryParse(bad, out)) << bad;
  }
  try {
    Guid::FromString("nonsense");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'nonsense' is not a valid GUID value");
  }
}

TEST(Format, DelphiSpecifiers) {
  // The results are computed while the table is built. For integers the precision pads with zeros
  // (5 gives "05"), and * takes the width from the arguments. An index also moves the position for
  // what follows: after %0:s a plain %s takes argument 1, which gives "b a b".
  struct Case {
    std::string got, want;
  } cases[] = {
      {Format("%s (%d)", "Bild", 3), "Bild (3)"},
      {Format("%.2d", 5), "05"},
      {Format("%x", 255), "FF"},
      {Format("%.4x", 255), "00FF"},
      {Format("%5d|%-5d|", 42, 42), "   42|42   |"},
      {Format("%*d", 4, 7), "   7"},
      {Format("%1:s %0:s %s", "a", "b"), "b a b"},
      {Format("%.3s", "abcdef"), "abc"},
      {Format("%u", 4294967295u), "4294967295"},
      {Format("%d", -12), "-12"},
      {Format("%.2f", 2.345), "2.35"},
      {Format("%f", 1.5), "1.50"},
      {Format("%n", 1234567.891), "1,234,567.89"},
      {Format("%e", 1234.5), "1.23450000000000E+003"},
      {Format("%g", 0.5), "0.5"},
      {Format("100%%"), "100%"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Format, BadFormatsRaiseConvertError) {
  // A text for %d, one argument too few, and an unknown letter are the three ways to fail here.
  EXPECT_THROW(Format("%d", "text"), EConvertError);
  EXPECT_THROW(Format("%s %s", "one"), EConvertError);
  EXPECT_THROW(Format("%q", 1), EConvertError);
  try {
    // The second %d finds no argument; the message then quotes the whole format, not just that
    // specifier.
    Format("%d %d", 1);
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "No argument for format '%d %d'");
  }
}

TEST(ResourceStrings, TranslationHookAppliesWhenRaised) {
  static constexpr ResourceString SText{"SText", "Datei %s fehlt"};
  EXPECT_EQ(ResFmt(SText, "a.kfd"), "Datei a.kfd fehlt");
  // The hook is asked for any resource string, so it must return the original text for names it
  // does not translate.
  SetResStringTranslator([](const ResourceString& r) {
    return std::string(r.Name) == "SText" ? std::string("File %s is missing") : std::string(r.Text);
  });
  // The same SText gives another result now, so the text is looked up at each call and not kept
  // from the first one.
  EXPECT_EQ(ResFmt(SText, "a.kfd"), "File a.kfd is missing");
  SetResStringTranslator(nullptr);
  EXPECT_EQ(LoadResString(SText), "Datei %s fehlt");
}

TEST(Format, FloatsRoundHalfAwayFromZeroInDecimal) {
  // Rounding looks at the exact value of the double. 0.25 is a true tie and goes to 0.3, where
  // rounding to even would give 0.2. A negative value that rounds to zero loses its sign. For %e
  // and %g the precision counts all digits, not decimals: 9.9996 with %.3e is "1.00E+001".
  struct Case {
    std::string got, want;
  } cases[] = {
      {Format("%.1f", 0.25), "0.3"},
      {Format("%.1f", -0.25), "-0.3"},
      {Format("%.0f", 2.5), "3"},
      {Format("%.2f", 0.125), "0.13"},
      {Format("%.2f", 9.995), "9.99"},  // the double is 9.99499999999999922..., not a tie
      {Format("%.2f", -0.001), "0.00"},
      {Format("%.3f", 0.0005), "0.001"},
      {Format("%.2f", 1e-9), "0.00"},
      {Format("%.0f", 999.5), "1000"},
      {Format("%n", 999999.999), "1,000,000.00"},
      {Format("%.3e", 9.9996), "1.00E+001"},
      {Format("%g", 123456789012345678.0), "1.23456789012346E17"},
      {Format("%g", 0.0001), "0.0001"},
      {Format("%g", 1.0 / 3), "0.333333333333333"},
      {Format("%g", -2.5), "-2.5"},
      {Format("%.3g", 1234.0), "1.23E3"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(FormatFloat, NumberFormatSyntax) {
  TFormatSettings german;
  // Only the output changes with these settings. The pattern keeps comma for grouping and point
  // for decimals, so ",0.0 %" turns 1234.56 into "1.234,6 %".
  german.DecimalSeparator = ',';
  german.ThousandSeparator = '.';
  // The default settings group with a comma and use a point for decimals, as the expected texts
  // show.
  const TFormatSettings plain;
  struct Case {
    const char* Fmt;
    double Value;
    const TFormatSettings* Settings;
    const char* Expected;
  } cases[] = {
      {",0.0 %", 1234.56, &german, "1.234,6 %"},
      {",0 %", 1234.56, &german, "1.235 %"},
      {",0.0 %", 1234.56, &plain, "1,234.6 %"},
      {"0.00", 0.125, &plain, "0.13"},     // half away from zero, in decimal
      {"0.00", -0.004, &plain, "0.00"},    // no sign once rounded to zero
      {",0.0", -1234567.25, &plain, "-1,234,567.3"},
      {"000", 7, &plain, "007"},
      {"0.##", 2.5, &plain, "2.5"},        // optional decimals drop trailing zeros
      {"0.##", 2, &plain, "2"},
      {"#.0", 0.5, &plain, ".5"},
      {"Wert: 0 cm", 12, &plain, "Wert: 12 cm"},
      {"", 0.1, &plain, "0.1"},
      {"abc", 5, &plain, "abc"},           // no number placeholder: the text as it stands
  };
  for (const Case& c : cases) EXPECT_EQ(FormatFloat(c.Fmt, c.Value, *c.Settings), c.Expected) << c.Fmt << " " << c.Value;
}
