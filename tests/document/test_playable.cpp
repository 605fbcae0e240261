// The playable object (timing, record, levelled and threaded initialisation) and the visible
// object base.
#include <vector>

#include "../playerapi/FakePlayer.h"
#include "DocumentTestUtil.h"
#include "core/InterfaceFactory.h"
#include "core/Plugins.h"
#include "core/Units.h"
#include "document/VisibleSlideShowObject.h"
#include "streams/chunked/Streams.h"

namespace qb::test_playable {
namespace {

using namespace qb::test;

// A playable object with one stage per level; stages whose ID is listed in IdleStages may wait
// for idle time.
class TStagedObject : public TPlayableSlideShowObject {
  QB_CLASS(TStagedObject, TPlayableSlideShowObject)
 public:
  // Levels count from 0, so with Levels at 2 the highest level is 1.
  int32_t MaxInitializationLevel() override { return Levels - 1; }
  // The base class adds its own stages first, then the one stage belonging to the asked level. The
  // stage ID is ten times the level: level 0 gives stage 0, level 1 gives stage 10. A level
  // outside the range adds nothing here.
  void AddInitializationStages(IBaseSlideShowPlayer* Player, int32_t Level) override {
    TPlayableSlideShowObject::AddInitializationStages(Player, Level);
    for (int32_t l = 0; l < Levels; ++l)
      if (Level == l) FInitializationList->Add(New<TSlideShowObjectInitialization>(l * 10, 100, l));
  }
  // The ID is recorded before the result is decided, so a failing stage also shows up in Ran.
  // Bitmap and player are ignored, which lets the tests pass a null bitmap.
  bool Initialize(TBitmap32*, IBaseSlideShowPlayer*, int32_t ID) override {
    Ran.push_back(ID);
    return ID != FailingStage;
  }
  // False means that nothing is known about the stage, and Info is then left as the caller passed
  // it. Only IDs listed in IdleStages get the idle flag.
  bool GetInitStageInfo(int32_t StageID, TInitStageInfo& Info) override {
    for (int32_t id : IdleStages)
      if (id == StageID) {
        Info.Flags = InitStageFlagSet(isfIdleInit);
        return true;
      }
    return false;
  }
  int32_t Levels = 2;
  // Stage IDs are 0, 10 and so on, so -1 matches none of them and every stage succeeds by default.
  int32_t FailingStage = -1;
  std::vector<int32_t> IdleStages;
  // Stage IDs in the order they ran; the tests compare the whole vector, so a repeated or skipped
  // stage is noticed too.
  std::vector<int32_t> Ran;
};

// Adds nothing to its base, so what the tests see on it is the behaviour of the playable base
// class itself.
class TPlayableObj : public TPlayableSlideShowObject {
  QB_CLASS(TPlayableObj, TPlayableSlideShowObject)
};

class TVisibleObj : public TVisibleSlideShowObject {
  QB_CLASS(TVisibleObj, TVisibleSlideShowObject)
};

// An action kind known by class name.
class TNoAction : public TSlideShowObjectEventAction {
  QB_CLASS(TNoAction, TSlideShowObjectEventAction)
};

// A fake player that also answers for the single-frame interface. The body stays empty because the
// test needs only the presence of that interface.
class TSingleFramePlayer : public Implements<TFakePlayer, ISingleFrameSlideShowPlayer> {};

// Member order matters: the units come up first, then the document classes, then the action class.
// Destruction runs the other way round, so the classes are unregistered while the units still
// exist.
class PlayableTest : public ::testing::Test {
 protected:
  UnitScope units{&InterfaceFactoryUnit, &StreamsUnit, &PluginsUnit, &SlideShowObjectEventsUnit};
  DocumentClasses classes;
  // Registers the action class for the lifetime of one test, so that a record naming it can be
  // turned back into an object when it is read.
  struct ActionClass {
    ActionClass() { ClassRegistry::RegisterClass(TNoAction::StaticClass()); }
    ~ActionClass() { ClassRegistry::UnRegisterClass(TNoAction::StaticClass()); }
  } actionClass;

