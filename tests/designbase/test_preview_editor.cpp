/*
 * Exercises preview editor helpers against small in-memory movement tracks and bitmaps, with test
 * subclasses that count the hooks they override. An editable object creates its helper on first
 * request, binds its own track to it and answers the undo query with a recorder, so drags,
 * drawing, hit tests and time changes can be checked from outside. Later tests use pan and
 * fixed-key helpers directly, without an owning object. Track positions and sizes are fractions of
 * the output, so each expected pixel follows from the key values and the output or editor size set
 * in the test.
 */
#include <gtest/gtest.h>

#include <vector>

#include "DesignerTestUtil.h"
#include "designbase/PreviewEditorObject.h"
#include "designbase/VisualDesignHelpers.h"

namespace test_preview_editor {

using namespace qb;
using namespace qb::test;

namespace {

const TShiftState L = ShiftState({ssLeft});

// Each key lists its time first, then the five values in index order. Values 0 and 1 are the
// centre and 3 and 4 the width and height, as fractions of the output: {0, 0.25, 0.5, 0, 0.5, 1}
// on 20 x 10 has its centre at (5, 5) and covers (0, 0)-(10, 10).
Owned<TMovementPathTrack> Track(std::initializer_list<std::array<double, 6>> keys) {
  Owned<TMovementPathTrack> t(New<TMovementPathTrack>());
  for (const auto& k : keys) {
    TTimeRect* r = New<TTimeRect>();
    r->SetTime(k[0]);
    for (int32_t i = 0; i < 5; ++i) r->SetValues(i, k[i + 1]);
    // The track is given the raw pointer, and no key is freed here.
    t->Add(r);
  }
  return t;
}

// A preview editor written as the object editors write theirs: it overrides the hooks and
// records that they ran.
class TTestRectEditor : public TMoveRectVisualDesignHelper {
  QB_CLASS(TTestRectEditor, TMoveRectVisualDesignHelper)
 public:
  void DoDrawBackground(const TVisualDesignHelperInfo&) override { ++Backgrounds; }
  // The flags are stored before the base class handles the change. Each call overwrites the last,
  // so a test sees only the most recent set.
  void NotifyChange(const TVisualDesignHelperChange& Change) override {
    LastChange = Change.ChangeInfo;
    TMoveRectVisualDesignHelper::NotifyChange(Change);
  }
  bool AdjustTargetDuration() override {
    ++Adjusts;
    return true;
  }
  void DoDeleteLastItem() override { ++LastItemDeletes; }
  void GetContentSize(int32_t& W, int32_t& H) override {
    W = 640;
    H = 480;
  }
  bool DrawsObject() override { return true; }
  void DrawObject(const TVisualDesignHelperInfo&) override { ++ObjectDraws; }
  void DoDrawItem(int32_t Index, IBitmap32*, const TVisualDesignHelperInfo&, const TPoint&) override {
    DrawnItems.push_back(Index);
  }
  // The grip's scene object is reached through its self object, and the cast leaves grips of other
  // kinds untouched.
  void DoPrepareGrip(int32_t, TGrip* Grip) override {
    if (auto* p = dynamic_cast<TSceneObject_MovePoint*>(GetSelfObject(Grip->SceneObject.get()))) p->ShowInfo = false;
  }
  // Counted in every draw mode, after the base class has drawn; DrawnItems grows only when the
  // base class reaches the item hook.
  void AfterDrawObject(const TVisualDesignHelperInfo& Info, TVisualDesignHelperObjectDrawMode Mode) override {
    TMoveRectVisualDesignHelper::AfterDrawObject(Info, Mode);
    ++AfterDraws;
  }
  bool CanRotate() override { return false; }

