#pragma once
// Silent setters and small control routines shared by the pages and dialogs. A silent setter
// fills a control from data without its change signals reaching anyone: pages fill controls this
// way, so a change handler always means a user action. The signals are blocked for the set and
// restored to their former state in every case, also when setting throws.
#include <QRect>
#include <QObject>
#include <QSignalBlocker>
#include <QString>
#include <Qt>

#include <initializer_list>
#include <span>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QImage;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QRadioButton;
class QSpinBox;
class QWidget;

namespace qb::controls {

void SetMemoTextSilently(QPlainTextEdit* Memo, const QString& Value);
void SetTextEditSilently(QLineEdit* Edit, const QString& Value);
void SetDxBarSpinEditValueSilently(QDoubleSpinBox* Edit, double Value);
void SetRadioButtonSilently(QRadioButton* Button, bool Checked);
void SetCheckBoxSilently(QCheckBox* Box, bool Checked);
void SetComboBoxIndexSilently(QComboBox* Box, int Index);
// Removes all items and the text; with FreeObjects, a QObject held as an item's data is deleted
// first.
void ClearComboBoxSilently(QComboBox* Box, bool FreeObjects);
void SetListBoxIndexSilently(QListWidget* Box, int Index);
void SetSpinButtonValueSilently(QSpinBox* Edit, int Value);

// Runs Set with the control's signals blocked and puts the former blocking back in every case.
template <class F>
void SetSilently(QObject* Control, F&& Set);

// A control's anchors: which of its edges keep their distance to the parent's edges. Qt has no
// anchors of its own; they are kept on the widget for the routines that honour them.
enum TAnchorKind : uint8_t { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };
using TAnchors = uint8_t;
void SetControlAnchors(QWidget* Control, TAnchors Anchors);
TAnchors ControlAnchors(const QWidget* Control);  // default akLeft | akTop

// Enables or disables every child (depth first, in order), then the control; a failure on one
// control is ignored.
void SetControlEnabledRecursive(QWidget* Control, bool Enabled);
void SetControlsEnabled(std::initializer_list<QWidget*> Controls, bool Enabled);
// Places the controls side by side from the first one's left edge, Gap pixels apart (-1: 4);
// a right-anchored control keeps its right edge and takes the rest as its width.
void ArrangeControlsInRow(std::span<QWidget* const> Controls, int Gap);
void ArrangeControlsInRow(std::initializer_list<QWidget*> Controls, int Gap);

// The control's client origin on the screen with its width and height.
QRect GetControlScreenBounds(const QWidget* Control);
QRect GetControlScreenRect(const QWidget* Control);
// Position of a top-level window's client origin inside its frame.
QPoint GetWindowClientOffset(const QWidget* Window);
// Whether Rect (relative to Other's screen position; default Other's whole area) meets Control's
// screen rectangle.
bool ControlsOverlap(const QWidget* Control, const QWidget* Other);
bool ControlsOverlap(const QWidget* Control, const QWidget* Other, const QRect& Rect);
// Index among Parent's child widgets of the ancestor of Control (or Control) whose parent is
// Parent; -1 when Control is not inside Parent.
int GetControlZIndex(const QWidget* Parent, const QWidget* Control);

// F1 in the button's window presses its help button (while the button shows and is enabled), as
// the help key does in every window of the program that has help.
void BindHelpKey(QAbstractButton* HelpButton);

// Shift state of the class library (ssShift ... ssDouble) from Qt's modifiers and buttons.
enum TShiftStateFlag : uint16_t {
  ssShift = 1,
  ssAlt = 2,
  ssCtrl = 4,
  ssLeft = 8,
  ssRight = 16,
  ssMiddle = 32,
  ssDouble = 64
};
using TShiftState = uint16_t;
TShiftState ShiftStateFromKeys(Qt::KeyboardModifiers Modifiers, Qt::MouseButtons Buttons);

// Paints what lies behind Control into Target (of Control's size): the parent's own background
// and, with PaintWindowedSiblings, the siblings beneath Control that overlap it. Qt widgets are
// all windowed, so PaintGraphicSiblings has nothing to paint. False without a control or parent.
bool PaintParentBackground(QWidget* Control, QImage& Target, bool PaintGraphicSiblings, bool PaintWindowedSiblings);

template <class F>
void SetSilently(QObject* Control, F&& Set) {
  const QSignalBlocker block(Control);
  Set();
}

}  // namespace qb::controls
