// The layout designer's forms: the shared popup menu and its commands, the rotate dialog, the
// type-in window and the duration dialog (offscreen; dialogs answered by a scripted prompt
// service).
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>

#include <cmath>
#include <vector>

#include "controls/KelvCxSpinEdit.h"
#include "controls/PromptService.h"
#include "core/InterfaceFactory.h"
#include "core/Units.h"
#include "designbase/VisualDesignHelpers.h"
#include "designforms/PopupMenu.h"
#include "designforms/VisualDesignHelperDummyForm.h"
#include "designforms/VisualDesignHelperManualTypeInForm.h"
#include "designforms/VisualDesignHelperScaleMovementPathForm.h"
#include "platform/Dispatcher.h"
#include "streams/services/TemporaryClipboard.h"

using namespace qb;
using namespace qb::controls;

namespace {

struct TKey {
  double Time, X, Y, Angle, Width, Height;
};

Owned<TMovementPathTrack> MakeTrack(std::initializer_list<TKey> Keys) {
  Owned<TMovementPathTrack> t(New<TMovementPathTrack>());
  for (const TKey& k : Keys) {
    TTimeRect* r = New<TTimeRect>();
    r->SetTime(k.Time);
    r->SetValues(0, k.X);
    r->SetValues(1, k.Y);
    r->SetRotationAngle(k.Angle);
    r->SetWidth(k.Width);
    r->SetHeight(k.Height);
    t->Add(r);
  }
  return t;
}

// A helper of class T over its own track.
template <class T = TMoveRectVisualDesignHelper>
struct Bound {
  Owned<TMovementPathTrack> Track;
  T* Hp = New<T>();
  Ref<IVisualDesignHelper> Keep{Hp->AsHelper()};
  Ref<IRectItemVisualDesignHelper> Rect{Query<IRectItemVisualDesignHelper>(Keep)};
  explicit Bound(std::initializer_list<TKey> Keys) : Track(MakeTrack(Keys)) {
    Hp->SetEditorSize(400, 200);
    Hp->SetValues(Track.get());
  }
};

struct Units {
  UnitScope Scope{&InterfaceFactoryUnit, &platform::DispatcherUnit, &TemporaryClipboardUnit,
                  &VisualDesignHelperFormsUnit};
};

TVisualDesignHelperDummyForm* LinkedForm(IVisualDesignHelper* H) {
  H->UpdatePopupMenu();  // links the helper into the form and enables the entries
  Ref<IVisualDesignHelperDummyForm> f = CreateInterfaceOf<IVisualDesignHelperDummyForm>();
  return dynamic_cast<TVisualDesignHelperDummyForm*>(f.get());
}

void Enter(TKelvCxSpinEdit* Edit, const QString& Text) {
  Edit->setFocus(Qt::OtherFocusReason);
  Edit->selectAll();
  QTest::keyClicks(Edit, Text);
  QTest::keyClick(Edit, Qt::Key_Return);
}

void ProcessUpdates() {
  if (Ref<platform::IDispatcher> d = platform::GetDispatcher()) d->ProcessPending();
  QApplication::processEvents();
}

std::vector<std::pair<double, double>> Positions(TMovementPathTrack* T) {
  std::vector<std::pair<double, double>> r;
  for (int32_t i = 0; i < T->Count(); ++i) r.emplace_back(T->GetItem(i)->X(), T->GetItem(i)->Y());
  return r;
}

}  // namespace