  int Backgrounds = 0, Adjusts = 0, LastItemDeletes = 0, ObjectDraws = 0, AfterDraws = 0;
  std::vector<int32_t> DrawnItems;
  TUpdateItemMoreInfo LastChange = 0;
};

// A visible object with a preview editor over its own movement track, answering the document's
// undo interface with a recorder.
class TTestEditableObject : public TPreviewEditorSlideShowObject {
  QB_CLASS(TTestEditableObject, TPreviewEditorSlideShowObject)
 public:
  // Key 1, the last key, has its centre at a quarter of the output; the drag and hit tests below
  // derive their pixels from it.
  TTestEditableObject() : Moving(Track({{0, 0.5, 0.5, 0, 0.5, 0.5}, {2000, 0.25, 0.25, 0, 0.2, 0.2}})) {}
  // Created counts real constructions, which is how the tests tell a reused helper from a new one.
  TVisualDesignHelperBase* CreatePreviewEditor() override {
    ++Created;
    return New<TTestRectEditor>();
  }
  // The cast relies on CreatePreviewEditor returning a TTestRectEditor. The helper gets a plain
  // pointer to the track, which stays owned by this object, so Moving must be in place before the
  // helper is first requested.
  void InitPreviewEditor(TVisualDesignHelperBase* Helper) override {
    TPreviewEditorSlideShowObject::InitPreviewEditor(Helper);
    static_cast<TTestRectEditor*>(Helper)->SetValues(Moving.get());
  }
  HResult QueryInterface(const Guid& iid, void** out) noexcept override {
    if (out && iid == ISlideShowUndo::IID) {
      // The caller receives a counted reference, so the recorder needs its own AddRef before the
      // pointer is handed out.
      Undo->_AddRef();
      *out = static_cast<ISlideShowUndo*>(Undo.get());
      return S_OK;
    }
    return TPreviewEditorSlideShowObject::QueryInterface(iid, out);
  }

  int Created = 0;
  Owned<TMovementPathTrack> Moving;
  // Held by reference count so that a test can keep the recorder and read its steps after the
  // object is gone.
  Ref<TRecordingUndo> Undo{New<TRecordingUndo>()};
};

// An object kind without an editor.
class TPlainVisibleObject : public TPreviewEditorSlideShowObject {
  QB_CLASS(TPlainVisibleObject, TPreviewEditorSlideShowObject)
};

}  // namespace

TEST(PreviewEditorObjectTest, HelperIsMadeOnceBoundAndRemadeAfterRelease) {
  Owned<TTestEditableObject> o(New<TTestEditableObject>());
  Ref<IHasPreviewEditor> has = Query<IHasPreviewEditor>(o->AsIInterface());
  ASSERT_TRUE(has);
  Ref<IVisualDesignHelper> first = has->GetPreviewEditor();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->GetTargetObject(), o.get());
  EXPECT_TRUE(SameInterfaceObject(first, has->GetPreviewEditor()));
  EXPECT_EQ(o->Created, 1);
  // Pointer equality shows that the PreviewEditor field and the interface handed out are the same
  // helper.
  EXPECT_EQ(static_cast<IVisualDesignHelper*>(o->PreviewEditor->AsHelper()), first.get());

  // Releasing clears the object's field, but the helper itself lives on through the reference in
  // first, so its detached state can still be queried.
  has->ReleasePreviewEditor();
  EXPECT_EQ(o->PreviewEditor, nullptr);
  EXPECT_EQ(first->GetTargetObject(), nullptr);  // the old one is detached
  Ref<IVisualDesignHelper> second = has->GetPreviewEditor();
  EXPECT_EQ(o->Created, 2);
  EXPECT_FALSE(SameInterfaceObject(first, second));

  // A class without an editor yields none.
  Owned<TPlainVisibleObject> plain(New<TPlainVisibleObject>());
  EXPECT_FALSE(plain->GetPreviewEditor());
  // Releasing must also be harmless when no helper was ever made.
  plain->ReleasePreviewEditor();
}

TEST(PreviewEditorObjectTest, DeInitMarksTheHelperNotInitialisedAndMakesNone) {
  Owned<TTestEditableObject> o(New<TTestEditableObject>());
  // With no helper yet, DeInit must not create one just to mark it. Once one exists it is kept and
  // only its initialised flag is cleared, so Created stays at 1.
  o->DeInit();
  EXPECT_EQ(o->Created, 0);
  EXPECT_EQ(o->PreviewEditor, nullptr);
  Ref<IVisualDesignHelper> h = o->GetPreviewEditor();
  h->SetInitialized(true);
  o->DeInit();
  EXPECT_FALSE(h->GetInitialized());
  EXPECT_EQ(o->Created, 1);
}

