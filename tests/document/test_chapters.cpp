// Collections and chapters (length, nesting, repetition, record, name sheet, tasks), the
// comparers of file-path entries, and the tree tools and enumerators.
#include <vector>

#include "DocumentTestUtil.h"
#include "core/InterfaceFactory.h"
#include "core/Plugins.h"
#include "core/Units.h"
#include "document/ParallelSlideShowObject.h"
#include "document/SlideShowTools.h"
#include "streams/chunked/Streams.h"

namespace qb {
namespace {

using namespace qb::test;

// Builds small trees of slideshow objects and checks how containers measure, scale, repeat, copy,
// sort and search them. TPlayableObj and TCollectionObj make the two base classes creatable, and
// ChapterTest brings up the units the objects need and fills lists through Add. TreeToolsTest adds
// a fixed show: chapter C with X on track 0 and Y on track 1, then collection D with Z. Roots are
// held in Owned, while children are left to the list they were added to.
class TPlayableObj : public TPlayableSlideShowObject {
  QB_CLASS(TPlayableObj, TPlayableSlideShowObject)
};

// The counterpart to the chapter: its children run one after another whatever their track, which
// the first test compares directly.
class TCollectionObj : public TCollectionSlideShowObject {
  QB_CLASS(TCollectionObj, TCollectionSlideShowObject)
};

class ChapterTest : public ::testing::Test {
 protected:
  // A fixture member, so the units are up before a test body makes its first object and stay up
  // until the locals of that body are gone.
  UnitScope units{&InterfaceFactoryUnit, &StreamsUnit, &PluginsUnit, &SlideShowObjectEventsUnit,
                  &ParallelSlideShowObjectUnit};