TEST(DummyFormTest, EntriesFollowTheLinkedHelper) {
  Units u;
  Bound one({{0, 0.5, 0.5, 0, 0.5, 0.5}});
  TVisualDesignHelperDummyForm* form = LinkedForm(one.Keep.get());
  ASSERT_TRUE(form);
  EXPECT_EQ(form->VisualDesignHelper(), one.Keep.get());
  auto enabled = [&](TDummyFormEntry e) { return form->Entry(e)->isEnabled(); };
  for (TDummyFormEntry e : {deDeleteMarks, deCurveType, deAdjustDuration, dePositionFrame, deSelectAll})
    EXPECT_FALSE(enabled(e)) << int(e);
  for (TDummyFormEntry e : {deAddMark, deCopyPath, deTransform, deManualInput}) EXPECT_TRUE(enabled(e)) << int(e);
  EXPECT_FALSE(enabled(deInsertPath));  // nothing copied

  // Several keys, the second focused and of unset size, hard: every entry, the frame entry shows
  // the previous key's size and the curve type "Hart".
  Bound two({{0, 0.2, 0.5, 0, 0.3, 0.3}, {1000, 0.8, 0.5, 0, -1, -1}});
  two.Track->GetItem(1)->SetValueType(TTimeValueType(1));
  two.Hp->SetHasCopiedMovePathEvent([](IVisualDesignHelper*) { return true; });
  EXPECT_EQ(LinkedForm(two.Keep.get()), form);  // one form for the program
  for (TDummyFormEntry e : {deDeleteMarks, deCurveType, deAdjustDuration, dePositionFrame, deSelectAll, deInsertPath})
    EXPECT_TRUE(enabled(e)) << int(e);
  EXPECT_TRUE(form->Entry(dePreviousSize)->isChecked());
  EXPECT_TRUE(form->Entry(deHard)->isChecked());
  // The first key focused: no position frame.
  two.Rect->SetSelection({0});
  form->UpdatePopupMenu();
  EXPECT_FALSE(enabled(dePositionFrame));
  EXPECT_TRUE(form->Entry(deCustomSize)->isChecked());
  // Opening the menu runs the same update.
  two.Rect->SetSelection({1});
  form->GetMoveablePopupMenu()->aboutToShow();
  EXPECT_TRUE(enabled(dePositionFrame));

  // The fixed-key helper: the same five entries are off even with several keys, and adding
  // reports that it cannot.
  Bound<TCantAddPointsMoveRectVisualDesignHelper> fixed({{0, 0.2, 0.5, 0, 0.3, 0.3}, {1000, 0.8, 0.5, 0, 0.3, 0.3}});
  int refused = 0;
  fixed.Rect->SetOnCannotAddMovePoint([&](IVisualDesignHelper*) { ++refused; });
  LinkedForm(fixed.Keep.get());
  for (TDummyFormEntry e : {deDeleteMarks, deCurveType, deAdjustDuration, dePositionFrame, deSelectAll})
    EXPECT_FALSE(enabled(e)) << int(e);
  form->Entry(deAddMark)->trigger();
  EXPECT_EQ(refused, 1);
  EXPECT_EQ(fixed.Track->Count(), 2);

  // Commands act on the helper linked last; a helper that goes unlinks the form.
  LinkedForm(two.Keep.get());
  form->Entry(deSelectAll)->trigger();
  EXPECT_EQ(two.Hp->Selection(), (std::vector<int32_t>{0, 1}));
  form->Entry(deSmooth)->trigger();
  EXPECT_EQ(static_cast<int>(two.Track->GetItem(1)->ValueType()), 0);
  form->Entry(deAddMark)->trigger();
  EXPECT_EQ(two.Track->Count(), 3);
  two.Hp->DetachTarget();
  EXPECT_EQ(form->VisualDesignHelper(), nullptr);
  form->Entry(deAddMark)->trigger();  // nothing linked: nothing happens
  EXPECT_EQ(two.Track->Count(), 3);
}

TEST(DummyFormTest, MirrorsAndTurnsRestoreThePath) {
  Units u;
  Bound b({{0, 0.1, 0.2, 30, 0.3, 0.3}, {1000, 0.7, 0.4, 0, 0.2, 0.1}, {2000, 0.45, 0.9, 0, 0.2, 0.1}});
  TVisualDesignHelperDummyForm* form = LinkedForm(b.Keep.get());
  const auto start = Positions(b.Track.get());
  auto near = [&](const std::vector<std::pair<double, double>>& Expected) {
    const auto now = Positions(b.Track.get());
    for (std::size_t i = 0; i < now.size(); ++i) {
      EXPECT_NEAR(now[i].first, Expected[i].first, 1e-5);
      EXPECT_NEAR(now[i].second, Expected[i].second, 1e-5);
    }
  };
  form->Entry(deFlipHorz)->trigger();
  EXPECT_NEAR(b.Track->GetItem(0)->X(), 0.9, 1e-6);
  EXPECT_NEAR(b.Track->GetItem(0)->Y(), 0.2, 1e-6);
  form->Entry(deFlipHorz)->trigger();
  near(start);
  form->Entry(deFlipVert)->trigger();
  EXPECT_NEAR(b.Track->GetItem(0)->Y(), 0.8, 1e-6);
  form->Entry(deFlipVert)->trigger();
  near(start);
  // A quarter turn clockwise takes the top-left quarter to the top-right one.
  form->Entry(deRotate90Cw)->trigger();
  EXPECT_NEAR(b.Track->GetItem(0)->X(), 0.8, 1e-6);
  EXPECT_NEAR(b.Track->GetItem(0)->Y(), 0.1, 1e-6);
  for (int i = 0; i < 3; ++i) form->Entry(deRotate90Cw)->trigger();
  near(start);
  form->Entry(deRotate90Ccw)->trigger();
  form->Entry(deRotate90Cw)->trigger();
  form->Entry(deRotate180)->trigger();
  form->Entry(deRotate180)->trigger();
  near(start);
  EXPECT_EQ(b.Track->GetItem(0)->RotationAngle(), 30);  // angles and sizes stay
  EXPECT_EQ(b.Track->GetItem(0)->Width(), 0.3);
}

