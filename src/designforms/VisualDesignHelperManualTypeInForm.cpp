/*
 * Shows the focused mark of a linked path editor as numbers in a floating tool window and writes
 * typed values back to that editor. An edit calls a setter on FEditor and then posts an update;
 * the update reads the focused key and the track again and refills the controls without raising
 * their change events, so display and input do not feed each other. Changes made elsewhere arrive
 * through the editor's OnChange notifier and take the same posted route. SetEditor links and
 * unlinks the notifiers, and one form at most is reachable through the functions at the end.
 */
#include "designforms/VisualDesignHelperManualTypeInForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QSpinBox>

#include <cmath>

#include "controls/ControlTools.h"
#include "controls/FormPlacement.h"
#include "controls/KelvCxSpinEdit.h"
#include "core/Format.h"
#include "platform/Dispatcher.h"
#include "platform/ui/QtStrings.h"

namespace qb {

namespace {

// The rows the rotation panel's hiding uses: the centre panel ends at 142, the rotation panel
// at 197.
constexpr int kCenterBottom = 142, kRotationBottom = 197;
constexpr int kRotationStep = kRotationBottom - kCenterBottom;  // 55
// The full height, with the rotation panel shown: the check boxes start at 325 and are 20 high, so
// they end at 345 and leave a margin of 8.
constexpr int kClientWidth = 318, kClientHeight = 353;

// The QPointer turns null by itself when the form is deleted, so a stale address is never handed
// out and a later request can build a new form.
QPointer<TVisualDesignHelperManualTypeIn>& TheTypeInForm() {
  static QPointer<TVisualDesignHelperManualTypeIn> form;
  return form;
}

controls::TKelvCxSpinEdit* NewEdit(QWidget* Parent, const char* Name, int X, int Y, int W, double Min, double Max,
                                   double Step, double LargeStep) {
  auto* e = new controls::TKelvCxSpinEdit(Parent);
  e->setObjectName(Name);
  e->setGeometry(X, Y, W, 22);
  e->Properties().MinValue = Min;
  e->Properties().MaxValue = Max;
  e->Properties().Increment = Step;
  e->Properties().LargeIncrement = LargeStep;
  e->SetChangeModes({controls::ocmReturn, controls::ocmLooseFocus, controls::ocmStep});
  return e;
}

// The buddy makes the & letter of the caption move the focus to the field.
QLabel* NewLabel(QWidget* Parent, const QString& Caption, int X, int Y, QWidget* Buddy) {
  auto* l = new QLabel(Caption, Parent);
  l->setGeometry(X, Y, 52, 20);
  l->setBuddy(Buddy);
  return l;
}
}  // namespace

// Gives an empty rectangle without a key. With a track the track computes the rectangle; otherwise
// X and Y are taken as the centre and half the size goes to each side. X 100, Y 50, width 40 and
// height 20 give left 80, top 40, right 120 and bottom 60.
TDoubleRect GetItemEdges(TMovementPathTrack* Track, TTimeRect* Key, bool Resolve) {
  if (!Key) return {};
  if (Track) {
    const TFloatRect r = Track->GetRect(Key, Resolve);
    return TDoubleRect{r.Left, r.Top, r.Right, r.Bottom};
  }
  // A negative width means the key has no size of its own. With no track to resolve it from, the
  // rectangle shrinks to the centre point.
  if (Key->Width() < 0) return TDoubleRect{Key->X(), Key->Y(), Key->X(), Key->Y()};
  const float w = static_cast<float>(Key->Width()), h = static_cast<float>(Key->Height());
  const float left = static_cast<float>(Key->X()) - w / 2, top = static_cast<float>(Key->Y()) - h / 2;
  return TDoubleRect{left, top, left + w, top + h};
}

// Builds the controls first, then attaches the handlers, and fills in values last. The combo boxes
// get their entries before their signals are connected, so the automatic jump to the first entry
// reaches no handler.
TVisualDesignHelperManualTypeIn::TVisualDesignHelperManualTypeIn(QWidget* Parent)
    : QWidget(Parent, Qt::Tool | Qt::WindowStaysOnTopHint) {
  setObjectName("VisualDesignHelperManualTypeIn");
  setWindowTitle(ResQString(STypeInCaption));
  resize(kClientWidth, kClientHeight);

  cmBx_Items = new QComboBox(this);
  cmBx_Items->setObjectName("cmBx_Items");
  cmBx_Items->setGeometry(8, 8, 274, 22);
  ud_Mark = new QSpinBox(this);
  ud_Mark->setObjectName("ud_Mark");
  ud_Mark->setGeometry(284, 8, 26, 22);
  ud_Mark->setButtonSymbols(QAbstractSpinBox::UpDownArrows);

  // The group boxes get no geometry here because Layout places them, depending on whether the
  // rotation panel is shown.
  pnl_Center = new QGroupBox(ResQString(STypeInCenter), this);
  pnl_Center->setObjectName("pnl_Center");
  edt_X = NewEdit(pnl_Center, "edt_X", 60, 20, 80, -999999, 999999, 10, 50);
  edt_Y = NewEdit(pnl_Center, "edt_Y", 60, 46, 80, -999999, 999999, 10, 50);
  edt_Time = NewEdit(pnl_Center, "edt_Time", 60, 74, 80, 0, 99999, 0.5, 5);
  edt_Time->Properties().ValueType = controls::vtFloat;
  NewLabel(pnl_Center, QStringLiteral("&X:"), 8, 21, edt_X);
  NewLabel(pnl_Center, QStringLiteral("&Y:"), 8, 47, edt_Y);
  lbl_Time = NewLabel(pnl_Center, ResQString(STypeInTime), 8, 75, edt_Time);

  pnl_Size = new QGroupBox(ResQString(STypeInSize), this);
  pnl_Size->setObjectName("pnl_Size");
  // The minimum of 1 holds for absolute sizes only; UpdateValues lowers it for relative input,
  // where a negative number shrinks the frame.
  edt_Width = NewEdit(pnl_Size, "edt_Width", 60, 20, 80, 1, 999999, 10, 50);
  edt_Height = NewEdit(pnl_Size, "edt_Height", 60, 46, 80, 1, 999999, 10, 50);
  NewLabel(pnl_Size, ResQString(STypeInWidth), 8, 21, edt_Width);
  NewLabel(pnl_Size, ResQString(STypeInHeight), 8, 47, edt_Height);
  cmBx_SizeMode = new QComboBox(pnl_Size);
  cmBx_SizeMode->setObjectName("cmBx_SizeMode");
  cmBx_SizeMode->setGeometry(8, 74, 132, 22);
  cmBx_SizeMode->addItems({ResQString(STypeInFreeSize), ResQString(STypeInPreviousSize)});

  pnl_Rotation = new QGroupBox(ResQString(STypeInRotation), this);
  pnl_Rotation->setObjectName("pnl_Rotation");
  edt_RotationAngle = NewEdit(pnl_Rotation, "edt_RotationAngle", 60, 20, 80, -99999, 99999, 5, 50);
  edt_RotationAngle->Properties().ValueType = controls::vtFloat;
  edt_RotationAngle->SetDisplayFormat("\xC2\xB0", 1, 1, false, true);
  NewLabel(pnl_Rotation, ResQString(STypeInAngle), 8, 21, edt_RotationAngle);
  lbl_Angle = new QLabel(pnl_Rotation);
  lbl_Angle->setObjectName("lbl_Angle");
  lbl_Angle->setGeometry(150, 21, 145, 20);

  pnl_Edges = new QGroupBox(ResQString(STypeInEdges), this);
  pnl_Edges->setObjectName("pnl_Edges");
  edt_Left = NewEdit(pnl_Edges, "edt_Left", 60, 20, 80, -999999, 999999, 10, 50);
  edt_Top = NewEdit(pnl_Edges, "edt_Top", 210, 20, 80, -999999, 999999, 10, 50);
  edt_Right = NewEdit(pnl_Edges, "edt_Right", 60, 48, 80, -999999, 999999, 10, 50);
  edt_Bottom = NewEdit(pnl_Edges, "edt_Bottom", 210, 48, 80, -999999, 999999, 10, 50);
  NewLabel(pnl_Edges, ResQString(STypeInLeft), 8, 21, edt_Left);
  NewLabel(pnl_Edges, ResQString(STypeInTop), 155, 21, edt_Top);
  NewLabel(pnl_Edges, ResQString(STypeInRight), 8, 49, edt_Right);
  NewLabel(pnl_Edges, ResQString(STypeInBottom), 155, 49, edt_Bottom);
  cmBx_EdgeType = new QComboBox(pnl_Edges);
  cmBx_EdgeType->setObjectName("cmBx_EdgeType");
  cmBx_EdgeType->setGeometry(90, 78, 150, 22);
  cmBx_EdgeType->addItems({ResQString(STypeInSmoothCurve), ResQString(STypeInHardCurve)});
  auto* edgeLabel = new QLabel(ResQString(STypeInCurveType), pnl_Edges);
  edgeLabel->setGeometry(8, 79, 80, 20);
  edgeLabel->setBuddy(cmBx_EdgeType);

  chk_RelativeInput = new QCheckBox(ResQString(STypeInRelative), this);
  chk_RelativeInput->setObjectName("chk_RelativeInput");
  chk_HighAccuracy = new QCheckBox(ResQString(STypeInHighAccuracy), this);
  chk_HighAccuracy->setObjectName("chk_HighAccuracy");

  // The time field's format; the length fields get theirs in UpdateValues.
  edt_Time->SetDisplayFormat(LoadResString(STypeInSeconds), 2, 1, true, true);
  FPlacement = std::make_unique<controls::TFormPlacement>(this, "VisualDesignHelperManualTypeIn");

  using Helper = IRectItemVisualDesignHelper;
  // Attaches one handler to a length field. The typed number is divided by FScale because
  // UpdateValues multiplies by it for display: with a scale of 100, a typed 250 reaches the setter
  // as 2.5. FScale must therefore not be 0.
  auto length = [this](controls::TKelvCxSpinEdit* Edit, void (Helper::*Set)(double, bool)) {
    // Set is captured by value because the handler outlives this call of the lambda.
    Edit->Properties().OnValueChanged = [this, Set](controls::TKelvCxSpinEdit* Sender) {
      if (!FEditor) return;
      (FEditor->*Set)(Sender->Value() / FScale, Relative());
      PostUpdateMessage();
    };
  };
  length(edt_X, &Helper::SetItemValueX);
  length(edt_Y, &Helper::SetItemValueY);
  length(edt_Left, &Helper::SetItemLeft);
  length(edt_Top, &Helper::SetItemTop);
  length(edt_Right, &Helper::SetItemRight);
  length(edt_Bottom, &Helper::SetItemBottom);
  length(edt_Width, &Helper::SetItemWidth);
  length(edt_Height, &Helper::SetItemHeight);
  // The angle is passed in degrees and, unlike the lengths, is not scaled.
  edt_RotationAngle->Properties().OnValueChanged = [this](controls::TKelvCxSpinEdit* Sender) {
    if (!FEditor) return;
    FEditor->SetItemValueRotationAngle(static_cast<float>(Sender->Value()), Relative());
    PostUpdateMessage();
  };
  // The field shows seconds while the editor takes milliseconds, so 2.5 is passed as 2500.
  edt_Time->Properties().OnValueChanged = [this](controls::TKelvCxSpinEdit* Sender) {
    if (!FEditor) return;
    FEditor->SetItemTime(Relative(), Sender->Value() * 1000);
    PostUpdateMessage();
  };
  // Index -1, which stands for no focused mark, matches neither branch and leaves the size alone.
  connect(cmBx_SizeMode, &QComboBox::currentIndexChanged, this, [this](int Index) {
    if (!FEditor) return;
    if (Index == 0) FEditor->SetCustomSize();
    else if (Index == 1) FEditor->SetPreviousItemSize();
    PostUpdateMessage();
  });
  connect(cmBx_EdgeType, &QComboBox::currentIndexChanged, this, [this](int Index) {
    if (!FEditor || Index < 0) return;
    FEditor->SetItemValueType(TTimeValueType(Index == 0 ? 0 : 1));
    PostUpdateMessage();
  });
  // The list index is used directly as the mark's index in the track. This works because
  // UpdateValues sorts the track before it lists the marks.
  connect(cmBx_Items, &QComboBox::currentIndexChanged, this, [this](int Index) {
    if (!FEditor || Index < 0) return;
    FEditor->SetSelection({Index});
    PostUpdateMessage();
  });
  // The arrows only move the combo box; its own handler then selects the mark in the editor.
  connect(ud_Mark, &QSpinBox::valueChanged, this, [this](int Value) { cmBx_Items->setCurrentIndex(Value); });
  connect(chk_RelativeInput, &QCheckBox::toggled, this, [this](bool) { UpdateValues(); });
  connect(chk_HighAccuracy, &QCheckBox::toggled, this, [this](bool Checked) {
    // UpdateValues only tests whether this is zero, to choose between whole numbers and fractions.
    FDecimals = Checked ? 3 : 0;
    UpdateValues();
  });
  // Needed before the first update, since UpdateRotationPanel lays out again only when the panel's
  // visibility changes.
  Layout();
  UpdateValues();
  UpdateControlStates();
}

// A form that was never activated has not restored its placement yet, so saving it would overwrite
// the stored one with the default position. Unlinking the editor keeps its notifiers from calling
// into a deleted form; the controls still exist at this point, so the refresh inside SetEditor can
// use them.
TVisualDesignHelperManualTypeIn::~TVisualDesignHelperManualTypeIn() {
  if (!FFirstActivation) FPlacement->Save();
  SetEditor(nullptr);
}

// Closes the gap of the hidden rotation panel by moving everything below it up by 55: the edges
// panel goes from 207 to 152, the check boxes from 325 to 270. The window's height is adjusted
// separately in UpdateRotationPanel.
void TVisualDesignHelperManualTypeIn::Layout() {
  const int shift = FRotationShown ? 0 : kRotationStep;
  pnl_Center->setGeometry(8, 37, 147, kCenterBottom - 37);
  pnl_Size->setGeometry(163, 37, 147, kCenterBottom - 37);
  pnl_Rotation->setGeometry(8, 147, 302, kRotationBottom - 147);
  pnl_Rotation->setVisible(FRotationShown);
  pnl_Edges->setGeometry(8, 207 - shift, 302, 110);
  chk_RelativeInput->setGeometry(8, 325 - shift, 150, 20);
  chk_HighAccuracy->setGeometry(160, 325 - shift, 150, 20);
}

bool TVisualDesignHelperManualTypeIn::Relative() const { return chk_RelativeInput->isChecked(); }

// Both notifiers must leave the old editor before FEditor is replaced, as the pointer is the only
// way back to it. Linking the same editor again returns early, so nothing is registered twice, but
// nothing is refreshed either. Null unlinks and empties the fields.
void TVisualDesignHelperManualTypeIn::SetEditor(IRectItemVisualDesignHelper* Value) {
  if (Value == FEditor) return;
  if (FEditor) {
    FEditor->OnChange()->RemoveChangeNotifier(TMethodNotifyCallBack(this, &TVisualDesignHelperManualTypeIn::EditorChanged));
    FEditor->OnDestroy()->RemoveChangeNotifier(
        TMethodNotifyCallBack(this, &TVisualDesignHelperManualTypeIn::EditorDestroyed));
  }
  FEditor = Value;
  if (FEditor) {
    FEditor->OnChange()->AddChangeNotifier(TMethodNotifyCallBack(this, &TVisualDesignHelperManualTypeIn::EditorChanged),
                                           nullptr);
    FEditor->OnDestroy()->AddChangeNotifier(
        TMethodNotifyCallBack(this, &TVisualDesignHelperManualTypeIn::EditorDestroyed), nullptr);
  }
  UpdateValues();
  UpdateControlStates();
}

void TVisualDesignHelperManualTypeIn::EditorChanged(IInterface*, void*, void*) { PostUpdateMessage(); }

// SetEditor still calls OnChange and OnDestroy of the departing editor, so this notification has
// to come while both can be used.
void TVisualDesignHelperManualTypeIn::EditorDestroyed(IInterface*, void*, void*) { SetEditor(nullptr); }

// Defers the refresh so that a burst of changes, such as one edit plus the editor's own
// notification, costs one update. The key combines the window's address with the message number;
// 1025 fits into the 11 bits freed by the shift, so it does not disturb the address bits.
void TVisualDesignHelperManualTypeIn::PostUpdateMessage() {
  Ref<platform::IDispatcher> d = platform::GetDispatcher();
  // The posted call may run after the form is gone; the QPointer is null by then and the update is
  // skipped.
  QPointer<TVisualDesignHelperManualTypeIn> self(this);
  // Message 1025 of this window: queued copies are dropped, one update runs.
  const uint64_t key = (static_cast<uint64_t>(reinterpret_cast<uintptr_t>(this)) << 11) ^ 1025u;
  // Without a dispatcher, or when it does not accept the call, the update runs at once instead of
  // being lost.
  if (!d || !d->PostCoalesced(key, [self] {
        if (self) self->UpdateMessage();
      }))
    UpdateMessage();
}

void TVisualDesignHelperManualTypeIn::UpdateMessage() {
  UpdateControlStates();
  UpdateValues();
}

// Refills the controls from the focused key. The silent setters and signal blockers matter: a
// normal assignment would run the handlers, which would write the shown value back to the editor
// and post another update.
void TVisualDesignHelperManualTypeIn::UpdateValues() {
  using controls::TKelvCxSpinEdit;
  controls::ClearComboBoxSilently(cmBx_Items, false);
  TKelvCxSpinEdit* lengths[] = {edt_Left, edt_Top, edt_Right, edt_Bottom, edt_X, edt_Y, edt_Width, edt_Height};
  for (TKelvCxSpinEdit* e : lengths) {
    e->Properties().ValueType = FDecimals != 0 ? controls::vtFloat : controls::vtInt;
    e->SetDisplayFormat("", FDecimals != 0 ? 2 : 0, 1, false, true);
  }
  TTimeRect* key = FEditor ? FEditor->GetFocusedValue() : nullptr;
  TMovementPathTrack* track = FEditor ? FEditor->GetValues() : nullptr;
  // Without a focused mark the numbers go to 0 and the combo boxes to no entry, so nothing from
  // the previous mark stays visible.
  if (!key || !track) {
    for (TKelvCxSpinEdit* e : lengths) e->SetValueSilently(0);
    edt_RotationAngle->SetValueSilently(0);
    edt_Time->SetMinValueSilently(0);
    edt_Time->SetValueSilently(0);
    controls::SetComboBoxIndexSilently(cmBx_SizeMode, -1);
    controls::SetComboBoxIndexSilently(cmBx_EdgeType, -1);
    lbl_Angle->clear();
  } else {
    // Sorts the editor's own track in place, and must come before the list is filled so that list
    // positions and track indexes agree.
    track->Sort();
    for (int32_t i = 0; i < track->Count(); ++i) {
      const std::string line = Format(LoadResString(STypeInMark), i + 1, track->GetItem(i)->Time() / 1000.0) + " " +
                               LoadResString(STypeInSeconds);
      // Adding the first entry to an empty combo box changes its index from -1 to 0, which would
      // otherwise select the first mark in the editor.
      const QSignalBlocker block(cmBx_Items);
      cmBx_Items->addItem(QString::fromStdString(line));
    }
    controls::SetComboBoxIndexSilently(cmBx_Items, track->IndexOf(key));
    if (Relative()) {
      // Relative fields hold offsets, so they start at 0 and may go negative. The minimums are
      // lowered first because 0 lies below the absolute minimum of 1 for width and height.
      edt_Width->SetMinValueSilently(-999999);
      edt_Height->SetMinValueSilently(-999999);
      edt_Time->SetMinValueSilently(-99999);
      for (TKelvCxSpinEdit* e : lengths) e->SetValueSilently(0);
      edt_RotationAngle->SetValueSilently(0);
      edt_Time->SetValueSilently(0);
      lbl_Angle->clear();
    } else {
      // Puts the absolute limits back in case relative input was on before.
      edt_Width->SetMinValueSilently(1);
      edt_Height->SetMinValueSilently(1);
      edt_Time->SetMinValueSilently(0);
      const TDoubleRect edges = GetItemEdges(track, key, true);
      edt_Left->SetValueSilently(edges.Left * FScale);
      edt_Top->SetValueSilently(edges.Top * FScale);
      edt_Right->SetValueSilently(edges.Right * FScale);
      edt_Bottom->SetValueSilently(edges.Bottom * FScale);
      edt_X->SetValueSilently(key->X() * FScale);
      edt_Y->SetValueSilently(key->Y() * FScale);
      edt_Time->SetValueSilently(key->Time() / 1000);
      const double angle = key->RotationAngle();
      edt_RotationAngle->SetValueSilently(angle);
      // The label shows the angle as a count of turns with the sign expressed in words: 450
      // degrees give 1.25 turns to the right, -90 give 0.25 to the left.
      if (angle > 0) lbl_Angle->setText(QString::fromStdString(Format(LoadResString(STypeInTurnsRight), angle / 360)));
      else if (angle < 0) lbl_Angle->setText(QString::fromStdString(Format(LoadResString(STypeInTurnsLeft), -angle / 360)));
      else lbl_Angle->clear();
      // A key with its own width shows its stored size. Otherwise the mode is the previous mark's
      // size, and the fields show the extent of the rectangle the track resolved.
      if (key->Width() > 0) {
        controls::SetComboBoxIndexSilently(cmBx_SizeMode, 0);
        edt_Width->SetValueSilently(key->Width() * FScale);
        edt_Height->SetValueSilently(key->Height() * FScale);
      } else {
        controls::SetComboBoxIndexSilently(cmBx_SizeMode, 1);
        edt_Width->SetValueSilently((edges.Right - edges.Left) * FScale);
        edt_Height->SetValueSilently((edges.Bottom - edges.Top) * FScale);
      }
    }
    const int kind = static_cast<int>(key->ValueType());
    // Kinds 0 and 2 both appear as the smooth entry; choosing that entry by hand always sets kind
    // 0.
    controls::SetComboBoxIndexSilently(cmBx_EdgeType, kind == 0 || kind == 2 ? 0 : 1);
  }
  {
    // The arrows count from 0, so five marks give a range of 0 to 4, and an empty list gives 0 to
    // 0. Signals are blocked because changing the range or value would move the combo box.
    const QSignalBlocker block(ud_Mark);
    ud_Mark->setRange(0, std::max(cmBx_Items->count() - 1, 0));
    ud_Mark->setValue(std::max(cmBx_Items->currentIndex(), 0));
  }
  UpdateRotationPanel();
}

// Enables whole panels first and then narrows single controls. The order matters, since the
// recursive call would switch the restricted fields on again.
void TVisualDesignHelperManualTypeIn::UpdateControlStates() {
  const bool hasEditor = FEditor != nullptr;
  // An editor that offers ICantAddPoints keeps its time and size mode locked, while its position
  // can still be typed.
  const bool free = hasEditor && !Query<ICantAddPoints>(Ref<IInterface>(FEditor));
  TTimeRect* key = hasEditor ? FEditor->GetFocusedValue() : nullptr;
  TMovementPathTrack* track = hasEditor ? FEditor->GetValues() : nullptr;
  const bool hasKey = key != nullptr;
  // The size counts as unknown only when width and height are both negative; the edge and size
  // fields are then disabled, but X and Y stay usable.
  const bool sizeKnown = hasKey && !(key->Width() < 0 && key->Height() < 0);
  const bool several = hasKey && track && track->Count() > 1;
  cmBx_Items->setEnabled(several);
  ud_Mark->setEnabled(several);
  for (QWidget* p : {static_cast<QWidget*>(pnl_Center), static_cast<QWidget*>(pnl_Size),
                     static_cast<QWidget*>(pnl_Rotation), static_cast<QWidget*>(pnl_Edges)})
    controls::SetControlEnabledRecursive(p, hasKey);
  for (QWidget* e : {edt_Left, edt_Top, edt_Right, edt_Bottom, edt_Width, edt_Height}) e->setEnabled(sizeKnown);
  // The first mark has no predecessor whose size it could take over, so its size mode cannot be
  // changed.
  cmBx_SizeMode->setEnabled(free && hasKey && track && track->GetItem(0) != key &&
                            !FEditor->GetOnlyFirstItemIsResizable());
  edt_Time->setEnabled(free && hasKey);
  lbl_Time->setEnabled(free && hasKey);
}

// Shows or hides the rotation panel to suit the editor and changes the height by the same 55, for
// example from 353 to 298. The early return keeps repeated updates from shrinking or growing the
// window each time. The flag is set before Layout, which reads it.
void TVisualDesignHelperManualTypeIn::UpdateRotationPanel() {
  const bool wanted = FEditor && FEditor->CanRotate();
  if (wanted == FRotationShown) return;
  FRotationShown = wanted;
  Layout();
  resize(width(), height() + (wanted ? kRotationStep : -kRotationStep));
}

void TVisualDesignHelperManualTypeIn::showEvent(QShowEvent* Event) {
  QWidget::showEvent(Event);
  FormActivate();
}

void TVisualDesignHelperManualTypeIn::changeEvent(QEvent* Event) {
  QWidget::changeEvent(Event);
  if (Event->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
}

// Reached from both showing and activation; the flag makes sure the stored placement is restored
// only once, so later activations do not move the window back.
void TVisualDesignHelperManualTypeIn::FormActivate() {
  if (FFirstActivation) {
    FFirstActivation = false;
    // The stored height may come from a session with the rotation panel in the other state, so the
    // current height is kept and only position and width are taken over.
    const int h = height();
    FPlacement->Restore();
    resize(width(), h);  // the height follows the rotation panel
  }
  raise();
}

// Creates the form on first request, or again after it was deleted. It has no parent, so it lives
// until FreeManualTypeInForm deletes it; callers do not own the pointer.
TVisualDesignHelperManualTypeIn* GetManualTypeInForm() {
  QPointer<TVisualDesignHelperManualTypeIn>& form = TheTypeInForm();
  if (!form) form = new TVisualDesignHelperManualTypeIn();
  return form.data();
}

// Does nothing while no form exists, so merely selecting a helper does not create one. The
// explicit updates are needed because SetEditor returns early when the helper is already linked.
void UpdateManualTypeInEditor(IRectItemVisualDesignHelper* Helper) {
  TVisualDesignHelperManualTypeIn* form = TheTypeInForm().data();
  if (!form) return;
  form->SetEditor(Helper);
  form->UpdateValues();
  form->UpdateControlStates();
}

// Deleting null is harmless, so this may be called without a form or twice. The destructor saves
// the placement and unlinks the editor.
void FreeManualTypeInForm() { delete TheTypeInForm().data(); }

}  // namespace qb
