/*
 * Turns objects, texts and lengths into other forms through free functions that keep no state
 * between calls. An object's text is reached by querying its interfaces in a fixed order, and
 * owners are found by following GetOwner upwards. The line functions are the token functions with
 * CR LF as separator; counting and fetching use two different scans. Encoding walks the UTF-16
 * units that ForEachUtf16Unit supplies and builds UTF-8 again. Unit conversion goes through
 * inches, while the pixel functions multiply or divide by a resolution prepared in ResolutionIn.
 */
#include "core/TextHelpers.h"

#include <cmath>
#include <cstdio>

#include "core/detail/Utf16.h"

namespace qb {

namespace {

// Bytes outside a-z pass unchanged, so the bytes of multi-byte UTF-8 characters are not altered.
char FoldAscii(char c) noexcept { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// Counts the separators by deleting the first one again and again (a deletion can join the
// text around it into a new separator); Rest receives what is left. One pass over the text:
// the output so far never holds a separator, so the first one is always the one that ends
// at the newest character.
int32_t CountByDeletion(std::string_view Text, std::string_view Sep, std::string& Rest) {
  // With Sep "ab", the text "aabb" gives 2: the first deletion leaves "a", and the next "b"
  // completes a second separator.
  Rest.clear();
  if (Sep.empty()) {
    Rest.assign(Text);
    return 0;
  }
  int32_t count = 0;
  for (char c : Text) {
    Rest.push_back(c);
    if (Rest.size() >= Sep.size() && std::string_view(Rest).substr(Rest.size() - Sep.size()) == Sep) {
      Rest.resize(Rest.size() - Sep.size());
      ++count;
    }
  }
  return count;
}

// Leftover text counts as one more item however many pieces it came from: "a,b" leaves "ab" and
// gives 1 + 1 = 2, while "," leaves nothing and gives 1.
int32_t CountItems(std::string_view Text, std::string_view Sep) {
  std::string rest;
  const int32_t n = CountByDeletion(Text, Sep, rest);
  return n + (rest.empty() ? 0 : 1);
}

// Searches the text as it stands, without the joining that CountByDeletion does. For "a,b" and N =
// 1 the first separator is at 1, so the item starts at 2 and runs to the end.
std::string ItemAt(std::string_view Text, std::string_view Sep, int32_t N) {
  // An empty separator would be found at every position, so the whole text is item 0 here, in line
  // with the count of 1 that CountItems gives for it.
  if (Sep.empty()) return N <= 0 ? std::string(Text) : std::string();
  std::size_t start = 0;
  for (int32_t i = 0; i < N; ++i) {
    const std::size_t p = Text.find(Sep, start);
    if (p == std::string_view::npos) return {};
    start = p + Sep.size();
  }
  // start may equal Text.size() after a trailing separator; find and substr accept that and the
  // item is empty.
  const std::size_t end = Text.find(Sep, start);
  return std::string(Text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

// The range check must come first: bitset::test throws for an index of 256 or more, and an
// exception leaving a noexcept function ends the program.
bool InCharSet(const TCharCodeSet& set, char16_t c) noexcept { return c < 256 && set.test(c); }

}  // namespace

// ---- text of objects ----

std::string GetInterfaceText(IInterface* Intf, bool& Found) {
  // Set before the queries because each successful one returns directly; falling out of the block
  // is the failure case.
  Found = true;
  if (Intf) {
    if (auto t = Query<ITextReadOnly>(Intf)) return t->GetText();
    if (auto t = Query<IText>(Intf)) return t->GetText();
    if (auto t = Query<IWideTextReadOnly>(Intf)) return detail::Utf16UnitsToUtf8(t->GetText());
    if (auto t = Query<IWideText>(Intf)) return detail::Utf16UnitsToUtf8(t->GetText());
  }
  Found = false;
  return {};
}

std::string GetInterfaceText(IInterface* Intf) {
  bool found;
  return GetInterfaceText(Intf, found);
}

std::string GetObjectText(TObject* Obj) { return Obj ? GetInterfaceText(Obj->ObjectIdentity()) : std::string(); }

void SetInterfaceText(IInterface* Intf, const std::string& Text) {
  if (!Intf) return;
  if (auto t = Query<IText>(Intf)) t->SetText(Text);
  else if (auto w = Query<IWideText>(Intf)) w->SetText(detail::Utf8ToUtf16Units(Text));
}

// ---- owner chain ----

Ref<IInterface> GetInterfaceOwner(IInterface* Intf) {
  if (auto h = Query<IHasOwner>(Intf)) return h->GetOwner();
  return nullptr;
}

Ref<IInterface> GetObjectOwner(TObject* Obj) { return Obj ? GetInterfaceOwner(Obj->ObjectIdentity()) : nullptr; }

// The result is a plain pointer without a reference of its own; the one taken by the query is gone
// on return.
TObject* GetSelfObject(IInterface* Intf) {
  if (auto s = Query<ISelf>(Intf)) return s->Self();
  return nullptr;
}

bool SelfInheritsFrom(IInterface* Intf, const MetaClass& AClass) {
  TObject* obj = GetSelfObject(Intf);
  return obj && obj->InheritsFrom(AClass);
}

TObject* FindOwnerOfClass(IInterface* Intf, const MetaClass& AClass) {
  // The current owner stays referenced by the loop variable while its own owner is fetched. Owners
  // without ISelf are passed over, and the walk relies on the chain ending in null.
  for (Ref<IInterface> owner = GetInterfaceOwner(Intf); owner; owner = GetInterfaceOwner(owner.get())) {
    if (SelfInheritsFrom(owner.get(), AClass)) return GetSelfObject(owner.get());
  }
  return nullptr;
}

bool FindOwnerSupporting(IHasOwner* Start, const Guid& IID, void** Found) {
  // Cleared before any check, so that a false result leaves null in the caller's variable.
  if (Found) *Found = nullptr;
  if (!Start || !Found) return false;
  Ref<IInterface> owner = Start->GetOwner();
  while (owner) {
    void* out = nullptr;
    // On success the reference that QueryInterface added passes to the caller, so it is not
    // released here.
    if (owner->QueryInterface(IID, &out) == S_OK && out) {
      *Found = out;
      return true;
    }
    Ref<IHasOwner> next = Query<IHasOwner>(owner);
    if (!next) return false;
    owner = next->GetOwner();
  }
  return false;
}

// ---- texts ----

int32_t LineCount(std::string_view Text) { return CountItems(Text, "\r\n"); }

std::string GetLine(std::string_view Text, int32_t N) { return ItemAt(Text, "\r\n", N); }

int32_t TokenCount(std::string_view Text, std::string_view Sep) { return CountItems(Text, Sep); }

std::string GetToken(std::string_view Text, std::string_view Sep, int32_t N) { return ItemAt(Text, Sep, N); }

Ref<IStringList> SplitTextToList(std::string_view Text, std::string_view Sep, bool SkipEmpty) {
  Ref<IStringList> list(New<TInterfacedStringList>());
  std::size_t start = 0;
  // "a,,b," with "," adds "a", an empty part when SkipEmpty is false, then "b"; start is then 5,
  // the text's size, so nothing is added for the end.
  while (start < Text.size()) {
    // An empty separator yields the whole text as one entry. Searching for it would also leave
    // start unmoved, and the loop would not end.
    const std::size_t p = Sep.empty() ? std::string_view::npos : Text.find(Sep, start);
    if (p == std::string_view::npos) {
      list->Add(std::string(Text.substr(start)));  // the rest is not empty here
      break;
    }
    if (p > start || !SkipEmpty) list->Add(std::string(Text.substr(start, p - start)));
    start = p + Sep.size();
  }
  return list;
}

// One pass from left to right over the source text; what a removal joins together is not examined
// again. Removing "ab" from "aabb" leaves "ab", whereas CountByDeletion would delete twice.
std::string RemoveAllOccurrences(std::string_view Text, std::string_view Pattern, bool CaseSensitive) {
  if (Pattern.empty()) return std::string(Text);
  auto matches = [&](std::size_t at) {
    if (at + Pattern.size() > Text.size()) return false;
    for (std::size_t k = 0; k < Pattern.size(); ++k) {
      const char a = Text[at + k], b = Pattern[k];
      if (CaseSensitive ? a != b : FoldAscii(a) != FoldAscii(b)) return false;
    }
    return true;
  };
  std::string r;
  r.reserve(Text.size());
  for (std::size_t i = 0; i < Text.size();) {
    if (matches(i)) {
      i += Pattern.size();
    } else {
      r.push_back(Text[i++]);
    }
  }
  return r;
}

// Drops the bytes 0 to 31, tab and line breaks included; 127 stays. The cast to unsigned matters
// where char is signed: UTF-8 bytes from 0x80 up would otherwise compare as negative and be lost.
std::string RemoveControlChars(std::string_view Text) {
  std::string r;
  r.reserve(Text.size());
  for (char c : Text)
    if (static_cast<unsigned char>(c) >= 32) r.push_back(c);
  return r;
}

std::string TrimLeadingChar(std::string_view Text, char C) {
  std::size_t i = 0;
  while (i < Text.size() && Text[i] == C) ++i;
  return std::string(Text.substr(i));
}

// Adding 1 makes the position 1-based: the last 'a' of "abca" is at 4.
int32_t LastCharPos(char C, std::string_view Text) {
  const std::size_t p = Text.rfind(C);
  return p == std::string_view::npos ? -1 : static_cast<int32_t>(p) + 1;
}

std::string Int64ToHex(int64_t Value) {
  // Sixteen digits and the terminating zero. Negative values show their two's complement, so -1
  // gives sixteen F.
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llX", static_cast<unsigned long long>(Value));
  return buf;
}

// ---- time texts ----

std::string FormatMinutesSeconds(int32_t Ms) {
  // 65000 ms gives 1 minute and 65 % 60 = 5 seconds; the "0%d" form pads the 5 to "05". Minutes
  // are not carried into hours.
  const int32_t minutes = Ms / 60000;
  const int32_t seconds = (Ms / 1000) % 60;
  return Format("%d:", minutes) + Format(seconds > 9 ? "%d" : "0%d", seconds);
}

std::string FormatDuration(int32_t Ms, int32_t Decimals) {
  // Negative durations also take this branch and appear as seconds. A negative Decimals counts as
  // 0, since it is written into the format string as the precision.
  if (Ms < 60000) {
    const int32_t places = Decimals < 0 ? 0 : Decimals;
    return Format("%." + std::to_string(places) + "f " + LoadResString(SDurationSecondsUnit), Ms / 1000.0);
  }
  std::string r = FormatMinutesSeconds(Ms);
  // Cut off, not rounded: 61059 ms leaves 59 / 10 = 5 and appends ".05".
  const int32_t hundredths = (Ms % 1000) / 10;
  if (hundredths != 0) r += Format(hundredths > 9 ? ".%d" : ".0%d", hundredths);
  return r + " min";
}

// ---- character encoding ----

std::string EncodeChar(char16_t C, int32_t Kind) {
  const int32_t code = C;
  switch (Kind) {
    case 1:
      return Format("#%d", code);
    case 2:
      return Format("&#%d;", code);
    case 3:
      // At least two lower-case digits, so 10 gives "%0a"; a unit above 255 gives more, as 0x20AC
      // gives "%20ac".
      return Format("%%%.2x", code);
    case 4:
      return Format("_%d", code);
    default:
      // A lone surrogate cannot be converted by itself and comes out as U+FFFD, which is why
      // EncodeText collects its plain units instead of sending them here.
      return detail::Utf16UnitsToUtf8(std::u16string(1, C));
  }
}

// Both halves of a surrogate pair lie above 255 and so outside CharSet. They therefore get the
// same decision and stay together in plain when not encoded.
std::string EncodeText(std::string_view Text, const TCharCodeSet& CharSet, int32_t Mode, bool IgnoreCase,
                       const TEncodeCharCallback& Callback, int32_t Kind) {
  if (Kind == 0 && !Callback) return {};
  std::u16string plain;  // unencoded units are collected so that surrogate pairs stay whole
  std::string r;
  auto flush = [&] {
    if (!plain.empty()) r += detail::Utf16UnitsToUtf8(plain);
    plain.clear();
  };
  detail::ForEachUtf16Unit(Text, [&](char16_t c) {
    if (Kind == 0) {
      r += Callback(c, IgnoreCase);
      return;
    }
    bool in = InCharSet(CharSet, c);
    if (!in && IgnoreCase) {
      // Tries the other case only after the unit itself was not found: with 'a' in the set, 'A'
      // counts as in it too.
      if (c >= u'A' && c <= u'Z') in = InCharSet(CharSet, static_cast<char16_t>(c + 32));
      else if (c >= u'a' && c <= u'z') in = InCharSet(CharSet, static_cast<char16_t>(c - 32));
    }
    // A Mode other than 0 and 1 encodes nothing.
    const bool encode = Mode == 1 ? in : (Mode == 0 ? !in : false);
    if (encode) {
      // Pending plain text must go out before the encoded unit, or the output order would change.
      flush();
      r += EncodeChar(c, Kind);
    } else {
      plain.push_back(c);
    }
  });
  // Writes the plain text after the last encoded unit; without it the tail would be lost.
  flush();
  return r;
}

// ---- measurement units ----

double UnitsPerInch(TUnitType U) noexcept {
  // The modulo makes code 131 count as 3, utInch. utPercent and utDPI have no length and fall to
  // the default.
  switch (static_cast<uint8_t>(U) % 128) {
    case utCentimeter:
      return 2.54;
    case utMillimeter:
      return 25.4;
    case utMeter:
      return 0.0254;
    case utInch:
      return 1;
    case utPixel:
      return 72;
    default:
      return 1;
  }
}

// Resets the unit to utCentimeter, whatever V held before.
void SetUnitValueNumber(TUnitValue& V, double X) noexcept {
  V.Value = X;
  V.UnitType = utCentimeter;
}

double GetUnitValueNumber(const TUnitValue& V) noexcept { return V.Value; }

// The value is read in FromUnit, not in Src.UnitType: 25.4 from utMillimeter to utCentimeter is
// 25.4 / 25.4 * 2.54 = 2.54. With equal units Src is copied along with its own unit tag.
void ConvertUnitValue(const TUnitValue& Src, TUnitType FromUnit, TUnitType ToUnit, TUnitValue& Dst) noexcept {
  if (FromUnit == ToUnit) {
    Dst = Src;
    return;
  }
  Dst.Value = Src.Value / UnitsPerInch(FromUnit) * UnitsPerInch(ToUnit);
  Dst.UnitType = ToUnit;
}

namespace {
// The resolution R (per inch) expressed per unit U, converted into the unit of V.
TUnitValue ResolutionIn(const TUnitValue& V, TUnitType U, double R) noexcept {
  // At 96 per inch and U = utCentimeter this is 96 / 2.54, about 37.8 pixels per centimetre. When
  // V is tagged utCentimeter, the conversion below leaves it unchanged.
  const TUnitValue p{R / UnitsPerInch(U), utCentimeter};
  TUnitValue converted;
  ConvertUnitValue(p, utCentimeter, V.UnitType, converted);
  return converted;
}
}  // namespace

// A value of 2.54 tagged utCentimeter, with UnitType utCentimeter and 96 per inch, gives 2.54 *
// 37.795, about 96 pixels.
double UnitValueToPixels(const TUnitValue& V, TUnitType UnitType, double Resolution) noexcept {
  return V.Value * ResolutionIn(V, UnitType, Resolution).Value;
}

int64_t UnitValueToPixelsRounded(const TUnitValue& V, TUnitType UnitType, double Resolution) {
  const double x = UnitValueToPixels(V, UnitType, Resolution);
  // The bound lies just under 2^63 (about 9.223e18), so the cast to int64_t below cannot overflow;
  // NaN and infinity are refused as well.
  if (!std::isfinite(x) || std::fabs(x) >= 9.2e18) throw EConvertError(LoadResString(SInvalidUnitValue));
  double r = std::round(x);  // halves away from zero ...
  // Halving first makes the result even: 2.5 gives 2 * round(1.25) = 2, and 3.5 gives 2 *
  // round(1.75) = 4.
  if (std::fabs(x - std::trunc(x)) == 0.5) r = 2.0 * std::round(x / 2.0);  // ... but ties go to even
  return static_cast<int64_t>(r);
}

void PixelsToUnitValue(const TUnitValue& V, TUnitType UnitType, TUnitValue& Dst, double Resolution) noexcept {
  // Computed before Dst is written, so Dst may be the same object as V.
  const TUnitValue p = ResolutionIn(V, UnitType, Resolution);
  Dst.Value = V.Value / p.Value;
  Dst.UnitType = V.UnitType;
}

// Resolution matters only when exactly one side is utPixel; other pairs go through
// ConvertUnitValue and ignore it.
void ConvertUnitValueWithResolution(const TUnitValue& Src, TUnitType FromUnit, TUnitType ToUnit, TUnitValue& Dst,
                                    double Resolution) noexcept {
  if (FromUnit == ToUnit) {
    Dst = Src;
  } else if (FromUnit == utPixel) {
    PixelsToUnitValue(Src, ToUnit, Dst, Resolution);
  } else if (ToUnit == utPixel) {
    Dst = TUnitValue{UnitValueToPixels(Src, FromUnit, Resolution), utCentimeter};
  } else {
    ConvertUnitValue(Src, FromUnit, ToUnit, Dst);
  }
}

}  // namespace qb