TEST(DummyFormTest, FreeRotationIsOfferedAgainAndDurationScales) {
  Units u;
  TScriptedPromptService prompts;
  TPromptServiceScope scope(prompts);
  Bound b({{0, 0.5, 0.1, 0, 0.3, 0.3}, {10000, 0.5, 0.9, 0, 0.2, 0.1}});
  TVisualDesignHelperDummyForm* form = LinkedForm(b.Keep.get());
  std::vector<std::pair<float, bool>> shown;
  prompts.OnDialog = [&](QDialog* d) {
    auto* r = dynamic_cast<TVisualDesignHelperRotateMovePathForm*>(d);
    if (!r) return int(QDialog::Rejected);
    shown.emplace_back(r->Degrees(), r->Clockwise());
    r->SetDegrees(30);
    r->SetClockwise(false);
    return int(QDialog::Accepted);
  };
  form->Entry(deRotateFree)->trigger();
  // 30 degrees counter-clockwise about the centre: the top key moves to the left.
  EXPECT_NEAR(b.Track->GetItem(0)->X(), 0.5 - 0.4 * std::sin(30 * M_PI / 180), 1e-5);
  EXPECT_NEAR(b.Track->GetItem(0)->Y(), 0.5 - 0.4 * std::cos(30 * M_PI / 180), 1e-5);
  // Cancelled: nothing changes and nothing is stored.
  prompts.OnDialog = [&](QDialog* d) {
    auto* r = dynamic_cast<TVisualDesignHelperRotateMovePathForm*>(d);
    shown.emplace_back(r->Degrees(), r->Clockwise());
    r->SetDegrees(90);
    return int(QDialog::Rejected);
  };
  const auto before = Positions(b.Track.get());
  form->Entry(deRotateFree)->trigger();
  EXPECT_EQ(Positions(b.Track.get()), before);
  form->Entry(deRotateFree)->trigger();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0], (std::pair<float, bool>{0, true}));
  EXPECT_EQ(shown[1], (std::pair<float, bool>{30, false}));
  EXPECT_EQ(shown[2], (std::pair<float, bool>{30, false}));

  // "Dauer anpassen...": the dialog opens on the path's 10 s; 50 % halves the times.
  prompts.OnDialog = [&](QDialog* d) {
    auto* s = dynamic_cast<TVisualDesignHelperScaleMovementPathForm*>(d);
    EXPECT_EQ(s->CurrentDuration(), 10000);
    Enter(s->edt_Percent, "50");
    return int(QDialog::Accepted);
  };
  form->Entry(deAdjustDuration)->trigger();
  EXPECT_EQ(b.Track->GetItem(1)->Time(), 5000);
}

TEST(ScaleDialogTest, DurationAndPercentageChooseTheFactor) {
  TScriptedPromptService prompts;
  TPromptServiceScope scope(prompts);
  std::vector<QString> seen;
  prompts.OnDialog = [&](QDialog* d) {
    auto* s = dynamic_cast<TVisualDesignHelperScaleMovementPathForm*>(d);
    seen.push_back(s->edt_Duration->text());
    seen.push_back(s->edt_Percent->text());
    EXPECT_EQ(s->edt_Duration->Value(), 10);
    EXPECT_EQ(s->edt_Percent->Value(), 100);
    Enter(s->edt_Percent, "50");
    EXPECT_NEAR(s->edt_Duration->Value(), 5, 1e-9);
    Enter(s->edt_Duration, "20");
    EXPECT_NEAR(s->edt_Percent->Value(), 200, 1e-4);
    Enter(s->edt_Percent, "50");
    return int(QDialog::Accepted);
  };
  float factor = 7;
  EXPECT_TRUE(TVisualDesignHelperScaleMovementPathForm::Execute(10000, factor));
  EXPECT_FLOAT_EQ(factor, 0.5f);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_TRUE(seen[0].startsWith("10")) << seen[0].toStdString();
  EXPECT_TRUE(seen[0].endsWith(" s")) << seen[0].toStdString();
  EXPECT_TRUE(seen[1].startsWith("100")) << seen[1].toStdString();
  EXPECT_TRUE(seen[1].endsWith(" %")) << seen[1].toStdString();

  prompts.OnDialog = [](QDialog*) { return int(QDialog::Rejected); };
  factor = 7;
  EXPECT_FALSE(TVisualDesignHelperScaleMovementPathForm::Execute(10000, factor));
  EXPECT_EQ(factor, 7);

  // A path whose keys all lie at one time: the duration field is off, the percentage works.
  prompts.OnDialog = [](QDialog* d) {
    auto* s = dynamic_cast<TVisualDesignHelperScaleMovementPathForm*>(d);
    EXPECT_FALSE(s->edt_Duration->isEnabled());
    Enter(s->edt_Percent, "200");
    return int(QDialog::Accepted);
  };
  EXPECT_TRUE(TVisualDesignHelperScaleMovementPathForm::Execute(0, factor));
  EXPECT_FLOAT_EQ(factor, 2.0f);
}