TEST(PreviewEditorObjectTest, FreeingTheObjectDetachesAHelperHeldElsewhere) {
  Owned<TTestEditableObject> o(New<TTestEditableObject>());
  Ref<IVisualDesignHelper> held = o->GetPreviewEditor();
  Ref<IRectItemVisualDesignHelper> rect = Query<IRectItemVisualDesignHelper>(held);
  ASSERT_TRUE(rect);
  int destroyed = 0;
  // The counter is registered by address, so it has to outlive the helper's notifier; the
  // references are dropped before the end of the test.
  struct Counter {
    int* N;
    void On(IInterface*, void*, void*) { ++*N; }
  } counter{&destroyed};
  held->OnDestroy()->AddChangeNotifier(TMethodNotifyCallBack(&counter, &Counter::On), nullptr);
  // Taken before the object is freed, because the object's own reference to the recorder goes with
  // it.
  Ref<TRecordingUndo> undo = o->Undo;
  // Destroys the object while held and rect still reference its helper. The destroy notification
  // is expected now, not when the last reference goes.
  o.Free();
  EXPECT_EQ(destroyed, 1);

  // Every operation of the held helper does nothing now (the track went with the object).
  EXPECT_EQ(held->GetTargetObject(), nullptr);
  EXPECT_EQ(rect->GetValues(), nullptr);
  EXPECT_EQ(rect->GetFocusedValue(), nullptr);
  EXPECT_FALSE(held->MouseDown(MouseAt(10, 10, L)));
  EXPECT_FALSE(held->MouseMove(MouseAt(20, 20, L)));
  EXPECT_FALSE(held->MouseUp(MouseAt(20, 20, L)));
  Ref<IBitmap32> c = NewCanvas(40, 40);
  TVisualDesignHelperInfo info = MouseAt(0, 0, 0);
  info.TargetObjectBitmapInt = info.BackgroundBitmapInt = c.get();
  info.TargetObjectRect = info.BackgroundRect = Rect(0, 0, 40, 40);
  held->AfterDrawObject(info, dmFocused);
  rect->SetSelection({0});
  rect->SelectAll();
  rect->ScaleDuration(2);
  rect->SetEditorSize(100, 100);
  Ref<IInterface> grip;
  TToolMode action = tmMove;
  EXPECT_EQ(rect->GetItemAt(info, 20, 20, grip, action), -1);
  EXPECT_TRUE(undo->Steps.empty());
  // Dropping the last references must not notify a second time, so the count stays at 1.
  held = nullptr;
  rect = nullptr;
  EXPECT_EQ(destroyed, 1);
}

