// On-canvas path editing: selection by mouse, dragging grips (move, resize, rotate) with and
// without snapping, adding, deleting and retiming keys, the numeric setters, the cursor and the
// grips' pictures and labels.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "DesignerTestUtil.h"
#include "core/InterfaceFactory.h"
#include "core/Units.h"
#include "designbase/VisualDesignHelpers.h"
#include "streams/chunked/Streams.h"
#include "streams/pictures/ImageList.h"

namespace test_path_editing {

using namespace qb;
using namespace qb::test;

namespace {

const TShiftState L = ShiftState({ssLeft});
const TShiftState LCtrl = ShiftState({ssLeft, ssCtrl});
constexpr int32_t W = 400, H = 200;

struct TKey {
  double Time, X, Y, Angle, Width, Height;
};

// A rectangle helper on its own track over an output of W x H pixels, bound to an undo recorder.
struct Helper {
  Ref<TRecordingUndo> Undo{New<TRecordingUndo>()};
  Owned<TMovementPathTrack> Track{New<TMovementPathTrack>()};
  TMoveRectVisualDesignHelper* Hp = New<TMoveRectVisualDesignHelper>();
  Ref<IRectItemVisualDesignHelper> Rect{Query<IRectItemVisualDesignHelper>(Ref<IVisualDesignHelper>(Hp->AsHelper()))};

  explicit Helper(std::initializer_list<TKey> Keys, TMoveRectVisualDesignHelper* Instance = nullptr) {
    if (Instance) {
      Hp = Instance;
      Rect = Query<IRectItemVisualDesignHelper>(Ref<IVisualDesignHelper>(Hp->AsHelper()));
    }
    for (const TKey& k : Keys) {
      TTimeRect* r = New<TTimeRect>();
      r->SetTime(k.Time);
      r->SetValues(0, k.X);
      r->SetValues(1, k.Y);
      r->SetRotationAngle(k.Angle);
      r->SetWidth(k.Width);
      r->SetHeight(k.Height);
      Track->Add(r);
    }
    Hp->SetTargetObject(Undo.get());
    Hp->SetEditorSize(W, H);
    Hp->SetValues(Track.get());
  }
  TTimeRect* Key(int32_t i) const { return Track->GetItem(i); }

