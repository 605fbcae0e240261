/*
 * Checks the text helpers against fixed inputs, with a loop over a small table where several
 * inputs share a rule, so a new case is usually one more row. The last test works differently: it
 * links reference-counted objects into a chain of owners and then asks for owners, classes and
 * texts through interfaces. Its steps depend on the links made first and on results left by
 * earlier calls, so their order matters.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/TextHelpers.h"

using namespace qb;

TEST(TextHelpers, LinesAndTokens) {
  struct Count {
    const char* text;
    int32_t lines;
  };
  // The count is the number of CR LF pairs plus one if other characters remain: "a\r\nb" has one
  // pair and leaves "ab", so 2, while "\r\n" leaves nothing and gives 1. A lone LF ends no line.
  const Count counts[] = {{"", 0}, {"a\r\nb", 2}, {"a\r\n", 2}, {"\r\n", 1}, {"\r\n\r\n", 2},
                          {"a", 1}, {"a\nb", 1},   {"\r\r\n\n", 2}};  // a deletion that joins CR and LF counts again
  for (const Count& c : counts) EXPECT_EQ(LineCount(c.text), c.lines) << '"' << c.text << '"';

  struct Item {
    const char* text;
    int32_t n;
    const char* expected;
  };
  // Line numbers start at 0. A number past the end gives an empty string, and a negative one is
  // read as the first line.
  const Item lines[] = {{"a\r\nb", 1, "b"}, {"a\r\nb", 5, ""}, {"a\r\nb", -3, "a"}, {"", 0, ""}, {"a\r\n", 1, ""}};
  for (const Item& c : lines) EXPECT_EQ(GetLine(c.text, c.n), c.expected) << c.text << " " << c.n;

  // Tokens count from 0, so 2 is the third token and 3, one past the end, gives an empty string
  // instead of an error.
  EXPECT_EQ(GetToken("1.2.3", ".", 2), "3");
  EXPECT_EQ(GetToken("1.2.3", ".", 3), "");
  EXPECT_EQ(GetToken("a::b", "::", 1), "b");
  EXPECT_EQ(TokenCount("1.2.3", "."), 3);
  EXPECT_EQ(TokenCount("1.2.", "."), 3);  // separators plus one for the other characters
  // An empty separator never splits (and never loops).
  EXPECT_EQ(TokenCount("abc", ""), 1);
  EXPECT_EQ(GetToken("abc", "", 0), "abc");
  EXPECT_EQ(GetToken("abc", "", 1), "");
}

TEST(TextHelpers, SplitTextToList) {
  struct Case {
    const char* text;
    bool skipEmpty;
    std::vector<std::string> parts;
  };
  // Without skipEmpty an empty part is kept when a separator follows it, as in ",a".
  const Case cases[] = {
      {"", false, {}},
      {"a,,b,", false, {"a", "", "b"}},  // the empty rest is always left out
      {"a,,b,", true, {"a", "b"}},
      {",a", false, {"", "a"}},
      {"abc", false, {"abc"}},
  };
  for (const Case& c : cases) {
    Ref<IStringList> l = SplitTextToList(c.text, ",", c.skipEmpty);
    std::vector<std::string> got;
    for (int32_t i = 0; i < l->GetCount(); ++i) got.push_back(l->Get(i));
    EXPECT_EQ(got, c.parts) << c.text;
  }
}

TEST(TextHelpers, SmallTextRoutines) {
  // The last argument makes the search case-sensitive: with true only the small x goes, with false
  // both X go as well.
  EXPECT_EQ(RemoveAllOccurrences("aXbxcX", "x", true), "aXbcX");
  EXPECT_EQ(RemoveAllOccurrences("aXbxcX", "x", false), "abc");
  EXPECT_EQ(RemoveAllOccurrences("abc", "", false), "abc");
  EXPECT_EQ(RemoveControlChars("a\tb\r\nc\x1f"), "abc");
  EXPECT_EQ(RemoveControlChars("\xC3\xA4"), "\xC3\xA4");  // UTF-8 bytes are not control chars
  EXPECT_EQ(TrimLeadingChar("00120", '0'), "120");
  EXPECT_EQ(TrimLeadingChar("000", '0'), "");
  EXPECT_EQ(LastCharPos('.', "a.b.c"), 4);
  EXPECT_EQ(LastCharPos('x', "a.b.c"), -1);
  // The result has 16 digits whatever the value, and a negative number shows its two's complement
  // bits.
  EXPECT_EQ(Int64ToHex(255), "00000000000000FF");
  EXPECT_EQ(Int64ToHex(-1), "FFFFFFFFFFFFFFFF");
}

TEST(TextHelpers, PlayTimes) {
  EXPECT_EQ(FormatMinutesSeconds(65000), "1:05");
  EXPECT_EQ(FormatMinutesSeconds(600000), "10:00");
  // The rest below a second is cut off, not rounded, so 59999 ms stays at 0:59.
  EXPECT_EQ(FormatMinutesSeconds(59999), "0:59");
  struct Case {
    int32_t ms, decimals;
    const char* expected;
  };
  // From one minute on, the decimals argument has no effect: whole seconds show no fraction, and
  // 60050 ms keeps .05 even with 0 decimals. Below a minute the value is rounded to that many
  // decimals, so 59999 ms becomes "60 s" and does not switch to the minute form.
  const Case cases[] = {{61230, 2, "1:01.23 min"}, {61000, 2, "1:01 min"}, {60050, 0, "1:00.05 min"},
                        {1500, 1, "1.5 s"},         {59999, 0, "60 s"},      {0, 2, "0.00 s"}};
  for (const Case& c : cases) EXPECT_EQ(FormatDuration(c.ms, c.decimals), c.expected) << c.ms;
}

TEST(TextHelpers, EncodeCharsAndTexts) {
  EXPECT_EQ(EncodeChar(u'A', 1), "#65");
  EXPECT_EQ(EncodeChar(u'A', 2), "&#65;");
  EXPECT_EQ(EncodeChar(u'A', 3), "%41");
  EXPECT_EQ(EncodeChar(u'\n', 3), "%0A");
  EXPECT_EQ(EncodeChar(u'A', 4), "_65");
  EXPECT_EQ(EncodeChar(u'\u00E4', 0), "\xC3\xA4");

  TCharCodeSet safe;
  for (char c = 'a'; c <= 'z'; ++c) safe.set(static_cast<unsigned char>(c));
  // Mode 0: everything outside the set is encoded; a code above 255 is never in it.
  EXPECT_EQ(EncodeText("ab C\xC3\xA4", safe, 0, false, nullptr, 2), "ab&#32;&#67;&#228;");
  // With true as the fourth argument, letter case is ignored: C matches the c in the set and
  // stays, and for the same reason B is encoded in mode 1 below. The percent form uses at least
  // two hex digits and more if needed, so the space gives %20 and the euro sign, 0x20AC, gives
  // %20AC.
  EXPECT_EQ(EncodeText("ab C\xE2\x82\xAC", safe, 0, true, nullptr, 3), "ab%20C%20AC");
  // Mode 1: only the characters in the set are encoded; pairs of surrogates stay whole.
  EXPECT_EQ(EncodeText("aB\xF0\x9F\x98\x80", safe, 1, true, nullptr, 4), "_97_66\xF0\x9F\x98\x80");
  // Encoding 0 takes the replacement from the callback; without a callback the chosen characters
  // vanish from the result.
  EXPECT_EQ(EncodeText("ab", safe, 1, false, nullptr, 0), "");
  EXPECT_EQ(EncodeText("ab", safe, 1, false, [](char16_t c, bool) { return std::string(2, static_cast<char>(c)); }, 0),
            "aabb");
}

TEST(TextHelpers, MeasurementUnits) {
  TUnitValue in{1, utInch}, out;
  ConvertUnitValue(in, utInch, utMillimeter, out);
  EXPECT_DOUBLE_EQ(out.Value, 25.4);
  EXPECT_EQ(out.UnitType, utMillimeter);
  ConvertUnitValue(TUnitValue{1, utMeter}, utMeter, utCentimeter, out);
  EXPECT_DOUBLE_EQ(out.Value, 100);
  // A unit number raised by 128 counts as the plain unit, while an unknown number such as 42 falls
  // back to 1 per inch.
  EXPECT_DOUBLE_EQ(UnitsPerInch(static_cast<TUnitType>(128 + utMillimeter)), 25.4);
  EXPECT_DOUBLE_EQ(UnitsPerInch(static_cast<TUnitType>(42)), 1);

  TUnitValue v;
  SetUnitValueNumber(v, 2.54);
  EXPECT_DOUBLE_EQ(UnitValueToPixels(v, utCentimeter, 300), 300);
  SetUnitValueNumber(v, 100);
  // Values in utPixel are scaled too: 100 / 72 * 144 = 200, so they count as 72 to the inch.
  EXPECT_DOUBLE_EQ(UnitValueToPixels(v, utPixel, 144), 200);

  SetUnitValueNumber(v, 0.5);
  // Halves round to the even neighbour, which is why 2.5 gives 2 but 3.5 gives 4.
  EXPECT_EQ(UnitValueToPixelsRounded(v, utInch, 3), 2);  // 1.5
  EXPECT_EQ(UnitValueToPixelsRounded(v, utInch, 5), 2);  // 2.5
  EXPECT_EQ(UnitValueToPixelsRounded(v, utInch, 7), 4);  // 3.5
  SetUnitValueNumber(v, -0.5);
  EXPECT_EQ(UnitValueToPixelsRounded(v, utInch, 5), -2);

  // Pixels and back at one resolution give the length again.
  SetUnitValueNumber(v, 600);
  TUnitValue mm;
  // 600 pixels at 300 per inch are 2 inches, or 50.8 mm.
  ConvertUnitValueWithResolution(v, utPixel, utMillimeter, mm, 300);
  EXPECT_DOUBLE_EQ(mm.Value, 50.8);
  TUnitValue px;
  ConvertUnitValueWithResolution(mm, utMillimeter, utPixel, px, 300);
  EXPECT_DOUBLE_EQ(px.Value, 600);
  EXPECT_EQ(px.UnitType, utCentimeter);
  TUnitValue same;
  // With equal units the number passes through and the resolution plays no part.
  ConvertUnitValueWithResolution(v, utInch, utInch, same, 300);
  EXPECT_DOUBLE_EQ(same.Value, 600);

  // A zero resolution gives no pixel count to round: a clear error, not undefined behaviour.
  SetUnitValueNumber(v, 1);
  TUnitValue inf;
  // The conversion itself lets the zero through; the exception comes only when the result is
  // rounded to an integer.
  PixelsToUnitValue(v, utInch, inf, 0);
  EXPECT_THROW(UnitValueToPixelsRounded(inf, utInch, 1), EConvertError);
}

namespace {

struct INode : IInterface {
  QB_INTERFACE(INode, IInterface, "{7D3E1F20-5A6B-4C7D-8E9F-0A1B2C3D4E01}")
};
// Among the node classes only TMarkedNode answers this interface, so a search for it has to pass
// over the others.
struct IMarker : IInterface {
  QB_INTERFACE(IMarker, IInterface, "{7D3E1F20-5A6B-4C7D-8E9F-0A1B2C3D4E02}")
};

// FOwner is a counted reference, so a node keeps its whole chain of owners alive; a ring of nodes
// would never be freed.
class TNode : public Implements<TInterfacedObject, INode, IHasOwner, ISelf, IText> {
  QB_CLASS(TNode, TInterfacedObject)
 public:
  Ref<IInterface> GetOwner() override { return FOwner; }
  void SetOwner(IInterface* Value) override { FOwner = Ref<IInterface>(Value); }
  TObject* Self() override { return this; }
  std::string GetText() override { return FText; }
  void SetText(const std::string& Value) override { FText = Value; }
  Ref<IInterface> FOwner;
  std::string FText;
};
class TRootNode : public TNode {
  QB_CLASS(TRootNode, TNode)
};
class TMarkedNode : public Implements<TNode, IMarker> {
  QB_CLASS(TMarkedNode, TNode)
};
// An owner that answers neither IHasOwner nor the asked interface ends the walk.
class TBare : public TInterfacedObject {};

// Offers its text only as UTF-16, which makes the text helpers convert in both directions.
class TWide : public Implements<TInterfacedObject, IWideText> {
 public:
  std::u16string GetText() override { return FText; }
  void SetText(const std::u16string& Value) override { FText = Value; }
  std::u16string FText;
};

}  // namespace

TEST(TextHelpers, ObjectTextsAndOwnerChain) {
  Ref<INode> root(New<TRootNode>());
  Ref<INode> marked(New<TMarkedNode>());
  Ref<INode> leaf(New<TNode>());
  Query<IHasOwner>(marked)->SetOwner(root.get());
  Query<IHasOwner>(leaf)->SetOwner(marked.get());

  // Interface pointers of different types to one object need not be equal, so the objects behind
  // them are compared.
  EXPECT_TRUE(SameInterfaceObject(GetInterfaceOwner(leaf.get()), marked));
  EXPECT_EQ(GetSelfObject(root.get())->ClassName(), "TRootNode");
  EXPECT_TRUE(SelfInheritsFrom(marked.get(), TNode::StaticClass()));
  EXPECT_EQ(FindOwnerOfClass(leaf.get(), TRootNode::StaticClass()), GetSelfObject(root.get()));
  // The search starts at the owner, not at the object itself: root is a TNode too, yet it is not
  // its own answer.
  EXPECT_EQ(FindOwnerOfClass(root.get(), TNode::StaticClass()), nullptr);  // no owner

  Ref<IMarker> found;
  EXPECT_TRUE(FindOwnerSupporting(Query<IHasOwner>(leaf).get(), found));
  EXPECT_TRUE(SameInterfaceObject(found, marked));
  EXPECT_FALSE(FindOwnerSupporting(Query<IHasOwner>(marked).get(), found));  // root lacks it and has no owner
  // A failed search also empties the result, which still held marked from the search before.
  EXPECT_FALSE(found);
  Ref<IInterface> bare(New<TBare>());
  Query<IHasOwner>(root)->SetOwner(bare.get());
  EXPECT_FALSE(FindOwnerSupporting(Query<IHasOwner>(marked).get(), found));

  SetInterfaceText(leaf.get(), "Blatt");
  bool answered = false;
  EXPECT_EQ(GetInterfaceText(leaf.get(), answered), "Blatt");
  EXPECT_TRUE(answered);
  EXPECT_EQ(GetObjectText(GetSelfObject(leaf.get())), "Blatt");
  // The flag tells an object without a text interface from one whose text is empty, as both give
  // "".
  EXPECT_EQ(GetInterfaceText(bare.get(), answered), "");
  EXPECT_FALSE(answered);
  EXPECT_EQ(GetInterfaceText(nullptr), "");

  Ref<IWideText> wide(New<TWide>());
  SetInterfaceText(wide.get(), "\xC3\xBC");
  EXPECT_EQ(static_cast<TWide*>(wide.get())->FText, u"\u00FC");
  EXPECT_EQ(GetInterfaceText(wide.get()), "\xC3\xBC");
  Query<IHasOwner>(root)->SetOwner(nullptr);
  Query<IHasOwner>(leaf)->SetOwner(nullptr);
  Query<IHasOwner>(marked)->SetOwner(nullptr);
}
