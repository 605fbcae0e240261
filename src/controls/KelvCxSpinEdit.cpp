/*
 * Keeps a number beside the text that shows it and decides when a change of either is reported.
 * Typed text only marks the edit as modified until Commit, a step or, with ocmChange, each
 * keystroke reads it through FilterDisplayValue and Normalize into FValue. ShowValue writes the
 * value back as text and clears the mark. Reports pass first through DoChange and then
 * DoEditValueChanged, which share FLastNotifiedValue so that one change does not reach
 * OnValueChanged twice. The silent setters empty the handler slots while they work.
 */
#include "controls/KelvCxSpinEdit.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>

#include <cmath>
#include <utility>

namespace qb::controls {

namespace {

// Takes a handler out of its slot for the life of the object and puts it back in every case,
// also when the work in between throws.
template <class F>
class TDetachedHandler {
 public:
  // The slot is empty until destruction, so a handler assigned to it in the meantime is
  // overwritten when the saved one returns.
  explicit TDetachedHandler(F& Slot) : FSlot(Slot), FSaved(std::exchange(Slot, nullptr)) {}
  ~TDetachedHandler() { FSlot = std::move(FSaved); }
  TDetachedHandler(const TDetachedHandler&) = delete;
  TDetachedHandler& operator=(const TDetachedHandler&) = delete;