  static TVisualDesignHelperInfo At(double X, double Y, TShiftState S) {
    TVisualDesignHelperInfo i = MouseAt(static_cast<int32_t>(std::lround(X)), static_cast<int32_t>(std::lround(Y)), S);
    i.TargetObjectRect = qb::Rect(0, 0, W, H);
    i.BackgroundRect = qb::Rect(0, 0, W, H);
    return i;
  }
  void Click(double X, double Y, TShiftState S = L) {
    Rect->MouseDown(At(X, Y, S));
    Rect->MouseUp(At(X, Y, S));
  }
  // Press at From, move in steps to each point (with Move's keys), release at the last.
  void Drag(TFloatPoint From, std::vector<TFloatPoint> To, TShiftState Move = L) {
    Rect->MouseDown(At(From.X, From.Y, L));
    for (const TFloatPoint& p : To) Rect->MouseMove(At(p.X, p.Y, Move));
    Rect->MouseUp(At(To.back().X, To.back().Y, Move));
  }
  // Where a grip of a key lies on the output, in pixels.
  TFloatPoint GripAt(int32_t Index, TToolMode Action) const {
    for (const Ref<IEditorItem>& e : Hp->EditorItems()) {
      TEditorItem* item = e->GetEditorItem();
      if (item->Value != Key(Index)) continue;
      for (const Ref<IGrip>& g : item->Grips) {
        if (g->GetGrip()->Action != Action) continue;
        auto* so = dynamic_cast<TSceneObject_Rect*>(GetSelfObject(g->GetGrip()->SceneObject.get()));
        TFloatMatrix m;
        so->TransformedMatrix(nullptr, m);
        TFloatRect r = so->GetRect();
        if (dynamic_cast<TSceneObject_SizeGrip*>(so)) r = TFloatRect{r.Left + 4, r.Top + 4, r.Right - 4, r.Bottom - 4};
        return TransformFloatPoint(m, TFloatPoint{(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2});
      }
    }
    ADD_FAILURE() << "no grip " << int(Action) << " on key " << Index;
    return {};
  }
  int32_t GripCount(int32_t Index, TToolMode Action) const {
    int32_t n = 0;
    for (const Ref<IEditorItem>& e : Hp->EditorItems())
      if (e->GetEditorItem()->Value == Key(Index))
        for (const Ref<IGrip>& g : e->GetEditorItem()->Grips) n += g->GetGrip()->Action == Action;
    return n;
  }
};

TFloatPoint Plus(TFloatPoint P, float Dx, float Dy) { return TFloatPoint{P.X + Dx, P.Y + Dy}; }

}  // namespace

TEST(PathSelectionTest, ClicksSelectKeysGroupsAndRanges) {
  Helper h({{0, 0.2, 0.2, 0, 0.1, 0.1}, {1000, 0.5, 0.5, 0, 0.1, 0.1}, {2000, 0.8, 0.8, 0, 0.1, 0.1},
            {3000, 0.8, 0.2, 0, 0.1, 0.1}});
  auto point = [&](int32_t i) { return TFloatPoint{float(h.Key(i)->X() * W), float(h.Key(i)->Y() * H)}; };
  const TShiftState shift = ShiftState({ssLeft, ssShift}), ctrl = LCtrl,
                    both = ShiftState({ssLeft, ssShift, ssCtrl});
  h.Click(point(0).X, point(0).Y);
  EXPECT_EQ(h.Hp->Selection(), (std::vector<int32_t>{0}));
  h.Click(point(2).X, point(2).Y, shift);
  EXPECT_EQ(h.Hp->Selection(), (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(h.Hp->FocusedItem(), 2);
  // A plain click on a selected key keeps the group (to drag it), focusing the key.
  h.Click(point(1).X, point(1).Y);
  EXPECT_EQ(h.Hp->Selection(), (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(h.Hp->FocusedItem(), 1);
  // A plain click on an unselected key selects it alone.
  h.Click(point(3).X, point(3).Y);
  EXPECT_EQ(h.Hp->Selection(), (std::vector<int32_t>{3}));
  // Ctrl adds; Shift with Ctrl adds the range to the old selection, Shift alone replaces it.
  h.Click(point(0).X, point(0).Y, ctrl);
  EXPECT_EQ(h.Hp->Selection(), (std::vector<int32_t>{0, 3}));
  h.Click(point(1).X, point(1).Y, both);
  EXPECT_EQ(h.Hp->Selection(), (std::vector<int32_t>{0, 1, 3}));
  h.Click(point(2).X, point(2).Y, shift);
  EXPECT_EQ(h.Hp->Selection(), (std::vector<int32_t>{0, 1, 2}));
  // Ctrl-click on the focused key deselects it; the next drag does nothing and records nothing.
  h.Rect->MouseDown(Helper::At(point(2).X, point(2).Y, ctrl));
  EXPECT_EQ(h.Hp->Selection(), (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(h.Hp->FocusedItem(), -1);
  EXPECT_FALSE(h.Rect->MouseMove(Helper::At(point(2).X + 30, point(2).Y, L)));
  h.Rect->MouseUp(Helper::At(point(2).X + 30, point(2).Y, L));
  EXPECT_EQ(h.Key(2)->X(), 0.8);
  EXPECT_EQ(h.Key(0)->X(), 0.2);
  EXPECT_TRUE(h.Undo->Steps.empty());
  // A click on empty canvas clears the selection.
  h.Click(5, 190);
  EXPECT_TRUE(h.Hp->Selection().empty());
}

TEST(PathSelectionTest, GripsWinByPriorityAndCursorsTurnWithTheKey) {
  Helper h({{0, 0.5, 0.5, 50, 0.3, 0.3}});
  const TFloatPoint left = h.GripAt(0, tmResizeLeft);
  EXPECT_EQ(h.Rect->GetCursor(Helper::At(left.X, left.Y, 0)), crSizeNWSE);  // (trunc(72.5) div 45 + 6) mod 4 = 3
  const TFloatPoint top = h.GripAt(0, tmResizeTop);
  EXPECT_EQ(h.Rect->GetCursor(Helper::At(top.X, top.Y, 0)), crSizeNESW);    // (1 + 0) mod 4
  EXPECT_EQ(h.Rect->GetCursor(Helper::At(200, 100, 0)), crSizeAll);         // the point grip
  EXPECT_EQ(h.Rect->GetCursor(Helper::At(5, 5, 0)), crDefault);
  const TFloatPoint rot = h.GripAt(0, tmRotate);
  EXPECT_EQ(h.Rect->GetCursor(Helper::At(rot.X, rot.Y, 0)), crSizeAll);
  // The point grip (priority 10) beats the key rectangle (0) under it.
  Ref<IInterface> grip;
  TToolMode action = tmNone;
  EXPECT_EQ(h.Rect->GetItemAt(Helper::At(0, 0, 0), 200, 100, grip, action), 0);
  EXPECT_EQ(action, tmMove);
  EXPECT_EQ(h.Rect->GetItemAt(Helper::At(0, 0, 0), 200, 95, grip, action), 0);
  EXPECT_EQ(action, tmMove);
}

TEST(PathDragTest, ResizeAboutTheOppositeEdgeTheCentreOrAcrossIt) {
  struct Case {
    const char* Name;
    float Dx;
    TShiftState Keys;
    double Width, X;
  };
  const TShiftState alt = ShiftState({ssLeft, ssCtrl, ssAlt});
  const Case cases[] = {
      {"right grip +0.1", 40, LCtrl, 0.6, 0.55},
      {"with Alt about the centre", 40, alt, 0.7, 0.5},
      {"across the left edge", -240, LCtrl, 0.1, 0.2},
      {"onto the left edge", -200, LCtrl, 1e-10, 0.25},
  };
  for (const Case& c : cases) {
    Helper h({{0, 0.5, 0.5, 0, 0.5, 0.5}});
    const TFloatPoint grip = h.GripAt(0, tmResizeRight);
    h.Drag(grip, {Plus(grip, c.Dx / 2, 0), Plus(grip, c.Dx, 0)}, c.Keys);
    EXPECT_NEAR(h.Key(0)->Width(), c.Width, 1e-6) << c.Name;
    EXPECT_GE(h.Key(0)->Width(), 1e-10) << c.Name;
    EXPECT_NEAR(h.Key(0)->X(), c.X, 1e-6) << c.Name;
    EXPECT_DOUBLE_EQ(h.Key(0)->Height(), 0.5) << c.Name;
    EXPECT_EQ(h.Undo->Steps.size(), 1u) << c.Name;  // one undo step per drag
  }
  // Shift keeps the start aspect ratio while a corner is dragged.
  Helper p({{0, 0.5, 0.5, 0, 0.5, 0.5}});
  const TFloatPoint corner = p.GripAt(0, tmResizeBottomRight);
  p.Drag(corner, {Plus(corner, 80, 10)}, ShiftState({ssLeft, ssCtrl, ssShift}));
  EXPECT_NEAR(p.Key(0)->Width() / p.Key(0)->Height(), 1.0, 0.01);
}

TEST(PathDragTest, KeysOfUnsetSizeHaveNoSizeGripsAndAreNotResized) {
  Helper h({{0, 0.5, 0.5, 0, 0.4, 0.4}, {1000, 0.3, 0.3, 0, -1, -1}, {2000, 0.7, 0.7, 0, 0.2, -2}});
  h.Rect->SelectAll();
  h.Hp->RebuildEditorItems();
  EXPECT_EQ(h.GripCount(0, tmResizeLeft), 1);
  EXPECT_EQ(h.GripCount(1, tmResizeLeft), 0);
  EXPECT_EQ(h.GripCount(2, tmResizeLeft), 0);
  EXPECT_EQ(h.GripCount(1, tmRotate), 1);
  // A resize drag from key 0's grip leaves the keys of unset size alone.
  const TFloatPoint grip = h.GripAt(0, tmResizeRight);
  h.Rect->SetSelection({0, 1, 2});
  h.Drag(grip, {Plus(grip, 40, 0)}, LCtrl);
  EXPECT_NEAR(h.Key(0)->Width(), 0.5, 1e-6);
  EXPECT_EQ(h.Key(1)->Width(), -1);
  EXPECT_EQ(h.Key(2)->Height(), -2);
}

TEST(PathDragTest, MovesSnapTheRotatedCornersAndCtrlSwitchesSnappingOff) {
  // Key 1 (not selected) gives the dynamic raster a line at x 0.3. Key 0 is an 80 x 80 pixel
  // square turned by 45 degrees: its left corner lies 56.6 pixels left of its centre.
  const double half = 40 * std::sqrt(2.0);
  for (bool ctrl : {false, true}) {
    Helper h({{0, 0.5, 0.5, 45, 0.2, 0.4}, {1000, 0.3, 0.9, 0, 0.1, 0.1}});
    h.Rect->SetSelection({0});
    h.Drag({200, 100}, {{190, 100}, {180, 100}}, ctrl ? LCtrl : L);
    const double corner = h.Key(0)->X() - half / W;
    if (ctrl) EXPECT_NEAR(h.Key(0)->X(), 0.45, 1e-6);
    else EXPECT_NEAR(corner, 0.3, 1e-6);
    EXPECT_EQ(h.Key(0)->Y(), 0.5);
    EXPECT_EQ(h.Undo->Steps.size(), 1u);
  }
}

TEST(PathDragTest, RotationSnapsToEighthTurnsAndKeepsCountingPastHalfATurn) {
  // The rotation grip lies 25 pixels above the key's top edge; the centre is (200, 100).
  auto pointer = [](double Degrees, double Radius = 75) {
    const double a = Degrees * 3.14159265358979323846 / 180;
    return TFloatPoint{float(200 + Radius * std::sin(a)), float(100 - Radius * std::cos(a))};
  };
  struct Case {
    std::vector<double> Steps;
    TShiftState Keys;
    double Expected, Tolerance;
  };
  const Case cases[] = {
      {{25, 50}, L, 45, 1e-4},        // within 9 degrees of 45
      {{25, 50}, LCtrl, 50, 1.0},     // free
      {{30, 60}, L, 60, 1.0},         // 15 degrees off: no snap
      {{60, 120, 200, 270}, L, 270, 1e-4},
      {{-60, -100}, L, -100, 1.0},
  };
  for (const Case& c : cases) {
    Helper h({{0, 0.5, 0.5, 0, 0.375, 0.25}});  // 150 x 50 pixels: top edge at y 75
    const TFloatPoint grip = h.GripAt(0, tmRotate);
    EXPECT_NEAR(grip.Y, 50, 0.01);
    std::vector<TFloatPoint> path;
    for (double d : c.Steps) path.push_back(pointer(d));
    h.Drag(grip, path, c.Keys);
    EXPECT_NEAR(h.Key(0)->RotationAngle(), c.Expected, c.Tolerance) << c.Steps.back();
    EXPECT_EQ(h.Undo->Steps.size(), 1u);
  }
}

TEST(PathDragTest, AnOutputWithoutPixelsComputesNoModification) {
  Helper h({{0, 0.5, 0.5, 0, 0.5, 0.5}});
  const TFloatPoint grip = h.GripAt(0, tmResizeRight);
  for (TRect empty : {qb::Rect(0, 0, 0, 0), qb::Rect(0, 0, 400, 0), qb::Rect(10, 10, 10, 300)}) {
    auto at = [&](float X, float Y) {
      TVisualDesignHelperInfo i = Helper::At(X, Y, LCtrl);
      i.TargetObjectRect = empty;
      return i;
    };
    h.Rect->MouseDown(at(grip.X, grip.Y));
    h.Rect->MouseMove(at(grip.X + 40, grip.Y));
    TItemModification m;
    EXPECT_FALSE(h.Hp->ComputeModification(at(grip.X + 40, grip.Y), 0, h.Hp->LastItemModification(), m, true, tmMove));
    h.Rect->MouseUp(at(grip.X + 40, grip.Y));
    EXPECT_EQ(h.Key(0)->Width(), 0.5);
    EXPECT_EQ(h.Key(0)->X(), 0.5);
    EXPECT_TRUE(std::isfinite(h.Key(0)->Y()));
  }
}

TEST(PathKeysTest, AddingPlacesTheNewKeyAfterTheLastOrTheFocusedOne) {
  struct Case {
    const char* Name;
    std::initializer_list<TKey> Keys;
    double X, Y;
  };
  const Case cases[] = {
      {"empty track", {}, 0.5, 0.5},
      {"one key", {{0, 0.2, 0.3, 0, 0.4, 0.2}}, 0.3, 0.4},
      {"continues the last segment", {{0, 0, 0.5, 0, 0.4, 0.2}, {1000, 0.3, 0.5, 0, 0.4, 0.2}}, 0.42, 0.5},
      {"two equal positions", {{0, 0.3, 0.6, 0, 0.4, 0.2}, {1000, 0.3, 0.6, 0, 0.4, 0.2}}, 0.3, 0.6},
  };
  for (const Case& c : cases) {
    Helper h(c.Keys);
    struct Counter {
      int Calls = 0;
      void On(IInterface*, void*, void*) { ++Calls; }
    } changes;
    h.Rect->OnChange()->AddChangeNotifier(TMethodNotifyCallBack(&changes, &Counter::On), nullptr);
    const int32_t before = h.Track->Count();
    h.Rect->AddItem();
    ASSERT_EQ(h.Track->Count(), before + 1) << c.Name;
    TTimeRect* k = h.Key(before);
    EXPECT_NEAR(k->X(), c.X, 1e-6) << c.Name;
    EXPECT_NEAR(k->Y(), c.Y, 1e-6) << c.Name;
    EXPECT_EQ(k->Time(), before == 0 ? 2000 : h.Key(before - 1)->Time() + 2000) << c.Name;
    EXPECT_EQ(k->Width(), before == 0 ? 0.5 : h.Key(before - 1)->Width()) << c.Name;
    EXPECT_EQ(h.Hp->Selection(), (std::vector<int32_t>{before})) << c.Name;
    EXPECT_EQ(h.Hp->FocusedItem(), before) << c.Name;
    EXPECT_GE(changes.Calls, 1) << c.Name;
    h.Rect->OnChange()->RemoveChangeNotifier(TMethodNotifyCallBack(&changes, &Counter::On));
  }
  // After a focused key in the middle: every later key moves 2000 ms on.
  Helper m({{0, 0.1, 0.5, 0, 0.2, 0.2}, {1000, 0.5, 0.5, 30, 0.2, 0.2}, {2000, 0.9, 0.5, 0, 0.2, 0.2}});
  m.Rect->SetSelection({0});
  m.Rect->AddItem();
  ASSERT_EQ(m.Track->Count(), 4);
  EXPECT_EQ(m.Key(1)->Time(), 2000);
  EXPECT_EQ(m.Key(2)->Time(), 3000);
  EXPECT_EQ(m.Key(3)->Time(), 4000);
  EXPECT_EQ(m.Key(1)->RotationAngle(), 0);
  EXPECT_EQ(m.Hp->FocusedItem(), 1);
  // MaxItems stops adding.
  m.Hp->SetMaxItems(4);
  m.Rect->AddItem();
  EXPECT_EQ(m.Track->Count(), 4);
}

TEST(PathKeysTest, DeletingKeepsTheLastKeyAndHandsOnTheSize) {
  Helper one({{0, 0.5, 0.5, 0, 0.5, 0.5}});
  int lastDeletes = 0;
  one.Rect->SetOnDeleteLastItem([&](IVisualDesignHelper*, TObject*) { ++lastDeletes; });
  one.Rect->DeleteSelectedItems();
  EXPECT_EQ(one.Track->Count(), 1);
  EXPECT_EQ(lastDeletes, 1);

  Helper h({{0, 0.5, 0.5, 0, 0.4, 0.2}, {1000, 0.3, 0.3, 0, -1, -1}, {2000, 0.1, 0.1, 0, 0.1, 0.1}});
  h.Rect->SetSelection({0});
  h.Rect->DeleteSelectedItems();
  ASSERT_EQ(h.Track->Count(), 2);
  EXPECT_DOUBLE_EQ(h.Key(0)->Width(), 0.4);  // the successor of unset size took the deleted key's size
  EXPECT_DOUBLE_EQ(h.Key(0)->Height(), 0.2);
  EXPECT_EQ(h.Hp->Selection(), (std::vector<int32_t>{0}));  // the key after the deleted one
  // Deleting every key of a longer track leaves the first and reports the last deletion.
  int reported = 0;
  h.Rect->SetOnDeleteLastItem([&](IVisualDesignHelper*, TObject*) { ++reported; });
  h.Rect->SelectAll();
  h.Rect->DeleteSelectedItems();
  EXPECT_EQ(h.Track->Count(), 1);
  EXPECT_EQ(reported, 1);
  EXPECT_EQ(h.Key(0)->X(), 0.3);

  // Retiming that would not come after the previous key changes nothing.
  Helper t({{0, 0.5, 0.5, 0, 0.4, 0.2}, {1000, 0.3, 0.3, 0, 0.4, 0.2}});
  t.Rect->SetItemTime(false, 0);
  EXPECT_EQ(t.Key(1)->Time(), 1000);
  t.Rect->SetItemTime(true, 500);
  EXPECT_EQ(t.Key(1)->Time(), 1500);
}

TEST(PathKeysTest, NumericSettersChangeEverySelectedKey) {
  Helper h({{0, 0.5, 0.5, 0, 0.4, 0.2}, {1000, 0.3, 0.3, 0, 0.2, 0.2}, {2000, 0.1, 0.1, 0, 0.1, 0.1}});
  h.Rect->SetSelection({0, 1});
  h.Rect->SetItemValueX(0.01, true);
  EXPECT_NEAR(h.Key(0)->X(), 0.51, 1e-12);
  EXPECT_NEAR(h.Key(1)->X(), 0.31, 1e-12);
  EXPECT_EQ(h.Key(2)->X(), 0.1);
  h.Rect->SetItemLeft(0.2, false);  // the right edge stays
  EXPECT_NEAR(h.Key(0)->Left(), 0.2, 1e-12);
  EXPECT_NEAR(h.Key(0)->Right(), 0.71, 1e-12);
  h.Rect->SetItemValueRotationAngle(540, false);
  EXPECT_EQ(h.Key(1)->RotationAngle(), 540);
  // The unset size is never written to the first key.
  h.Rect->SetItemWidth(-1, false);
  EXPECT_NEAR(h.Key(0)->Width(), 0.51, 1e-12);
  EXPECT_EQ(h.Key(1)->Width(), -1);
  h.Rect->SetCustomSize();
  EXPECT_NEAR(h.Key(1)->Width(), 0.51, 1e-6);  // the previous key's size, resolved
  h.Rect->SetPreviousItemSize();
  EXPECT_NEAR(h.Key(0)->Width(), 0.51, 1e-12);
  EXPECT_EQ(h.Key(1)->Width(), -1);
  EXPECT_EQ(h.Key(1)->Height(), -1);
  h.Rect->SetStretchMode(smStretch);
  EXPECT_EQ(h.Key(0)->Stretchmode(), smStretch);
  // Without a focused key nothing changes.
  h.Rect->SetSelection({});
  h.Rect->SetItemValueY(0.9, false);
  EXPECT_EQ(h.Key(0)->Y(), 0.5);
}

TEST(GripPicturesTest, NamesAndLabels) {
  EXPECT_EQ(MovePointPictureName(TTimeValueType(0), true, true), "SmoothFocused");
  EXPECT_EQ(MovePointPictureName(TTimeValueType(1), true, false), "EdgeSelected");
  EXPECT_EQ(MovePointPictureName(TTimeValueType(2), false, true), "Hermite");
  EXPECT_EQ(MovePointPictureName(TTimeValueType(3), true, true), "");
  EXPECT_EQ(MovePointLabel(2500), "2.5 s");
  EXPECT_EQ(RotationPointLabel(540), "540\xC2\xB0 (1.5)");
  EXPECT_EQ(RotationPointLabel(-30), "-30\xC2\xB0");
  EXPECT_EQ(RotationPointLabel(0), "");
}

TEST(GripPicturesTest, PointPicturesShowOnPathsOfSeveralKeysAndLockIconsOnUnsetSizes) {
  UnitScope units{&InterfaceFactoryUnit, &BitmapUnit, &StreamsUnit, &ImageListUnit};
  Ref<IBaseImageList> list = CreateInterfaceOf<IBaseImageList>();
  const std::pair<const char*, TColor32> pictures[] = {{"Smooth", 0xFF00FF00u},
                                                       {"SmoothFocused", 0xFFFF0000u},
                                                       {"EdgeSelected", 0xFF0000FFu},
                                                       {"MoveRectEditorLock", 0xFFFFFF00u}};
  for (const auto& [name, colour] : pictures) list->AddImage(NewCanvas(13, 13, colour), name);
  auto draw = [](Helper& h) {
    Ref<IBitmap32> object = NewCanvas(W, H), canvas = NewCanvas(W, H);
    TVisualDesignHelperInfo info = Helper::At(0, 0, 0);
    info.TargetObjectBitmapInt = object.get();
    info.BackgroundBitmapInt = canvas.get();
    h.Rect->AfterDrawObject(info, dmFocused);
    return canvas;
  };
  // One key: no point picture at the centre (the grip picture would cover 193..206).
  Helper one({{0, 0.5, 0.5, 0, 0.5, 0.5}});
  EXPECT_NE(draw(one)->GetPixel(195, 95), 0xFFFF0000u);
  // Two keys: the selected focused smooth key shows SmoothFocused, the other hard key Edge... is
  // not selected and gets no picture of its own kind here ("Edge" is not in the list).
  Helper two({{0, 0.25, 0.5, 0, 0.2, 0.2}, {1000, 0.75, 0.5, 0, -1, -1}});
  two.Key(0)->SetValueType(TTimeValueType(1));
  two.Rect->SetSelection({1, 0});
  Ref<IBitmap32> c = draw(two);
  EXPECT_EQ(c->GetPixel(300 - 6, 100 - 6), 0xFFFF0000u);  // key 1 focused and selected: SmoothFocused
  EXPECT_EQ(c->GetPixel(100 - 6, 100 - 6), 0xFF0000FFu);  // key 0 selected: EdgeSelected
  // Key 1 takes its size from key 0 (80 x 40): the lock icon at its rectangle's corner + 2.
  EXPECT_EQ(c->GetPixel(300 - 40 + 2, 100 - 20 + 2), 0xFFFFFF00u);
  EXPECT_NE(c->GetPixel(100 - 40 + 2, 100 - 20 + 2), 0xFFFFFF00u);
}

TEST(GripPicturesTest, PathLineIsDashedBetweenTheKeysAndMissingOnTheFixedKeyHelper) {
  // A straight path along y = 100 from x 40 to x 360: pieces of the line in white and black.
  Helper h({{0, 0.1, 0.5, 0, 0.1, 0.1}, {1000, 0.9, 0.5, 0, 0.1, 0.1}});
  Ref<IBitmap32> c = NewCanvas(W, H, 0xFF808080u);
  TVisualDesignHelperInfo info = Helper::At(0, 0, 0);
  h.Hp->DrawPath(info, c.get(), TPoint{});
  int white = 0, black = 0;
  for (int x = 60; x < 340; ++x) {
    const TColor32 p = c->GetPixel(x, 100);
    white += RedComponent(p) > 0xA0;
    black += RedComponent(p) < 0x60;
  }
  EXPECT_GT(white, 50);
  EXPECT_GT(black, 50);
  EXPECT_EQ(c->GetPixel(200, 60), 0xFF808080u);  // nothing off the line
  // The fixed-key helper draws no path.
  Helper f({{0, 0.1, 0.5, 0, 0.1, 0.1}, {1000, 0.9, 0.5, 0, 0.1, 0.1}}, New<TCantAddPointsMoveRectVisualDesignHelper>());
  Ref<IBitmap32> d = NewCanvas(W, H, 0xFF808080u);
  f.Hp->DrawPath(info, d.get(), TPoint{});
  EXPECT_EQ(d->GetPixel(200, 100), 0xFF808080u);
}

}  // namespace test_path_editing