  // Adds an object of Duration to L on Track with an internal offset.
  static TPlayableObj* Add(TSlideShowObjectList* L, int32_t Duration, int32_t Track = 0, int32_t Offset = 0) {
    // The list takes over the new object and the caller gets a pointer only to look at it. Track
    // and offset are set after L->Add, when the object already belongs to the list.
    TPlayableObj* o = New<TPlayableObj>();
    o->SetDuration(Duration);
    L->Add(o);
    o->SetTrack(Track);
    o->SetInternalOffsetTime(Offset);
    return o;
  }
};

TEST_F(ChapterTest, LengthOfTracksSideBySide) {
  Owned<TParallelSlideShowObject> c(New<TParallelSlideShowObject>());
  // A chapter without children still has a length, the fallback of 5000, whether the child list is
  // missing or merely empty.
  EXPECT_EQ(c->GetDuration(), 5000);  // no child list
  TSlideShowObjectList* l = c->CreateCollection();
  EXPECT_EQ(c->GetDuration(), 5000);  // empty
  TPlayableObj* a = Add(l, 3000);
  TPlayableObj* b = Add(l, 2000);
  TPlayableObj* t1 = Add(l, 4000, 1, 2000);
  // The longest track counts: track 0 gives 3000 + 2000 = 5000, track 1 gives the offset 2000 +
  // 4000 = 6000.
  EXPECT_EQ(c->GetDuration(), 6000);
  for (TPlayableObj* o : {a, b, t1}) o->SetEnabled(false);
  // Disabled children do not count, so this is the fallback for an empty chapter again and not the
  // 5000 of track 0.
  EXPECT_EQ(c->GetDuration(), 5000);

  // The same children as a list: side by side in a chapter, one after another in a collection.
  Owned<TParallelSlideShowObject> c2(New<TParallelSlideShowObject>());
  Owned<TCollectionObj> coll(New<TCollectionObj>());
  for (TSlideShowObjectList* L : {c2->CreateCollection(), coll->CreateCollection()}) {
    Add(L, 3000);
    Add(L, 2000);
    Add(L, 4000, 1);
  }
  // The longer of 3000 + 2000 on track 0 and 4000 on track 1.
  EXPECT_EQ(c2->Collection()->GetListDuration(), 5000);
  // The track is ignored here: 3000 + 2000 + 4000 = 9000.
  EXPECT_EQ(coll->Collection()->GetListDuration(), 9000);
  EXPECT_EQ(c2->GetDuration(), 5000);
}

TEST_F(ChapterTest, FixedValuesNestingAndScaling) {
  Owned<TSlideShow> show(New<TSlideShow>());
  auto* top = New<TParallelSlideShowObject>();
  show->Objects()->Add(top);
  auto* nested = New<TParallelSlideShowObject>();
  top->CreateCollection()->Add(nested);
  // Top level means directly in the show's list. A chapter in no list at all counts as top level
  // too, as loose shows.
  EXPECT_TRUE(top->IsTopLevel());
  EXPECT_FALSE(nested->IsTopLevel());
  Owned<TParallelSlideShowObject> loose(New<TParallelSlideShowObject>());
  EXPECT_TRUE(loose->IsTopLevel());

  EXPECT_EQ(top->ObjectCaption(), "Kapitel");
  // Text and name are one value, line break included. The caption shows it and falls back to
  // "Kapitel" only while it is empty.
  top->SetText("Sommer\r\nam Meer");
  EXPECT_EQ(top->GetName(), "Sommer\r\nam Meer");
  EXPECT_EQ(top->ObjectCaption(), "Sommer\r\nam Meer");
  EXPECT_EQ(top->GetMediaType(), somChapter);
  EXPECT_EQ(TParallelSlideShowObject::SortOrder(), 6);
  EXPECT_TRUE(top->Ended());
  EXPECT_TRUE(top->Initialized());
  // The answer is a bit mask and the sop values are bit numbers, hence the shifts.
  const auto p = top->GetProperties();
  EXPECT_TRUE(p & (1u << sopChapter));
  EXPECT_FALSE(p & (1u << sopDuration));
  EXPECT_FALSE(p & (1u << sopUseDefaultDuration));
  EXPECT_TRUE(Query<IChapter>(top->AsIInterface()));
  EXPECT_FALSE(Query<IChapterMarker>(top->AsIInterface())->GetIsConvertedContainerObject());

  // Scaling reaches every child.
  TPlayableObj* x = Add(nested->CreateCollection(), 2000, 0, 100);
  // Goes from top through nested down to x, and scales the internal offset along with the
  // duration: 2000 becomes 4000 and 100 becomes 200.
  top->ScaleDuration(2.0);
  EXPECT_EQ(x->ObjectDuration(), 4000);
  EXPECT_EQ(x->GetInternalOffsetTime(), 200);
}

TEST_F(ChapterTest, RepeatChildrenFillsTheRequiredTime) {
  for (int32_t tolerance : {500, -500}) {
    Owned<TCollectionObj> c(New<TCollectionObj>());
    Add(c->CreateCollection(), 1000);
    Add(c->Collection(), 2000);
    // One round lasts 3000, so three full rounds give 9000 and leave 1000. The fourth round is
    // shrunk by 1000 / 3000, which makes 1000 into 333 and 2000 into 667, and the sum meets 10000
    // exactly. Both tolerances give the same list.
    c->RepeatChildren(10000, tolerance);
    TSlideShowObjectList* l = c->Collection();
    ASSERT_EQ(l->Count(), 8) << tolerance;
    std::vector<int32_t> durations;
    for (int32_t i = 0; i < l->Count(); ++i) durations.push_back(l->GetSlideShowObject(i)->GetDuration());
    EXPECT_EQ(durations, (std::vector<int32_t>{1000, 2000, 1000, 2000, 1000, 2000, 333, 667}));
    EXPECT_EQ(l->GetListDuration(), 10000);
  }
  Owned<TCollectionObj> empty(New<TCollectionObj>());
  // Without children there is no length to repeat; the call returns and does not even create a
  // child list.
  empty->RepeatChildren(10000, 0);
  EXPECT_EQ(empty->Collection(), nullptr);
}

TEST_F(ChapterTest, RecordAssignAndChildrenOutlivingTheCollection) {
  Owned<TParallelSlideShowObject> c(New<TParallelSlideShowObject>());
  TMemoryStream m;
  ASSERT_TRUE(c->SaveToStream(m));
  const auto b = Bytes(m);
  EXPECT_EQ(std::vector<uint8_t>(b.end() - 8, b.end()), (std::vector<uint8_t>{8, 0, 0, 0, 0, 0, 0, 0}));

  c->SetName("Grüße");
  TMemoryStream m2;
  ASSERT_TRUE(c->SaveToStream(m2));
  // Writing left the position at the end, so the stream is rewound before the record is read back.
  m2.SetPosition(0);
  Owned<TKVFStreamWinTypes> kvf(New<TKVFStreamWinTypes>(&m2, ssSimpleStream));
  kvf->SetFileFormatVersion(KFD_VERSION);
  Owned<TParallelSlideShowObject> d(New<TParallelSlideShowObject>());
  ASSERT_TRUE(d->LoadFromKVFStream(*kvf));
  EXPECT_EQ(d->GetName(), "Grüße");

  // Assign copies name and children.
  Add(c->CreateCollection(), 1200);
  // Set on the source to show that Assign leaves this flag behind: e still answers false below.
  c->SetIsConvertedContainerObject(true);
  Owned<TParallelSlideShowObject> e(New<TParallelSlideShowObject>());
  e->Assign(c.get());
  EXPECT_EQ(e->GetName(), "Grüße");
  ASSERT_NE(e->Collection(), nullptr);
  EXPECT_EQ(e->Collection()->Count(), 1);
  // The child is copied and not shared, so each chapter has a child of its own.
  EXPECT_NE(e->Collection()->GetSlideShowObject(0), c->Collection()->GetSlideShowObject(0));
  EXPECT_FALSE(e->GetIsConvertedContainerObject());

  // A child still held elsewhere survives its collection.
  Ref<ISlideShowObject> held(c->Collection()->GetSlideShowObject(0));
  // Destroys the chapter and its list. The child lives on through the reference, and its owner
  // list is nil afterwards rather than a pointer to the freed list.
  c.Reset();
  EXPECT_EQ(held->GetDuration(), 1200);
  EXPECT_EQ(held->GetOwnerList(), nullptr);
}

TEST_F(ChapterTest, NameSheetAndTasks) {
  Owned<TParallelSlideShowObject> a(New<TParallelSlideShowObject>()), b(New<TParallelSlideShowObject>());
  a->SetName("Eins");
  b->SetName("Eins");
  Ref<IPropertyEquals> eq = Query<IPropertyEquals>(a->NameProperty());
  ASSERT_TRUE(eq);
  EXPECT_EQ(Query<IItemGUID>(a->NameProperty())->GetGUID(), TChapterSlideShowObjectProperty::SheetGUID);
  // Equality goes by the name's value, not by the chapter it belongs to, so two different chapters
  // match as long as both are called "Eins".
  EXPECT_TRUE(eq->Equals(b->NameProperty().get()));
  b->SetName("Zwei");
  EXPECT_FALSE(eq->Equals(b->NameProperty().get()));
  Owned<TPlayableObj> noText(New<TPlayableObj>());
  // An object of another kind is simply unequal; the comparison must cope with it.
  EXPECT_FALSE(eq->Equals(noText->AsIInterface()));

  EXPECT_TRUE(a->QueryTasks()->IndexOf(ChapterNameTask) >= 0);
  TTaskInfoGuid g;
  // The caller states the size of its record before the call. A size that is too small, like the
  // 19 below, is refused instead of being filled in.
  g.Size = sizeof(g);
  EXPECT_TRUE(a->QueryTaskInfo(GUID_NULL, tiDefaultTask, &g));
  EXPECT_EQ(g.Value, ChapterNameTask);
  g.Size = 19;
  EXPECT_FALSE(a->QueryTaskInfo(GUID_NULL, tiDefaultTask, &g));
  TTaskInfoText t;
  t.Size = sizeof(t);
  EXPECT_TRUE(a->QueryTaskInfo(ChapterNameTask, tiTaskName, &t));
  EXPECT_EQ(t.Text, "Kapitel");
  // Asking for a kind of information that the task does not have is answered with false.
  EXPECT_FALSE(a->QueryTaskInfo(ChapterNameTask, tiMenuItem, &t));
}

TEST_F(ChapterTest, FileNameComparers) {
  Ref<IStringList> l(New<TInterfacedStringList>());
  // The cases below use indexes into this list. The numbers in the file names are 10, 2, none,
  // none and 2; compared as plain text, Bild10 would come before bild2.
  for (const char* s : {"b/Bild10.jpg", "a/bild2.jpg", "c/Anfang.jpg", "a/zeta.jpg", "d/BILD2.png"}) l->Add(s);
  struct Case {
    int32_t (*Cmp)(IStringList*, int32_t, int32_t);
    int32_t I1, I2, Sign;
  };
  // Sign is the expected order of entry I1 against I2. That bild2.jpg comes before BILD2.png shows
  // that case does not decide, since capitals would sort first by character code. The Desc rows
  // repeat pairs from above with the sign turned round.
  const Case cases[] = {
      {CompareNumberedFileNames, 1, 0, -1},  // 2 before 10
      {CompareNumberedFileNames, 0, 2, -1},  // numbered before unnumbered
      {CompareNumberedFileNames, 2, 3, -1},  // unnumbered by file name
      {CompareNumberedFileNames, 1, 4, -1},  // equal numbers: bild2.jpg before BILD2.png
      {CompareFileNames, 2, 0, -1},          // Anfang before Bild10, folders ignored
      {CompareFileNames, 1, 4, -1},
      {CompareNames, 1, 0, -1},              // a/... before b/...
      {CompareNumberedNames, 4, 1, 1},       // equal numbers: by whole entry, a/ before d/
      {CompareNumberedFileNamesDesc, 1, 0, 1},
      {CompareFileNamesDesc, 2, 0, 1},
      {CompareNamesDesc, 1, 0, 1},
      {CompareNumberedNamesDesc, 4, 1, -1},
  };
  for (const Case& c : cases) {
    // Only the sign of a comparer's result has a meaning, so it is reduced to -1, 0 or 1 before
    // the comparison.
    const int32_t r = c.Cmp(l.get(), c.I1, c.I2);
    EXPECT_EQ((r > 0) - (r < 0), c.Sign) << c.I1 << " " << c.I2;
    // An entry must be equal to itself, otherwise a sort using the comparer has no consistent
    // order.
    EXPECT_EQ(c.Cmp(l.get(), c.I1, c.I1), 0);
  }
}

// ---- tree tools ----

class TreeToolsTest : public ChapterTest {
 protected:
  // CreateCollection has to come first for each container, since Collection() answers nil until
  // the child list exists.
  void SetUp() override {
    show.Reset(New<TSlideShow>());
    C = New<TParallelSlideShowObject>();
    show->Objects()->Add(C);
    X = Add(C->CreateCollection(), 1000, 0);
    Y = Add(C->Collection(), 1000, 1);
    D = New<TCollectionObj>();
    show->Objects()->Add(D);
    Z = Add(D->CreateCollection(), 1000);
  }
  static std::vector<TSlideShowObject*> Walk(IInterface* List, TSlideShowEnumeratorMode Mode) {
    std::vector<TSlideShowObject*> r;
    // GetEnumerator may answer nil, as it does for a nil source; the loop below then does not run
    // and the result is empty.
    Ref<ISlideShowObjectEnumerator> e = CreateSlideShowEnumerator(List, Mode)->GetEnumerator();
    while (e && e->MoveNext()) r.push_back(e->GetCurrent() ? e->GetCurrent()->SlideShowObject() : nullptr);
    return r;
  }
  using V = std::vector<TSlideShowObject*>;
  // Declared in the derived fixture and so destroyed before the units of ChapterTest, which the
  // objects may still need while they are freed. The plain pointers below borrow from this show
  // and do not keep anything alive.
  Owned<TSlideShow> show;
  TParallelSlideShowObject* C = nullptr;
  TCollectionObj* D = nullptr;
  TPlayableObj *X = nullptr, *Y = nullptr, *Z = nullptr;
};

TEST_F(TreeToolsTest, EnumeratorsOverEveryContainerShape) {
  IInterface* tree = static_cast<ITree*>(show.get());
  EXPECT_EQ(Walk(tree, ssemWithChildren), (V{C, X, Y, D, Z}));
  EXPECT_EQ(Walk(tree, ssemFlat), (V{C, D}));
  // Starting from a child list gives the children only; C itself is not part of the walk.
  IInterface* items = static_cast<ITreeItemList*>(C->Collection());
  EXPECT_EQ(Walk(items, ssemWithChildren), (V{X, Y}));

  Ref<IInterfaceList<>> plain = NewPlainInterfaceList();
  plain->Add(C->AsIInterface());
  plain->Add(D->AsIInterface());
  EXPECT_EQ(Walk(plain.get(), ssemWithChildren), (V{C, X, Y, D, Z}));
  EXPECT_EQ(Walk(plain.get(), ssemFlat), (V{C, D}));
  Ref<ISlideShowObjectEnumerator> none = CreateSlideShowEnumerator(nullptr, ssemFlat)->GetEnumerator();
  EXPECT_FALSE(none);

  // An entry that is no slideshow object ends the walk there.
  Ref<IInterfaceList<>> broken = NewPlainInterfaceList();
  broken->Add(C->AsIInterface());
  broken->Add(Ref<IInterface>(NewPlainInterfaceList()).get());
  broken->Add(D->AsIInterface());
  EXPECT_EQ(Walk(broken.get(), ssemFlat), (V{C}));

  Ref<ISimpleSlideShowObjectList> typed = NewSimpleSlideShowObjectList();
  typed->Add(Ref<ISlideShowObject>(D));
  typed->Add(Ref<ISlideShowObject>(C));
  // The order follows the list that was handed in and not the show, so D and its child come before
  // C.
  EXPECT_EQ(Walk(typed.get(), ssemWithChildren), (V{D, Z, C, X, Y}));

  IInterface* single = C->AsIInterface();
  EXPECT_EQ(Walk(single, ssemFlat), (V{C}));
  EXPECT_EQ(Walk(single, ssemWithChildren), (V{C, X, Y}));
}

TEST_F(TreeToolsTest, NeighboursContainmentAndPaths) {
  // The list of C is now X, Y, w, v with tracks 0, 1, 0, 0.
  TPlayableObj* w = Add(C->Collection(), 500, 0);
  TPlayableObj* v = Add(C->Collection(), 500, 0);
  // Y lies between them but is on track 1, so it is passed over.
  EXPECT_EQ(GetNextSameTrackObject(X), w);
  w->SetEnabled(false);
  // A disabled object is passed over as well, in both directions: from v the search backwards
  // skips w and Y and ends at X.
  EXPECT_EQ(GetNextSameTrackObject(X), v);
  EXPECT_EQ(GetPriorSameTrackObject(v), X);
  EXPECT_EQ(GetNextSameTrackObject(v), nullptr);
  EXPECT_EQ(GetNextSameTrackObject(Y), nullptr);
  EXPECT_EQ(GetNextSameTrackObject(nullptr), nullptr);

  EXPECT_TRUE(IsSameOrInside(X, C));
  EXPECT_TRUE(IsSameOrInside(C, C));
  EXPECT_FALSE(IsSameOrInside(C, X));
  EXPECT_FALSE(IsSameOrInside(Z, C));
  // Two nils count as the same object, but an object is not inside nil.
  EXPECT_TRUE(IsSameOrInside(nullptr, nullptr));
  EXPECT_FALSE(IsSameOrInside(X, nullptr));
  Owned<TSlideShow> other(New<TSlideShow>());
  auto* stranger = New<TCollectionObj>();
  other->Objects()->Add(stranger);
  EXPECT_FALSE(IsSameOrInside(X, stranger));
  Ref<ISimpleSlideShowObjectList> l = NewSimpleSlideShowObjectList();
  l->Add(Ref<ISlideShowObject>(D));
  EXPECT_TRUE(IsChildOfAnyIn(Z, l.get()));
  EXPECT_FALSE(IsChildOfAnyIn(X, l.get()));
  // D holds only Z, so no chapter is found until C itself joins the list. A chapter counts as
  // containing one.
  EXPECT_FALSE(AnyContainsChapter(l.get()));
  l->Add(Ref<ISlideShowObject>(C));
  EXPECT_TRUE(AnyContainsChapter(l.get()));
  EXPECT_TRUE(ContainsChapter(C));

  // By path: the first index picks the entry, the rest goes below it.
  Ref<IPath> p = NewPath();
  // The list is D, C at this point: path 1, 1 picks C and then its second child Y, and path 0, 0
  // picks D and then Z.
  p->Add(1);
  p->Add(1);
  EXPECT_EQ(GetSlideShowObjectByPath(l.get(), p.get())->SlideShowObject(), Y);
  p->SetItem(0, 0);
  p->SetItem(1, 0);
  EXPECT_EQ(GetSlideShowObjectByPath(l.get(), p.get())->SlideShowObject(), Z);
  p->SetItem(0, 5);  // outside the list: nil rather than a fault
  EXPECT_FALSE(GetSlideShowObjectByPath(l.get(), p.get()));
  p->SetItem(0, -1);
  EXPECT_FALSE(GetSlideShowObjectByPath(l.get(), p.get()));
  // An empty path names no entry, so the answer is nil and not the list's first object.
  EXPECT_FALSE(GetSlideShowObjectByPath(l.get(), NewPath().get()));

  EXPECT_FALSE(GetOwningCollage(X));
  auto* collage = Make<TTestCollage>(1000);
  show->Objects()->Add(collage);
  auto* inner = New<TCollectionObj>();
  collage->CreateCollection()->Add(inner);
  // The collage is two levels up, with inner between them, so the search has to climb past the
  // direct parent.
  TPlayableObj* deep = Add(inner->CreateCollection(), 10);
  Ref<ICollage> found = GetOwningCollage(deep);
  // One object has a different pointer for each of its interfaces, so identity is asked through
  // SameInterfaceObject and not with a plain comparison.
  EXPECT_TRUE(SameInterfaceObject(found.get(), static_cast<ICollage*>(collage)));
}

TEST_F(TreeToolsTest, SortingKeepsTracksAndOffsetsInPlace) {
  Owned<TParallelSlideShowObject> c(New<TParallelSlideShowObject>());
  TSlideShowObjectList* l = c->CreateCollection();
  TPlayableObj* a = Add(l, 3000, 0, 0);
  TPlayableObj* b = Add(l, 1000, 1, 500);
  TPlayableObj* d = Add(l, 2000, 0, 0);
  // Sorting moves the objects, but track and offset stay with the position. b with 1000 comes
  // first and takes over track 0 and offset 0 from a; d comes second and takes over track 1 and
  // offset 500 from b.
  l->Sort([](TSlideShowObject* p, TSlideShowObject* q) { return p->GetDuration() - q->GetDuration(); }, true);
  EXPECT_EQ(l->GetSlideShowObject(0), b);
  EXPECT_EQ(l->GetSlideShowObject(1), d);
  EXPECT_EQ(l->GetSlideShowObject(2), a);
  std::vector<int32_t> tracks, offsets;
  for (int32_t i = 0; i < 3; ++i) {
    tracks.push_back(l->GetSlideShowObject(i)->GetTrack());
    offsets.push_back(Query<IInternalOffsetTime>(l->GetSlideShowObject(i)->AsIInterface())->GetInternalOffsetTime());
  }
  EXPECT_EQ(tracks, (std::vector<int32_t>{0, 1, 0}));
  EXPECT_EQ(offsets, (std::vector<int32_t>{0, 500, 0}));

  // A larger shuffled list comes out ordered.
  std::vector<TSlideShowObject*> many;
  for (int32_t v : {5, 3, 9, 1, 7, 3, 8, 2, 6, 4}) many.push_back(Add(l, v * 100));
  // Both bounds are inclusive, hence the size minus 1.
  SortObjects(many, 0, static_cast<int32_t>(many.size()) - 1,
              [](TSlideShowObject* p, TSlideShowObject* q) { return p->GetDuration() - q->GetDuration(); });
  // Less or equal, because the duration 300 occurs twice.
  for (std::size_t i = 1; i < many.size(); ++i) EXPECT_LE(many[i - 1]->GetDuration(), many[i]->GetDuration());
}

TEST_F(TreeToolsTest, ExtractChaptersAndCaptions) {
  // A chapter and a collection holding a collage: the chapter leaves the list, the collage the
  // collection. The objects are not part of a document.
  auto* chapter = New<TParallelSlideShowObject>();
  auto* coll = New<TCollectionObj>();
  auto* collage = Make<TTestCollage>(100);
  coll->CreateCollection()->Add(collage);
  Add(coll->Collection(), 100);
  Ref<ISimpleSlideShowObjectList> l = NewSimpleSlideShowObjectList();
  // Switched on before the first reference is taken, as neither object has an owner list; the
  // references in l and removed hold them from here on.
  chapter->SetActAsInterface(true);
  coll->SetActAsInterface(true);
  l->Add(Ref<ISlideShowObject>(chapter));
  l->Add(Ref<ISlideShowObject>(coll));
  Ref<ISimpleSlideShowObjectList> removed = NewSimpleSlideShowObjectList();
  // True reports that something was taken out. l shrinks from 2 to 1 as coll stays, coll keeps its
  // plain child, and removed gets the chapter and the collage.
  EXPECT_TRUE(ExtractChapters(l.get(), removed.get()));
  EXPECT_EQ(l->GetCount(), 1);
  EXPECT_EQ(coll->Collection()->Count(), 1);
  EXPECT_EQ(removed->GetCount(), 2);

  EXPECT_EQ(GetSupportingClassCaptions(IChapter::IID, ", ", "'"), "'Kapitel'");
  // Naming ICollection as the second interface drops the chapter from the answer, which leaves it
  // empty.
  EXPECT_EQ(GetSupportingClassCaptionsEx(IChapter::IID, ICollection::IID, ", ", "'"), "");
  // TTestCollage is used here without being registered by name, so no class is found for ICollage.
  EXPECT_EQ(GetSupportingClassCaptions(ICollage::IID, ", ", "'"), "");
}

}  // namespace
}  // namespace qb