 private:
  F& FSlot;
  F FSaved;
};

// The format settings take a single char, so a separator outside ASCII, such as a no-break space,
// is replaced by the fallback.
char AsciiOr(QChar c, char fallback) { return c.unicode() < 0x80 ? static_cast<char>(c.unicode()) : fallback; }

}  // namespace

TKelvCxSpinEdit::TKelvCxSpinEdit(QWidget* Parent) : QAbstractSpinBox(Parent) {
  // The value is read at the moments the change modes name, never while typing.
  setKeyboardTracking(false);
  // textEdited is emitted for the user's typing and not for setText, so showing a value does not
  // come back as an edit.
  connect(lineEdit(), &QLineEdit::textEdited, this, [this] { TextEdited(); });
  ShowValue();
}

void TKelvCxSpinEdit::PropertiesChanged() {
  // Text typed but not yet committed is left alone; the new settings show up at the next
  // ShowValue.
  if (!FModified) ShowValue();
  update();
}

TFormatSettings TKelvCxSpinEdit::LocaleSettings() const {
  TFormatSettings fs;
  const QLocale loc = locale();
  const QString dec = loc.decimalPoint();
  const QString grp = loc.groupSeparator();
  fs.DecimalSeparator = dec.isEmpty() ? '.' : AsciiOr(dec[0], '.');
  fs.ThousandSeparator = grp.isEmpty() ? ' ' : AsciiOr(grp[0], ' ');
  return fs;
}

QString TKelvCxSpinEdit::FormatValue(double Value) const {
  std::string fmt = FProperties.DisplayFormat;
  // With the focus and the flag off, EditFormat replaces the display format even when it is empty,
  // and the plain number is then shown.
  if (hasFocus() && !FProperties.UseDisplayFormatWhenEditing) fmt = FProperties.EditFormat;
  if (!fmt.empty()) return QString::fromStdString(FormatFloat(fmt, Value, LocaleSettings()));
  if (FProperties.ValueType == vtInt) return QString::number(static_cast<qlonglong>(Value));
  QLocale loc = locale();
  loc.setNumberOptions(QLocale::OmitGroupSeparator);
  return loc.toString(Value, 'g', QLocale::FloatingPointShortest);
}

double TKelvCxSpinEdit::Normalize(double Value) const {
  // In the default rounding mode halves go to the even neighbour: 2.5 becomes 2 and 3.5 becomes 4.
  if (FProperties.ValueType == vtInt) Value = std::nearbyint(Value);
  if (FProperties.MinValue < FProperties.MaxValue) {
    if (Value < FProperties.MinValue) Value = FProperties.MinValue;
    if (Value > FProperties.MaxValue) Value = FProperties.MaxValue;
  }
  return Value;
}

void TKelvCxSpinEdit::ShowValue() {
  FShowing = true;
  lineEdit()->setText(FormatValue(FValue));
  FShowing = false;
  // Text and value agree from here on, so a Commit that follows has nothing to do.
  FModified = false;
}

// In a locale with a decimal comma, "1.234,50 kg" on a float edit becomes "1234,50". An integer
// edit keeps the separator too, so "12,5" fails to read instead of being cut to 12.
bool TKelvCxSpinEdit::FilterDisplayValue(QString& Text) const {
  const QString dec = locale().decimalPoint();
  QString filtered = Text;
  filtered.remove(QChar(' '));
  // Runs backwards so that a removal does not shift characters still to be looked at.
  for (qsizetype i = filtered.size() - 1; i >= 0; --i) {
    const QChar c = filtered[i];
    const bool keep = (c >= QChar('0') && c <= QChar('9')) || c == QChar('-') || c == QChar('+') ||
                      (!dec.isEmpty() && c == dec[0]);
    if (!keep) filtered.remove(i, 1);
  }
  if (filtered.isEmpty()) return false;
  bool ok = false;
  if (FProperties.ValueType == vtInt) {
    filtered.toLongLong(&ok);
  } else {
    QLocale loc = locale();
    loc.toDouble(filtered, &ok);
  }
  if (!ok) return false;
  Text = filtered;
  return true;
}

// Changes FValue alone; the text and FModified stay until ShowValue. On unreadable text the old
// value is kept.
bool TKelvCxSpinEdit::InterpretText() {
  QString text = lineEdit()->text();
  if (!FilterDisplayValue(text)) return false;
  const double v = FProperties.ValueType == vtInt ? static_cast<double>(text.toLongLong()) : locale().toDouble(text);
  FValue = Normalize(v);
  return true;
}

// Never answers Invalid, which would block the keystroke. The filter works on a copy because it
// rewrites its argument on success.
QValidator::State TKelvCxSpinEdit::validate(QString& Input, int&) const {
  // Anything may be typed; the filter reads it when it is committed.
  QString probe = Input;
  return FilterDisplayValue(probe) ? QValidator::Acceptable : QValidator::Intermediate;
}

void TKelvCxSpinEdit::fixup(QString& Input) const { FilterDisplayValue(Input); }

void TKelvCxSpinEdit::NotifyValueChanged() {
  if (!FProperties.OnValueChanged) return;
  // Recorded before the handler runs, so the handler already finds this value counted as reported.
  // Without a handler nothing is recorded.
  FLastNotifiedValue = FValue;
  FProperties.OnValueChanged(this);
}

void TKelvCxSpinEdit::DoChange() {
  const bool enter = FKeyDown == Qt::Key_Return || FKeyDown == Qt::Key_Enter;
  if ((FChangeModes.Contains(ocmStep) && FIncrementing) || FChangeModes.Contains(ocmChange) ||
      (FChangeModes.Contains(ocmAlways) && FChangeModes.Contains(ocmReturn) && enter))
    NotifyValueChanged();
  // The step mark holds for one report; left set, the next typed key would count as a step under
  // ocmStep.
  FIncrementing = false;
  if (FProperties.OnChange) FProperties.OnChange(this);
}

void TKelvCxSpinEdit::DoEditValueChanged() {
  // After a step with the default modes DoChange has already reported the value, so the two are
  // equal here and no second report follows. While nothing was reported yet the optional is empty
  // and differs from every value, 0 included.
  if ((FChangeModes.Contains(ocmLooseFocus) || FChangeModes.Contains(ocmReturn)) && FLastNotifiedValue != FValue)
    NotifyValueChanged();
  if (FProperties.OnEditValueChanged) FProperties.OnEditValueChanged(this);
}

void TKelvCxSpinEdit::TextEdited() {
  if (FShowing) return;
  FModified = true;
  // With ocmChange every keystroke reports, so the value follows the text as far as it reads.
  if (FChangeModes.Contains(ocmChange)) InterpretText();
  DoChange();
}

void TKelvCxSpinEdit::Commit() {
  if (!FModified) return;
  const double before = FValue;
  if (!InterpretText()) return;  // unreadable input stays as typed, nothing is validated
  // Shown before the events run, which also clears FModified: a handler that takes the focus away
  // causes no second commit.
  ShowValue();
  if (FValue != before || FChangeModes.Contains(ocmAlways)) {
    if (FValue != before) DoChange();
    DoEditValueChanged();
  }
}

void TKelvCxSpinEdit::SetValue(double Value) {
  const double v = Normalize(Value);
  const bool changed = v != FValue;
  FValue = v;
  // Runs even for an equal value, so that pending typed text is replaced.
  ShowValue();
  if (!changed) return;
  DoChange();
  DoEditValueChanged();
}

void TKelvCxSpinEdit::SetDisplayFormat(const std::string& UnitName, int Decimals, int BeforeDecimals, bool Space,
                                       bool UseAsEditFormat) {
  TDetachedHandler<TSpinEditNotify> change(FProperties.OnChange);
  std::string fmt = ",";
  // The lower bound keeps a negative count from turning into a huge size in the cast.
  fmt.append(static_cast<std::size_t>(std::max(BeforeDecimals, 1)), '0');
  if (FProperties.ValueType == vtFloat) {
    fmt += '.';
    fmt.append(static_cast<std::size_t>(std::max(Decimals, 0)), '0');
  }
  if (Space && !UnitName.empty()) fmt += ' ';
  fmt += UnitName;
  FProperties.DisplayFormat = fmt;
  if (UseAsEditFormat) {
    FProperties.EditFormat = fmt;
    FProperties.UseDisplayFormatWhenEditing = false;
  }
  PropertiesChanged();
}

void TKelvCxSpinEdit::SetValueSilently(double Value) {
  TDetachedHandler<TSpinEditNotify> editValue(FProperties.OnEditValueChanged);
  TDetachedHandler<TSpinEditNotify> change(FProperties.OnChange);
  TDetachedHandler<TOnValueChanged> valueChanged(FProperties.OnValueChanged);
  // Rounded but not limited, so data outside the limits is shown as it is; the next step or commit
  // limits it.
  FValue = FProperties.ValueType == vtInt ? std::nearbyint(Value) : Value;
  // Counts as reported, so leaving the field unedited does not send the filled value to
  // OnValueChanged.
  FLastNotifiedValue = FValue;
  ShowValue();
}

void TKelvCxSpinEdit::ClearSilently() {
  TDetachedHandler<TSpinEditNotify> editValue(FProperties.OnEditValueChanged);
  TDetachedHandler<TSpinEditNotify> change(FProperties.OnChange);
  TDetachedHandler<TOnValueChanged> valueChanged(FProperties.OnValueChanged);
  FValue = 0;
  FLastNotifiedValue = 0;
  FShowing = true;
  // Cleared directly, because ShowValue would write the zero.
  lineEdit()->clear();
  FShowing = false;
  FModified = false;
}

void TKelvCxSpinEdit::SetMinValueSilently(double Value) {
  if (FProperties.MinValue == Value) return;
  TDetachedHandler<TSpinEditNotify> change(FProperties.OnChange);
  TDetachedHandler<TSpinEditNotify> editValue(FProperties.OnEditValueChanged);
  // The current value is not limited again here; the new bound takes effect when a value next
  // passes through Normalize.
  FProperties.MinValue = Value;
  PropertiesChanged();
}

void TKelvCxSpinEdit::SetMaxValueSilently(double Value) {
  if (FProperties.MaxValue == Value) return;
  TDetachedHandler<TSpinEditNotify> change(FProperties.OnChange);
  TDetachedHandler<TSpinEditNotify> editValue(FProperties.OnEditValueChanged);
  FProperties.MaxValue = Value;
  PropertiesChanged();
}

void TKelvCxSpinEdit::Increment(bool Up) { Step(Up ? 1 : -1); }

void TKelvCxSpinEdit::Step(int Steps) {
  const bool Up = Steps > 0;
  FIncrementing = true;
  if (FModified) InterpretText();  // a step goes on from what was typed
  double next = FValue;
  if (FProperties.OnCustomIncrement) {
    // Called once per step event with the direction alone, however many steps it stands for; next
    // keeps the current value if the handler leaves it alone.
    FProperties.OnCustomIncrement(this, FValue, Up, next);
  } else {
    next = FValue + Steps * FProperties.Increment;
  }
  // Ten steps up from 8 with a maximum of 10 and an increment of 1 give 18, limited to 10.
  next = Normalize(next);
  // Typed text counts as a change because InterpretText has already moved FValue without a report:
  // with a maximum of 10, a typed 12 reads as 10 and a step up stays at 10, yet must be reported.
  // Has to be evaluated before ShowValue clears FModified.
  const bool changed = next != FValue || FModified;
  FValue = next;
  ShowValue();
  if (!changed) {
    // A step that changed nothing (at a limit) must not turn the next typed key into a report.
    FIncrementing = false;
    return;
  }
  DoChange();
  DoEditValueChanged();
}

void TKelvCxSpinEdit::stepBy(int Steps) {
  // A Page key's ten steps are one change with one report.
  if (Steps != 0) Step(Steps);
}

// Both directions stay enabled at a limit; Step does the limiting.
QAbstractSpinBox::StepEnabled TKelvCxSpinEdit::stepEnabled() const {
  if (isReadOnly()) return StepNone;
  return StepUpEnabled | StepDownEnabled;
}

void TKelvCxSpinEdit::keyPressEvent(QKeyEvent* Event) {
  // Lets DoChange recognise Enter while the key is handled. Commit comes before the base class, so
  // the value is up to date when that reacts to the key.
  FKeyDown = Event->key();
  if (Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter) Commit();
  QAbstractSpinBox::keyPressEvent(Event);
  FKeyDown = 0;
}

void TKelvCxSpinEdit::focusInEvent(QFocusEvent* Event) {
  QAbstractSpinBox::focusInEvent(Event);
  if (!FModified) ShowValue();  // the edit format may differ from the display format
  // With ocmAlways, leaving the field always commits what it shows.
  if (FChangeModes.Contains(ocmAlways)) FModified = true;
}

void TKelvCxSpinEdit::focusOutEvent(QFocusEvent* Event) {
  Commit();
  QAbstractSpinBox::focusOutEvent(Event);
  // The focus is gone now, so the display format applies again. Text that could not be read is
  // still marked modified and stays as typed.
  if (!FModified) ShowValue();
}

}  // namespace qb::controls
