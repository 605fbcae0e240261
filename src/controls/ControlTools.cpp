/*
 * Small routines that fill, enable, arrange, measure and paint Qt widgets. The setters run their
 * change through SetSilently, mostly after checking that the value differs. The geometry functions
 * work in screen coordinates, so widgets with different parents can be compared. What the routines
 * must remember about a widget, its anchors and whether it is being rendered, is kept on the
 * widget itself as a dynamic property.
 */
#include "controls/ControlTools.h"

#include <QAbstractButton>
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
#include <QShortcut>
#include <QSpinBox>
#include <QVariant>
#include <QWidget>

#include <vector>

#include "core/Exceptions.h"

namespace qb::controls {

// There is no check for equal text here: each call replaces the document, which resets the cursor
// and the undo history.
void SetMemoTextSilently(QPlainTextEdit* Memo, const QString& Value) {
  SetSilently(Memo, [&] { Memo->setPlainText(Value); });
}

void SetTextEditSilently(QLineEdit* Edit, const QString& Value) {
  // Setting the same text again would move the cursor to the end and drop the selection, so equal
  // text is left alone.
  if (Edit->text() == Value) return;
  SetSilently(Edit, [&] { Edit->setText(Value); });
}

void SetDxBarSpinEditValueSilently(QDoubleSpinBox* Edit, double Value) {
  // The box rounds to its decimals: with two of them 1.234 is kept as 1.23, so a second call with
  // 1.234 passes this check and sets it again.
  if (Edit->value() == Value) return;
  SetSilently(Edit, [&] { Edit->setValue(Value); });
}

void SetRadioButtonSilently(QRadioButton* Button, bool Checked) {
  if (Button->isChecked() == Checked) return;
  SetSilently(Button, [&] { Button->setChecked(Checked); });
}

void SetCheckBoxSilently(QCheckBox* Box, bool Checked) {
  if (Box->isChecked() == Checked) return;
  SetSilently(Box, [&] { Box->setChecked(Checked); });
}

void SetComboBoxIndexSilently(QComboBox* Box, int Index) {
  if (Box->currentIndex() == Index) return;
  SetSilently(Box, [&] { Box->setCurrentIndex(Index); });
}

void ClearComboBoxSilently(QComboBox* Box, bool FreeObjects) {
  SetSilently(Box, [&] {
    if (FreeObjects) {
      for (int i = 0; i < Box->count(); ++i) {
        QObject* object = Box->itemData(i).value<QObject*>();
        // The item lets go of the pointer before the object is deleted, so no item refers to a
        // freed object. Data that is no QObject gives null, and deleting null does nothing.
        Box->setItemData(i, QVariant());
        delete object;
      }
    }
    Box->clear();
    if (Box->isEditable()) Box->clearEditText();
  });
}

void SetListBoxIndexSilently(QListWidget* Box, int Index) {
  if (Box->currentRow() == Index) return;
  SetSilently(Box, [&] { Box->setCurrentRow(Index); });
}

void SetSpinButtonValueSilently(QSpinBox* Edit, int Value) {
  if (Edit->value() == Value) return;
  SetSilently(Edit, [&] { Edit->setValue(Value); });
}

namespace {
constexpr const char* kAnchorsProperty = "qbAnchors";
}

// This only records the anchors; nothing moves until a routine such as ArrangeControlsInRow reads
// them.
void SetControlAnchors(QWidget* Control, TAnchors Anchors) {
  Control->setProperty(kAnchorsProperty, static_cast<int>(Anchors));
}

TAnchors ControlAnchors(const QWidget* Control) {
  const QVariant v = Control->property(kAnchorsProperty);
  return v.isValid() ? static_cast<TAnchors>(v.toInt()) : static_cast<TAnchors>(akLeft | akTop);
}

// Qt remembers a child that was disabled explicitly, so enabling the parent alone would not bring
// it back; hence each child is set too. Child windows such as dialogs keep their own state.
void SetControlEnabledRecursive(QWidget* Control, bool Enabled) {
  if (!Control) return;
  for (QObject* child : Control->children())
    if (auto* w = qobject_cast<QWidget*>(child); w && !w->isWindow()) SetControlEnabledRecursive(w, Enabled);
  try {
    Control->setEnabled(Enabled);
  } catch (const Exception&) {
    // One control that refuses does not stop the rest of the tree.
  }
}

void BindHelpKey(QAbstractButton* HelpButton) {
  if (!HelpButton) return;
  // The shortcut belongs to the window the button is in now, so call this once the button has its
  // final place. Call it once per window: with two F1 shortcuts Qt reports an ambiguous key
  // instead of activated.
  auto* key = new QShortcut(QKeySequence(Qt::Key_F1), HelpButton->window());
  key->setContext(Qt::WindowShortcut);
  QObject::connect(key, &QShortcut::activated, HelpButton, [Button = QPointer<QAbstractButton>(HelpButton)] {
    if (Button && Button->isVisible() && Button->isEnabled()) Button->click();
  });
}

void SetControlsEnabled(std::initializer_list<QWidget*> Controls, bool Enabled) {
  for (QWidget* c : Controls) SetControlEnabledRecursive(c, Enabled);
}

// With Gap 4 and controls at x 10 (width 50), 100 (width 30) and 200 (width 40, right-anchored),
// the second moves to 64 and the third to 98 with width 142, so its right edge stays at 240. Fewer
// than two controls are left as they are.
void ArrangeControlsInRow(std::span<QWidget* const> Controls, int Gap) {
  if (Controls.size() < 2) return;
  if (Gap == -1) Gap = 4;
  int x = Controls[0]->x();
  for (QWidget* c : Controls) {
    int width = c->width();
    if (ControlAnchors(c) & akRight) width = c->x() + c->width() - x;
    if (c->x() != x || c->width() != width) c->setGeometry(x, c->y(), width, c->height());
    x += width + Gap;
  }
}

void ArrangeControlsInRow(std::initializer_list<QWidget*> Controls, int Gap) {
  ArrangeControlsInRow(std::span<QWidget* const>(Controls.begin(), Controls.size()), Gap);
}

QRect GetControlScreenBounds(const QWidget* Control) { return {Control->mapToGlobal(QPoint(0, 0)), Control->size()}; }

QRect GetControlScreenRect(const QWidget* Control) {
  // For a top-level window the frame geometry is already in screen coordinates and includes the
  // title bar and borders.
  if (Control->isWindow()) return Control->frameGeometry();
  return GetControlScreenBounds(Control);
}

// A frame at (100, 100) whose client area starts at (108, 131) gives (8, 31).
QPoint GetWindowClientOffset(const QWidget* Window) {
  return Window->mapToGlobal(QPoint(0, 0)) - Window->frameGeometry().topLeft();
}

bool ControlsOverlap(const QWidget* Control, const QWidget* Other) {
  return ControlsOverlap(Control, Other, QRect(QPoint(0, 0), Other->size()));
}

bool ControlsOverlap(const QWidget* Control, const QWidget* Other, const QRect& Rect) {
  const QRect r = Rect.translated(Other->mapToGlobal(QPoint(0, 0)));
  // The rectangles must share at least one pixel; areas that merely touch edge to edge do not
  // overlap.
  return r.intersects(GetControlScreenRect(Control));
}

int GetControlZIndex(const QWidget* Parent, const QWidget* Control) {
  const QWidget* w = Control;
  while (w && w->parentWidget() != Parent) w = w->parentWidget();
  // The climb ends at null when Parent is not among the ancestors, which also covers Control being
  // Parent itself. A null Parent stops it at the top-level window and is refused here.
  if (!w || !Parent) return -1;
  int index = 0;
  for (const QObject* child : Parent->children()) {
    // Layouts, timers and other non-widgets are children too but have no place in the stacking
    // order: with a layout, a label and a button, the button has index 1.
    if (!child->isWidgetType()) continue;
    if (child == w) return index;
    ++index;
  }
  return -1;
}

// The flags add up, so Shift with the left button gives 1 + 8 = 9. ssDouble is not set here, as
// modifiers and buttons do not tell a double click.
TShiftState ShiftStateFromKeys(Qt::KeyboardModifiers Modifiers, Qt::MouseButtons Buttons) {
  TShiftState s = 0;
  if (Modifiers & Qt::ShiftModifier) s |= ssShift;
  if (Modifiers & Qt::AltModifier) s |= ssAlt;
  if (Modifiers & Qt::ControlModifier) s |= ssCtrl;
  if (Buttons & Qt::LeftButton) s |= ssLeft;
  if (Buttons & Qt::RightButton) s |= ssRight;
  if (Buttons & Qt::MiddleButton) s |= ssMiddle;
  return s;
}

namespace {

constexpr const char* kPaintingCopyProperty = "qbPaintingCopy";

bool PaintingCopy(const QWidget* w) { return w->property(kPaintingCopyProperty).toBool(); }

// Marks a widget as painting a copy of itself for the life of the object, so that a widget
// that paints its background this way is not asked to paint into its own copy.
class TPaintingCopyMark {
 public:
  explicit TPaintingCopyMark(QWidget* w) : FWidget(w) { w->setProperty(kPaintingCopyProperty, true); }
  // An invalid QVariant removes the property. PaintParentBackground tests for the mark before
  // setting it, so marks on one widget do not nest and this cannot end an outer one.
  ~TPaintingCopyMark() { FWidget->setProperty(kPaintingCopyProperty, QVariant()); }
  TPaintingCopyMark(const TPaintingCopyMark&) = delete;
  TPaintingCopyMark& operator=(const TPaintingCopyMark&) = delete;

