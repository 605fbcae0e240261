/*
 * Drives a numeric spin edit with key, mouse and focus events and counts how often it reports a
 * changed value. Typed text is filtered into a number when it is committed, and the change modes
 * decide whether typing, Enter, leaving or a step leads to a report. A value equal to the one last
 * reported is not reported again, and values set silently are not reported at all. The tests share
 * a small window with a second field, since leaving the edit is itself one of the moments tested.
 * The expected texts rest on the German locale, with a decimal comma and grouping dots.
 */
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QLocale>
#include <QTest>
#include <QWidget>

#include <memory>
#include <stdexcept>

#include "controls/KelvCxSpinEdit.h"

namespace test_spin_edit {

using namespace qb;
using namespace qb::controls;

namespace {

// A window with a spin edit and a second field to move the focus to.
struct SpinForm {
  // The locale is set on the window before its children are made, and they take it over from
  // there. Both fields belong to the window, which deletes them. The edit starts with the focus.
  SpinForm(TcxSpinEditValueType Type = vtFloat) {
    Window.setLocale(QLocale(QLocale::German, QLocale::Germany));
    Edit = new TKelvCxSpinEdit(&Window);
    Edit->setGeometry(10, 10, 120, 24);
    Edit->Properties().ValueType = Type;
    Other = new QLineEdit(&Window);
    Other->setGeometry(10, 50, 120, 24);
    Edit->Properties().OnValueChanged = [this](TKelvCxSpinEdit*) { ++Reports; };
    Window.resize(200, 100);
    Window.show();
    Window.activateWindow();
    Focus(Edit);
  }
  // Handles the pending events before returning, so that window activation and the handlers of the
  // focus change have run when the caller reads a value.
  void Focus(QWidget* w) {
    w->setFocus(Qt::OtherFocusReason);
    QApplication::processEvents();
  }
  // Replaces the whole text but sends it key by key, so that each character is a separate change
  // to the edit.
  void Type(const QString& text) {
    Edit->selectAll();
    QTest::keyClicks(Edit, text);
  }
  QString Text() const { return Edit->text(); }
  void ClickSpin(bool up) {
    // The buttons sit at the right end, up above down.
    const QPoint p(Edit->width() - 4, up ? Edit->height() / 4 : Edit->height() * 3 / 4);
    // In the 120 x 24 edit the click lands at x = 116, with y = 6 for up and y = 18 for down.
    QTest::mouseClick(Edit, Qt::LeftButton, {}, p);
  }

