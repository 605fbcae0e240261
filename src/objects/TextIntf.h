#pragma once
// How other parts reach the text of an object: its position and alignment (the picture object
// asks its caption), its format (the editor's text page and the canvas view), whether it draws
// with a font (the CD collector copies the font files), its placement rectangle, and the option
// sets the picture object asks its text part for.
#include <cstdint>
#include <string>

#include "core/Interfaces.h"
#include "vectortext/VectorText.h"
#include "streams/chunked/DoubleRect.h"
#include "streams/chunked/Font.h"

namespace qb {

// Editor tasks of text objects: entering the text (the default task) and its sheet; the
// transparency tasks of the text object with effects.
inline constexpr Guid TextDefaultTask = "{57523B85-3AAD-4D40-BB9D-9EAA655537C5}"_guid;
inline constexpr Guid TextEnterTask = "{500574ED-9C5C-4FB3-8C73-FA9A69C50620}"_guid;
inline constexpr Guid TextTransparencyTask = "{BC1843C5-84F7-4C6B-9076-EEADB7EA36D3}"_guid;
inline constexpr Guid TextTransparencySheetTask = "{ADAE18FF-8116-4375-BD98-34DEA2F30706}"_guid;

enum TTextPosition : uint8_t { tpTop, tpMiddle, tpBottom, tpDesigned, tpBelow };

struct ISlideShowTextAlignment : IInterface {
  QB_INTERFACE(ISlideShowTextAlignment, IInterface, "{4C1B7E52-93A0-4F6D-B8E1-2A5D7C9F0E31}")
  virtual void SetPosition(TTextPosition Value) = 0;
  virtual TTextPosition GetPosition() = 0;
  virtual void SetAlignment(TAlignment Value) = 0;
  virtual TAlignment GetAlignment() = 0;
};

// The text's format. The font setters change the font only when the value differs; setting the
// alignment forces a new layout, as ForceMeasure does.
struct ITextFormat : IInterface {
  QB_INTERFACE(ITextFormat, IInterface, "{9E3A61C4-5B27-4D18-A0F9-6C84E2B1D753}")
  virtual void SetAlignment(TAlignment Value) = 0;
  virtual void SetBorderColor(TColor32 Value) = 0;
  virtual void SetFontColor(TColor32 Value) = 0;
  virtual void SetFontEffect(TFontEffect Value) = 0;
  virtual void SetFontStyle(TFontStyles Value) = 0;
  virtual void SetFontSize(int32_t Value) = 0;
  virtual int32_t GetFontSize() = 0;
  virtual TFontStyles GetFontStyle() = 0;
  virtual TAlignment GetAlignment() = 0;
  virtual TColor32 GetBorderColor() = 0;
  virtual TColor32 GetFontColor() = 0;
  virtual TFontEffect GetFontEffect() = 0;
  virtual void SetFontName(const std::string& Value) = 0;
  virtual std::string GetFontName() = 0;
  virtual void ForceMeasure() = 0;
};

// An object that draws text with a font.
struct ITextObject : IInterface {
  QB_INTERFACE(ITextObject, IInterface, "{D2F84B17-6E3C-4A95-9B0D-81C7A5E2F640}")
  virtual bool HasFont() = 0;
  virtual TFont GetFont() = 0;
};

// The placement rectangle of a visible object, in fractions of the frame.
struct IPlacement : IInterface {
  QB_INTERFACE(IPlacement, IInterface, "{AA081749-8A69-4470-BCB4-7F2D5C38C025}")
  virtual TDoubleRect GetPlacement() = 0;
  virtual void SetPlacement(const TDoubleRect& Value) = 0;
};

// The two option sets the picture object asks its text part for (fixed answers; setting does
// nothing).
struct ITextOptionSetsA : IInterface {
  QB_INTERFACE(ITextOptionSetsA, IInterface, "{6FF7D3D3-B815-4AE7-8E8C-C1B9D648FA35}")
  virtual uint32_t GetOptionSet1() = 0;
  virtual void SetOptionSet1(uint32_t Value) = 0;
  virtual uint32_t GetOptionSet2() = 0;
  virtual void SetOptionSet2(uint32_t Value) = 0;
};
struct ITextOptionSetsB : IInterface {
  QB_INTERFACE(ITextOptionSetsB, IInterface, "{57C0F511-9956-48C0-B65F-AA475ABDE78C}")
  virtual uint32_t GetOptionSet3() = 0;
  virtual void SetOptionSet3(uint32_t Value) = 0;
  virtual uint32_t GetOptionSet4() = 0;
  virtual void SetOptionSet4(uint32_t Value) = 0;
};

// Marks the text part of a composite object (the canvas view skips it while editing pans).
struct ITextComponent : IInterface {
  QB_INTERFACE(ITextComponent, IInterface, "{3B7D0E94-C6A1-4F52-8D39-E05A1B7C2F48}")
};

// Whether a composite's text part is placed freely (only then can it be hit in the canvas view).
struct ITextComponentDesigned : IInterface {
  QB_INTERFACE(ITextComponentDesigned, IInterface, "{7A52C3E1-0D84-4B6F-9E27-5F1C8A3D6B90}")
  virtual bool IsDesigned() = 0;
};

// Lets a composite's text part lower the decoration of its editor while its text is placed by
// the composite: Designed is cleared unless the composite places its text freely.
struct ITextComponentEditCheck : IInterface {
  QB_INTERFACE(ITextComponentEditCheck, IInterface, "{C18E5F27-4B93-4D0A-A6F1-92D7E3B5C04A}")
  virtual void CheckDesigned(bool& Designed) = 0;
};

}  // namespace qb
