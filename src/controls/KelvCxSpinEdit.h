#pragma once
// The numeric field of the program's pages and dialogs: a spin edit that filters what the user
// types (blanks, unit texts and other stray characters are dropped before the text is read),
// reports value changes only at the moments its change modes select, builds its display format
// from a unit text and digit counts, and can be filled silently so that a page filling it from
// data is never taken for a user change.
#include <QAbstractSpinBox>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>

#include "core/Format.h"

namespace qb::controls {

class TKelvCxSpinEdit;

// When OnValueChanged fires: on Enter, on every text change, on leaving the field, on a spin
// step; ocmAlways makes leaving the field commit the text even when it was not edited.
enum TOnChangeMode : uint8_t { ocmReturn, ocmChange, ocmLooseFocus, ocmStep, ocmAlways };

class TOnChangeModes {
 public:
  constexpr TOnChangeModes() noexcept = default;
  constexpr TOnChangeModes(std::initializer_list<TOnChangeMode> Modes) noexcept {
    for (TOnChangeMode m : Modes) FBits = static_cast<uint8_t>(FBits | (1u << m));
  }
  constexpr bool Contains(TOnChangeMode Mode) const noexcept { return (FBits & (1u << Mode)) != 0; }
  constexpr bool operator==(const TOnChangeModes&) const = default;

 private:
  uint8_t FBits = 0;
};

// The kind of value the edit holds: whole numbers or floating point.
enum TcxSpinEditValueType : uint8_t { vtInt, vtFloat };

using TSpinEditNotify = std::function<void(TKelvCxSpinEdit* Sender)>;
using TOnValueChanged = std::function<void(TKelvCxSpinEdit* Sender)>;
// Asked for the value a spin step produces (Up: the up button or key); Value starts as the
// current value.
using TOnCustomIncrement = std::function<void(TKelvCxSpinEdit* Sender, double CurrentValue, bool Up, double& Value)>;

// The settings and events of a spin edit. After changing a setting by hand, call the edit's
// PropertiesChanged so that it shows the value anew.
struct TKelvCxSpinEditProperties {
  // The base events: OnChange at every change of the text or value by the user (typing, a
  // step, a commit that changes the value) or by SetValue; OnEditValueChanged when a commit
  // (Enter, leaving the field) or SetValue changed the value.
  TSpinEditNotify OnChange;
  TSpinEditNotify OnEditValueChanged;
  TOnValueChanged OnValueChanged;
  TOnCustomIncrement OnCustomIncrement;
  TcxSpinEditValueType ValueType = vtInt;
  // Limits apply when MinValue < MaxValue (both 0: no limits).
  double MinValue = 0;
  double MaxValue = 0;
  double Increment = 1;
  double LargeIncrement = 10;
  std::string DisplayFormat;  // number-format syntax of FormatFloat; empty: the plain number
  std::string EditFormat;     // used while the field has the focus, unless the display format is
  bool UseDisplayFormatWhenEditing = true;
};

class TKelvCxSpinEdit : public QAbstractSpinBox {
 public:
  explicit TKelvCxSpinEdit(QWidget* Parent = nullptr);

  TKelvCxSpinEditProperties& Properties() noexcept { return FProperties; }
  const TKelvCxSpinEditProperties& Properties() const noexcept { return FProperties; }
  void PropertiesChanged();

  TOnChangeModes ChangeModes() const noexcept { return FChangeModes; }
  void SetChangeModes(TOnChangeModes Value) noexcept { FChangeModes = Value; }

  double Value() const noexcept { return FValue; }
  // Sets the value as a user change would: the change events run (and OnValueChanged when the
  // value differs from the one reported last).
  void SetValue(double Value);

  // Display format "," + max(BeforeDecimals, 1) zeros [+ "." + Decimals zeros on a float edit]
  // [+ " " when Space and a unit] + UnitName; with UseAsEditFormat also the edit format.
  void SetDisplayFormat(const std::string& UnitName, int Decimals, int BeforeDecimals, bool Space, bool UseAsEditFormat);
  // Sets the value without running any handler; the value counts as reported.
  void SetValueSilently(double Value);
  // Shows no value (an edit that stands for nothing at the moment); the value becomes 0 and no
  // event fires. The next value set or typed is shown again.
  void ClearSilently();
  void SetMinValueSilently(double Value);
  void SetMaxValueSilently(double Value);

  // The filter the field runs on a commit: blanks removed, then every character but digits,
  // "+", "-" and the locale's decimal separator; false (Text untouched) when nothing is left or
  // the rest does not read as a number of the value type.
  bool FilterDisplayValue(QString& Text) const;
  // A spin step (a button, an arrow key or the wheel).
  void Increment(bool Up);

  void stepBy(int Steps) override;
  QValidator::State validate(QString& Input, int& Pos) const override;
  void fixup(QString& Input) const override;

 protected:
  StepEnabled stepEnabled() const override;
  void keyPressEvent(QKeyEvent* Event) override;
  void focusInEvent(QFocusEvent* Event) override;
  void focusOutEvent(QFocusEvent* Event) override;

 private:
  TFormatSettings LocaleSettings() const;
  QString FormatValue(double Value) const;
  double Normalize(double Value) const;  // rounded for an integer edit, then limited
  void ShowValue();
  void Commit();
  // Reads the typed text into the value; false when it does not read.
  bool InterpretText();
  void Step(int Steps);
  void NotifyValueChanged();
  void DoChange();
  void DoEditValueChanged();
  void TextEdited();

  TKelvCxSpinEditProperties FProperties;
  TOnChangeModes FChangeModes{ocmReturn, ocmLooseFocus, ocmStep};
  bool FIncrementing = false;
  std::optional<double> FLastNotifiedValue;
  int FKeyDown = 0;
  double FValue = 0;
  bool FModified = false;  // the text was typed since the value was shown
  bool FShowing = false;   // the text is being set by the edit itself
};

}  // namespace qb::controls