  QWidget Window;
  TKelvCxSpinEdit* Edit;
  QLineEdit* Other;
  int Reports = 0;
};

}  // namespace

TEST(KelvCxSpinEdit, FilterDropsBlanksAndUnitTextsAndLeavesUnreadableInputAsTyped) {
  SpinForm f;
  f.Edit->SetValueSilently(7);
  f.Type("1 234,5 cm");
  f.Focus(f.Other);
  EXPECT_EQ(f.Text(), "1234,5");
  EXPECT_DOUBLE_EQ(f.Edit->Value(), 1234.5);

  f.Focus(f.Edit);
  f.Type("abc");
  f.Focus(f.Other);
  EXPECT_EQ(f.Text(), "abc");  // stays as typed: no validation ran
  EXPECT_DOUBLE_EQ(f.Edit->Value(), 1234.5);

  // Called directly, the filter gives false for text it cannot read and leaves that text
  // untouched. In "1.234,5" the dot is dropped as grouping; a second comma, or a fraction in an
  // integer field, makes the text unreadable.
  struct Case {
    TcxSpinEditValueType Type;
    const char* In;
    bool Reads;
    const char* Out;
  } cases[] = {{vtFloat, "-3,25 m", true, "-3,25"}, {vtFloat, "1.234,5", true, "1234,5"},
               {vtFloat, "1,2,3", false, ""},       {vtInt, "12 px", true, "12"},
               {vtInt, "1,5", false, ""},           {vtInt, "Größe", false, ""}};
  for (const Case& c : cases) {
    SpinForm g(c.Type);
    QString text = c.In;
    EXPECT_EQ(g.Edit->FilterDisplayValue(text), c.Reads) << c.In;
    EXPECT_EQ(text, c.Reads ? QString(c.Out) : QString(c.In)) << c.In;
  }
}

TEST(KelvCxSpinEdit, DefaultModesReportOnEnterLeavingAndEachStepButNeverWhileTyping) {
  SpinForm f(vtInt);
  f.Edit->SetValueSilently(5);
  f.Type("12");
  EXPECT_EQ(f.Reports, 0);
  QTest::keyClick(f.Edit, Qt::Key_Return);
  EXPECT_EQ(f.Reports, 1);
  EXPECT_DOUBLE_EQ(f.Edit->Value(), 12);
  f.Focus(f.Other);  // leaving with the reported value: nothing more
  EXPECT_EQ(f.Reports, 1);

  f.Focus(f.Edit);
  f.Type("20");
  f.Focus(f.Other);
  EXPECT_EQ(f.Reports, 2);

  f.Focus(f.Edit);
  f.Type("20");  // typed again, same value as reported
  f.Focus(f.Other);
  EXPECT_EQ(f.Reports, 2);

  f.ClickSpin(true);
  EXPECT_DOUBLE_EQ(f.Edit->Value(), 21);
  EXPECT_EQ(f.Reports, 3);
  f.ClickSpin(false);
  f.ClickSpin(false);
  // Each click counts: 21, 20, 19, with two reports for the two steps down.
  EXPECT_DOUBLE_EQ(f.Edit->Value(), 19);
  EXPECT_EQ(f.Reports, 5);
  f.Focus(f.Edit);
  QTest::keyClick(f.Edit, Qt::Key_Up);
  EXPECT_EQ(f.Reports, 6);
  f.Focus(f.Other);  // the step was reported already
  EXPECT_EQ(f.Reports, 6);
}

TEST(KelvCxSpinEdit, ChangeModeTableDecidesWhichMomentsReport) {
  // The counts are running totals, not reports per moment. With ocmChange, typing "34" over 1
  // gives 3 and then 34, two reports; Enter adds none, and the step to 35 is the third.
  struct Case {
    TOnChangeModes Modes;
    int AfterTyping, AfterEnter, AfterStep;
  } cases[] = {
      {{ocmChange}, 2, 2, 3},           // every keystroke that changes the value
      {{ocmReturn}, 0, 1, 2},           // a step is committed by the value check too
      {{ocmStep}, 0, 0, 1},
      {{}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SpinForm f(vtInt);
    f.Edit->SetChangeModes(c.Modes);
    f.Edit->SetValueSilently(1);
    f.Type("34");
    EXPECT_EQ(f.Reports, c.AfterTyping);
    QTest::keyClick(f.Edit, Qt::Key_Return);
    EXPECT_EQ(f.Reports, c.AfterEnter);
    f.Edit->Increment(true);
    EXPECT_EQ(f.Reports, c.AfterStep);
  }
}

TEST(KelvCxSpinEdit, SilentSettingIsNeverReportedAndRestoresTheHandlers) {
  SpinForm f(vtFloat);
  int changes = 0, editChanges = 0;
  f.Edit->Properties().OnChange = [&](TKelvCxSpinEdit*) { ++changes; };
  f.Edit->Properties().OnEditValueChanged = [&](TKelvCxSpinEdit*) { ++editChanges; };
  f.Edit->SetValueSilently(3.5);
  // Leaving, entering and leaving again would bring out a report that the silent set had only put
  // off.
  f.Focus(f.Other);
  f.Focus(f.Edit);
  f.Focus(f.Other);
  EXPECT_EQ(f.Reports + changes + editChanges, 0);
  EXPECT_EQ(f.Text(), "3,5");
  // The range 10 to 20 excludes the current 3.5, and even so no handler is called.
  f.Edit->SetMinValueSilently(10);
  f.Edit->SetMaxValueSilently(20);
  EXPECT_EQ(f.Reports + changes + editChanges, 0);

  f.Edit->SetValue(4);  // a plain set is a change, limited to the range
  EXPECT_DOUBLE_EQ(f.Edit->Value(), 10);
  EXPECT_EQ(f.Reports, 1);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(editChanges, 1);
  // The silent setters must leave the handler attached; if it were lost, later user changes would
  // go unnoticed.
  EXPECT_TRUE(f.Edit->Properties().OnValueChanged);

  // A display format whose rounding differs from the value is not taken for a user change.
  f.Edit->SetDisplayFormat("", 1, 1, false, false);
  // One decimal is shown, so the text no longer holds the full 12.345. Reading it back on leaving
  // would lose the rest, so the value must stay and the count remain at 1 from the plain set.
  f.Edit->SetValueSilently(12.345);
  f.Focus(f.Edit);
  f.Focus(f.Other);
  EXPECT_EQ(f.Reports, 1);
  EXPECT_DOUBLE_EQ(f.Edit->Value(), 12.345);
}

TEST(KelvCxSpinEdit, DisplayFormatFromUnitAndDigits) {
  SpinForm fl(vtFloat), in(vtInt);
  // The arguments are the unit, the decimals, the least number of integer digits, a blank before
  // the unit, and whether editing gets a format of its own. An integer field ignores the decimals:
  // ",0 %" against ",0.0 %".
  fl.Edit->SetDisplayFormat("%", 1, 0, true, false);
  in.Edit->SetDisplayFormat("%", 1, 0, true, false);
  EXPECT_EQ(fl.Edit->Properties().DisplayFormat, ",0.0 %");
  EXPECT_EQ(in.Edit->Properties().DisplayFormat, ",0 %");
  EXPECT_TRUE(fl.Edit->Properties().UseDisplayFormatWhenEditing);
  EXPECT_TRUE(fl.Edit->Properties().EditFormat.empty());
  fl.Edit->SetValueSilently(1234.56);
  EXPECT_EQ(fl.Text(), "1.234,6 %");

  SpinForm px(vtInt);
  px.Edit->SetDisplayFormat("px", 0, 3, false, true);
  EXPECT_EQ(px.Edit->Properties().DisplayFormat, ",000px");
  EXPECT_EQ(px.Edit->Properties().EditFormat, ",000px");
  EXPECT_FALSE(px.Edit->Properties().UseDisplayFormatWhenEditing);
  // The unit shown is read back through the filter.
  px.Type("1.250px");
  px.Focus(px.Other);
  EXPECT_DOUBLE_EQ(px.Edit->Value(), 1250);
  EXPECT_EQ(px.Text(), "1.250px");
}

TEST(KelvCxSpinEdit, CustomIncrementDecidesTheStepAndAStepAtTheLimitReportsNothing) {
  SpinForm f(vtFloat);
  // The handler sets the new value through its last parameter. Doubling 3 gives 6, where an
  // ordinary step of 1 would give 4.
  f.Edit->Properties().OnCustomIncrement = [](TKelvCxSpinEdit*, double Current, bool Up, double& Value) {
    Value = Up ? Current * 2 : Current / 2;
  };
  f.Edit->SetValueSilently(3);
  f.Edit->Increment(true);
  EXPECT_DOUBLE_EQ(f.Edit->Value(), 6);
  f.Edit->Increment(false);
  EXPECT_DOUBLE_EQ(f.Edit->Value(), 3);
  EXPECT_EQ(f.Reports, 2);

  SpinForm g(vtInt);
  g.Edit->Properties().MinValue = 0;
  g.Edit->Properties().MaxValue = 10;
  g.Edit->SetValueSilently(10);
  g.Edit->Increment(true);
  EXPECT_EQ(g.Reports, 0);
  // The step that changed nothing must not make the next keystroke a report.
  g.Type("4");
  EXPECT_EQ(g.Reports, 0);
}

}  // namespace test_spin_edit
