/*
 * Builds the context menu for path keys and the dialog for a free rotation angle, and passes the
 * chosen commands on to the helper linked with SetVisualDesignHelper. The menu is made once in the
 * constructor; its enabled and checked states are refreshed each time it is about to open. The
 * helper is held by plain pointers, so handlers test them and UnlinkEditors has to run before the
 * helper goes. Flips and turns become matrices about (0.5, 0.5), the middle of the space in which
 * the keys are stored. The unit at the end registers one shared form, created on first request and
 * released when the unit ends.
 */
#include "designforms/VisualDesignHelperDummyForm.h"

#include <QAction>
#include <QActionGroup>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <cmath>
#include <string>

#include "controls/KelvCxSpinEdit.h"
#include "controls/PromptService.h"
#include "controls/SubImageList.h"
#include "core/InterfaceFactory.h"
#include "designbase/GripSceneObjects.h"
#include "designforms/PopupMenu.h"
#include "designforms/VisualDesignHelperManualTypeInForm.h"
#include "designforms/VisualDesignHelperScaleMovementPathForm.h"
#include "streams/pictures/ImageList.h"
#include "streams/services/TemporaryClipboard.h"
#include "platform/ui/QtStrings.h"

namespace qb {

namespace {
constexpr float kPi = 3.14159265358979323846f;

// The menu pictures by their index in the form's image list.
constexpr const char* kPictures[] = {"PATHMINUS",  "PATHPLUS",       "DOTCURVE",     "DOTEDGE",   "LOCK",
                                     "SELECTIONRECT", "EXPANDHORZ",  "XY",           "ALLMARKS",  "FLIPHORIZONTAL",
                                     "FLIPVERTICAL",  "ROTATE90P",   "ROTATE90M",    "ROTATE180", "ROTATEFREE"};

// Index must be below the length of kPictures; a negative one stands for an entry without a
// picture. If the picture can't be loaded the icon stays empty and the entry shows only its text.
QIcon Picture(int Index) {
  if (Index < 0) return {};
  Ref<IBitmap32> b = GetDesignerPicture(kPictures[Index]);
  const QImage image = b ? controls::Bitmap32ToQImage(b.get()) : QImage();
  if (image.isNull()) return QIcon();
  QIcon icon(QPixmap::fromImage(image));
  // The picture drawn twice as fine, for scaled screens: Qt takes it where the menu asks for more
  // pixels than the plain one has.
  if (Ref<IBitmap32> fine = GetDesignerPicture(kPictures[Index] + std::string(FinePictureSuffix))) {
    const QPixmap pixmap = QPixmap::fromImage(controls::Bitmap32ToQImage(fine.get()));
    if (!pixmap.isNull()) icon.addPixmap(pixmap);
  }
  return icon;
}

// A matrix about the output's centre: translation (-0.5, -0.5), Step, translation (0.5, 0.5).
TMatrix AboutCentre(const TMatrix& Step) {
  // Moving the centre to the origin makes Step act about it. For a horizontal flip, x = 0.2
  // becomes -0.3, then 0.3, then 0.8.
  TMatrix to, back, m;
  TranslationMatrix4f(to, -0.5f, -0.5f, 0);
  TranslationMatrix4f(back, 0.5f, 0.5f, 0);
  MultiplyMatrix4f(Step, to, m);  // to first, then Step
  MultiplyMatrix4f(back, m, m);   // then back
  return m;
}
}  // namespace

// ---- TVisualDesignHelperDummyForm ----

TVisualDesignHelperDummyForm::TVisualDesignHelperDummyForm() : FMenu(std::make_unique<TPopupMenu>()) {
  FMenu->setObjectName("MoveablePopupMenu");
  // Creates an entry and records it in FEntries, where UpdatePopupMenu finds it again. Without a
  // hint no tips are set; without a handler the caller connects the action itself.
  auto add = [&](QMenu* Menu, TDummyFormEntry E, const ResourceString& Caption, const ResourceString* Hint, int Pic,
                 void (TVisualDesignHelperDummyForm::*Handler)()) {
    QAction* a = Menu->addAction(Picture(Pic), ResQString(Caption));
    if (Hint) {
      a->setStatusTip(ResQString(*Hint));
      a->setToolTip(ResQString(*Hint));
    }
    // The lambda captures the form, which is sound because the actions belong to the menu and the
    // form owns the menu.
    if (Handler) QObject::connect(a, &QAction::triggered, [this, Handler] { (this->*Handler)(); });
    FEntries[E] = a;
    return a;
  };
  using F = TVisualDesignHelperDummyForm;
  add(FMenu.get(), deAddMark, SDhAddMark, &SDhAddMarkHint, 1, &F::AddMarkClick);
  add(FMenu.get(), deDeleteMarks, SDhDeleteMarks, &SDhDeleteMarksHint, 0, &F::DeleteMarksClick);
  FMenu->addSeparator();
  add(FMenu.get(), deCopyPath, SDhCopyPath, &SDhCopyPathHint, -1, &F::CopyPathClick);
  add(FMenu.get(), deInsertPath, SDhInsertPath, &SDhInsertPathHint, -1, &F::InsertPathClick);
  FMenu->addSeparator();
  QMenu* frame = FMenu->addMenu(ResQString(SDhPositionFrame));
  FEntries[dePositionFrame] = frame->menuAction();
  // An action group is exclusive by default, so checking one entry unchecks the other.
  // UpdatePopupMenu relies on this and only ever checks.
  FSizeGroup = new QActionGroup(frame);
  for (QAction* a : {add(frame, deCustomSize, SDhCustomSize, &SDhCustomSizeHint, 5, &F::CustomSizeClick),
                     add(frame, dePreviousSize, SDhPreviousSize, &SDhPreviousSizeHint, 4, &F::PreviousSizeClick)}) {
    a->setCheckable(true);
    FSizeGroup->addAction(a);
  }
  FEntries[deCustomSize]->setChecked(true);
  QMenu* curve = FMenu->addMenu(ResQString(SDhCurveType));
  FEntries[deCurveType] = curve->menuAction();
  FCurveGroup = new QActionGroup(curve);
  for (QAction* a : {add(curve, deSmooth, SDhSmooth, &SDhSmoothHint, 2, &F::SmoothClick),
                     add(curve, deHard, SDhHard, &SDhHardHint, 3, &F::HardClick)}) {
    a->setCheckable(true);
    FCurveGroup->addAction(a);
  }
  FEntries[deSmooth]->setChecked(true);
  FMenu->addSeparator();
  QMenu* transform = FMenu->addMenu(ResQString(SDhTransform));
  FEntries[deTransform] = transform->menuAction();
  add(transform, deFlipHorz, SDhFlipHorz, nullptr, 9, &F::FlipHorzClick);
  add(transform, deFlipVert, SDhFlipVert, nullptr, 10, &F::FlipVertClick);
  transform->addSeparator();
  // The fixed turns pass no handler because RotateClick needs an angle; the connection that
  // follows supplies it.
  add(transform, deRotate90Cw, SDhRotate90Cw, nullptr, 11, nullptr);
  QObject::connect(FEntries[deRotate90Cw], &QAction::triggered, [this] { RotateClick(kPi / 2); });
  add(transform, deRotate90Ccw, SDhRotate90Ccw, nullptr, 12, nullptr);
  // Three quarters of a turn one way is the same as a quarter the other way, so this equals -kPi /
  // 2.
  QObject::connect(FEntries[deRotate90Ccw], &QAction::triggered, [this] { RotateClick(3 * kPi / 2); });
  add(transform, deRotate180, SDhRotate180, nullptr, 13, nullptr);
  QObject::connect(FEntries[deRotate180], &QAction::triggered, [this] { RotateClick(kPi); });
  add(transform, deRotateFree, SDhRotateFree, nullptr, 14, &F::RotateFreeClick);
  transform->addSeparator();
  add(transform, deAdjustDuration, SDhAdjustDuration, nullptr, -1, &F::AdjustDurationClick);
  add(FMenu.get(), deManualInput, SDhManualInput, &SDhManualInputHint, 7, &F::ManualInputClick);
  FMenu->addSeparator();
  add(FMenu.get(), deSelectAll, SDhSelectAll, &SDhSelectAllHint, 8, &F::SelectAllClick);
  // The states are worked out only when the menu opens, so changes to the keys before that need no
  // update here.
  QObject::connect(FMenu.get(), &QMenu::aboutToShow, [this] { UpdatePopupMenu(); });
}

TVisualDesignHelperDummyForm::~TVisualDesignHelperDummyForm() {
  // The helper pointers are cleared before the callback runs, so code called from it can't reach a
  // helper through this form.
  UnlinkEditors();
  if (std::function<void()> destroyed = std::move(FOnDestroy)) {
    try {
      destroyed();
    } catch (...) {
      // A destructor must not throw: the last notification is best effort.
    }
  }
}

void TVisualDesignHelperDummyForm::SetVisualDesignHelper(IVisualDesignHelper* Value) {
  FVisualDesignHelper = Value;
  // Cleared first, so that a helper without the rectangle interface doesn't leave the previous one
  // in place. The commands on keys then do nothing.
  FItemVisualDesignHelper = nullptr;
  if (!Value) return;
  // Asked without keeping a count: the helper unlinks the form before it goes.
  if (Ref<IRectItemVisualDesignHelper> r = Query<IRectItemVisualDesignHelper>(Ref<IInterface>(Value)))
    FItemVisualDesignHelper = r.get();
}

void TVisualDesignHelperDummyForm::UnlinkEditors() {
  FVisualDesignHelper = nullptr;
  FItemVisualDesignHelper = nullptr;
}

TPopupMenu* TVisualDesignHelperDummyForm::GetMoveablePopupMenu() { return FMenu.get(); }

void TVisualDesignHelperDummyForm::UpdatePopupMenu() {
  if (!FVisualDesignHelper) return;
  // ICantAddPoints marks a helper whose set of keys is fixed; this turns off deleting, curve type,
  // duration, frame size and selecting all.
  const bool fixed = static_cast<bool>(Query<ICantAddPoints>(Ref<IInterface>(FVisualDesignHelper)));
  Ref<IMovePathClipboardHelper> clip = Query<IMovePathClipboardHelper>(Ref<IInterface>(FVisualDesignHelper));
  // A helper without the clipboard interface and one with nothing copied both disable inserting.
  FEntries[deInsertPath]->setEnabled(clip && clip->HasCopiedMovePath());
  if (IRectItemVisualDesignHelper* h = FItemVisualDesignHelper) {
    TMovementPathTrack* track = h->GetValues();
    TTimeRect* focused = h->GetFocusedValue();
    // These commands need a focused key and at least two keys in the track, so a path of one key
    // disables them.
    const bool marks = focused && track && track->Count() > 1;
    for (TDummyFormEntry e : {deDeleteMarks, deCurveType, deAdjustDuration}) FEntries[e]->setEnabled(marks && !fixed);
    // The first key has no predecessor whose size it could take over, so the choice of frame size
    // is closed to it.
    FEntries[dePositionFrame]->setEnabled(marks && track->GetItem(0) != focused && !fixed);
    FEntries[deSelectAll]->setEnabled(!fixed && track && track->Count() > 1);
    if (marks) {
      // A width or height of -1 means that the key takes the size of the previous one. A key of
      // 0.5 by 0.5 shows the custom entry, while one with a width of -1 shows the previous size
      // entry.
      FEntries[focused->Width() != -1 && focused->Height() != -1 ? deCustomSize : dePreviousSize]->setChecked(true);
      // Matches SmoothClick and HardClick: type 0 is smooth, and any other value shows as hard.
      FEntries[static_cast<int>(focused->ValueType()) != 0 ? deHard : deSmooth]->setChecked(true);
    }
  } else {
    // Without a rectangle helper there are no keys to work on, so the entries that depend on them
    // are switched off.
    for (TDummyFormEntry e : {deDeleteMarks, deCurveType, deAdjustDuration, dePositionFrame, deSelectAll})
      FEntries[e]->setEnabled(false);
  }
}

void TVisualDesignHelperDummyForm::AddMarkClick() {
  if (FItemVisualDesignHelper) FItemVisualDesignHelper->AddItem();
}

void TVisualDesignHelperDummyForm::DeleteMarksClick() {
  if (FItemVisualDesignHelper) FItemVisualDesignHelper->DeleteSelectedItems();
}

void TVisualDesignHelperDummyForm::CopyPathClick() {
  if (!FVisualDesignHelper) return;
  // The interface is asked for on each click, and a helper that lacks it simply ignores the
  // command.
  if (Ref<IMovePathClipboardHelper> c = Query<IMovePathClipboardHelper>(Ref<IInterface>(FVisualDesignHelper)))
    c->CallOnCopySelectedMovePath();
}

void TVisualDesignHelperDummyForm::InsertPathClick() {
  if (!FVisualDesignHelper) return;
  if (Ref<IMovePathClipboardHelper> c = Query<IMovePathClipboardHelper>(Ref<IInterface>(FVisualDesignHelper)))
    c->CallOnInsertMovePath();
}

void TVisualDesignHelperDummyForm::CustomSizeClick() {
  if (FItemVisualDesignHelper) FItemVisualDesignHelper->SetCustomSize();
}

void TVisualDesignHelperDummyForm::PreviousSizeClick() {
  if (FItemVisualDesignHelper) FItemVisualDesignHelper->SetPreviousItemSize();
}

void TVisualDesignHelperDummyForm::SmoothClick() {
  if (FItemVisualDesignHelper) FItemVisualDesignHelper->SetItemValueType(TTimeValueType(0));
}

void TVisualDesignHelperDummyForm::HardClick() {
  if (FItemVisualDesignHelper) FItemVisualDesignHelper->SetItemValueType(TTimeValueType(1));
}

// The one place where the flips and turns test for a helper, so their handlers can build the
// matrix without asking.
void TVisualDesignHelperDummyForm::Transform(const TMatrix& M) {
  if (FItemVisualDesignHelper) FItemVisualDesignHelper->TransformValues(M);
}

// Mirrors x and keeps y: a key at (0.2, 0.7) moves to (0.8, 0.7).
void TVisualDesignHelperDummyForm::FlipHorzClick() {
  TMatrix s;
  ScaleMatrix4f(s, -1, 1, 1);
  Transform(AboutCentre(s));
}

void TVisualDesignHelperDummyForm::FlipVertClick() {
  TMatrix s;
  ScaleMatrix4f(s, 1, -1, 1);
  Transform(AboutCentre(s));
}

void TVisualDesignHelperDummyForm::RotateClick(float Radians) {
  TMatrix r;
  // The centre is passed to the rotation itself, so AboutCentre is not needed here.
  RotationMatrixZ4f(MakeVector3f(0.5f, 0.5f, 0), r, Radians);
  Transform(r);
}

void TVisualDesignHelperDummyForm::RotateFreeClick() {
  if (!FItemVisualDesignHelper) return;
  Ref<ITemporaryClipboard> memory = GetTemporaryClipboard();
  TVisualDesignHelperRotateMovePathForm dialog;
  // Starts from the last confirmed angle and direction; with nothing stored these are 0 and
  // clockwise. Without a temporary clipboard the dialog keeps its own defaults.
  if (memory) {
    dialog.SetDegrees(static_cast<float>(memory->GetDouble(kRotationAngleValue, 0)));
    dialog.SetClockwise(memory->GetBoolean(kRotationClockwiseValue, true));
  }
  // Cancelling leaves both the keys and the remembered values as they were.
  if (!dialog.Execute()) return;
  float angle = dialog.Degrees();
  // The direction flips the sign of the typed angle, which may be negative itself: -90
  // counter-clockwise becomes 90, the same as 90 clockwise.
  if (!dialog.Clockwise()) angle = -angle;
  // Converts to radians: 90 degrees give kPi / 2, the angle of the fixed clockwise entry.
  // Transform tests the helper again, which covers an unlink while the dialog was open.
  RotateClick(angle * kPi / 180);
  if (memory) {
    // Stores the angle as typed, not the negated one; otherwise the direction would be applied a
    // second time when the dialog next opens.
    memory->SetDouble(kRotationAngleValue, dialog.Degrees());
    memory->SetBoolean(kRotationClockwiseValue, dialog.Clockwise());
  }
}

void TVisualDesignHelperDummyForm::AdjustDurationClick() {
  IRectItemVisualDesignHelper* h = FItemVisualDesignHelper;
  if (!h || !h->GetValues() || h->GetValues()->Count() < 2) return;
  float factor = 1;
  // Rounds to the nearest whole number, with halves away from zero: 1500.5 is handed over as 1501.
  const int32_t duration = static_cast<int32_t>(std::lround(h->GetValues()->LastTime()));
  // While the dialog is open the helper may be unlinked or replaced, so h is used only if it is
  // still the linked one.
  if (TVisualDesignHelperScaleMovementPathForm::Execute(duration, factor) && FItemVisualDesignHelper == h)
    h->ScaleDuration(factor);
}

void TVisualDesignHelperDummyForm::ManualInputClick() {
  if (!FItemVisualDesignHelper) return;
  // The manual input form is not deleted here; FreeManualTypeInForm releases it when the unit
  // ends.
  TVisualDesignHelperManualTypeIn* form = GetManualTypeInForm();
  form->show();
  form->SetEditor(FItemVisualDesignHelper);
}

void TVisualDesignHelperDummyForm::SelectAllClick() {
  if (FItemVisualDesignHelper) FItemVisualDesignHelper->SelectAll();
}

// ---- TVisualDesignHelperRotateMovePathForm ----

TVisualDesignHelperRotateMovePathForm::TVisualDesignHelperRotateMovePathForm(QWidget* Parent) : QDialog(Parent) {
  setObjectName("VisualDesignHelperRotateMovePathForm");
  setWindowTitle(ResQString(SDhRotateCaption));
  auto* grid = new QGridLayout(this);
  auto* label = new QLabel(ResQString(SDhRotateAngle), this);
  edt_Angle = new controls::TKelvCxSpinEdit(this);
  edt_Angle->setObjectName("edt_Angle");
  edt_Angle->Properties().ValueType = controls::vtFloat;
  // The limits stop short of a full turn, which would bring the keys back to where they were.
  // Negative angles are allowed and turn against the chosen direction.
  edt_Angle->Properties().MinValue = -359;
  edt_Angle->Properties().MaxValue = 359;
  edt_Angle->SetChangeModes({controls::ocmReturn, controls::ocmLooseFocus});
  // The two bytes are the degree sign in UTF-8.
  edt_Angle->SetDisplayFormat("\xC2\xB0", 1, 1, false, true);
  label->setBuddy(edt_Angle);
  rBtn_Clockwise = new QRadioButton(ResQString(SDhClockwise), this);
  rBtn_CounterClockwise = new QRadioButton(ResQString(SDhCounterClockwise), this);
  // Radio buttons with the same parent exclude each other, so this also settles the state of the
  // second button.
  rBtn_Clockwise->setChecked(true);
  auto* buttons = new QDialogButtonBox(this);
  QPushButton* ok = buttons->addButton(ResQString(SDhOk), QDialogButtonBox::AcceptRole);
  buttons->addButton(ResQString(SDhCancel), QDialogButtonBox::RejectRole);
  ok->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  grid->addWidget(label, 0, 0);
  grid->addWidget(edt_Angle, 0, 1);
  grid->addWidget(rBtn_Clockwise, 1, 1);
  grid->addWidget(rBtn_CounterClockwise, 2, 1);
  grid->addWidget(buttons, 3, 0, 1, 2);
}

float TVisualDesignHelperRotateMovePathForm::Degrees() const { return static_cast<float>(edt_Angle->Value()); }

void TVisualDesignHelperRotateMovePathForm::SetDegrees(float Value) { edt_Angle->SetValue(Value); }

bool TVisualDesignHelperRotateMovePathForm::Clockwise() const { return rBtn_Clockwise->isChecked(); }

void TVisualDesignHelperRotateMovePathForm::SetClockwise(bool Value) {
  rBtn_Clockwise->setChecked(Value);
  // Both calls are needed: Qt ignores unchecking the checked button of an exclusive set, so for
  // false it is this call that switches the pair.
  rBtn_CounterClockwise->setChecked(!Value);
}

// The angle gets the focus first, so the user can type at once. Only closing with the accept
// button counts as true; cancelling or closing the window gives false.
bool TVisualDesignHelperRotateMovePathForm::Execute() {
  edt_Angle->setFocus();
  return controls::GetPromptService().ExecDialog(this) == QDialog::Accepted;
}

// ---- the unit ----

namespace {
// The program's one form, made on first request and kept until the unit ends.
Ref<IVisualDesignHelperDummyForm>& TheDummyForm() {
  static Ref<IVisualDesignHelperDummyForm> form;
  return form;
}

// Tells whether the registered form is the one from this unit; a different implementation under
// the same interface must not be unregistered here.
bool IsOurs(IInterface* Intf) { return Intf && dynamic_cast<TVisualDesignHelperDummyForm*>(Intf) != nullptr; }
}  // namespace

Unit VisualDesignHelperFormsUnit{
    "VisualDesignHelperForms",
    [] {
      // Only a creator is registered, so the menu and its pictures are not built until someone
      // asks for the form.
      GetInterfaceFactory()->RegisterOnDemand(IVisualDesignHelperDummyForm::IID, MakeCreator([] {
                                                Ref<IVisualDesignHelperDummyForm>& f = TheDummyForm();
                                                // The static reference keeps the form alive between
                                                // requests, so later callers get the same form and
                                                // the same menu.
                                                if (!f) f = Ref<IVisualDesignHelperDummyForm>(New<TVisualDesignHelperDummyForm>());
                                                return Ref<IInterface>(f.get());
                                              }),
                                              HInstance());
    },
    [] {
      // The factory may already be gone at this point, and asking for it without this test could
      // bring it back.
      if (InterfaceFactoryAssigned()) {
        Ref<IInterfaceFactory> f = GetInterfaceFactory();
        Ref<IInterface> current = f->TryCreateInterface(IVisualDesignHelperDummyForm::IID, HInstance());
        if (current && IsOurs(current.get())) f->UnregisterInterface(IVisualDesignHelperDummyForm::IID);
      }
      // The form is taken out of the static variable and unlinked explicitly, since another holder
      // of a reference may keep it alive after this. Its helper pointers are then already cleared.
      if (Ref<IVisualDesignHelperDummyForm> form = std::move(TheDummyForm())) form->UnlinkEditors();
      FreeManualTypeInForm();
    }};

}  // namespace qb