TEST(TypeInTest, ShowsAndWritesTheFocusedKey) {
  Units u;
  Bound b({{0, 0.2, 0.3, 0, 0.4, 0.2}, {1500, 0.6, 0.5, 540, -1, -1}});
  b.Rect->SetSelection({0, 1});
  TVisualDesignHelperManualTypeIn* w = GetManualTypeInForm();
  ASSERT_EQ(w, GetManualTypeInForm());
  w->show();
  w->SetEditor(b.Rect.get());
  EXPECT_EQ(w->cmBx_Items->count(), 2);
  EXPECT_EQ(w->cmBx_Items->itemText(1).toStdString(), "Marke 2 - 1.50 s");
  EXPECT_EQ(w->cmBx_Items->currentIndex(), 0);
  EXPECT_EQ(w->edt_X->Value(), 200);
  EXPECT_EQ(w->edt_Left->Value(), 0);
  EXPECT_EQ(w->edt_Width->Value(), 400);
  EXPECT_FALSE(w->cmBx_SizeMode->isEnabled());  // the first key

  // Relative input: 10 in X moves every selected centre by 0.01, the field shows 0 again.
  w->chk_RelativeInput->setChecked(true);
  Enter(w->edt_X, "10");
  ProcessUpdates();
  EXPECT_NEAR(b.Track->GetItem(0)->X(), 0.21, 1e-9);
  EXPECT_NEAR(b.Track->GetItem(1)->X(), 0.61, 1e-9);
  EXPECT_EQ(w->edt_X->Value(), 0);
  EXPECT_LT(w->edt_Width->Properties().MinValue, 0);
  w->chk_RelativeInput->setChecked(false);

  // The second key: the turns label, the inherited size, the size mode list.
  w->ud_Mark->setValue(1);
  ProcessUpdates();
  EXPECT_EQ(b.Hp->FocusedItem(), 1);
  EXPECT_EQ(w->lbl_Angle->text().toStdString(), "1.5 Umdrehungen rechts");
  EXPECT_EQ(w->cmBx_SizeMode->currentIndex(), 1);
  EXPECT_EQ(w->edt_Width->Value(), 400);  // the previous key's width
  EXPECT_FALSE(w->edt_Width->isEnabled());
  EXPECT_TRUE(w->cmBx_SizeMode->isEnabled());
  b.Rect->SetItemValueRotationAngle(-360, false);
  ProcessUpdates();
  EXPECT_EQ(w->lbl_Angle->text().toStdString(), "1.0 Umdrehungen links");
  // Curve type "Harte Kurve" for a spline key; "Weiche Kurve" sets smooth.
  b.Track->GetItem(1)->SetValueType(TTimeValueType(3));
  w->UpdateValues();
  EXPECT_EQ(w->cmBx_EdgeType->currentIndex(), 1);
  w->cmBx_EdgeType->setCurrentIndex(0);
  EXPECT_EQ(static_cast<int>(b.Track->GetItem(1)->ValueType()), 0);

  // A helper that cannot rotate hides the rotation panel: the window is 55 pixels lower.
  Bound<TMovePanVisualDesignHelper> pan({});
  Owned<TMovementPathTrack> camera = MakeTrack({{0, 0.5, 0.5, 0, 1, 1}});
  pan.Hp->SetMoving(pan.Track.get());
  pan.Hp->SetPanningTrack(camera.get());
  pan.Hp->SetPanning(true);
  const int height = w->height();
  UpdateManualTypeInEditor(pan.Rect.get());
  EXPECT_FALSE(w->RotationPanelVisible());
  EXPECT_EQ(w->height(), height - 55);
  UpdateManualTypeInEditor(b.Rect.get());
  EXPECT_TRUE(w->RotationPanelVisible());
  EXPECT_EQ(w->height(), height);

  // A helper that goes empties the window and disables its panels.
  b.Hp->DetachTarget();
  ProcessUpdates();
  EXPECT_EQ(w->Editor(), nullptr);
  EXPECT_EQ(w->cmBx_Items->count(), 0);
  EXPECT_EQ(w->edt_X->Value(), 0);
  EXPECT_FALSE(w->pnl_Center->isEnabled());
  EXPECT_FALSE(w->edt_X->isEnabled());
  FreeManualTypeInForm();
}