  // Returns a bare pointer that the caller must hand over, either to a list or to an Owned. The
  // track set here may be replaced when a list takes the object.
  static TPlayableObj* P(int32_t Duration, int32_t Track = 0, int32_t Offset = 0) {
    TPlayableObj* o = New<TPlayableObj>();
    o->SetDuration(Duration);
    o->SetTrack(Track);
    o->SetInternalOffsetTime(Offset);
    return o;
  }
  // N must not exceed the length of the stream, or the start iterator would lie before the buffer.
  static std::vector<uint8_t> Tail(TMemoryStream& M, std::size_t N) {
    const auto b = Bytes(M);
    return std::vector<uint8_t>(b.end() - static_cast<std::ptrdiff_t>(N), b.end());
  }
};

TEST_F(PlayableTest, NewObjectsWriteTheirOwnSubChunks) {
  Owned<TPlayableObj> p(New<TPlayableObj>());
  EXPECT_EQ(p->ObjectDuration(), -1);
  EXPECT_EQ(p->GetStartTime(), -1);
  EXPECT_EQ(p->Status(), psNone);
  EXPECT_FALSE(p->Initialized());
  EXPECT_EQ(p->GetDuration(), 0);  // standard duration, but no document
  EXPECT_EQ(p->DefaultDuration(), 5000);
  TMemoryStream m;
  ASSERT_TRUE(p->SaveToStream(m));
  EXPECT_EQ(Bytes(m).size(), 50u + 31u);
  // The sub-chunk's length, 31, counts its own four bytes. Three integers of -1 follow, then a 0,
  // a string of three bytes holding just the UTF-8 byte order mark, and a zero for the empty event
  // list: 4 + 12 + 4 + 4 + 3 + 4 = 31.
  EXPECT_EQ(Tail(m, 31), (std::vector<uint8_t>{0x1F, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 3, 0, 0, 0,
                                                0xEF, 0xBB, 0xBF, 0, 0, 0, 0}));
  EXPECT_EQ(p->UsedEvents(), nullptr);  // the empty list made for writing is gone again

  Owned<TVisibleObj> v(New<TVisibleObj>());
  EXPECT_TRUE(v->GetDrawPersistent());
  EXPECT_EQ(v->RectAffected(), nullptr);
  TMemoryStream mv;
  ASSERT_TRUE(v->SaveToStream(mv));
  EXPECT_EQ(Bytes(mv).size(), 50u + 31u + 5u);
  // Four length bytes plus one byte for the flag make 5; the flag is 1 because a new visible
  // object draws persistently.
  EXPECT_EQ(Tail(mv, 5), (std::vector<uint8_t>{5, 0, 0, 0, 1}));
}

TEST_F(PlayableTest, RecordReadsBackWithEventsAndIgnoresTheOffsetCache) {
  Owned<TVisibleObj> v(New<TVisibleObj>());
  v->SetDuration(4200);
  v->SetStartTime(900);
  v->SetInternalOffsetTime(300);
  v->SetKeywords("Meer; Strand");
  // The default is true, so only a stored false can show that the reader really took the flag from
  // the record.
  v->SetDrawPersistent(false);
  auto* timer = New<TSlideShowObjectEventTimer>();
  timer->StartTime = 1500;
  timer->CreateActions()->Add(New<TNoAction>());
  v->CreateUsedEvents()->Add(timer);
  (void)v->GetOffsetTime();  // caches 300
  TMemoryStream m;
  ASSERT_TRUE(v->SaveToStream(m));

  // Writing left the position at the end of the stream; the reader has to start at the front.
  m.SetPosition(0);
  Owned<TKVFStreamWinTypes> kvf(New<TKVFStreamWinTypes>(&m, ssSimpleStream));
  kvf->SetFileFormatVersion(KFD_VERSION);
  Owned<TVisibleObj> w(New<TVisibleObj>());
  ASSERT_TRUE(w->LoadFromKVFStream(*kvf));
  EXPECT_EQ(w->ObjectDuration(), 4200);
  EXPECT_EQ(w->GetStartTime(), 900);
  EXPECT_EQ(w->GetInternalOffsetTime(), 300);
  // The cache was filled in the saved object, so an unset cache here shows that loading does not
  // take it over.
  EXPECT_FALSE(w->OffSetTimeSet());
  EXPECT_EQ(w->GetKeywords(), "Meer; Strand");
  EXPECT_FALSE(w->GetDrawPersistent());
  ASSERT_NE(w->UsedEvents(), nullptr);
  ASSERT_EQ(w->UsedEvents()->Count(), 1);
  auto* t = dynamic_cast<TSlideShowObjectEventTimer*>(w->UsedEvents()->GetItem(0));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->StartTime, 1500);
  ASSERT_NE(t->Actions(), nullptr);
  EXPECT_EQ(t->Actions()->Count(), 1);
}

TEST_F(PlayableTest, OlderVisibleRecordsKeepDrawPersistent) {
  // Form V5: base part (enabled byte only at this version), duration, start, internal offset,
  // keywords, event list; the visible sub-chunk exists only above file-format version 0x305.
  for (int32_t version : {0x305, 0x306}) {
    // Both rounds write the same bytes. Only the version told to the reader differs, so any
    // difference in the result comes from the version check.
    TMemoryStream m;
    {
      Owned<TKVFStreamWinTypes> w(New<TKVFStreamWinTypes>(&m, ssSimpleStream));
      w->WriteBool(true);
      w->WriteInteger(2500);
      w->WriteInteger(-1);
      w->WriteInteger(40);
      w->WriteString("k");
      w->WriteInteger(0);
      w->BeginSubChunk(0);
      w->WriteBool(false);
      w->EndSubChunk();
      w->Close();
    }
    m.SetPosition(0);
    Owned<TKVFStreamWinTypes> r(New<TKVFStreamWinTypes>(&m, ssSimpleStream));
    r->SetFileFormatVersion(version);
    Owned<TVisibleObj> v(New<TVisibleObj>());
    ASSERT_TRUE(v->LoadFromKVFStreamV5(*r));
    EXPECT_EQ(v->ObjectDuration(), 2500);
    EXPECT_EQ(v->GetInternalOffsetTime(), 40);
    // At 0x305 the sub-chunk is not read and the flag keeps its default, true; at 0x306 the stored
    // false is taken.
    EXPECT_EQ(v->GetDrawPersistent(), version <= 0x305) << version;
  }
}

TEST_F(PlayableTest, TrackOffsetsInsideAChapter) {
  // A (track 0, 3000), then B (track 0, internal offset 500): B at 3500; with A disabled, or an
  // object of track 1 between them, at 500.
  struct Case {
    bool DisableA;
    bool Between;
    int32_t Expected;
  };
  for (const Case& c : {Case{false, false, 3500}, Case{true, false, 500}, Case{false, true, 500}}) {
    Owned<TTestChapter> chapter(New<TTestChapter>());
    TSlideShowObjectList* l = chapter->CreateCollection();
    TPlayableObj* a = P(3000);
    l->Add(a);
    if (c.Between) l->Add(P(1000, 1));
    TPlayableObj* b = P(2000, 0, 500);
    l->Add(b);
    b->SetTrack(0);  // an object added on track 0 takes the last track of the list
    a->SetEnabled(!c.DisableA);
    // The offset is the predecessor's duration plus the own internal offset: 3000 + 500 = 3500. A
    // disabled predecessor adds nothing, and an object of another track in between ends the search
    // for one, which leaves 500.
    EXPECT_EQ(b->GetOffsetTime(), c.Expected);
  }
  // Outside a chapter there is no predecessor on the track.
  Owned<TTestCollection> coll(New<TTestCollection>());
  coll->CreateCollection()->Add(P(3000));
  TPlayableObj* b = P(2000, 0, 500);
  coll->Collection()->Add(b);
  EXPECT_EQ(b->GetOffsetTime(), 500);
}

TEST_F(PlayableTest, StartTimesInTheDocument) {
  Owned<TSlideShow> show(New<TSlideShow>());
  TSlideShowObjectList* top = show->Objects();
  TPlayableObj* first = P(2000);
  top->Add(first);
  TTestChapter* chapter = Make<TTestChapter>(6000);
  top->Add(chapter);
  TSlideShowObjectList* cl = chapter->CreateCollection();
  TPlayableObj* x = P(3000);
  TPlayableObj* y = P(1000, 0, 250);
  cl->Add(x);
  cl->Add(y);
  TTestCollage* collage = Make<TTestCollage>(4000);
  top->Add(collage);
  TTestCollection* inner = Make<TTestCollection>(1000);
  // This object and the 100 ms one in the inner collection stand before their siblings on purpose:
  // in a sequence they would delay them, inside a collage they must not.
  collage->CreateCollection()->Add(P(500));
  collage->Collection()->Add(inner);
  TPlayableObj* deep = P(700);
  inner->CreateCollection()->Add(P(100));
  inner->Collection()->Add(deep);

  EXPECT_EQ(first->CalcStartTime(), 0);
  EXPECT_EQ(x->CalcStartTime(), 2000);
  // The chapter starts at 2000; inside it y waits for x (3000) and its own internal offset (250),
  // which gives 5250.
  EXPECT_EQ(y->CalcStartTime(), 2000 + 3250);
  // Children of a collage start with it, at any depth.
  EXPECT_EQ(deep->CalcStartTime(), 2000 + 6000);
  EXPECT_EQ(deep->GetDueTime(), -1);  // not set by a player yet

  y->SetEnabled(false);
  // A disabled object has no start time, and -1 says so. The same answer comes further down for x,
  // which is itself enabled but sits in a disabled chapter.
  EXPECT_EQ(y->CalcStartTime(), -1);
  y->SetEnabled(true);
  chapter->SetEnabled(false);
  EXPECT_EQ(x->CalcStartTime(), -1);
  EXPECT_EQ(deep->CalcStartTime(), 2000);  // the disabled chapter no longer counts

  Owned<TPlayableObj> loose(P(100));
  // Without a list or document around it nothing can come before the object, so it starts at 0.
  EXPECT_EQ(loose->CalcStartTime(), 0);
}

// Shared running sums give every object of a show the start time it computes alone: sequences
// at several depths, disabled objects among them, chapters and collages.
TEST_F(PlayableTest, SharedStartTimeSumsAgreeWithEachObjectsOwnStartTime) {
  Owned<TSlideShow> show(New<TSlideShow>());
  TSlideShowObjectList* top = show->Objects();
  top->Add(P(2000));
  TPlayableObj* off = P(1500);
  top->Add(off);
  TTestChapter* chapter = Make<TTestChapter>(6000);
  top->Add(chapter);
  chapter->CreateCollection()->Add(P(3000));
  chapter->Collection()->Add(P(1000, 0, 250));
  TTestCollection* sequence = Make<TTestCollection>(1000);
  top->Add(sequence);
  sequence->CreateCollection()->Add(P(300));
  TPlayableObj* offInside = P(400);
  sequence->Collection()->Add(offInside);
  sequence->Collection()->Add(P(500));
  TTestCollage* collage = Make<TTestCollage>(4000);
  top->Add(collage);
  collage->CreateCollection()->Add(P(500));
  top->Add(P(800));
  for (bool disabled : {false, true}) {
    off->SetEnabled(!disabled);
    offInside->SetEnabled(!disabled);
    // Made anew in each pass, after the objects were switched, so no sum from the enabled pass is
    // carried into the disabled one.
    TStartTimeSums sums;
    int objects = 0, playables = 0;
    // The walk starts with null, takes the previous object to find the next, and ends on null. It
    // goes into the collections as well.
    for (TSlideShowObject* o = show->GetNextSlideShowObject(nullptr); o; o = show->GetNextSlideShowObject(o)) {
      ++objects;
      auto* p = dynamic_cast<TPlayableSlideShowObject*>(o);
      if (!p) continue;  // the test's collections do not play
      ++playables;
      EXPECT_EQ(p->CalcStartTimeWith(&sums), p->CalcStartTime()) << "object " << objects << ", disabled " << disabled;
    }
    // Six objects at the top, two in the chapter, three in the sequence and one in the collage
    // make 12. Without the three collections 9 remain. Disabled objects are still visited, so both
    // passes count the same.
    EXPECT_EQ(objects, 12);
    EXPECT_EQ(playables, 9);
  }
}

TEST_F(PlayableTest, LevelledInitialisation) {
  Ref<TFakePlayer> player(New<TFakePlayer>());
  Owned<TPlayableObj> none(New<TPlayableObj>());
  none->BuildInitializationList(player.get(), 0);
  EXPECT_TRUE(none->Initialized());  // no stages: done as soon as the list is built

  Owned<TStagedObject> s(New<TStagedObject>());
  EXPECT_TRUE(s->InitializeAll(nullptr, player.get()));
  // One call goes through all levels in rising order.
  EXPECT_EQ(s->Ran, (std::vector<int32_t>{0, 10}));
  EXPECT_TRUE(s->Initialized());
  s->DeInit();
  EXPECT_FALSE(s->Initialized());
  EXPECT_EQ(s->Status(), psNone);

  Owned<TStagedObject> f(New<TStagedObject>());
  f->FailingStage = 0;
  EXPECT_FALSE(f->InitializeAll(nullptr, player.get()));
  // Stage 10 belongs to the next level and must not run once stage 0 has failed.
  EXPECT_EQ(f->Ran, (std::vector<int32_t>{0}));
  EXPECT_FALSE(f->Initialized());
}

TEST_F(PlayableTest, ThreadedInitialisation) {
  Ref<TFakePlayer> player(New<TFakePlayer>());
  Event cancel(true, false);
  TInitContext ctx;
  ctx.Player = player.get();
  ctx.EvtCancel = &cancel;

  // A set cancel event answers before anything is touched.
  Owned<TStagedObject> c(New<TStagedObject>());
  cancel.SetEvent();
  EXPECT_EQ(c->InitializeThreaded(ctx), irCanceled);
  EXPECT_EQ(c->Status(), psNone);
  // No list was built either, so a cancelled object can be initialised later from the beginning.
  EXPECT_EQ(c->InitializationList(), nullptr);
  cancel.ResetEvent();

  // An idle-only stage due in 5 s on a busy real-time player waits; 800 ms before it runs.
  Owned<TStagedObject> s(New<TStagedObject>());
  s->IdleStages = {0};
  s->SetStartTime(5000);
  player->Time = 0;
  EXPECT_EQ(s->InitializeThreaded(ctx), irPending);
  EXPECT_EQ(s->Status(), psFirstLoop);
  ASSERT_NE(s->InitializationList(), nullptr);
  // Only the list of level 0 exists so far, holding the waiting stage 0; level 1 is not begun
  // while a stage of the level below is pending.
  EXPECT_EQ(s->InitializationList()->Count(), 1);
  EXPECT_TRUE(s->Ran.empty());
  player->Time = 4200;
  // The second call goes on with the same object. Once stage 0 has run, level 1 follows in the
  // same call, as stage 10 is not an idle stage.
  EXPECT_EQ(s->InitializeThreaded(ctx), irOK);
  EXPECT_EQ(s->Ran, (std::vector<int32_t>{0, 10}));
  EXPECT_TRUE(s->Initialized());

  // In idle time, or on a single-frame player, the stage runs at once.
  for (bool idle : {true, false}) {
    Ref<TSingleFramePlayer> single(New<TSingleFramePlayer>());
    Owned<TStagedObject> o(New<TStagedObject>());
    o->IdleStages = {0};
    o->SetStartTime(5000);
    // A copy, so the changes for this round do not reach the context that the later checks still
    // use.
    TInitContext c2 = ctx;
    c2.Idle = idle;
    if (!idle) c2.Player = single.get();
    EXPECT_EQ(o->InitializeThreaded(c2), irOK);
  }

  Owned<TStagedObject> f(New<TStagedObject>());
  // The failure sits on the second level, so an error there must be reported although the first
  // level succeeded.
  f->FailingStage = 10;
  EXPECT_EQ(f->InitializeThreaded(ctx), irError);

  // DeInit resets the init state and the initialised event.
  s->SetInitState(InitStateDone);
  s->GetInitializedEvent()->SetEvent();
  s->WaitFor();
  s->DeInit();
  EXPECT_EQ(s->GetInitState(), 0);
  EXPECT_FALSE(s->GetInitializedEvent()->IsSet());
}

TEST_F(PlayableTest, StatusScalingAndProperties) {
  Owned<TPlayableObj> p(P(3000, 0, 250));
  p->BeforeInitialization();
  EXPECT_EQ(p->Status(), psFirstLoop);
  EXPECT_EQ(p->Play(nullptr, false), -1);
  EXPECT_EQ(p->Status(), psRunning);
  EXPECT_FALSE(p->Ended());
  p->MarkPendingDeInit();
  EXPECT_TRUE(p->Ended());
  p->Abort();
  EXPECT_TRUE(p->Ended());
  // Scaling rounds the internal offset half to even.
  p->ScaleDuration(0.5);
  EXPECT_EQ(p->ObjectDuration(), 1500);
  EXPECT_EQ(p->GetInternalOffsetTime(), 125);
  p->ScaleDuration(0.5);
  // Rounding half up would give 63 here; the first halving, 250 to 125, is exact and could not
  // tell the two apart.
  EXPECT_EQ(p->GetInternalOffsetTime(), 62);  // 62.5 -> 62
  const auto props = p->GetProperties();
  // The result is a bit set in which the property's number is the bit position.
  EXPECT_TRUE(props & (1u << sopDuration));
  EXPECT_TRUE(props & (1u << sopUseDefaultDuration));
  EXPECT_FALSE(props & (1u << sopOffset));
  Owned<TTestCollection> c(New<TTestCollection>());
  TPlayableObj* child = P(10);
  c->CreateCollection()->Add(child);
  // The offset is offered only for an object inside a collection; the loose object above does not
  // have it.
  EXPECT_TRUE(child->GetProperties() & (1u << sopOffset));
  Owned<TVisibleObj> v(New<TVisibleObj>());
  EXPECT_TRUE(v->GetProperties() & (1u << sopDrawPersistent));
  EXPECT_EQ(p->SupportedEvents().size(), 2u);
}

TEST_F(PlayableTest, AffectedRectangles) {
  Owned<TVisibleObj> v(New<TVisibleObj>());
  v->UnionRectAffected(TRect{10, 10, 20, 20});
  v->UnionRectAffected(TRect{0, 15, 15, 30});
  ASSERT_NE(v->RectAffected(), nullptr);
  ASSERT_EQ(v->RectAffected()->Count(), 1);
  const TRect r = v->RectAffected()->GetRect(0);
  // The union spans both rectangles: the smaller left and top (0, 10) and the larger right and
  // bottom (20, 30).
  EXPECT_EQ((std::vector<int32_t>{r.Left, r.Top, r.Right, r.Bottom}), (std::vector<int32_t>{0, 10, 20, 30}));
  // Unlike the union, this appends a separate rectangle and returns its index, 1 after the united
  // one at 0.
  EXPECT_EQ(v->AddRectAffected(TRect{1, 2, 3, 4}), 1);
  auto* more = New<TRectList>();
  more->Add(TRect{5, 5, 6, 6});
  more->Add(TRect{7, 7, 8, 8});
  // Passing true gives the list away, so the pointer must not be used after this line.
  v->AddRectsAffected(more, true);  // freed by the call (the sanitizer sees a double free else)
  EXPECT_EQ(v->RectAffected()->Count(), 4);
  v->ClearRectAffected();
  // Clearing empties the list but keeps it, so the pointer is still not null as it was on a new
  // object.
  EXPECT_EQ(v->RectAffected()->Count(), 0);
}

}  // namespace
}  // namespace qb::test_playable
