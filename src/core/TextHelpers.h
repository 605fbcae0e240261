#pragma once
// Small stateless helpers: the display text of objects through their text interfaces, the
// owner chain of IHasOwner objects, line and token scanning, play-time texts, character
// encoding for HTML, URLs and file names, and lengths in physical units and pixels.
//
// Texts are UTF-8; positions are 1-based byte positions; a line break is CR LF. Character
// encoding works on UTF-16 code units.
#include <bitset>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/CountedObjects.h"
#include "core/StringLists.h"

namespace qb {

QB_RESOURCESTRING(SDurationSecondsUnit, "s")
QB_RESOURCESTRING(SInvalidUnitValue, "Invalid floating point operation")

// The object behind an interface.
struct ISelf : IInterface {
  QB_INTERFACE(ISelf, IInterface, "{6A675CAD-3648-4D0E-B412-0FFD04F2B23A}")
  virtual TObject* Self() = 0;
};

struct ITextReadOnly : IInterface {
  QB_INTERFACE(ITextReadOnly, IInterface, "{E204F4FD-D1BA-4747-96CF-6925F04BB90B}")
  virtual std::string GetText() = 0;
};
struct IText : ITextReadOnly {
  QB_INTERFACE(IText, ITextReadOnly, "{E1FE679D-2B17-4D3D-AEDC-E2DDD8E9B39E}")
  virtual void SetText(const std::string& Value) = 0;
};
struct IWideTextReadOnly : IInterface {
  QB_INTERFACE(IWideTextReadOnly, IInterface, "{8ED359C8-0BBC-48D4-9A68-64DF529F3DD8}")
  virtual std::u16string GetText() = 0;
};
struct IWideText : IWideTextReadOnly {
  QB_INTERFACE(IWideText, IWideTextReadOnly, "{7B6C67F2-46EC-4C94-98D7-D5138138FA0A}")
  virtual void SetText(const std::u16string& Value) = 0;
};

// ---- text of objects ----

// Through the first of ITextReadOnly, IText, IWideTextReadOnly, IWideText that Intf answers;
// empty for nil or none. Found tells whether one was answered.
std::string GetInterfaceText(IInterface* Intf, bool& Found);
std::string GetInterfaceText(IInterface* Intf);
std::string GetObjectText(TObject* Obj);
// Through IText, else IWideText; nothing otherwise.
void SetInterfaceText(IInterface* Intf, const std::string& Text);

// ---- owner chain ----
// Objects reached here by class pointer must not be counted objects in interface mode with no
// reference out: the temporary reference of the look-up would free them.

Ref<IInterface> GetObjectOwner(TObject* Obj);
Ref<IInterface> GetInterfaceOwner(IInterface* Intf);
TObject* GetSelfObject(IInterface* Intf);
bool SelfInheritsFrom(IInterface* Intf, const MetaClass& AClass);
// From Intf's owner upwards: the first owner whose object inherits from AClass.
TObject* FindOwnerOfClass(IInterface* Intf, const MetaClass& AClass);
// From Start's owner upwards: the first owner that answers IID (Found receives it with an
// added reference). False when an owner neither answers IID nor has an owner of its own.
bool FindOwnerSupporting(IHasOwner* Start, const Guid& IID, void** Found);
template <class I>
bool FindOwnerSupporting(IHasOwner* Start, Ref<I>& Found) {
  Found = nullptr;
  return FindOwnerSupporting(Start, I::IID, Found.ReleaseAndGetAddressOf());
}

// ---- texts ----

// Line breaks in Text plus 1 when anything else is left: "" gives 0, "a\r\n" gives 2.
int32_t LineCount(std::string_view Text);
// Line N (0-based; N <= 0 gives line 0); empty when Text has fewer than N line breaks.
std::string GetLine(std::string_view Text, int32_t N);
int32_t TokenCount(std::string_view Text, std::string_view Sep);
std::string GetToken(std::string_view Text, std::string_view Sep, int32_t N);
// The parts between the separators as a new list; an empty rest after the last separator is
// always left out, other empty parts only with SkipEmpty.
Ref<IStringList> SplitTextToList(std::string_view Text, std::string_view Sep, bool SkipEmpty);
// Case-insensitive matching folds ASCII letters.
std::string RemoveAllOccurrences(std::string_view Text, std::string_view Pattern, bool CaseSensitive);
std::string RemoveControlChars(std::string_view Text);
std::string TrimLeadingChar(std::string_view Text, char C);
// Position of the last C, -1 when C does not occur.
int32_t LastCharPos(char C, std::string_view Text);
// 16 upper-case hexadecimal digits.
std::string Int64ToHex(int64_t Value);

// ---- time texts (milliseconds; divisions truncate) ----

// "1:05"
std::string FormatMinutesSeconds(int32_t Ms);
// Below a minute the seconds with Decimals places and the unit ("1.5 s"); from a minute on
// "1:01.23 min" (hundredths only when not 0).
std::string FormatDuration(int32_t Ms, int32_t Decimals);

// ---- character encoding ----

// Kind 1 "#65", 2 "&#65;", 3 "%41", 4 "_65", other kinds the character itself.
std::string EncodeChar(char16_t C, int32_t Kind);
using TCharCodeSet = std::bitset<256>;
using TEncodeCharCallback = std::function<std::string(char16_t C, bool IgnoreCase)>;
// Mode 1 encodes the characters in CharSet, Mode 0 those not in it (IgnoreCase also tries the
// other case of A-Z and a-z). Kind 0 hands every character to Callback instead (empty result
// without one).
std::string EncodeText(std::string_view Text, const TCharCodeSet& CharSet, int32_t Mode, bool IgnoreCase,
                       const TEncodeCharCallback& Callback, int32_t Kind);

// ---- measurement units ----

enum TUnitType : uint8_t { utCentimeter, utMillimeter, utMeter, utInch, utPixel, utPercent, utDPI };

struct TUnitValue {
  double Value = 0;
  TUnitType UnitType = utCentimeter;
};

// Units per inch; the code is taken modulo 128, unknown codes count 1.
double UnitsPerInch(TUnitType U) noexcept;
void SetUnitValueNumber(TUnitValue& V, double X) noexcept;
double GetUnitValueNumber(const TUnitValue& V) noexcept;
void ConvertUnitValue(const TUnitValue& Src, TUnitType FromUnit, TUnitType ToUnit, TUnitValue& Dst) noexcept;
// Pixels of a length whose value is in UnitType at Resolution dots per inch.
double UnitValueToPixels(const TUnitValue& V, TUnitType UnitType, double Resolution) noexcept;
// The same rounded half to even. Raises EConvertError when the result is not a finite number
// in range (a zero resolution, say).
int64_t UnitValueToPixelsRounded(const TUnitValue& V, TUnitType UnitType, double Resolution);
void PixelsToUnitValue(const TUnitValue& V, TUnitType UnitType, TUnitValue& Dst, double Resolution) noexcept;
void ConvertUnitValueWithResolution(const TUnitValue& Src, TUnitType FromUnit, TUnitType ToUnit, TUnitValue& Dst,
                                    double Resolution) noexcept;

}  // namespace qb
