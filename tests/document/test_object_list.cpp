// The object list: ownership and release, tracks on adding and inserting, timing, pre-order
// walks, and the list stream with unknown classes, dropped chapters and damaged input.
#include "DocumentTestUtil.h"
#include "core/InterfaceFactory.h"
#include "core/Units.h"
#include "streams/chunked/Streams.h"

namespace qb {
namespace {

using namespace qb::test;

class ObjectListTest : public ::testing::Test {
 protected:
  // Members are built in this order and destroyed in reverse, so the units start before the class
  // registrations and outlast them.
  UnitScope units{&InterfaceFactoryUnit, &StreamsUnit};
  DocumentClasses classes;
};

// Reads the tracks in list order through the public accessors, so one comparison checks both the
// count and each track. An empty list gives an empty vector; l must not be null.
std::vector<int32_t> Tracks(TSlideShowObjectList* l) {
  std::vector<int32_t> t;
  for (int32_t i = 0; i < l->Count(); ++i) t.push_back(l->GetSlideShowObject(i)->GetTrack());
  return t;
}

TEST_F(ObjectListTest, AddingToChaptersAndCollagesSetsTracks) {
  Owned<TTestChapter> chapter(New<TTestChapter>());
  Owned<TTestCollage> collage(New<TTestCollage>());
  for (int i = 0; i < 3; ++i) {
    // CreateCollection is called on each pass, yet all three objects land in one list: once the
    // child list exists, the call hands back the same one.
    chapter->CreateCollection()->Add(New<TTestObject>());
    collage->CreateCollection()->Add(New<TTestObject>());
  }
  // A chapter leaves added objects on track 0, where they play one after another. A collage gives
  // each added object a track of its own, so its third object is on track 2.
  EXPECT_EQ(Tracks(chapter->Collection()), (std::vector<int32_t>{0, 0, 0}));
  EXPECT_EQ(Tracks(collage->Collection()), (std::vector<int32_t>{0, 1, 2}));
  // Inserting with track 0 takes the track of the object before it.
  TSlideShowObjectList* l = chapter->Collection();
  l->GetSlideShowObject(1)->SetTrack(4);
  l->Insert(2, New<TTestObject>());
  EXPECT_EQ(l->GetSlideShowObject(2)->GetTrack(), 4);
  // The insertion pushes the old object 2 to index 3, so the stored index and owner of every
  // object are checked, not just those of the new one.
  for (int32_t i = 0; i < l->Count(); ++i) {
    EXPECT_EQ(l->GetSlideShowObject(i)->GetItemIndex(), i);
    EXPECT_EQ(l->GetSlideShowObject(i)->GetOwnerList(), l);
  }
}

TEST_F(ObjectListTest, DeletedObjectsStillReferencedSurviveWithoutOwner) {
  Owned<TSlideShowObjectList> list(New<TSlideShowObjectList>(nullptr));
  auto* a = New<TTestObject>();
  auto* b = New<TTestObject>();
  list->Add(a);
  list->Add(b);
  // This reference is what keeps a alive through the deletion below. Without it, reading a
  // afterwards would be a use after free.
  Ref<ISlideShowObject> held(static_cast<ISlideShowObject*>(a));
  list->Delete(0);
  EXPECT_EQ(a->GetOwnerList(), nullptr);
  // With no owning list left, the object's lifetime follows its interface references.
  EXPECT_TRUE(a->GetActAsInterface());
  // b was at index 1 and moves up when a leaves. This must be read before Remove, which frees b.
  EXPECT_EQ(b->GetItemIndex(), 0);
  EXPECT_EQ(held->GetTrack(), 0);  // still alive
  // Remove of an unreferenced object frees it (ASan would report a leak otherwise).
  EXPECT_EQ(list->Remove(b), 0);
  EXPECT_EQ(list->Count(), 0);
  // Drops the last reference to a, so a must not be touched from here on.
  held = nullptr;
}

TEST_F(ObjectListTest, ChapterCollectionAndDisabledDurations) {
  Owned<TTestChapter> chapter(New<TTestChapter>());
  Owned<TTestCollection> coll(New<TTestCollection>());
  // Each pair is duration and track. Both parents get equal objects, so a difference in length
  // comes from the kind of parent alone.
  for (auto [d, t] : {std::pair{3000, 0}, std::pair{2000, 0}, std::pair{4000, 1}}) {
    chapter->CreateCollection()->Add(Make<TTestObject>(d, t));
    coll->CreateCollection()->Add(Make<TTestObject>(d, t));
  }
  // A chapter is as long as its longest track: track 0 has 3000 + 2000 = 5000 and track 1 has
  // 4000. A collection ignores tracks and adds up everything, which gives 9000.
  EXPECT_EQ(chapter->Collection()->GetListDuration(), 5000);
  EXPECT_EQ(coll->Collection()->GetListDuration(), 9000);
  coll->Collection()->GetSlideShowObject(2)->SetEnabled(false);
  chapter->Collection()->GetSlideShowObject(1)->SetEnabled(false);
  // Disabled objects count as no time. The collection loses 4000 and keeps 3000 + 2000. The
  // chapter loses 2000 from track 0, so track 1 with 4000 is now the longest.
  EXPECT_EQ(coll->Collection()->GetListDuration(), 5000);
  EXPECT_EQ(chapter->Collection()->GetListDuration(), 4000);
}

TEST_F(ObjectListTest, DeleteEmptyTracksCloses) {
  Owned<TTestChapter> chapter(New<TTestChapter>());
  TSlideShowObjectList* l = chapter->CreateCollection();
  // Track 1 is left empty on purpose. Closing the gap moves track 2 to 1 and track 3 to 2, while
  // the object order stays as it was.
  for (int32_t t : {0, 2, 3}) l->Add(Make<TTestObject>(0, t));
  l->DeleteEmptyTracks(static_cast<TSlideShowObject*>(nullptr), false);
  EXPECT_EQ(Tracks(l), (std::vector<int32_t>{0, 1, 2}));
}

TEST_F(ObjectListTest, PreOrderWalks) {
  Owned<TSlideShowObjectList> top(New<TSlideShowObjectList>(nullptr));
  // The tree built here is a with children a1 and a2, a2 with child a21, and b as the sibling
  // after a.
  auto* a = New<TTestCollection>();
  auto* b = New<TTestObject>();
  top->Add(a);
  top->Add(b);
  auto* a1 = New<TTestObject>();
  auto* a2 = New<TTestCollection>();
  a->CreateCollection()->Add(a1);
  a->CreateCollection()->Add(a2);
  auto* a21 = New<TTestObject>();
  a2->CreateCollection()->Add(a21);
  std::vector<TSlideShowObject*> order;
  // Null asks for the first object, and each result is passed back in to get the one after it. The
  // walk ends when null comes back.
  for (TSlideShowObject* o = top->GetNextSlideShowObject(nullptr, true); o; o = top->GetNextSlideShowObject(o, true))
    order.push_back(o);
  EXPECT_EQ(order, (std::vector<TSlideShowObject*>{a, a1, a2, a21, b}));
  std::vector<TSlideShowObject*> back;
  for (TSlideShowObject* o = top->GetPrevSlideShowObject(nullptr); o; o = top->GetPrevSlideShowObject(o))
    back.push_back(o);
  // Walking back gives the exact reverse of pre-order, so the deepest last descendant comes before
  // its parents: a21, then a2, and a only after all its children.
  EXPECT_EQ(back, (std::vector<TSlideShowObject*>{b, a21, a2, a1, a}));
  // With false the walk does not climb out of a2's list, although the recursive walk above goes on
  // from a21 to b.
  EXPECT_EQ(top->GetNextSlideShowObject(a21, false), nullptr);
  EXPECT_EQ(top->LastRecursive(), b);
  EXPECT_EQ(top->GetRecursiveCount(), 5);
  Ref<IPath> p = a21->Path();
  // The text form counts from 1 while NewPath counts from 0: a21 sits at indexes 0, 1, 0, which
  // reads "1.2.1".
  EXPECT_EQ(PathToString(p.get()), "1.2.1");
  EXPECT_EQ(top->FindSlideShowObject(p.get()), a21);
  // a exists but has only two children, so index 5 leads nowhere and the search gives null.
  Ref<IPath> missing = NewPath({0, 5});
  EXPECT_EQ(top->FindSlideShowObject(missing.get()), nullptr);
  auto* ins = New<TTestObject>();
  // This is the place a21 holds. The new object goes in front of it and becomes the first child of
  // a2.
  Ref<IPath> at = NewPath({0, 1, 0});
  EXPECT_TRUE(top->InsertAtPath(ins, at.get()));
  EXPECT_EQ(a2->Collection()->First(), ins);
}

// Writes a list chunk header and count.
void ListChunk(TKVFStreamWinTypes& kvf, int32_t n) {
  kvf.BeginChunk(KFD_CHUNK_LIST);
  kvf.WriteInteger(n);
  kvf.EndChunk();
}
// The class name is written ahead of the record and can be replaced, so a test can put a valid
// record under a name the reader cannot use.
void ObjectChunk(TKVFStreamWinTypes& kvf, TSlideShowObject* o, const char* ClassName = nullptr) {
  kvf.BeginChunk(KFD_CHUNK_OBJECT);
  kvf.WriteString(ClassName ? ClassName : o->ClassName().c_str());
  o->SaveToKVFStream(kvf);
  kvf.EndChunk();
}

struct ListStream {
  // mem must stay declared before kvf: kvf takes its address when built and has to be destroyed
  // first.
  TMemoryStream mem;
  Owned<TKVFStreamWinTypes> kvf{New<TKVFStreamWinTypes>(&mem, ssSimpleStream)};
  ListStream() {
    kvf->SetFormat(KFD_FORMAT);
    kvf->SetFileFormatVersion(KFD_VERSION);
  }
  int32_t Load(TSlideShowObjectList& into, int32_t& skip, TKFDLoadStatus& status, int32_t Max = -1) {
    // Rewinds, so a stream that was just written can be loaded at once. skip is cleared here, but
    // status keeps whatever the caller put in.
    kvf->Seek(0);
    skip = 0;
    return into.LoadFromStream(*kvf, 0, -1, false, false, false, skip, status, Max);
  }
};

TEST_F(ObjectListTest, EmptyListChunkBytes) {
  Owned<TSlideShowObjectList> list(New<TSlideShowObjectList>(nullptr));
  ListStream s;
  // A list without objects still writes its chunk, with a count of 0.
  ASSERT_TRUE(list->SaveToStream(*s.kvf));
  EXPECT_EQ(Bytes(s.mem), (std::vector<uint8_t>{0x43, 0x48, 0x4E, 0x4B, 0x02, 0x04, 0, 0, 0x10, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(ObjectListTest, SaveAndLoadATreeKeepsStructureAndFields) {
  Owned<TSlideShowObjectList> list(New<TSlideShowObjectList>(nullptr));
  auto* chapter = New<TTestChapter>();
  list->Add(Make<TTestObject>(1000));
  list->Add(chapter);
  chapter->CreateCollection()->Add(Make<TTestObject>(0, 0));
  chapter->CreateCollection()->Add(Make<TTestObject>(0, 1));
  auto* empty = New<TTestCollection>();
  list->Add(empty);
  empty->CreateCollection();  // an empty child list is written (n = 0)
  list->GetSlideShowObject(0)->SetEnabled(false);
  ListStream s;
  ASSERT_TRUE(list->SaveToStream(*s.kvf));
  Owned<TSlideShowObjectList> back(New<TSlideShowObjectList>(nullptr));
  int32_t skip = 0;
  // Starts as a value other than 0, so the 0 expected below proves that loading sets the status
  // itself.
  TKFDLoadStatus status = 0xFF;
  EXPECT_GT(s.Load(*back, skip, status), 0);
  EXPECT_EQ(status, 0);
  // The outermost list's own chunk is not part of this number.
  EXPECT_EQ(skip, 7);  // 3 objects, 2 child lists (one empty) and 2 children
  ASSERT_EQ(back->Count(), 3);
  EXPECT_FALSE(back->GetSlideShowObject(0)->GetEnabled());
  EXPECT_EQ(back->GetSlideShowObject(0)->GetGUID(), list->GetSlideShowObject(0)->GetGUID());
  TSlideShowObjectList* kids = back->GetSlideShowObject(1)->GetChildren();
  ASSERT_TRUE(kids);
  EXPECT_EQ(Tracks(kids), (std::vector<int32_t>{0, 1}));
  // A child list that was saved empty comes back as an empty list, not as null.
  EXPECT_TRUE(back->GetSlideShowObject(2)->GetChildren());
  // The read must end exactly at the end of the data, with no chunk left over.
  EXPECT_EQ(s.kvf->GetStreamPosition(), s.mem.GetSize());
}

TEST_F(ObjectListTest, UnknownClassIsDroppedWithItsWholeSubtree) {
  // n = 3: a known object, an unknown collection with two children, a known object.
  ListStream s;
  Owned<TTestObject> a(New<TTestObject>()), child(New<TTestObject>()), c(New<TTestObject>());
  ListChunk(*s.kvf, 3);
  ObjectChunk(*s.kvf, a.get());
  ObjectChunk(*s.kvf, a.get(), "TNoSuchClass");
  // A child list follows its owner's object chunk directly, so this one belongs to the unknown
  // object.
  ListChunk(*s.kvf, 2);
  ObjectChunk(*s.kvf, child.get());
  ObjectChunk(*s.kvf, child.get());
  ObjectChunk(*s.kvf, c.get());
  Owned<TSlideShowObjectList> back(New<TSlideShowObjectList>(nullptr));
  int32_t skip = 0;
  TKFDLoadStatus status = 0;
  s.Load(*back, skip, status);
  EXPECT_EQ(status, KFDStatus(lsObjectsNotSupported));
  // Dropped chunks count as well: a, the unknown object, its list, its two children and c make 6.
  EXPECT_EQ(skip, 6);
  ASSERT_EQ(back->Count(), 2);  // the dropped object's children do not replace its sibling
  EXPECT_EQ(back->GetSlideShowObject(1)->GetGUID(), c->GetGUID());
}

TEST_F(ObjectListTest, SecondOfTwoUnknownGivesOneObjectAndSkipTwo) {
  ListStream s;
  Owned<TTestObject> a(New<TTestObject>());
  ListChunk(*s.kvf, 2);
  ObjectChunk(*s.kvf, a.get());
  ObjectChunk(*s.kvf, a.get(), "TUnknown");
  // A class known by name that is no slideshow object counts as unknown, too.
  Owned<TSlideShowObjectList> back(New<TSlideShowObjectList>(nullptr));
  int32_t skip = 0;
  TKFDLoadStatus status = 0;
  s.Load(*back, skip, status);
  EXPECT_EQ(back->Count(), 1);
  EXPECT_EQ(status, KFDStatus(lsObjectsNotSupported));
  EXPECT_EQ(skip, 2);
  ListStream t;
  ListChunk(*t.kvf, 1);
  ObjectChunk(*t.kvf, a.get(), "TSlideShowObjectList");
  Owned<TSlideShowObjectList> other(New<TSlideShowObjectList>(nullptr));
  // Registered just for this load, so the name is found but the class is no slideshow object. It
  // is taken out again so that later tests do not find it.
  ClassRegistry::RegisterClass(TSlideShowObjectList::StaticClass());
  t.Load(*other, skip, status);
  ClassRegistry::UnRegisterClass(TSlideShowObjectList::StaticClass());
  EXPECT_EQ(other->Count(), 0);
  EXPECT_EQ(status, KFDStatus(lsObjectsNotSupported));
}

TEST_F(ObjectListTest, ChapterReadIntoACollageIsDroppedAndItsChildrenLandInTheCollage) {
  ListStream s;
  Owned<TTestChapter> chapter(New<TTestChapter>());
  Owned<TTestObject> x(New<TTestObject>()), y(New<TTestObject>());
  ListChunk(*s.kvf, 1);
  ObjectChunk(*s.kvf, chapter.get());
  ListChunk(*s.kvf, 2);
  ObjectChunk(*s.kvf, x.get());
  ObjectChunk(*s.kvf, y.get());
  Owned<TTestCollage> collage(New<TTestCollage>());
  int32_t skip = 0;
  TKFDLoadStatus status = 0;
  s.Load(*collage->CreateCollection(), skip, status);
  TSlideShowObjectList* l = collage->Collection();
  // The stream's outer count is 1, but the collage ends up with two objects because the chapter's
  // children take its place.
  ASSERT_EQ(l->Count(), 2);
  EXPECT_EQ(l->GetSlideShowObject(0)->GetGUID(), x->GetGUID());
  // The children get tracks as if they had been added to the collage one by one. Unlike an unknown
  // class, the dropped chapter leaves the status at 0.
  EXPECT_EQ(Tracks(l), (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(status, 0);
}

TEST_F(ObjectListTest, MaxObjectsDropsTheRest) {
  Owned<TSlideShowObjectList> list(New<TSlideShowObjectList>(nullptr));
  for (int i = 0; i < 4; ++i) list->Add(New<TTestObject>());
  ListStream s;
  ASSERT_TRUE(list->SaveToStream(*s.kvf));
  Owned<TSlideShowObjectList> back(New<TSlideShowObjectList>(nullptr));
  int32_t skip = 0;
  TKFDLoadStatus status = 0;
  // Four objects are in the stream and the limit is 2. The first two stay, and the loss is
  // reported with the same status as an unknown class.
  s.Load(*back, skip, status, 2);
  EXPECT_EQ(back->Count(), 2);
  EXPECT_EQ(status, KFDStatus(lsObjectsNotSupported));
}

TEST_F(ObjectListTest, BrokenStreamGivesANegativeCount) {
  Owned<TSlideShowObjectList> list(New<TSlideShowObjectList>(nullptr));
  auto* coll = New<TTestCollection>();
  list->Add(coll);
  coll->CreateCollection()->Add(New<TTestObject>());
  coll->CreateCollection()->Add(New<TTestObject>());
  ListStream s;
  ASSERT_TRUE(list->SaveToStream(*s.kvf));
  const auto full = Bytes(s.mem);
  // Cut inside the last child's chunk: the child reader breaks off and so does the whole read.
  TMemoryStream cut;
  cut.WriteBuffer(full.data(), static_cast<int32_t>(full.size() - 10));
  // Writing leaves the position at the end, and this load does not go through ListStream, which
  // would rewind.
  cut.SetPosition(0);
  Owned<TSlideShowObjectList> back(New<TSlideShowObjectList>(nullptr));
  int32_t skip = 0;
  TKFDLoadStatus status = 0;
  EXPECT_LT(back->LoadFromStream(cut, 0, -1, false, false, false, skip, status, -1), 0);
}

TEST_F(ObjectListTest, ScaleDurationFitsTheListAndKeepsTheFactorInRange) {
  Owned<TTestCollection> coll(New<TTestCollection>());
  TSlideShowObjectList* l = coll->CreateCollection();
  for (int32_t d : {1000, 2000, 3000}) l->Add(Make<TTestObject>(d));
  // The objects add up to 6000, so fitting them into 3000 halves each one: the last goes from 3000
  // to 1500.
  EXPECT_EQ(l->ScaleDuration(3000, nullptr, 10, 0, 0), 3000);
  EXPECT_EQ(l->GetSlideShowObject(2)->GetDuration(), 1500);
  // Asking for far less than the length (a factor far below 1) stays positive.
  EXPECT_GT(l->ScaleDuration(10, nullptr, 5, 0, 0), 0);
  for (int32_t i = 0; i < l->Count(); ++i) EXPECT_GE(l->GetSlideShowObject(i)->GetDuration(), 0);
}

TEST_F(ObjectListTest, AssignMakesDeepCopiesAndSortKeepsTracksInPlace) {
  Owned<TTestChapter> chapter(New<TTestChapter>());
  TSlideShowObjectList* l = chapter->CreateCollection();
  for (auto [d, t] : {std::pair{300, 0}, std::pair{100, 1}, std::pair{200, 2}}) l->Add(Make<TTestObject>(d, t));
  // Clone hands over a new list that the caller must free, hence the Owned wrapper.
  Owned<TSlideShowObjectList> copy(l->Clone());
  ASSERT_EQ(copy->Count(), 3);
  EXPECT_NE(copy->GetSlideShowObject(0), l->GetSlideShowObject(0));
  EXPECT_EQ(copy->GetSlideShowObject(0)->GetDuration(), 300);
  // A negative result puts a first. Sorting by duration gives 100, 200, 300, but with true the
  // tracks stay with the positions: the object of 100 was on track 1 and is now on track 0.
  l->Sort([](TSlideShowObject* a, TSlideShowObject* b) { return a->GetDuration() - b->GetDuration(); }, true);
  EXPECT_EQ(l->GetSlideShowObject(0)->GetDuration(), 100);
  EXPECT_EQ(Tracks(l), (std::vector<int32_t>{0, 1, 2}));
  // Item indexes are renumbered to match the new order.
  EXPECT_EQ(l->GetSlideShowObject(2)->GetItemIndex(), 2);
}

}  // namespace
}  // namespace qb