TEST(PreviewEditorObjectTest, AnObjectEditorDragsDrawsAndHitTestsThroughTheChain) {
  Owned<TTestEditableObject> o(New<TTestEditableObject>());
  Ref<IVisualDesignHelper> h = o->GetPreviewEditor();
  auto* e = static_cast<TTestRectEditor*>(o->PreviewEditor);
  // Mouse positions are scaled against this size: key 1 at (0.25, 0.25) lands on (50, 25), where
  // the drag starts.
  e->SetEditorSize(200, 100);

  // The object's undo interface records one step for the drag (on the point of key 1, given up
  // with the right button, which restores the key).
  auto at = [](int32_t X, int32_t Y, TShiftState S) {
    TVisualDesignHelperInfo i = MouseAt(X, Y, S);
    i.TargetObjectRect = Rect(0, 0, 200, 100);
    return i;
  };
  h->MouseDown(at(50, 25, L));
  h->MouseMove(at(55, 27, L));
  // The move must already change the key; otherwise the restored value checked below would prove
  // nothing.
  EXPECT_NE(o->Moving->GetItem(1)->X(), 0.25);
  h->MouseMove(at(60, 29, ShiftState({ssLeft, ssRight})));
  h->MouseUp(at(60, 29, L));
  // The step is recorded once for the whole drag, and it remains even though the drag was given
  // up.
  ASSERT_EQ(o->Undo->Steps.size(), 1u);
  EXPECT_EQ(o->Undo->Steps[0].Object, o.get());
  EXPECT_EQ(o->Moving->GetItem(1)->X(), 0.25);

  // Drawing the focused object runs the overridden hooks; each key is drawn once per bitmap.
  Ref<IBitmap32> object = NewCanvas(200, 100), canvas = NewCanvas(220, 120);
  TVisualDesignHelperInfo info = MouseAt(0, 0, 0);
  info.TargetObjectBitmapInt = object.get();
  info.BackgroundBitmapInt = canvas.get();
  // The output is shifted by (10, 10) inside the canvas. The hit tests below still use (50, 25)
  // for key 1, so their coordinates are relative to the output, not to the canvas.
  info.TargetObjectRect = Rect(10, 10, 210, 110);
  info.BackgroundRect = Rect(0, 0, 220, 120);
  h->AfterDrawObject(info, dmFocused);
  EXPECT_EQ(e->AfterDraws, 1);
  // Two keys on two bitmaps give four calls, in key order for each bitmap.
  EXPECT_EQ(e->DrawnItems, (std::vector<int32_t>{0, 1, 0, 1}));
  // In normal mode the items are not drawn, so the list stays at four entries.
  h->AfterDrawObject(info, dmNormal);
  EXPECT_EQ(e->DrawnItems.size(), 4u);
  EXPECT_TRUE(h->DrawsObject());
  int32_t w = 0, hh = 0;
  h->GetContentSize(w, hh);
  EXPECT_EQ(w, 640);

  // The point grips sit at the key centres in output pixels: key 1 at (50, 25).
  Ref<IItemVisualDesignHelper> items = Query<IItemVisualDesignHelper>(h);
  Ref<IInterface> grip;
  TToolMode action = tmNone;
  EXPECT_EQ(items->GetItemAt(info, 50, 25, grip, action), 1);
  EXPECT_EQ(action, tmMove);
  ASSERT_TRUE(grip);
  // Key 0 has its centre at 0.5 of 200 x 100, which is (100, 50).
  EXPECT_EQ(items->GetItemAt(info, 100, 50, grip, action), 0);
  // A miss returns -1 and also clears the grip left over from the previous hit.
  EXPECT_EQ(items->GetItemAt(info, 150, 90, grip, action), -1);
  EXPECT_FALSE(grip);

  // The rectangle of the first key in output pixels.
  TRect bounds;
  h->GetBoundsRect(info, bounds);
  // Key 0 is half the output in each direction, 100 x 50 around (100, 50), so it runs from 50 to
  // 150 and from 25 to 75.
  EXPECT_EQ(bounds, Rect(50, 25, 150, 75));

  // Overridden change hooks run through the chain.
  items->SetItemTime(false, 3000);  // the focused (last) key to 3000 ms
  EXPECT_EQ(o->Moving->GetItem(1)->Time(), 3000);
  EXPECT_EQ(e->Adjusts, 1);
  EXPECT_EQ(e->LastChange, UIM({uimDurationChanged, uimMoveableChanged}));
  // Key 0 is at time 0, so -5 would put key 1 before it; the track keeps 3000.
  items->SetItemTime(false, -5);  // not after the previous key: refused
  EXPECT_EQ(o->Moving->GetItem(1)->Time(), 3000);
}