 private:
  QWidget* FWidget;
};

}  // namespace

bool PaintParentBackground(QWidget* Control, QImage& Target, bool, bool PaintWindowedSiblings) {
  if (!Control || !Control->parentWidget() || Target.isNull()) return false;
  QWidget* parent = Control->parentWidget();
  // A sibling rendered below may ask for its own background in turn. Its parent is already marked,
  // so that call returns with its target untouched instead of rendering the parent and siblings
  // over again.
  if (PaintingCopy(parent)) return true;
  TPaintingCopyMark parentMark(parent);
  QPainter painter(&Target);
  const QRect area = Control->geometry();
  // The parent alone; the top-left of the rendered region lands at the target's origin.
  parent->render(&painter, QPoint(), QRegion(area), QWidget::DrawWindowBackground);
  if (PaintWindowedSiblings) {
    for (QObject* child : parent->children()) {
      auto* sibling = qobject_cast<QWidget*>(child);
      if (!sibling || sibling->isWindow()) continue;
      // Qt keeps child widgets in stacking order, lowest first, so whatever follows Control lies
      // above it.
      if (sibling == Control) break;  // only the siblings beneath it
      if (!sibling->isVisible() || PaintingCopy(sibling) || !sibling->geometry().intersects(area)) continue;
      TPaintingCopyMark mark(sibling);
      // The offset is relative to the target: a sibling at (30, 20) behind a control at (50, 20)
      // is drawn at (-20, 0), and the image edge cuts off the rest.
      sibling->render(&painter, sibling->pos() - area.topLeft(), QRegion(),
                      QWidget::DrawWindowBackground | QWidget::DrawChildren);
    }
  }
  return true;
}

}  // namespace qb::controls
