// Editing a document: deleting, copying, pasting and moving objects while every object keeps its
// time, one undo taking back a whole action, the offset an object leaves to its follower, and
// inserting lists of objects.
#include <algorithm>
#include <map>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "DocumentTestUtil.h"
#include "common/TempFolders.h"
#include "core/InterfaceFactory.h"
#include "core/Plugins.h"
#include "core/Units.h"
#include "document/DocumentUnit.h"
#include "document/DummySlideShowObject.h"
#include "document/ParallelSlideShowObject.h"
#include "document/SSOOperation.h"
#include "document/SlideShowUndo.h"
#include "streams/chunked/Streams.h"

namespace qb {
namespace {

class TEditObj : public TPlayableSlideShowObject {
  QB_CLASS(TEditObj, TPlayableSlideShowObject)
};
class TEditCollection : public TCollectionSlideShowObject {
  QB_CLASS(TEditCollection, TCollectionSlideShowObject)
};
class TEditCollage : public Implements<TCollectionSlideShowObject, ICollage> {
  QB_CLASS(TEditCollage, TCollectionSlideShowObject)
};

struct EditClasses {
  EditClasses() {
    for (const MetaClass* m : Classes()) ClassRegistry::RegisterClass(*m);
  }
  ~EditClasses() {
    for (const MetaClass* m : Classes()) ClassRegistry::UnRegisterClass(*m);
  }
  static std::vector<const MetaClass*> Classes() {
    return {&TEditObj::StaticClass(), &TEditCollection::StaticClass(), &TEditCollage::StaticClass()};
  }
};

class EditTest : public ::testing::Test {
 protected:
  UnitScope units{&InterfaceFactoryUnit, &StreamsUnit, &PluginsUnit, &DocumentUnit, &SlideShowObjectEventsUnit,
                  &ParallelSlideShowObjectUnit, &DummySlideShowObjectUnit};
  EditClasses classes;
  test::TempDir tmp;
  test::EnvScope tmpdir{"TMPDIR", tmp.Path().string()};
  TSlideShow show;
  TSlideShowUndoList& undo = *show.Undo();
  TSSOOperation op;