TEST(PreviewEditorObjectTest, FavouredSelectionWinsOverlappingGrips) {
  Owned<TTestEditableObject> o(New<TTestEditableObject>());
  // Two keys at the same place: the later key's grip wins a tie; a selected key wins over it.
  o->Moving = Track({{0, 0.5, 0.5, 0, 0.5, 0.5}, {1000, 0.5, 0.5, 0, 0.5, 0.5}});
  Ref<IVisualDesignHelper> h = o->GetPreviewEditor();
  auto* e = static_cast<TTestRectEditor*>(o->PreviewEditor);
  e->SetEditorSize(100, 100);
  TVisualDesignHelperInfo info = MouseAt(0, 0, 0);
  Ref<IInterface> grip;
  TToolMode action = tmNone;
  e->SetFavourSelectedItems(false);
  EXPECT_EQ(e->GetItemAt(info, 50, 50, grip, action), 1);
  e->SetFavourSelectedItems(true);
  e->SetSelection({0});
  EXPECT_EQ(e->GetItemAt(info, 50, 50, grip, action), 0);
}

namespace {

class TTestPanEditor : public TMovePanVisualDesignHelper {
  QB_CLASS(TTestPanEditor, TMovePanVisualDesignHelper)
 public:
  int Lightenings = 0;
  bool Replace = false;
  // Counts every call. With Replace set the inherited lightening is skipped, which lets the test
  // tell the hook's call from its effect on the pixels.
  void LightenCameraRects(const TVisualDesignHelperInfo& Info) override {
    ++Lightenings;
    if (!Replace) TMovePanVisualDesignHelper::LightenCameraRects(Info);
  }
};

}  // namespace

TEST(PanHelperTest, ModesSwitchTracksAndCameraRectanglesAreLightenedOnce) {
  // keep holds the reference that keeps the helper alive; p is only a typed view of it for the
  // calls outside the interface.
  auto* p = New<TTestPanEditor>();
  Ref<IVisualDesignHelper> keep(p->AsHelper());
  Owned<TMovementPathTrack> moving = Track({{0, 0.5, 0.5, 0, 1, 1}, {1000, 0.5, 0.5, 0, 1, 1}});
  // Two overlapping camera rectangles: (0, 0)-(10, 10) and (5, 0)-(15, 10) on a 20 x 10 output.
  Owned<TMovementPathTrack> panning =
      Track({{0, 0.25, 0.5, 0, 0.5, 1}, {1000, 0.5, 0.5, 0, 0.5, 1}, {2000, 0.9, 0.9, 0, 0.1, 0.1}});
  p->SetMoving(moving.get());
  p->SetPanningTrack(panning.get());
  // Binding the movement track as the current values starts the helper in moving mode, although a
  // panning track is set too.
  p->SetValues(moving.get());
  Ref<IMovePanDesignHelper> pan = Query<IMovePanDesignHelper>(keep);
  ASSERT_TRUE(pan);
  EXPECT_FALSE(pan->GetPanning());
  EXPECT_FALSE(p->DrawsObject());
  EXPECT_TRUE(p->CanRotate());

  int redraws = 0;
  // Counts redraw requests: switching mode asks for one, and setting the mode already active asks
  // for none.
  p->SetOnObjectNeedRedraw([&](IVisualDesignHelper*, bool) { ++redraws; });
  pan->SetPanning(true);
  EXPECT_EQ(redraws, 1);
  EXPECT_TRUE(pan->GetPanning());
  EXPECT_EQ(p->GetValues(), panning.get());
  EXPECT_EQ(p->FocusedItem(), 2);  // the last camera key, alone
  EXPECT_EQ(p->Selection(), std::vector<int32_t>{2});
  EXPECT_FALSE(p->CanRotate());
  EXPECT_TRUE(p->DrawsObject());
  EXPECT_FALSE(pan->PanningEditorDisabled());
  EXPECT_TRUE(p->MouseDown(MouseAt(1, 1, 0)));  // every press is taken in panning mode
  pan->SetPanning(true);
  EXPECT_EQ(redraws, 1);

  // The union of the selected rectangles is lightened once.
  p->SetSelection({0, 1});
  Ref<IBitmap32> object = NewCanvas(20, 10);
  TVisualDesignHelperInfo info = MouseAt(0, 0, 0);
  info.TargetObjectBitmapInt = object.get();
  info.TargetObjectBitmap = AsTBitmap32(object.get());
  Ref<IBitmap32> canvas = NewCanvas(20, 10);
  info.BackgroundBitmapInt = canvas.get();
  info.TargetObjectRect = info.BackgroundRect = Rect(0, 0, 20, 10);
  p->AfterDrawObject(info, dmFocused);
  EXPECT_EQ(p->Lightenings, 1);
  // The sampled columns separate the cases: 2 lies only in the first rectangle, 7 in both, 12 only
  // in the second and 17 in neither.
  const TColor32 once = object->GetPixel(2, 5);
  EXPECT_NE(once, 0xFF000000u);
  EXPECT_EQ(object->GetPixel(7, 5), once);   // the overlap: not twice as light
  EXPECT_EQ(object->GetPixel(12, 5), once);
  EXPECT_EQ(object->GetPixel(17, 5), 0xFF000000u);
  // A picture editor replaces the step: only its own lightening runs.
  p->Replace = true;
  // Back to the starting colour, so lightening from the previous draw cannot be mistaken for a new
  // one.
  object->Clear(0xFF000000u);
  p->AfterDrawObject(info, dmFocused);
  EXPECT_EQ(object->GetPixel(2, 5), 0xFF000000u);
  // Normal mode does not reach the hook: the count of 2 comes from the two focused draws.
  p->AfterDrawObject(info, dmNormal);
  EXPECT_EQ(p->Lightenings, 2);

  // Back to moving: the last movement key, not the earlier selection.
  pan->SetPanning(false);
  EXPECT_EQ(p->GetValues(), moving.get());
  // The movement track has two keys, so its last is 1; the camera selection {0, 1} is not carried
  // over.
  EXPECT_EQ(p->Selection(), std::vector<int32_t>{1});
}

