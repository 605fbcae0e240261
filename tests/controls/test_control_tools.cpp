/*
 * Drives the control helpers on real Qt widgets and checks both the result and the side effects
 * that must not occur. The silent setters are run against one shared signal counter, first with
 * signals free and then with signals blocked beforehand, so a lost or wrongly lifted block shows
 * up as well as a stray signal. Layout, nesting and overlap are checked with small fixed
 * coordinates. Background painting is checked by rendering flat-coloured widgets into an image and
 * reading single pixels back.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRadioButton>
#include <QSpinBox>
#include <QWidget>

#include <functional>
#include <stdexcept>

#include "controls/ControlTools.h"

namespace test_control_tools {

using namespace qb::controls;

namespace {

// A widget painted in one flat colour.
class Flat : public QWidget {
 public:
  Flat(QWidget* parent, QColor c) : QWidget(parent), FColor(c) {}

 protected:
  // The temporary painter is destroyed at the end of the statement, which ends painting before the
  // event returns. The whole rectangle is filled, so one sampled pixel is enough to tell which
  // widget was drawn there.
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), FColor); }

 private:
  QColor FColor;
};

}  // namespace

TEST(SilentSetters, SetTheValueWithoutAnySignalAndKeepTheFormerBlocking) {
  QWidget form;
  auto* memo = new QPlainTextEdit(&form);
  auto* edit = new QLineEdit(&form);
  auto* barSpin = new QDoubleSpinBox(&form);
  auto* radio = new QRadioButton(&form);
  auto* check = new QCheckBox(&form);
  auto* combo = new QComboBox(&form);
  combo->addItems({"a", "b", "c"});
  auto* list = new QListWidget(&form);
  list->addItems({"a", "b", "c"});
  auto* spin = new QSpinBox(&form);
  // Shared by the handlers of all eight controls, so a single zero at the end covers every setter.
  int signals_ = 0;
  auto count = [&] { ++signals_; };
  QObject::connect(memo, &QPlainTextEdit::textChanged, count);
  QObject::connect(edit, &QLineEdit::textChanged, count);
  QObject::connect(barSpin, &QDoubleSpinBox::valueChanged, count);
  QObject::connect(radio, &QRadioButton::toggled, count);
  QObject::connect(check, &QCheckBox::toggled, count);
  QObject::connect(combo, &QComboBox::currentIndexChanged, count);
  QObject::connect(list, &QListWidget::currentRowChanged, count);
  QObject::connect(spin, &QSpinBox::valueChanged, count);

  // Each entry pairs a setter with a check of the value it should leave. The values differ from
  // the widgets' defaults, so a setter that failed to block would emit. They also fit the default
  // ranges: 42 lies within 0 to 99 of a spin box, and 2.5 survives two decimals and compares
  // exactly.
  struct Case {
    const char* Name;
    QWidget* Control;
    std::function<void()> Set;
    std::function<bool()> Applied;
  } cases[] = {
      {"memo", memo, [&] { SetMemoTextSilently(memo, "x\ny"); }, [&] { return memo->toPlainText() == "x\ny"; }},
      {"edit", edit, [&] { SetTextEditSilently(edit, "abc"); }, [&] { return edit->text() == "abc"; }},
      {"bar spin", barSpin, [&] { SetDxBarSpinEditValueSilently(barSpin, 2.5); }, [&] { return barSpin->value() == 2.5; }},
      {"radio", radio, [&] { SetRadioButtonSilently(radio, true); }, [&] { return radio->isChecked(); }},
      {"check", check, [&] { SetCheckBoxSilently(check, true); }, [&] { return check->isChecked(); }},
      {"combo", combo, [&] { SetComboBoxIndexSilently(combo, 2); }, [&] { return combo->currentIndex() == 2; }},
      {"list", list, [&] { SetListBoxIndexSilently(list, 1); }, [&] { return list->currentRow() == 1; }},
      {"spin", spin, [&] { SetSpinButtonValueSilently(spin, 42); }, [&] { return spin->value() == 42; }},
  };
  for (const Case& c : cases) {
    c.Set();
    EXPECT_TRUE(c.Applied()) << c.Name;
    EXPECT_FALSE(c.Control->signalsBlocked()) << c.Name;
    // A control blocked by someone else stays blocked.
    c.Control->blockSignals(true);
    // The value is already set here, so this round is about the block alone. A setter that simply
    // ended with blockSignals(false), instead of restoring the state it met, would pass the first
    // check and fail the next one.
    c.Set();
    EXPECT_TRUE(c.Control->signalsBlocked()) << c.Name;
    c.Control->blockSignals(false);
  }
  EXPECT_EQ(signals_, 0);

  // Setting the state a box already has does nothing: not even the signal blocking changes.
  QObject::connect(check, &QObject::objectNameChanged, count);
  check->blockSignals(true);
  SetCheckBoxSilently(check, true);
  EXPECT_TRUE(check->signalsBlocked());
  check->blockSignals(false);
}

TEST(SilentSetters, SignalsComeBackWhenSettingThrows) {
  QCheckBox box;
  // The exception has to reach the caller unchanged, and the block has to be lifted while the
  // stack unwinds. Otherwise the box would stay mute after one failed assignment.
  EXPECT_THROW(SetSilently(&box, [] { throw std::runtime_error("bad value"); }), std::runtime_error);
  EXPECT_FALSE(box.signalsBlocked());
}

TEST(SilentSetters, ClearingAComboBoxFreesTheItemObjectsOnlyWhenAsked) {
  QComboBox box;
  box.setEditable(true);
  // A plain pointer is enough because the test deletes this object itself at the end. If clearing
  // with false freed it, that delete would be a second one.
  auto* kept = new QObject;
  // QPointer turns null when its object is destroyed, which makes the deletion observable without
  // touching freed memory.
  QPointer<QObject> freed = new QObject;
  box.addItem("kept", QVariant::fromValue(kept));
  ClearComboBoxSilently(&box, false);
  EXPECT_EQ(box.count(), 0);
  box.addItem("freed", QVariant::fromValue(freed.data()));
  box.setEditText("typed");
  int changes = 0;
  // Connected only after the item was added, since adding the first item to an empty combo box
  // moves the current index from -1 to 0 and would be counted.
  QObject::connect(&box, &QComboBox::currentIndexChanged, [&] { ++changes; });
  ClearComboBoxSilently(&box, true);
  EXPECT_EQ(box.count(), 0);
  // The typed text belongs to the line edit of the editable box and not to an item, so it has to
  // be emptied as well.
  EXPECT_TRUE(box.currentText().isEmpty());
  EXPECT_TRUE(freed.isNull());
  EXPECT_EQ(changes, 0);
  delete kept;
}

TEST(ControlTools, ArrangeControlsInRowKeepsARightAnchoredEdge) {
  QWidget form;
  form.resize(400, 100);
  auto* a = new QWidget(&form);
  auto* b = new QWidget(&form);
  auto* c = new QWidget(&form);
  a->setGeometry(10, 5, 50, 20);
  b->setGeometry(0, 5, 60, 20);
  c->setGeometry(0, 5, 70, 20);
  // A negative gap selects the default spacing, 4 pixels by these numbers: a ends at 10 + 50 = 60,
  // so b starts at 64, ends at 124, and c starts at 128.
  ArrangeControlsInRow({a, b, c}, -1);
  EXPECT_EQ(a->x(), 10);
  EXPECT_EQ(b->x(), 64);
  EXPECT_EQ(c->x(), 128);
  EXPECT_EQ(c->width(), 70);

  c->setGeometry(300, 5, 70, 20);  // right edge at 370
  SetControlAnchors(c, akLeft | akTop | akRight);
  // With a gap of 10, b moves to 60 + 10 = 70 and c to 130 + 10 = 140. Because c is anchored on
  // both sides, its right edge stays at 370 and its width grows from 70 to 230.
  ArrangeControlsInRow({a, b, c}, 10);
  EXPECT_EQ(b->x(), 70);
  EXPECT_EQ(c->x(), 140);
  EXPECT_EQ(c->x() + c->width(), 370);

  ArrangeControlsInRow({b}, 10);  // fewer than two: nothing moves
  EXPECT_EQ(b->x(), 70);
}

TEST(ControlTools, TreesAndPositions) {
  QWidget form;
  auto* panel = new QWidget(&form);
  auto* inner = new QWidget(panel);
  auto* leaf = new QLineEdit(inner);
  auto* other = new QWidget(&form);
  SetControlEnabledRecursive(panel, false);
  EXPECT_FALSE(leaf->isEnabled());
  EXPECT_TRUE(leaf->testAttribute(Qt::WA_Disabled));  // disabled itself, not only through its parents
  // Only panel and other are listed, yet leaf sits two levels below panel. Enabling has to reach
  // the descendants too.
  SetControlsEnabled({panel, other}, true);
  EXPECT_TRUE(leaf->isEnabled());

  // The index is that of the direct child which contains the control: leaf lies inside panel, the
  // first child of the form. A control outside the given parent yields -1.
  EXPECT_EQ(GetControlZIndex(&form, leaf), 0);
  EXPECT_EQ(GetControlZIndex(&form, other), 1);
  EXPECT_EQ(GetControlZIndex(panel, other), -1);

  panel->setGeometry(0, 0, 50, 50);
  other->setGeometry(40, 40, 20, 20);
  EXPECT_TRUE(ControlsOverlap(panel, other));
  // The two share 40 to 49 on both axes. The 5 by 5 rectangle misses that area whether it is
  // measured from panel (15 to 19) or from other (55 to 59).
  EXPECT_FALSE(ControlsOverlap(panel, other, QRect(15, 15, 5, 5)));

  EXPECT_EQ(ShiftStateFromKeys(Qt::ShiftModifier | Qt::ControlModifier, Qt::RightButton), ssShift | ssCtrl | ssRight);
}

TEST(ControlTools, PaintParentBackgroundShowsTheParentAndTheSiblingsBeneath) {
  Flat form(nullptr, Qt::blue);
  form.resize(100, 100);
  auto* below = new Flat(&form, Qt::green);
  below->setGeometry(0, 0, 30, 100);
  auto* control = new Flat(&form, Qt::red);
  control->setGeometry(20, 10, 40, 40);
  auto* above = new Flat(&form, Qt::yellow);  // above the control: never painted behind it
  above->setGeometry(50, 0, 50, 100);
  form.show();

  QImage img(control->size(), QImage::Format_ARGB32_Premultiplied);
  // Black is none of the widget colours, so a pixel that was never painted cannot pass for a
  // painted one.
  img.fill(Qt::black);
  ASSERT_TRUE(PaintParentBackground(control, img, true, true));
  EXPECT_EQ(img.pixelColor(5, 5), QColor(Qt::green));   // x 25: the sibling beneath
  EXPECT_EQ(img.pixelColor(20, 5), QColor(Qt::blue));   // x 40: the parent
  EXPECT_EQ(img.pixelColor(35, 5), QColor(Qt::blue));   // x 55: "above" is not behind

  img.fill(Qt::black);
  // With the last argument false the siblings are left out, so the pixel that was green before now
  // shows the parent's blue.
  ASSERT_TRUE(PaintParentBackground(control, img, true, false));
  EXPECT_EQ(img.pixelColor(5, 5), QColor(Qt::blue));

  QWidget orphan;
  EXPECT_FALSE(PaintParentBackground(&orphan, img, true, true));
}

}  // namespace test_control_tools