  template <class T = TEditObj>
  static T* Add(TSlideShowObjectList* L, int32_t Duration, int32_t Track = 0, int32_t Offset = 0) {
    T* o = New<T>();
    o->SetDuration(Duration);
    L->Add(o);
    o->SetTrack(Track);
    o->SetInternalOffsetTime(Offset);
    return o;
  }
  // A chapter at the top level with children of the given durations on track 0.
  TParallelSlideShowObject* Chapter(const std::vector<int32_t>& Durations) {
    auto* c = New<TParallelSlideShowObject>();
    show.Objects()->Add(c);
    TSlideShowObjectList* l = c->CreateCollection();
    for (int32_t d : Durations) Add(l, d);
    return c;
  }
  static Owned<TSlideShowObjectList> Selection(std::initializer_list<TSlideShowObject*> Objs) {
    Owned<TSlideShowObjectList> l(New<TSlideShowObjectList>(nullptr, false));
    for (TSlideShowObject* o : Objs) l->Add(o);
    return l;
  }
  static Owned<TSlideShowObjectList> Results() { return Owned<TSlideShowObjectList>(New<TSlideShowObjectList>(nullptr, false)); }
  // The durations of a list, standing for the objects' identities.
  static std::vector<int32_t> Durations(TSlideShowObjectList* L) {
    std::vector<int32_t> r;
    for (int32_t i = 0; i < L->Count(); ++i) r.push_back(L->GetSlideShowObject(i)->GetDuration());
    return r;
  }
  static std::vector<int32_t> Offsets(TSlideShowObjectList* L) {
    std::vector<int32_t> r;
    for (int32_t i = 0; i < L->Count(); ++i) r.push_back(GetInternalOffset(L->GetSlideShowObject(i)));
    return r;
  }
  static std::vector<int32_t> Tracks(TSlideShowObjectList* L) {
    std::vector<int32_t> r;
    for (int32_t i = 0; i < L->Count(); ++i) r.push_back(L->GetSlideShowObject(i)->GetTrack());
    return r;
  }
};

// A, B (offset 500), C on one track: deleting B lets C start where B started; with Alt held C
// keeps its start; an own offset of C keeps its start in both cases. One undo takes it all back.
TEST_F(EditTest, DeletingAnObjectMovesItsFollowerOrKeepsItsTime) {
  struct Case {
    int32_t COffset;
    bool Alt;
    int32_t Expected;
  } cases[] = {{0, false, 500}, {0, true, 2500}, {1, false, 2501}, {1, true, 2501}};
  for (const Case& c : cases) {
    TSlideShow doc;
    auto* chapter = New<TParallelSlideShowObject>();
    doc.Objects()->Add(chapter);
    TSlideShowObjectList* l = chapter->CreateCollection();
    Add(l, 1000);
    TEditObj* b = Add(l, 2000, 0, 500);
    TEditObj* cc = Add(l, 3000, 0, c.COffset);
    const int32_t cStart = GetRecalculatedStartTime(cc);
    const Guid bg = b->GetGUID();
    auto moves = Selection({b});
    auto results = Results();
    const TSetSlideShowOperationModeProperties mode = c.Alt ? SSOModes({ssoMode_ssAlt}) : 0;
    EXPECT_TRUE(op.DeleteObjects(&doc, moves.get(), results.get(), mode, true, true));
    ASSERT_EQ(l->Count(), 2);
    EXPECT_EQ(GetInternalOffset(cc), c.Expected) << c.COffset << c.Alt;
    EXPECT_EQ(GetRecalculatedStartTime(cc), c.Expected == 500 ? 1500 : cStart);
    const int32_t item = doc.Updates().IndexOfObject(cc, utModified);
    ASSERT_GE(item, 0);
    EXPECT_TRUE(doc.Updates().Item(item).More & UpdateItemMoreSet(uimOffsetChanged));
    EXPECT_GE(doc.Updates().IndexOfObject(b, utDeleted), 0);
    EXPECT_EQ(doc.Undo()->UndoStepCaption(), "Objekt(e) löschen");

    EXPECT_TRUE(doc.Undo()->ExecuteUndoStep(false));
    EXPECT_FALSE(doc.Undo()->UndoAvailable());
    ASSERT_EQ(l->Count(), 3);
    EXPECT_EQ(l->GetSlideShowObject(1)->GetGUID(), bg);
    EXPECT_EQ(Offsets(l), (std::vector<int32_t>{0, 500, c.COffset}));
  }
}

// Deleting a chapter together with one of its children deletes the chapter once; one undo brings
// back the chapter with its children.
TEST_F(EditTest, NestedEntriesAreDeletedWithTheirAncestor) {
  TParallelSlideShowObject* c = Chapter({1000, 2000});
  Add(show.Objects(), 4000);
  auto moves = Selection({c, c->Collection()->GetSlideShowObject(1)});
  auto results = Results();
  EXPECT_TRUE(op.DeleteObjects(&show, moves.get(), results.get(), 0, true, true));
  EXPECT_EQ(moves->Count(), 1);
  EXPECT_EQ(Durations(show.Objects()), std::vector<int32_t>{4000});
  EXPECT_TRUE(show.GetModified());
  EXPECT_TRUE(undo.ExecuteUndoStep(false));
  ASSERT_EQ(show.Objects()->Count(), 2);
  TSlideShowObject* back = show.Objects()->GetSlideShowObject(0);
  ASSERT_NE(back->GetChildren(), nullptr);
  EXPECT_EQ(Durations(back->GetChildren()), (std::vector<int32_t>{1000, 2000}));

  // Nothing to work on: false, and no change is reported.
  auto none = Results();
  int modified = 0;
  show.FOnModified = [&](TObject*) { ++modified; };
  EXPECT_FALSE(op.DeleteObjects(&show, none.get(), results.get(), 0, true, true));
  EXPECT_EQ(modified, 0);
}

// After a change the chapter's tracks are numbered 0, 1, 2, ... in the order they first appear.
TEST_F(EditTest, ChapterTracksAreRenumbered) {
  TParallelSlideShowObject* c = Chapter({});
  TSlideShowObjectList* l = c->Collection();
  for (int32_t t : {5, 2, 5, 7}) Add(l, 1000, t);
  TEditObj* x = Add(l, 500, 9);
  auto moves = Selection({x});
  auto results = Results();
  EXPECT_TRUE(op.DeleteObjects(&show, moves.get(), results.get(), 0, true, true));
  EXPECT_EQ(Tracks(l), (std::vector<int32_t>{0, 1, 0, 2}));
  EXPECT_TRUE(undo.ExecuteUndoStep(false));
  EXPECT_EQ(Tracks(l), (std::vector<int32_t>{5, 2, 5, 7, 9}));
}

// Copies: the sources stay, each copy is new, marked for selection, and renamed on request.
TEST_F(EditTest, CopiesLeaveTheSourcesAndAreMarkedForSelection) {
  struct Case {
    bool Add;
    TSetSlideShowOperationModeProperties Mode;
    const char* Text;
  } cases[] = {
      {true, 0, "Urlaub"},
      {true, SSOModes({ssoMode_RenameTextOfNewObject}), "CopyOfUrlaub"},
      {false, SSOModes({ssoMode_ssCtrl}), "Urlaub"},
  };
  for (const Case& c : cases) {
    TSlideShow doc;
    Add(doc.Objects(), 1000);
    auto* p = Add<TDummySlideShowObject>(doc.Objects(), 2000);
    p->SetText("Urlaub");
    auto moves = Selection({p});
    auto results = Results();
    const bool ok = c.Add ? op.AddObjects(&doc, 0, nullptr, false, false, false, -1, 0, moves.get(), results.get(),
                                          c.Mode, true, true)
                          : op.MoveObjects(&doc, 0, nullptr, false, false, false, -1, 0, moves.get(), results.get(),
                                           c.Mode, true, true);
    EXPECT_TRUE(ok);
    ASSERT_EQ(doc.Objects()->Count(), 3);
    ASSERT_EQ(results->Count(), 1);
    auto* copy = dynamic_cast<TDummySlideShowObject*>(results->GetSlideShowObject(0));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, p);
    EXPECT_EQ(doc.Objects()->GetSlideShowObject(0), copy);
    EXPECT_EQ(copy->GetText(), c.Text);
    EXPECT_EQ(p->GetText(), "Urlaub");
    EXPECT_TRUE(copy->States & (1u << ssoState_ToSelect));
    EXPECT_FALSE(p->States & (1u << ssoState_ToSelect));
    EXPECT_NE(copy->GetGUID(), p->GetGUID());
    EXPECT_GE(doc.Updates().IndexOfObject(copy, utInserted), 0);
    EXPECT_EQ(doc.Undo()->UndoStepCaption(), "Objekt(e) einfügen");
    EXPECT_TRUE(doc.Undo()->ExecuteUndoStep(false));
    EXPECT_EQ(Durations(doc.Objects()), (std::vector<int32_t>{1000, 2000}));
  }
}

// Pasting three objects at index 4 inserts them last to first, so they stand at 4 to 6 in their
// clipboard order; the result list has the same order.
TEST_F(EditTest, PastedObjectsKeepTheirOrder) {
  for (int32_t d = 1; d <= 6; ++d) Add(show.Objects(), d);
  TSlideShow clip;
  for (int32_t d : {100, 200, 300}) Add(clip.Objects(), d);
  auto moves = Selection({clip.Objects()->GetSlideShowObject(0), clip.Objects()->GetSlideShowObject(1),
                          clip.Objects()->GetSlideShowObject(2)});
  auto results = Results();
  EXPECT_TRUE(op.AddObjects(&show, 0, nullptr, false, false, false, -1, 4, moves.get(), results.get(),
                            SSOModes({ssoMode_CopyAndPaste}), true, true));
  EXPECT_EQ(Durations(show.Objects()), (std::vector<int32_t>{1, 2, 3, 4, 100, 200, 300, 5, 6}));
  EXPECT_EQ(Durations(results.get()), (std::vector<int32_t>{100, 200, 300}));
  EXPECT_EQ(clip.Objects()->Count(), 3);
  EXPECT_TRUE(undo.ExecuteUndoStep(false));
  EXPECT_EQ(Durations(show.Objects()), (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
}

// Moves that make no sense answer true and change nothing: onto an own child, a chapter onto a
// collage.
TEST_F(EditTest, SenselessMovesChangeNothing) {
  TParallelSlideShowObject* c = Chapter({1000, 2000});
  auto* collage = New<TEditCollage>();
  show.Objects()->Add(collage);
  collage->CreateCollection();
  struct Case {
    TSlideShowObject* Target;
  } cases[] = {{c->Collection()->GetSlideShowObject(1)}, {c}, {collage}};
  for (const Case& k : cases) {
    auto moves = Selection({c});
    auto results = Results();
    EXPECT_TRUE(op.MoveObjects(&show, 0, k.Target, true, false, false, -1, -1, moves.get(), results.get(), 0, true,
                               true));
    EXPECT_EQ(show.Objects()->GetSlideShowObject(0), c);
    EXPECT_EQ(c->Collection()->Count(), 2);
    EXPECT_EQ(collage->Collection()->Count(), 0);
    EXPECT_EQ(results->Count(), 0);
    EXPECT_FALSE(undo.UndoAvailable());
  }
}

// Moving objects of a chapter that form two separate runs makes two groups; one undo takes back
// both, and the action shows the caption of its first step.
TEST_F(EditTest, TwoRunsAreOneUndo) {
  TParallelSlideShowObject* c = Chapter({1, 2, 3, 4, 5});
  TSlideShowObjectList* l = c->Collection();
  auto moves = Selection({l->GetSlideShowObject(0), l->GetSlideShowObject(1), l->GetSlideShowObject(3),
                          l->GetSlideShowObject(4)});
  auto results = Results();
  EXPECT_TRUE(op.MoveObjects(&show, 0, c, true, false, false, 1, 5, moves.get(), results.get(), 0, true, true));
  EXPECT_EQ(Durations(l), (std::vector<int32_t>{3, 1, 2, 4, 5}));
  EXPECT_EQ(Tracks(l), (std::vector<int32_t>{0, 1, 1, 1, 1}));
  EXPECT_EQ(Durations(results.get()), (std::vector<int32_t>{1, 2, 4, 5}));
  EXPECT_GE(undo.StepCount(), 4);
  EXPECT_EQ(undo.UndoStepCaption(), "Objekt(e) einfügen");
  EXPECT_TRUE(undo.ExecuteUndoStep(false));
  EXPECT_FALSE(undo.UndoAvailable());
  EXPECT_EQ(Durations(l), (std::vector<int32_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(Tracks(l), (std::vector<int32_t>{0, 0, 0, 0, 0}));
}

// Moving B behind D on the same track: C moves up into B's place, or with Alt keeps its time.
// Nothing but the operation holds the objects (no undo, no update items): the deleted source and
// the neighbours it pointed to must stay valid for the whole run (the sanitizer build checks).
TEST_F(EditTest, MoveBehindTheTrackEnd) {
  struct Case {
    bool Alt, Undo;
    int32_t COffset, MovedStart;
  } cases[] = {{false, true, 0, 8000}, {true, true, 2000, 10000}, {false, false, 0, 8000}};
  for (const Case& k : cases) {
    TSlideShow doc;
    auto* chapter = New<TParallelSlideShowObject>();
    doc.Objects()->Add(chapter);
    TSlideShowObjectList* l = chapter->CreateCollection();
    for (int32_t d : {1000, 2000, 3000, 4000}) Add(l, d);
    TSlideShowObject* cc = l->GetSlideShowObject(2);
    auto moves = Selection({l->GetSlideShowObject(1)});
    auto results = Results();
    const TSetSlideShowOperationModeProperties mode = k.Alt ? SSOModes({ssoMode_ssAlt}) : 0;
    EXPECT_TRUE(op.MoveObjects(&doc, 10000, chapter, true, false, false, 0, 4, moves.get(), results.get(), mode,
                               k.Undo, k.Undo));
    EXPECT_EQ(Durations(l), (std::vector<int32_t>{1000, 3000, 4000, 2000}));
    EXPECT_EQ(GetInternalOffset(cc), k.COffset);
    EXPECT_EQ(GetRecalculatedStartTime(l->Last()), k.MovedStart);
    if (!k.Undo) continue;
    EXPECT_TRUE(doc.Undo()->ExecuteUndoStep(false));
    EXPECT_EQ(Durations(l), (std::vector<int32_t>{1000, 2000, 3000, 4000}));
    EXPECT_EQ(Offsets(l), (std::vector<int32_t>{0, 0, 0, 0}));
  }
}

// Objects dropped onto a collage: every child of the collage starts with it, each on the track of
// its position.
TEST_F(EditTest, DroppingOntoACollageLaysOutItsChildren) {
  TParallelSlideShowObject* c = Chapter({1000});
  TSlideShowObject* r = c->Collection()->First();
  dynamic_cast<TEditObj*>(r)->SetInternalOffsetTime(700);
  auto* collage = New<TEditCollage>();
  show.Objects()->Add(collage);
  TSlideShowObjectList* kids = collage->CreateCollection();
  TEditObj* p = Add(kids, 3000);
  TEditObj* q = Add(kids, 3000);
  p->SetTrack(5);
  q->SetTrack(7);
  p->SetInternalOffsetTime(300);
  q->SetInternalOffsetTime(400);
  auto moves = Selection({r});
  auto results = Results();
  EXPECT_TRUE(op.MoveObjects(&show, 0, collage, false, false, false, -1, -1, moves.get(), results.get(), 0, true,
                             true));
  EXPECT_EQ(c->Collection()->Count(), 0);
  ASSERT_EQ(kids->Count(), 3);
  EXPECT_EQ(Offsets(kids), (std::vector<int32_t>{0, 0, 0}));
  EXPECT_EQ(Tracks(kids), (std::vector<int32_t>{0, 1, 2}));
  EXPECT_TRUE(undo.ExecuteUndoStep(false));
  EXPECT_EQ(c->Collection()->Count(), 1);
  EXPECT_EQ(Offsets(kids), (std::vector<int32_t>{300, 400}));
}

// Switching an object off: it stays, and its follower gets the offset that keeps its time.
TEST_F(EditTest, DeleteSingleObjectOnlyMovesTheFollower) {
  TParallelSlideShowObject* c = Chapter({1000, 2000, 3000});
  TSlideShowObjectList* l = c->Collection();
  TSlideShowObject* b = l->GetSlideShowObject(1);
  EXPECT_TRUE(DeleteSingleObject(&show, b, false));
  EXPECT_EQ(l->Count(), 3);
  EXPECT_EQ(Offsets(l), (std::vector<int32_t>{0, 0, 0}));  // connected: the follower keeps offset 0
  dynamic_cast<TEditObj*>(b)->SetInternalOffsetTime(250);
  EXPECT_TRUE(DeleteSingleObject(&show, b, false));
  EXPECT_EQ(GetInternalOffset(l->Last()), 250);
  EXPECT_EQ(l->GetSlideShowObject(1), b);
}

// A new track row: the target list's objects from the target track on move one track up, and the
// action shows as a settings change. Pasting onto a collection puts the objects beside it.
TEST_F(EditTest, NewTrackRowAndPastingBesideACollection) {
  TParallelSlideShowObject* c = Chapter({});
  TSlideShowObjectList* l = c->Collection();
  Add(l, 1000, 0);
  Add(l, 1000, 1);
  Add(l, 1000, 2);
  TEditObj* loose = Add(show.Objects(), 3000);
  auto moves = Selection({loose});
  auto results = Results();
  EXPECT_TRUE(op.AddObjects(&show, 0, c, true, false, true, 1, 1, moves.get(), results.get(), 0, true, true));
  EXPECT_EQ(Durations(l), (std::vector<int32_t>{1000, 3000, 1000, 1000}));
  EXPECT_EQ(Tracks(l), (std::vector<int32_t>{0, 1, 2, 3}));
  EXPECT_EQ(undo.UndoStepCaption(), "Objekt-Einstellungen ändern");
  EXPECT_TRUE(undo.ExecuteUndoStep(false));
  EXPECT_EQ(Tracks(l), (std::vector<int32_t>{0, 1, 2}));

  auto* coll = New<TEditCollection>();
  show.Objects()->Insert(0, coll);
  Add(coll->CreateCollection(), 10);
  results->Clear();
  EXPECT_TRUE(op.AddObjects(&show, 0, coll, false, false, false, -1, -1, moves.get(), results.get(),
                            SSOModes({ssoMode_Pasting}), true, true));
  EXPECT_EQ(coll->Collection()->Count(), 1);
  ASSERT_EQ(show.Objects()->Count(), 4);
  EXPECT_EQ(show.Objects()->GetSlideShowObject(1), results->First());
}

// The view's expanded nodes: copied collections are marked to open or close as their sources were
// shown, and deleted expanded nodes are announced as such.
TEST_F(EditTest, ExpandedNodesAreCarriedOver) {
  TParallelSlideShowObject* open = Chapter({1000});
  TParallelSlideShowObject* closed = Chapter({2000});
  op.FIsExpanded = [&](ISlideShowObject* O) { return O->SlideShowObject() == open; };
  auto moves = Selection({open, closed});
  auto results = Results();
  EXPECT_TRUE(op.MoveObjects(&show, 0, nullptr, false, false, false, -1, -1, moves.get(), results.get(), 0, true,
                             true));
  ASSERT_EQ(results->Count(), 2);
  for (TSlideShowObject* r : {results->First(), results->Last()}) {
    const bool wasOpen = r->GetChildren()->First()->GetDuration() == 1000;
    EXPECT_EQ((r->States >> ssoState_ToOpen) & 1u, wasOpen ? 1u : 0u);
    EXPECT_EQ((r->States >> ssoState_ToClose) & 1u, wasOpen ? 0u : 1u);
    EXPECT_TRUE(r->States & (1u << ssoState_ToSelect));
  }
  bool expandedAnnounced = false, closedAnnounced = false;
  for (int32_t i = 0; i < show.Updates().Count(); ++i) {
    const TUpdateItem& item = show.Updates().Item(i);
    if (item.UpdateType != utDeleted) continue;
    const bool node = item.More & UpdateItemMoreSet(uimNodeExpanded);
    if (item.SlideShowObject->SlideShowObject() == open) expandedAnnounced = node;
    if (item.SlideShowObject->SlideShowObject() == closed) closedAnnounced = node;
  }
  EXPECT_TRUE(expandedAnnounced);
  EXPECT_FALSE(closedAnnounced);
}

// The time routines on a chapter: offsets, starts and ends, the object after another in time.
TEST_F(EditTest, TimeRoutines) {
  TParallelSlideShowObject* outer = Chapter({});
  TSlideShowObjectList* l = outer->Collection();
  TEditObj* a = Add(l, 1000);
  auto* inner = Add<TParallelSlideShowObject>(l, 0);
  TEditObj* after = Add(l, 500);
  TSlideShowObjectList* il = inner->CreateCollection();
  TEditObj* x = Add(il, 2000, 0, 100);
  TEditObj* y = Add(il, 1000);
  EXPECT_EQ(GetRecalculatedStartTime(x), 1100);
  EXPECT_EQ(GetRecalculatedEndTime(y), 4100);
  EXPECT_EQ(GetNextObjectInTime(x, nullptr, 0), y);
  // y ends last in the inner chapter: the object after the chapter follows it...
  EXPECT_EQ(GetNextObjectInTime(y, nullptr, 0), after);
  // ...unless that is the target's child on the target track, or another child ends later.
  EXPECT_EQ(GetNextObjectInTime(y, outer, 0), nullptr);
  Add(il, 9000, 1);
  EXPECT_EQ(GetNextObjectInTime(y, nullptr, 0), nullptr);
  EXPECT_EQ(GetFirstInTrack(y), x);
  EXPECT_EQ(GetLastInTrack(a), after);
  EXPECT_EQ(GetParentSlideShowObjectEx(x), inner);
  EXPECT_EQ(GetParentSlideShowObjectEx(a), outer);

  // Offsets: a negative value is 0, an unchanged one records nothing, a change is one step that
  // links the next one to it.
  TUndoLinkType link = ultStandalone;
  EXPECT_TRUE(SetInternalOffsetWithUndo(&show, a, 0, link, true, true));
  EXPECT_EQ(undo.StepCount(), 0);
  EXPECT_EQ(link, ultStandalone);
  EXPECT_TRUE(SetInternalOffsetWithUndo(&show, a, 300, link, true, true));
  EXPECT_EQ(link, ultLinkToPrevious);
  EXPECT_TRUE(SetInternalOffsetWithUndo(&show, a, -5, link, true, true));
  EXPECT_EQ(a->GetInternalOffsetTime(), 0);
  EXPECT_EQ(undo.StepCount(), 2);
  EXPECT_EQ(undo.Step(1)->FLinkType, ultLinkToPrevious);
  Owned<TEditObj> loose(New<TEditObj>());
  EXPECT_FALSE(SetInternalOffsetWithUndo(&show, loose.get(), 10, link, true, true));
  EXPECT_TRUE(undo.ExecuteUndoStep(false));
  EXPECT_EQ(a->GetInternalOffsetTime(), 0);
  EXPECT_FALSE(undo.UndoAvailable());
}

// An object leaving its track hands its offset to its follower, recorded in the open step.
TEST_F(EditTest, BequeathedOffsetIsUndone) {
  TParallelSlideShowObject* c = Chapter({});
  TSlideShowObjectList* l = c->Collection();
  TEditObj* a = Add(l, 1000, 0, 300);
  Add(l, 1000, 1, 50);
  TEditObj* b = Add(l, 1000, 0, 200);
  undo.BeginUndo("", utModified, ultStandalone);
  l->BequeathOffSet(a);
  undo.EndUndo();
  EXPECT_EQ(b->GetInternalOffsetTime(), 500);
  EXPECT_TRUE(undo.ExecuteUndoStep(false));
  EXPECT_EQ(GetInternalOffset(l->Last()), 200);

  // Outside a document nothing changes.
  Owned<TEditCollection> loose(New<TEditCollection>());
  TEditObj* la = Add(loose->CreateCollection(), 1000, 0, 300);
  TEditObj* lb = Add(loose->Collection(), 1000, 0, 200);
  loose->Collection()->BequeathOffSet(la);
  EXPECT_EQ(lb->GetInternalOffsetTime(), 200);
}

// Inserting a list: in order at an index, as copies or the objects themselves; into a collage the
// objects start with it and last as long as it; one insert step takes them out again.
TEST_F(EditTest, InsertObjects) {
  for (int32_t d : {1, 2}) Add(show.Objects(), d);
  Owned<TSlideShowObjectList> src(New<TSlideShowObjectList>(nullptr));
  for (int32_t d : {10, 20}) Add(src.get(), d, 0, 40);
  auto fresh = Results();
  EXPECT_TRUE(show.Objects()->InsertObjects(src.get(), 1, true, true, true, true, fresh.get()));
  EXPECT_EQ(Durations(show.Objects()), (std::vector<int32_t>{1, 10, 20, 2}));
  EXPECT_EQ(fresh->Count(), 2);
  EXPECT_EQ(src->Count(), 2);
  EXPECT_NE(fresh->First(), src->First());
  EXPECT_EQ(undo.StepCount(), 1);
  EXPECT_TRUE(undo.ExecuteUndoStep(false));
  EXPECT_EQ(Durations(show.Objects()), (std::vector<int32_t>{1, 2}));

  auto* collage = New<TEditCollage>();
  collage->SetDuration(7000);
  show.Objects()->Add(collage);
  EXPECT_TRUE(collage->CreateCollection()->InsertObjects(src.get(), -1, true, false, false, false, nullptr));
  EXPECT_EQ(Durations(collage->Collection()), (std::vector<int32_t>{7000, 7000}));
  EXPECT_EQ(Offsets(collage->Collection()), (std::vector<int32_t>{0, 0}));
  EXPECT_FALSE(undo.UndoAvailable());
}

}  // namespace
}  // namespace qb

namespace qb {
namespace {

// What an undo must give back: every object in pre-order with its place, kind, identity and timing.
struct Snapshot {
  std::vector<std::string> Rows;
  bool operator==(const Snapshot&) const = default;
};
void Shoot(TSlideShowObjectList* L, int Depth, Snapshot& S) {
  for (int32_t i = 0; i < L->Count(); ++i) {
    TSlideShowObject* o = L->GetSlideShowObject(i);
    S.Rows.push_back(std::to_string(Depth) + " " + o->ClassName() + " " + o->GetGUID().ToString() + " d" +
                     std::to_string(o->GetDuration()) + " t" + std::to_string(o->GetTrack()) + " o" +
                     std::to_string(GetInternalOffset(o)) + (o->GetEnabled() ? "" : " off"));
    if (TSlideShowObjectList* c = o->GetChildren()) Shoot(c, Depth + 1, S);
  }
}
std::ostream& operator<<(std::ostream& os, const Snapshot& S) {
  for (const std::string& r : S.Rows) os << "\n  " << r;
  return os;
}

// Random documents and random deletes, moves, copies and pastes: whatever an action does, one
// undo gives back the document as it was, and nothing else is left to undo. The runs are
// repeatable (fixed seed); the sanitizer build checks that no object is used after it was freed.
TEST_F(EditTest, OneUndoTakesBackAnyAction) {
  std::mt19937 rng(20261212);
  auto pick = [&](int32_t n) { return static_cast<int32_t>(rng() % static_cast<uint32_t>(n)); };
  for (int round = 0; round < 400; ++round) {
    TSlideShow doc;
    Add(doc.Objects(), 1000);
    auto* chapter = New<TParallelSlideShowObject>();
    doc.Objects()->Add(chapter);
    TSlideShowObjectList* cl = chapter->CreateCollection();
    for (int i = 0, n = 3 + pick(4); i < n; ++i) Add(cl, 500 * (1 + pick(6)), pick(3), pick(3) == 0 ? 100 * pick(5) : 0);
    auto* inner = Add<TParallelSlideShowObject>(cl, 0, pick(2));
    for (int i = 0, n = 1 + pick(3); i < n; ++i) Add(inner->CreateCollection(), 700, pick(2), 0);
    auto* coll = New<TEditCollection>();
    doc.Objects()->Add(coll);
    for (int i = 0, n = 1 + pick(3); i < n; ++i) Add(coll->CreateCollection(), 300 * (1 + i));
    auto* collage = New<TEditCollage>();
    doc.Objects()->Add(collage);
    collage->SetDuration(4000);
    for (int i = 0, n = pick(3); i < n; ++i) Add(collage->CreateCollection(), 4000, i);
    collage->CreateCollection();

    std::vector<TSlideShowObject*> all;
    for (TSlideShowObject* o = doc.GetNextSlideShowObject(nullptr); o; o = doc.GetNextSlideShowObject(o)) all.push_back(o);
    Snapshot before;
    Shoot(doc.Objects(), 0, before);

    // A run of objects of one list, or a few objects from anywhere.
    Owned<TSlideShowObjectList> moves(New<TSlideShowObjectList>(nullptr, false));
    if (pick(2) == 0) {
      TSlideShowObjectList* l = all[static_cast<std::size_t>(pick(static_cast<int32_t>(all.size())))]->GetOwnerList();
      const int32_t from = pick(l->Count()), n = 1 + pick(l->Count() - from);
      for (int32_t i = from; i < from + n; ++i) moves->Add(l->GetSlideShowObject(i));
    } else {
      for (int i = 0, n = 1 + pick(3); i < n; ++i) {
        TSlideShowObject* o = all[static_cast<std::size_t>(pick(static_cast<int32_t>(all.size())))];
        if (moves->IndexOf(o) < 0) moves->Add(o);
      }
    }
    TSlideShowObject* target = pick(4) == 0 ? nullptr : all[static_cast<std::size_t>(pick(static_cast<int32_t>(all.size())))];
    const int32_t index = pick(6) - 1, track = pick(4) - 1;
    const TSetSlideShowOperationModeProperties modes[] = {0, SSOModes({ssoMode_ssAlt}), SSOModes({ssoMode_ssCtrl}),
                                                          SSOModes({ssoMode_Force_Offset0}),
                                                          SSOModes({ssoMode_CopyAndPaste}), SSOModes({ssoMode_Pasting}),
                                                          SSOModes({ssoMode_InsertFromToolBox}),
                                                          SSOModes({ssoMode_ForceInsertForward, ssoMode_ssAlt})};
    const TSetSlideShowOperationModeProperties mode = modes[pick(8)];
    const bool expanded = pick(2) == 0, insertRow = pick(5) == 0, base = pick(6) == 0;
    const int kind = pick(3);
    std::string moved;
    for (int32_t i = 0; i < moves->Count(); ++i) moved += " " + moves->GetSlideShowObject(i)->PathString();
    const std::string targetPath = target ? target->PathString() : "-";
    auto results = Results();
    if (pick(2) == 0)
      op.FIsExpanded = [](ISlideShowObject* O) { return O->GetDuration() % 1000 == 0; };
    else
      op.FIsExpanded = nullptr;
    if (kind == 0)
      op.DeleteObjects(&doc, moves.get(), results.get(), mode, true, true);
    else if (kind == 1)
      op.MoveObjects(&doc, 0, target, expanded, base, insertRow, track, index, moves.get(), results.get(), mode,
                     true, true);
    else
      op.AddObjects(&doc, 0, target, expanded, base, insertRow, track, index, moves.get(), results.get(), mode,
                    true, true);
    if (doc.Undo()->UndoAvailable()) {
      EXPECT_TRUE(doc.Undo()->ExecuteUndoStep(false)) << round;
    }
    EXPECT_FALSE(doc.Undo()->UndoAvailable()) << round;
    Snapshot after;
    Shoot(doc.Objects(), 0, after);
    EXPECT_EQ(after, before) << "round " << round << " kind " << kind << " mode " << mode << " index " << index
                             << " track " << track << " moved" << moved << " target " << targetPath << " expanded "
                             << expanded << " row " << insertRow;
    if (HasFailure()) break;
  }
}

// Moving a selection between tree levels, also into a collage (whose duration the arrivals
// take): one undo gives back the document as it was.
TEST_F(EditTest, OneUndoTakesBackAnyListMove) {
  std::mt19937 rng(1212);
  auto pick = [&](int32_t n) { return static_cast<int32_t>(rng() % static_cast<uint32_t>(n)); };
  for (int round = 0; round < 300; ++round) {
    TSlideShow doc;
    Add(doc.Objects(), 1000);
    auto* chapter = New<TParallelSlideShowObject>();
    doc.Objects()->Add(chapter);
    for (int i = 0, n = 2 + pick(4); i < n; ++i) Add(chapter->CreateCollection(), 500 * (1 + pick(6)), pick(3), 100 * pick(3));
    auto* coll = New<TEditCollection>();
    doc.Objects()->Add(coll);
    for (int i = 0, n = 1 + pick(3); i < n; ++i) Add(coll->CreateCollection(), 300 * (1 + i));
    auto* collage = New<TEditCollage>();
    doc.Objects()->Add(collage);
    collage->SetDuration(4000);
    for (int i = 0, n = pick(3); i < n; ++i) Add(collage->CreateCollection(), 4000, i);
    collage->CreateCollection();
    Add(doc.Objects(), 2000);

    std::vector<TSlideShowObject*> all;
    for (TSlideShowObject* o = doc.GetNextSlideShowObject(nullptr); o; o = doc.GetNextSlideShowObject(o)) all.push_back(o);
    Snapshot before;
    Shoot(doc.Objects(), 0, before);
    Owned<TSlideShowObjectList> sel(New<TSlideShowObjectList>(nullptr, false));
    for (int i = 0, n = 1 + pick(3); i < n; ++i) {
      TSlideShowObject* o = all[static_cast<std::size_t>(pick(static_cast<int32_t>(all.size())))];
      if (sel->IndexOf(o) < 0) sel->Add(o);
    }
    TSlideShowObjectList* targets[] = {doc.Objects(), chapter->Collection(), coll->Collection(), collage->Collection()};
    const int t = pick(4);
    TSlideShowObject* owner = t == 0 ? nullptr : t == 1 ? static_cast<TSlideShowObject*>(chapter)
                                   : t == 2 ? static_cast<TSlideShowObject*>(coll) : collage;
    int32_t dst = pick(3) - 1, result = 0;
    const int32_t index = pick(targets[t]->Count() + 2) - 1;
    targets[t]->MoveListTo(owner, sel.get(), index, true, true, true, dst, result);
    if (doc.Undo()->UndoAvailable()) {
      EXPECT_TRUE(doc.Undo()->ExecuteUndoStep(false)) << round;
    }
    EXPECT_FALSE(doc.Undo()->UndoAvailable()) << round;
    Snapshot after;
    Shoot(doc.Objects(), 0, after);
    EXPECT_EQ(after, before) << "round " << round << " target " << t << " index " << index;
    if (HasFailure()) break;
  }
}

}  // namespace
}  // namespace qb

namespace qb {
namespace {

// The GUIDs after an edit: every object of the document in pre-order as "name:holder", the name
// being its duration ("K" for the chapter) and the holder the object whose GUID it had before
// the edit ("new" for a GUID no object had). A copy (and so a moved object) gets a GUID of its
// own; where two objects of the document had one GUID, each arrival leaves it with the last of
// them in tree order and gives the others new ones.
TEST_F(EditTest, EditsLeaveEveryGUIDOnceInTheDocument) {
  enum TKind { kAdd, kMove, kDelete };
  const struct {
    const char* What;
    TKind Kind;
    std::vector<std::string> Moved;  // names of the objects moved, copied or deleted
    const char* Target;              // name of the target or ""
    int32_t Index;
    TSetSlideShowOperationModeProperties Mode;
    std::vector<std::pair<std::string, std::string>> Shared;  // {a, b}: a had b's GUID before
    const char* Expected;
  } cases[] = {
      {"a copy after its source", kAdd, {"A"}, "", -1, SSOModes({ssoMode_ForceInsertForward, ssoMode_CopyAndPaste}), {},
       "1000:A K:K 100:k1 200:k2 2000:B 1000:new"},
      {"a copy before its source", kAdd, {"A"}, "", 0, SSOModes({ssoMode_CopyAndPaste}), {},
       "1000:new 1000:A K:K 100:k1 200:k2 2000:B"},
      {"a chapter copied with its children", kAdd, {"K"}, "", -1,
       SSOModes({ssoMode_ForceInsertForward, ssoMode_CopyAndPaste}), {},
       "1000:A K:K 100:k1 200:k2 2000:B K:new 100:new 200:new"},
      {"pasted objects that share a GUID with the document", kAdd, {"X", "Y"}, "", 0,
       SSOModes({ssoMode_CopyAndPaste}), {{"X", "A"}, {"Y", "A"}}, "3000:new 4000:new 1000:A K:K 100:k1 200:k2 2000:B"},
      {"an equal pair at the top", kAdd, {"Z"}, "", -1, SSOModes({ssoMode_ForceInsertForward, ssoMode_CopyAndPaste}),
       {{"B", "A"}}, "1000:new K:K 100:k1 200:k2 2000:A 5000:new"},
      {"equal pairs at both levels, a child copied into the chapter", kAdd, {"k1"}, "K", 0, 0,
       {{"B", "A"}, {"k2", "k1"}}, "1000:new K:K 100:new 100:new 200:k1 2000:A"},
      {"an equal triple and a copy of its middle", kAdd, {"k1"}, "", -1,
       SSOModes({ssoMode_ForceInsertForward, ssoMode_CopyAndPaste}), {{"k1", "A"}, {"B", "A"}},
       "1000:new K:K 100:new 200:k2 2000:A 100:new"},
      {"a move to the end", kMove, {"A"}, "", -1, 0, {}, "K:K 100:k1 200:k2 2000:B 1000:new"},
      {"a move to the front over an equal pair", kMove, {"B"}, "", 0, 0, {{"k2", "k1"}},
       "2000:new 1000:A K:K 100:new 200:k1"},
      {"a delete", kDelete, {"K"}, "", -1, 0, {{"B", "A"}}, "1000:A 2000:A"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    TSlideShow doc;
    std::map<std::string, TSlideShowObject*> named;
    named["A"] = Add(doc.Objects(), 1000);
    auto* chapter = New<TParallelSlideShowObject>();
    doc.Objects()->Add(chapter);
    named["K"] = chapter;
    named["k1"] = Add(chapter->CreateCollection(), 100);
    named["k2"] = Add(chapter->Collection(), 200);
    named["B"] = Add(doc.Objects(), 2000);
    // Objects of another document, as a paste brings them.
    TSlideShow clip;
    named["X"] = Add(clip.Objects(), 3000);
    named["Y"] = Add(clip.Objects(), 4000);
    named["Z"] = Add(clip.Objects(), 5000);
    std::map<Guid, std::string> holder;
    for (const char* name : {"Z", "Y", "X", "B", "k2", "k1", "K", "A"}) holder[named[name]->GetGUID()] = name;
    for (const auto& [a, b] : c.Shared) named[a]->SetGUID(named[b]->GetGUID());

    auto moves = Results();
    for (const std::string& m : c.Moved) moves->Add(named[m]);
    TSlideShowObject* target = *c.Target ? named[c.Target] : nullptr;
    auto results = Results();
    bool ok = false;
    if (c.Kind == kAdd)
      ok = op.AddObjects(&doc, 0, target, false, target == nullptr, false, 0, c.Index, moves.get(), results.get(),
                         c.Mode, true, true);
    else if (c.Kind == kMove)
      ok = op.MoveObjects(&doc, 0, target, false, target == nullptr, false, -1, c.Index, moves.get(), results.get(),
                          c.Mode, true, true);
    else
      ok = op.DeleteObjects(&doc, moves.get(), results.get(), c.Mode, true, true);
    EXPECT_TRUE(ok);

    std::string got;
    std::set<Guid> guids;
    int32_t count = 0;
    for (TSlideShowObject* o = doc.GetNextSlideShowObject(nullptr); o; o = doc.GetNextSlideShowObject(o), ++count) {
      const auto h = holder.find(o->GetGUID());
      got += (got.empty() ? "" : " ") +
             (Query<IChapter>(o->AsIInterface()) ? std::string("K") : std::to_string(o->GetDuration()));
      got += ":" + (h == holder.end() ? std::string("new") : h->second);
      guids.insert(o->GetGUID());
    }
    EXPECT_EQ(got, c.Expected);
    if (c.Kind != kDelete) {
      EXPECT_EQ(static_cast<int32_t>(guids.size()), count);
    }
  }
}

// Thousands of objects pasted as one action: the copies arrive in order with GUIDs of their own,
// and one undo gives back the document as it was. (A paste of n objects walked and sorted the
// whole document once per object, and grouped them with a walk over the group per object.)
TEST_F(EditTest, ThousandsOfPastedObjectsArriveInOrderInOneUndoStep) {
  constexpr int32_t kObjects = 2000;
  std::vector<int32_t> durations;
  for (int32_t i = 0; i < kObjects; ++i) {
    Add(show.Objects(), 1000 + i);
    durations.push_back(1000 + i);
  }
  TSlideShow clip;
  for (int32_t i = 0; i < kObjects; ++i) Add(clip.Objects(), 1000 + i);
  const auto guidsOf = [](TSlideShowObjectList* L, int32_t From, int32_t To) {
    std::set<Guid> s;
    for (int32_t i = From; i < To; ++i) s.insert(L->GetSlideShowObject(i)->GetGUID());
    return s;
  };
  const std::set<Guid> mine = guidsOf(show.Objects(), 0, kObjects);
  const std::set<Guid> clipGUIDs = guidsOf(clip.Objects(), 0, kObjects);
  Snapshot before;
  Shoot(show.Objects(), 0, before);

  auto pasted = Results();
  {
    auto moves = Results();
    for (int32_t i = 0; i < kObjects; ++i) moves->Add(clip.Objects()->GetSlideShowObject(i));
    ASSERT_TRUE(op.AddObjects(&show, 0, nullptr, false, true, false, 0, -1, moves.get(), pasted.get(),
                              SSOModes({ssoMode_ForceInsertForward, ssoMode_CopyAndPaste}), true, true));
  }
  std::vector<int32_t> twice = durations;
  twice.insert(twice.end(), durations.begin(), durations.end());
  EXPECT_EQ(Durations(show.Objects()), twice);
  ASSERT_EQ(pasted->Count(), kObjects);
  EXPECT_EQ(pasted->First(), show.Objects()->Last());  // the newest first
  EXPECT_EQ(pasted->Last(), show.Objects()->GetSlideShowObject(kObjects));
  EXPECT_EQ(guidsOf(show.Objects(), 0, kObjects), mine);
  const std::set<Guid> copies = guidsOf(show.Objects(), kObjects, 2 * kObjects);
  EXPECT_EQ(static_cast<int32_t>(copies.size()), kObjects);
  for (const Guid& g : copies) EXPECT_TRUE(!mine.count(g) && !clipGUIDs.count(g));

  EXPECT_TRUE(undo.ExecuteUndoStep(false));
  Snapshot back;
  Shoot(show.Objects(), 0, back);
  EXPECT_EQ(back, before);
  EXPECT_FALSE(undo.UndoAvailable());
}

}  // namespace
}  // namespace qb