TEST(FixedKeyHelperTest, KeysCannotBeAddedOrDeletedAndTheFirstIsFocused) {
  auto* f = New<TCantAddPointsMoveRectVisualDesignHelper>();
  Ref<IVisualDesignHelper> keep(f->AsHelper());
  // Key 0 is focused even before a track is set, while the focused value stays null until there is
  // one.
  EXPECT_EQ(f->FocusedItem(), 0);
  Owned<TMovementPathTrack> t = Track({{0, 0.5, 0.5, 0, 1, 1}, {1, 0.2, 0.2, 0, 0.5, 0.5}});
  EXPECT_EQ(f->GetFocusedValue(), nullptr);
  f->SetValues(t.get());
  int refused = 0;
  f->SetOnCannotAddMovePoint([&](IVisualDesignHelper*) { ++refused; });
  Ref<IItemVisualDesignHelper> items = Query<IItemVisualDesignHelper>(keep);
  items->AddItem();
  items->SelectAll();
  items->DeleteSelectedItems();
  // Only the refused add raises the event. Deleting with both keys selected is ignored without it,
  // and both keys remain.
  EXPECT_EQ(refused, 1);
  EXPECT_EQ(t->Count(), 2);
  EXPECT_EQ(items->GetFocusedValue(), t->GetItem(0));
  EXPECT_TRUE(Query<ICantAddPoints>(keep));
  Ref<IMovePathClipboardHelper> clip = Query<IMovePathClipboardHelper>(keep);
  ASSERT_TRUE(clip);
  EXPECT_FALSE(clip->CanCopyMovePath());
  EXPECT_FALSE(clip->CanInsertMovePath());
  // A movable path helper without the marker allows both, and asks its owner about a copy.
  auto* m = New<TMoveRectVisualDesignHelper>();
  // The temporary reference ends with this statement; from then on mc keeps the helper alive.
  Ref<IMovePathClipboardHelper> mc = Query<IMovePathClipboardHelper>(Ref<IVisualDesignHelper>(m->AsHelper()));
  EXPECT_TRUE(mc->CanCopyMovePath());
  // Without an event handler the answer is false; once one is set, its result is returned.
  EXPECT_FALSE(mc->HasCopiedMovePath());
  mc->SetHasCopiedMovePathEvent([](IVisualDesignHelper*) { return true; });
  EXPECT_TRUE(mc->HasCopiedMovePath());
}

}  // namespace test_preview_editor
