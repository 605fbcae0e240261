// The player engine on a show made by the test: preparation (watermarks, composites), choosing
// and initialising objects within the frame's spare time, the frame step, jumps, steps, pause,
// the end of the show and the loss of the frame device.
#include <chrono>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include <atomic>
#include <thread>

#include "EngineTestPlayer.h"
#include "MusicTestPlayer.h"
#include "bitmap/WorkerPool.h"
#include "core/Clock.h"
#include "core/InterfaceFactory.h"
#include "core/ScopeGuard.h"
#include "core/Units.h"
#include "document/DocumentUnit.h"
#include "document/DummySlideShowObject.h"
#include "document/SlideShowProperties.h"
#include "document/VisibleSlideShowObject.h"
#include "effects/BitmapFX.h"
#include "pictureobjects/BaseExtBitmapSlideShowObject.h"
#include "platform/Dispatcher.h"
#include "platform/gpu/FakeGpu.h"
#include "platform/gpu/GpuTypes.h"
#include "platform/gpu/OffscreenWindow.h"
#include "player/SlideShowPreparation.h"
#include "playerapi/PictureObjectIntf.h"
#include "playerapi/PlayerNotifyIntf.h"
#include "playerapi/ThreadedInitialization.h"
#include "streams/chunked/Streams.h"

namespace qb::enginetest {

class TWatermarkPicture : public TBaseExtBitmapSlideShowObject {
  QB_CLASS(TWatermarkPicture, TBaseExtBitmapSlideShowObject)
 public:
  std::string File;
};

TSlideShowObject* TEnginePlayer::CreateWatermarkPicture(const std::string& FileName) {
  auto* p = New<TWatermarkPicture>();
  p->File = FileName;
  return p;
}

namespace {

// A composite picture object: its play expansion is one chapter with two parts.
class TComposite : public Implements<TPlayableSlideShowObject, IPictureObject> {
  QB_CLASS(TComposite, TPlayableSlideShowObject)
 public:
  ~TComposite() override {
    if (FParts) FParts->Free();
  }
  TSlideShowObjectList* CreateChildren() override {
    if (FParts) return FParts;
    FParts = New<TSlideShowObjectList>(nullptr, false);
    auto* chapter = New<TParallelSlideShowObject>();
    chapter->SetDuration(GetDuration());
    chapter->CreateCollection()->Add(Make<TStagedObject>(GetDuration(), "picture"));
    chapter->Collection()->Add(Make<TStagedObject>(GetDuration(), "text"));
    chapter->Collection()->GetSlideShowObject(1)->SetTrack(1);
    FParts->Add(chapter);
    return FParts;
  }
  TSlideShowObjectList* FParts = nullptr;
};

struct Fixture {
  // A new document carries the program's default watermark: these shows play without it.
  Fixture() {
    dynamic_cast<TWatermarkProperties*>(show->WatermarkProperties())->SetEnabled(false);
    player->SetSlideShow(show.get(), false);
  }
  UnitScope units{&InterfaceFactoryUnit, &StreamsUnit, &DocumentUnit};
  ~Fixture() {
    player->DeInitSlideShow();
    player->SetSlideShow(nullptr, false);
  }
  template <class T>
  T* Add(int32_t Duration, const std::string& Name = {}) {
    T* o = Make<T>(Duration, Name);
    show->Objects()->Add(o);
    return o;
  }
  TSlideShowProperties* Settings() { return dynamic_cast<TSlideShowProperties*>(show->Properties()); }

  Owned<TSlideShow> show{New<TSlideShow>()};
  Owned<TEnginePlayer> player{New<TEnginePlayer>()};
};

bool Contains(TSlideShowObjectList* List, TSlideShowObject* o) { return List->IndexOf(o) >= 0; }

// ---- preparation ----

TEST(Preparation, WatermarkTimingAndSize) {
  struct Case {
    TWaterMarkTimeOffset Offset;
    int32_t Time, Duration, DurationOffset;
    bool Permanent;
    int32_t Start, Length;
    bool Persistent;
  };
  const Case cases[] = {
      {woEnd, 5000, 5000, 0, false, 55000, 5000, true},
      {woEnd, 5000, 8000, 0, false, 55000, 5000, true},        // never past the show's end
      {woEnd, 5000, 5000, 300, false, 55000, 5000, false},     // extra time: not persistent
      {woBegin, 2000, 10000, 0, false, 2000, 10000, false},
      {woBegin, 2000, 10000, 500, true, 2000, 58000, false},   // permanent: to the end
      {woAbsolute, 50000, 20000, 0, false, 50000, 10000, false},
  };
  for (const Case& c : cases) {
    Ref<IWatermark> w = Ref<IWatermark>(New<TWatermark>());
    w->SetTimeOffset(c.Offset);
    w->SetTime(c.Time);
    w->SetDuration(c.Duration);
    w->SetDurationOffset(c.DurationOffset);
    w->SetShowPermanently(c.Permanent);
    const TWatermarkTiming t = WatermarkTiming(w.get(), 60000);
    EXPECT_EQ(t.Start, c.Start) << c.Time << "/" << c.Duration;
    EXPECT_EQ(t.Duration, c.Length) << c.Time << "/" << c.Duration;
    EXPECT_EQ(t.DrawPersistent, c.Persistent) << c.Time << "/" << c.Duration;
  }
  EXPECT_DOUBLE_EQ(WatermarkExtent(-120.0f, 1024, 0, 0), 120.0);
  EXPECT_DOUBLE_EQ(WatermarkExtent(0.25f, 1024, 0, 0), 256.0);
  EXPECT_DOUBLE_EQ(WatermarkExtent(0.25f, 1024, 300, 0), 300.0);
  EXPECT_DOUBLE_EQ(WatermarkExtent(0.25f, 1024, 0, 200), 200.0);
}

TEST(Preparation, TwoWatermarksNestTwoChaptersOnceOnly) {
  Fixture f;
  RegisterBitmapFXClasses();
  f.player->Paint->SetSize(1024, 768);
  auto* a = f.Add<TStagedObject>(30000, "a");
  f.Add<TStagedObject>(30000, "b");
  auto* marks = dynamic_cast<TWatermarkProperties*>(f.show->WatermarkProperties());
  marks->SetEnabled(true);
  marks->WaterMarks()->Clear();
  for (int i = 0; i < 2; ++i) {
    auto* w = New<TWatermark>();
    w->SetFileName(i == 0 ? u"first.png" : u"second.png");
    w->SetWidth(-120);
    w->SetTimeOffset(woEnd);
    w->SetTime(5000);
    w->SetDuration(5000);
    marks->WaterMarks()->Add(Ref<IInterface>(w->AsIInterface()).get());
  }
  auto* off = New<TWatermark>();
  off->SetEnabled(false);
  marks->WaterMarks()->Add(Ref<IInterface>(off->AsIInterface()).get());

  f.player->InitSlideShow(0, nullptr);
  TSlideShowObjectList* top = f.show->Objects();
  ASSERT_EQ(top->Count(), 1);
  auto* outer = dynamic_cast<TParallelSlideShowObject*>(top->GetSlideShowObject(0));
  ASSERT_NE(outer, nullptr);
  EXPECT_EQ(outer->GetName(), "Watermark");
  ASSERT_EQ(outer->Collection()->Count(), 2);
  auto* inner = dynamic_cast<TParallelSlideShowObject*>(outer->Collection()->GetSlideShowObject(0));
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->GetName(), "Watermark");
  // The show's own objects sit in the innermost chapter, where start objects are searched.
  EXPECT_EQ(f.player->OriginalExpandedSlideShowObjects(), inner->Collection());
  ASSERT_EQ(inner->Collection()->Count(), 3);
  EXPECT_EQ(inner->Collection()->GetSlideShowObject(0), a);
  auto* first = dynamic_cast<TWatermarkPicture*>(inner->Collection()->GetSlideShowObject(2));
  auto* second = dynamic_cast<TWatermarkPicture*>(outer->Collection()->GetSlideShowObject(1));
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->File, "first.png");
  EXPECT_EQ(second->File, "second.png");
  for (TWatermarkPicture* p : {first, second}) {
    EXPECT_EQ(p->GetTrack(), 1);
    EXPECT_EQ(p->GetStartTime(), 55000);
    EXPECT_EQ(p->GetDuration(), 5000);
    EXPECT_TRUE(p->GetDrawPersistent());
    EXPECT_EQ(p->GetPlacementMode(), pmTopRight);
    EXPECT_EQ(p->GetFillBackgroundMode(), fbOff);
    EXPECT_EQ(p->GetTransition(), nullptr);
    ASSERT_NE(p->GetTransparency(), nullptr);
    EXPECT_EQ(p->GetTransparency()->Count(), 4);
    const TDoubleRect r = p->GetPlacement();
    EXPECT_NEAR(r.Right - r.Left, 120.0 / 1024, 1e-6);
  }
  EXPECT_NEAR(marks->GetWaterMark(0)->GetWidth(), 120.0f / 1024, 1e-6);
  // The show length stays: the marks lie inside it.
  EXPECT_EQ(f.player->SlideShowTimes()->Count(), 4);

  // Played again, the expanded show gets no further marks.
  f.player->DeInitSlideShow();
  f.player->InitSlideShow(0, nullptr);
  ASSERT_EQ(top->Count(), 1);
  EXPECT_EQ(top->GetSlideShowObject(0), outer);
  EXPECT_EQ(outer->Collection()->Count(), 2);
  EXPECT_EQ(inner->Collection()->Count(), 3);
}

TEST(Preparation, CompositeBecomesAChapterOfItselfAndItsParts) {
  Fixture f;
  f.Add<TStagedObject>(1000, "before");
  auto* composite = f.Add<TComposite>(4000);
  composite->SetTrack(0);
  f.player->InitSlideShow(0, nullptr);
  TSlideShowObjectList* top = f.show->Objects();
  ASSERT_EQ(top->Count(), 2);
  auto* chapter = dynamic_cast<TParallelSlideShowObject*>(top->GetSlideShowObject(1));
  ASSERT_NE(chapter, nullptr);
  EXPECT_EQ(chapter->GetDuration(), 4000);
  ASSERT_EQ(chapter->Collection()->Count(), 2);
  EXPECT_EQ(chapter->Collection()->GetSlideShowObject(0), composite);
  EXPECT_EQ(composite->GetTrack(), 0);
  TSlideShowObject* parts = chapter->Collection()->GetSlideShowObject(1);
  EXPECT_EQ(parts->GetTrack(), 1);
  // The composite itself never plays; its parts do, from the chapter's start.
  TTimeList* times = f.player->SlideShowTimes();
  EXPECT_EQ(times->IndexOf(static_cast<ISlideShowObject*>(composite)), -1);
  EXPECT_EQ(times->Count(), 3);
  TSlideShowObject* picture = parts->GetChildren()->GetSlideShowObject(0);
  EXPECT_EQ(Query<IPlayable>(picture->AsIInterface())->GetStartTime(), 1000);
}

// ---- choosing and initialising ----

// A clock that moves on by a few milliseconds at every reading, as on a machine where the
// preparation itself takes time: the frame's budget is spent before the first stage is chosen.
class TTickingClock final : public IClock {
 public:
  explicit TTickingClock(int64_t StepMs) : FStepUs(StepMs * 1000) {}
  int64_t NowMicroseconds() const noexcept override { return FNow.fetch_add(FStepUs); }

 private:
  const int64_t FStepUs;
  mutable std::atomic<int64_t> FNow{0};
};

TEST(Scheduling, MainThreadStagesRunWithinTheSpareTimeUnlessDue) {
  struct Case {
    int32_t Available;  // spare ms of the frame
    int32_t Start;      // the object's start; the show is at 1000
    int32_t Duration;   // the stage's expected ms
    bool Runs;          // on a clock that stands still
    bool RunsWhenSlow;  // on a clock that moves 5 ms at every reading
  };
  const Case cases[] = {
      {200, 5000, 100, true, true},    // fits into 150 ms
      {200, 5000, 150, false, false},  // does not fit
      {51, 5000, 0, true, false},      // 1 ms of budget: a free stage fits until the clock moves
      {50, 5000, 0, false, false},     // no budget at all
      {20, 5000, 0, false, false},
      {0, 1001, 0, false, false},      // due a millisecond later
      {50, 1000, 500, true, true},     // due: runs although it does not fit
      {0, 900, 500, true, true},       // overdue
      {30, 1000, 0, true, true},
      {-1, 9000, 5000, true, true},    // no limit
  };
  for (const bool slow : {false, true}) {
    TTickingClock ticking(5);
    ManualClock still;
    ScopedClock clock(slow ? static_cast<IClock&>(ticking) : static_cast<IClock&>(still));
    for (const Case& c : cases) {
      Fixture f;
      f.player->Workers = 1;
      auto* o = Make<TStagedObject>(1000, "o");
      o->Stages = {{7, c.Duration}};
      o->SetStartTime(c.Start);
      f.show->Objects()->Add(o);
      Owned<TSlideShowObjectList> list(New<TSlideShowObjectList>(nullptr, false));
      list->Add(o);
      f.player->Now = 1000;
      f.player->InitializeObjects(list.get(), c.Available);
      EXPECT_EQ(!o->Ran.empty(), slow ? c.RunsWhenSlow : c.Runs)
          << (slow ? "slow clock: " : "") << c.Available << " " << c.Start << " " << c.Duration;
    }
  }
}

// With little or no spare time, a frame prepares exactly the objects that are due: all their
// stages, in one frame, whatever they cost, and nothing of the objects that can still wait.
TEST(Scheduling, AFrameWithoutSpareTimePreparesOnlyTheDueObjects) {
  for (const int32_t available : {0, 30, 50}) {
    TTickingClock ticking(5);
    ScopedClock clock(ticking);
    Fixture f;
    auto* due = Make<TStagedObject>(1000, "due");
    due->Stages = {{1, 400}, {2, 300}};
    due->SetStartTime(1000);
    auto* late = Make<TStagedObject>(1000, "late");
    late->Stages = {{1, 0}};
    late->SetStartTime(1040);
    auto* waiting = Make<TStagedObject>(1000, "waiting");
    waiting->Stages = {{1, 0}};
    waiting->SetStartTime(3000);
    Owned<TSlideShowObjectList> list(New<TSlideShowObjectList>(nullptr, false));
    for (TStagedObject* o : {waiting, due, late}) {
      f.show->Objects()->Add(o);
      list->Add(o);
    }
    f.player->Now = 1000;
    f.player->InitializeObjects(list.get(), available);
    EXPECT_TRUE(due->Initialized()) << available;
    EXPECT_EQ(due->Ran, (std::vector<int32_t>{2, 1})) << available;
    EXPECT_TRUE(late->Ran.empty()) << available;
    EXPECT_TRUE(waiting->Ran.empty()) << available;
    // Once the show reaches it, the next object is due in its turn.
    f.player->Now = 1040;
    f.player->InitializeObjects(list.get(), available);
    EXPECT_EQ(late->Ran, (std::vector<int32_t>{1})) << available;
    EXPECT_TRUE(waiting->Ran.empty()) << available;
  }
}

TEST(Scheduling, CheapStagesOfEarlyObjectsFirstAndFailuresDropTheObject) {
  Fixture f;
  std::vector<std::string> log;
  auto* late = Make<TStagedObject>(1000, "late");
  late->SetStartTime(3000);
  late->Stages = {{1, 5}};
  auto* early = Make<TStagedObject>(1000, "early");
  early->SetStartTime(2000);
  early->Stages = {{1, 30}, {2, 10}};
  auto* bad = Make<TStagedObject>(1000, "bad");
  bad->SetStartTime(2500);
  bad->Stages = {{1, 1}};
  bad->FailID = 1;
  for (TStagedObject* o : {late, early, bad}) {
    o->Log = &log;
    f.show->Objects()->Add(o);
  }
  f.player->SlideShowTimes()->BuildList(f.show.get());
  Owned<TSlideShowObjectList> list(New<TSlideShowObjectList>(nullptr, false));
  for (TStagedObject* o : {late, early, bad}) list->Add(o);
  f.player->InitializeObjects(list.get(), -1);
  EXPECT_EQ(log, (std::vector<std::string>{"early:2", "early:1", "bad:1", "late:1"}));
  EXPECT_TRUE(early->Initialized());
  EXPECT_TRUE(late->Initialized());
  EXPECT_FALSE(Contains(list.get(), bad));
  EXPECT_EQ(f.player->SlideShowTimes()->IndexOf(static_cast<ISlideShowObject*>(bad)), -1);
}

TEST(Scheduling, DueObjectsBecomeActiveFailuresLeaveWithTheirDependants) {
  Fixture f;
  auto* base = f.Add<TStagedObject>(5000, "base");
  base->FailID = 1;
  auto* user = f.Add<TStagedObject>(5000, "user");
  user->AddDependency(base);
  auto* third = f.Add<TStagedObject>(5000, "third");
  third->AddDependency(user);
  f.player->InitSlideShow(0, nullptr);  // base fails in its stage while preloading
  TTimeList* times = f.player->SlideShowTimes();
  EXPECT_EQ(times->IndexOf(static_cast<ISlideShowObject*>(base)), -1);

  // A due object whose forced initialisation fails takes its dependants along.
  Fixture g;
  auto* threaded = g.Add<TThreadedObject>(5000);
  threaded->Fail = true;
  auto* dependant = g.Add<TStagedObject>(5000, "dependant");
  dependant->AddDependency(threaded);
  g.player->Workers = 1;
  g.player->PlayerProperties()->PreloadTime = 0;
  g.player->PlayerProperties()->AsyncPreloadTime = 0;
  g.player->SetSlideShowLength(10000);
  g.player->InitSlideShow(0, nullptr);
  g.player->UpdateObjectLists(false, true);
  TTimeList* gt = g.player->SlideShowTimes();
  EXPECT_EQ(gt->IndexOf(static_cast<ISlideShowObject*>(threaded)), -1);
  EXPECT_EQ(gt->IndexOf(static_cast<ISlideShowObject*>(dependant)), -1);
  EXPECT_FALSE(Contains(g.player->InitializingSlideShowObjects(), dependant));
  EXPECT_FALSE(Contains(g.player->ActiveSlideShowObjects(), threaded));

  // The same for an object prepared on the main thread when it is due: its dependants, also those
  // that depend on it through another one, leave the time list and the initialising list with it.
  Fixture h;
  h.Add<TStagedObject>(1000, "first");
  auto* failing = h.Add<TStagedObject>(5000, "failing");
  failing->FailID = 1;
  auto* direct = h.Add<TStagedObject>(5000, "direct");
  direct->AddDependency(failing);
  auto* indirect = h.Add<TStagedObject>(5000, "indirect");
  indirect->AddDependency(direct);
  h.player->PlayerProperties()->StartWithoutPreloading = true;
  h.player->InitSlideShow(0, nullptr);
  h.player->Now = 1000;
  h.player->UpdateObjectLists(false, false);  // the later objects are taken up, not prepared yet
  for (TStagedObject* o : {failing, direct, indirect})
    ASSERT_TRUE(Contains(h.player->InitializingSlideShowObjects(), o)) << o->Name;
  h.player->UpdateObjectLists(false, true);
  TTimeList* ht = h.player->SlideShowTimes();
  for (TStagedObject* o : {failing, direct, indirect}) {
    EXPECT_EQ(ht->IndexOf(static_cast<ISlideShowObject*>(o)), -1) << o->Name;
    EXPECT_FALSE(Contains(h.player->InitializingSlideShowObjects(), o)) << o->Name;
    EXPECT_FALSE(Contains(h.player->ActiveSlideShowObjects(), o)) << o->Name;
  }
  EXPECT_EQ(ht->Count(), 1);
}

TEST(Scheduling, PreloadWindowStartWithoutPreloadingAndMusicObjects) {
  Fixture f;
  auto* now = f.Add<TStagedObject>(5000, "now");
  auto* soon = f.Add<TStagedObject>(5000, "soon");
  auto* later = f.Add<TStagedObject>(20000, "later");
  (void)later;
  f.player->PlayerProperties()->StartWithoutPreloading = true;
  f.player->InitSlideShow(0, nullptr);
  EXPECT_TRUE(now->Initialized());
  EXPECT_FALSE(soon->Initialized());

  // With preloading, objects within the preload time are taken, later ones not.
  f.player->PlayerProperties()->PreloadTime = 6000;
  f.player->UpdateObjectLists(false, false);
  EXPECT_TRUE(Contains(f.player->InitializingSlideShowObjects(), soon));
  EXPECT_FALSE(Contains(f.player->InitializingSlideShowObjects(), later));
  EXPECT_TRUE(Contains(f.player->ActiveSlideShowObjects(), now));

  // A prepared and due music object leaves the list and never plays.
  auto* music = New<TBackgroundMusicSlideShowObject>();
  Ref<IInterface> hold(music->AsIInterface());
  music->SetInitState(InitStateDone);
  f.player->InitializingSlideShowObjects()->Add(music);
  f.player->UpdateObjectLists(false, false);
  EXPECT_FALSE(Contains(f.player->ActiveSlideShowObjects(), music));
  EXPECT_FALSE(Contains(f.player->InitializingSlideShowObjects(), music));
}

TEST(Scheduling, DependencyCyclesEnd) {
  Fixture f;
  auto* a = f.Add<TStagedObject>(5000, "a");
  auto* b = f.Add<TStagedObject>(5000, "b");
  a->AddDependency(b);
  b->AddDependency(a);
  a->FailID = 1;
  f.player->InitSlideShow(0, nullptr);
  f.player->UpdateObjectLists(false, true);
  f.player->Now = 5000;
  f.player->UpdateObjectLists(false, true);
  SUCCEED();
}

// A main-thread call that runs while InitSlideShow waits for the preparation (a close, a stop
// signal) may end the show: the preparation it waits in must outlive the wait, and the start
// stops there.
TEST(Scheduling, ShowEndedWhileItPreparesStopsTheStartSafely) {
  UnitScope units{&InterfaceFactoryUnit, &platform::DispatcherUnit};
  class TEnder : public TThreadedObject {
   public:
    TInitResult InitializeThreaded(const TInitContext& Ctx) override {
      // Only the first preparation ends the show; the restart below prepares normally.
      if (!Posted.exchange(true)) {
        platform::GetDispatcher()->Post([this] {
          Ran = true;  // lets the worker go on: ending the show waits for it
          Player->DeInitSlideShow();
        });
        // The main thread runs the call between the slices of its wait.
        while (!Ran) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      return TThreadedObject::InitializeThreaded(Ctx);
    }
    TBaseSlideShowPlayer* Player = nullptr;
    std::atomic<bool> Posted{false};
    std::atomic<bool> Ran{false};
  };
  Fixture f;
  auto* o = New<TEnder>();
  o->SetDuration(5000);
  o->Player = f.player.get();
  f.show->Objects()->Add(o);
  f.player->InitSlideShow(0, nullptr);
  EXPECT_TRUE(o->Ran);
  EXPECT_FALSE(f.player->IsSlideShowInitialized());
  EXPECT_EQ(f.player->Initialization(), nullptr);
  // The player starts again normally afterwards.
  f.player->InitSlideShow(0, nullptr);
  EXPECT_TRUE(f.player->IsSlideShowInitialized());
}

TEST(Scheduling, WaitingForADueThreadedObjectRunsMainThreadCalls) {
  UnitScope units{&InterfaceFactoryUnit, &platform::DispatcherUnit};
  // The object's preparation needs a call on the main thread before it can finish.
  class THandOff : public TThreadedObject {
   public:
    TInitResult InitializeThreaded(const TInitContext& Ctx) override {
      Started.SetEvent();
      if (!platform::GetDispatcher()->InvokeAndWait([this] { RanOnMain = true; })) return irError;
      return TThreadedObject::InitializeThreaded(Ctx);
    }
    std::atomic<bool> RanOnMain{false};
    Event Started{true, false};
  };
  Fixture f;
  f.Add<TStagedObject>(5000, "first");
  auto* o = New<THandOff>();
  o->SetDuration(5000);
  f.show->Objects()->Add(o);
  f.player->PlayerProperties()->StartWithoutPreloading = true;
  f.player->PlayerProperties()->PreloadTime = 0;
  f.player->PlayerProperties()->AsyncPreloadTime = 0;
  f.player->InitSlideShow(0, nullptr);
  EXPECT_EQ(o->GetInitState(), InitStateNone);
  // At its start the object is queued, and the frame then waits for it.
  f.player->Now = 5000;
  f.player->UpdateObjectLists(false, false);
  f.player->InitializeObjects(f.player->InitializingSlideShowObjects(), 0);
  EXPECT_NE(o->GetInitState(), InitStateNone);
  // The worker has begun (a job no worker has begun the frame would prepare itself).
  ASSERT_TRUE(o->Started.WaitFor(20000));
  f.player->UpdateObjectLists(false, true);
  EXPECT_TRUE(o->RanOnMain);
  EXPECT_EQ(o->GetInitState(), InitStateDone);
  EXPECT_TRUE(Contains(f.player->ActiveSlideShowObjects(), o));
  EXPECT_EQ(o->MainThreadInits, 0);
}

// A main-thread call that runs while a frame waits for a due object (the window's keys and
// buttons: Escape, next, previous) may end the show or jump: the frame then stops there, and
// the player plays on or starts again normally.
TEST(Scheduling, ShowEndedWhileAFrameWaitsForADueObjectStopsTheFrameSafely) {
  UnitScope units{&InterfaceFactoryUnit, &platform::DispatcherUnit};
  class TEnder : public TThreadedObject {
   public:
    TInitResult InitializeThreaded(const TInitContext& Ctx) override {
      Started.SetEvent();
      if (!Posted.exchange(true)) {
        platform::GetDispatcher()->Post([this] {
          Ran = true;
          Action();
        });
        while (!Ran) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      return TThreadedObject::InitializeThreaded(Ctx);
    }
    std::function<void()> Action;
    Event Started{true, false};
    std::atomic<bool> Posted{false};
    std::atomic<bool> Ran{false};
  };
  for (int variant = 0; variant < 2; ++variant) {
    SCOPED_TRACE(variant == 0 ? "the show ends" : "the show jumps back");
    Fixture f;
    auto* first = f.Add<TStagedObject>(5000, "first");
    auto* o = New<TEnder>();
    o->SetDuration(5000);
    f.show->Objects()->Add(o);
    f.Add<TStagedObject>(5000, "third");
    if (variant == 0)
      o->Action = [&] { f.player->DeInitSlideShow(); };
    else
      o->Action = [&] { f.player->JumpTo(0, false); };
    f.player->PlayerProperties()->StartWithoutPreloading = true;
    f.player->PlayerProperties()->PreloadTime = 0;
    f.player->PlayerProperties()->AsyncPreloadTime = 0;
    f.player->InitSlideShow(0, nullptr);
    f.player->StartSlideShow();
    f.player->Now = 5000;
    f.player->UpdateObjectLists(false, false);
    f.player->InitializeObjects(f.player->InitializingSlideShowObjects(), 0);
    // Once a worker has begun the object, the frame waits for it at its start (a job no worker
    // has begun would be taken back and prepared by the frame); the call runs meanwhile.
    ASSERT_TRUE(o->Started.WaitFor(20000));
    f.player->NextFrame();
    EXPECT_TRUE(o->Ran);
    if (variant == 0) {
      EXPECT_FALSE(f.player->IsSlideShowInitialized());
      f.player->InitSlideShow(0, nullptr);
      EXPECT_TRUE(f.player->IsSlideShowInitialized());
    }
    for (int i = 0; i < 3; ++i) f.player->NextFrame();
    (void)first;
  }
}

// A threaded object whose preparation holds its worker until the test lets it go (or a hang
// guard runs out).
class THeldThreadedObject : public TThreadedObject {
 public:
  TInitResult InitializeThreaded(const TInitContext& Ctx) override {
    Started.SetEvent();
    ReleasedInTime = Release.WaitFor(20000);
    return TThreadedObject::InitializeThreaded(Ctx);
  }
  Event Started{true, false}, Release{true, false};
  std::atomic<bool> ReleasedInTime{false};
};

// A due threaded object whose job waits behind another one on a busy worker is withdrawn and
// prepared by the frame: what plays never depends on when a worker gets the processor (workers
// that got none under load held back the pictures of a whole show).
TEST(Scheduling, ADueObjectQueuedBehindABusyWorkerIsPreparedByTheFrame) {
  UnitScope units{&InterfaceFactoryUnit, &platform::DispatcherUnit};
  Fixture f;
  f.Add<TStagedObject>(5000, "first");
  auto* o = f.Add<TThreadedObject>(5000);
  f.player->Workers = 1;
  f.player->PlayerProperties()->StartWithoutPreloading = true;
  f.player->PlayerProperties()->PreloadTime = 0;
  f.player->PlayerProperties()->AsyncPreloadTime = 0;
  f.player->InitSlideShow(0, nullptr);
  Owned<THeldThreadedObject> blocker(New<THeldThreadedObject>());
  f.player->Initialization()->Enqueue(blocker.get(), nullptr, f.player.get());
  ASSERT_TRUE(blocker->Started.WaitFor(20000));
  f.player->Now = 5000;
  f.player->UpdateObjectLists(false, false);
  f.player->InitializeObjects(f.player->InitializingSlideShowObjects(), 0);
  ASSERT_EQ(o->GetInitState(), InitStateQueued) << "behind the blocker";
  f.player->UpdateObjectLists(false, true);
  EXPECT_EQ(o->MainThreadInits, 1) << "prepared by the frame";
  EXPECT_EQ(o->GetInitState(), InitStateDone);
  EXPECT_TRUE(Contains(f.player->ActiveSlideShowObjects(), o));
  EXPECT_EQ(f.player->Initialization()->Worker(0)->JobCount(), 0) << "withdrawn from the queue";
  blocker->Release.SetEvent();
  f.player->Initialization()->WaitForIdle();
  EXPECT_TRUE(blocker->ReleasedInTime) << "the frame did not wait for the worker";
  EXPECT_EQ(o->MainThreadInits, 1);
}

// A due threaded object that the frame prepares itself leaves the preparing list with it: queued
// again, a worker would prepare it a second time while it plays.
TEST(Scheduling, ADueObjectPreparedByTheFrameIsNotQueuedAgain) {
  UnitScope units{&InterfaceFactoryUnit, &platform::DispatcherUnit};
  Fixture f;
  f.Add<TStagedObject>(5000, "first");
  auto* o = f.Add<TThreadedObject>(5000);
  f.player->PlayerProperties()->StartWithoutPreloading = true;
  f.player->PlayerProperties()->PreloadTime = 0;
  f.player->PlayerProperties()->AsyncPreloadTime = 0;
  f.player->InitSlideShow(0, nullptr);
  ASSERT_EQ(o->GetInitState(), InitStateNone);
  f.player->Now = 5000;
  f.player->UpdateObjectLists(false, true);
  EXPECT_EQ(o->MainThreadInits, 1);
  EXPECT_EQ(o->GetInitState(), InitStateDone);
  EXPECT_TRUE(Contains(f.player->ActiveSlideShowObjects(), o));
  EXPECT_FALSE(Contains(f.player->InitializingSlideShowObjects(), o));
  f.player->InitializeObjects(f.player->InitializingSlideShowObjects(), 0);
  EXPECT_EQ(o->GetInitState(), InitStateDone);
}

// The start waits only for what its first frame shows: the object due at the start time is
// ready when InitSlideShow returns, while a later object of the look-ahead is still being
// prepared by the worker (here held until the test lets it go). Waiting for the whole look-ahead
// (30 s of pictures) held the first frame of a show back for seconds.
TEST(Scheduling, TheStartWaitsOnlyForTheObjectsOfItsFirstFrame) {
  UnitScope units{&InterfaceFactoryUnit, &platform::DispatcherUnit};
  Fixture f;
  auto* first = f.Add<TThreadedObject>(3000);
  auto* later = New<THeldThreadedObject>();
  later->SetDuration(3000);
  f.show->Objects()->Add(later);
  f.player->Workers = 1;
  f.player->InitSlideShow(0, nullptr);
  EXPECT_EQ(first->GetInitState(), InitStateDone);
  EXPECT_EQ(first->MainThreadInits, 0) << "prepared by the worker";
  ASSERT_TRUE(later->Started.WaitFor(20000)) << "the look-ahead is queued at the start";
  EXPECT_EQ(later->GetInitState(), InitStateRunning);
  f.player->UpdateObjectLists(false, true);
  EXPECT_TRUE(Contains(f.player->ActiveSlideShowObjects(), first));
  later->Release.SetEvent();
  f.player->Initialization()->WaitForIdle();
  EXPECT_TRUE(later->ReleasedInTime) << "the start did not wait for the later object";
  EXPECT_EQ(later->GetInitState(), InitStateDone);
}

TEST(Scheduling, TheFirstSongIsOpenedAheadAndItsObjectNeverPlays) {
  test::MusicFixture m;
  Owned<TSlideShow> show(m.NewShow({m.Song("a.wav", 800)}));
  show->Objects()->Add(Make<TStagedObject>(3000, "picture"));
  Owned<test::TMusicTestPlayer> player(New<test::TMusicTestPlayer>());
  player->SetAllowApplyWatermarks(false);
  player->SetSlideShow(show.get(), false);
  player->InitSlideShow(0, nullptr);
  TMusicPlayListItem* song = test::MusicFixture::Music(show.get())->PlayList()->Items(0);
  // The schedule has not run yet: the song was opened by the preparation.
  EXPECT_NE(song->SoundObject, nullptr);
  player->UpdateObjectLists(false, true);
  for (int32_t i = 0; i < player->ActiveSlideShowObjects()->Count(); ++i)
    EXPECT_EQ(dynamic_cast<TBackgroundMusicSlideShowObject*>(player->ActiveSlideShowObjects()->GetSlideShowObject(i)),
              nullptr);
  player->DeInitSlideShow();
  player->SetSlideShow(nullptr, false);
}

TEST(Navigation, AShowStartingPausedPreparesItsFirstStep) {
  Fixture f;
  f.Add<TStagedObject>(2000, "a");
  f.Add<TStagedObject>(3000, "b");
  f.player->SetStartPaused(true);
  f.player->InitSlideShow(0, nullptr);
  EXPECT_TRUE(f.player->GetPaused());
  EXPECT_TRUE(f.player->GetIsPlayStep());
  EXPECT_EQ(f.player->GetStepStopTime(), 2000);
  EXPECT_EQ(f.player->Now, 0);
}

// ---- the frame step ----

TEST(FrameStep, ObjectsPlayUpToTheirEndAndTheShowEndsOnlyWhenEmpty) {
  Fixture f;
  f.Settings()->SetSlideShowEnd(sseQuit);
  auto* a = f.Add<TStagedObject>(1000, "a");
  auto* b = f.Add<TStagedObject>(1000, "b");
  a->Answer = 40;
  f.player->InitSlideShow(0, nullptr);
  f.player->StartSlideShow();
  std::vector<TSlideShowTimeChange> changes;
  Ref<IChangeNotifierIntf> n = Query<IChangeNotifierIntf>(f.player->OnSlideShowTimeChanged());
  struct Rec {
    std::vector<TSlideShowTimeChange>* To;
    void On(IInterface*, void* Data, void*) { To->push_back(*static_cast<TSlideShowTimeChange*>(Data)); }
  } rec{&changes};
  n->AddChangeNotifier(TMethodNotifyCallBack(&rec, &Rec::On), nullptr);

  // The first frame activates what the preparation made ready.
  for (int32_t t : {0, 0, 1000}) {
    f.player->Now = t;
    f.player->NextFrame();
  }
  // At start + duration the object still plays.
  EXPECT_EQ(a->LastPlays, 0);
  EXPECT_GE(a->Plays, 2);
  f.player->Now = 1001;
  f.player->NextFrame();
  EXPECT_EQ(a->LastPlays, 1);
  EXPECT_FALSE(Contains(f.player->ActiveSlideShowObjects(), a));
  EXPECT_TRUE(Contains(f.player->ActiveSlideShowObjects(), b));
  EXPECT_FALSE(f.player->IsPlayerQuit());
  // Past the length with b still playing (it ends at 2000): no end yet.
  f.player->SetSlideShowLength(1500);
  f.player->Now = 2000;
  f.player->NextFrame();
  EXPECT_EQ(f.player->FrameStatistics().SlideShowState, sseContinue);
  f.player->Now = 2001;
  f.player->NextFrame();  // b finishes
  EXPECT_FALSE(f.player->IsPlayerQuit());
  f.player->NextFrame();  // nothing plays and the time is past the length
  EXPECT_EQ(f.player->FrameStatistics().SlideShowState, sseQuit);
  EXPECT_TRUE(f.player->IsPlayerQuit());

  ASSERT_EQ(changes.size(), 7u);
  EXPECT_EQ(changes[2].Previous, 0);
  EXPECT_EQ(changes[2].Current, 1000);
  EXPECT_EQ(changes[6].Previous, 2001);
  EXPECT_EQ(changes[6].Current, 2001);
  n->ClearCallbacks();
}

TEST(FrameStep, TheSmallestAnswerWinsAndNoAnswerMeansNoSpareTime) {
  struct Case {
    std::vector<int32_t> Answers;
    int32_t Expected;
  };
  const Case cases[] = {{{-2, -2}, -1}, {{30, 10, -2}, 10}, {{-2, 25}, 25}, {{0, 40}, 0}, {{-1, 40}, -1}};
  for (const Case& c : cases) {
    Fixture f;
    Owned<TSlideShowObjectList> list(New<TSlideShowObjectList>(nullptr, false));
    for (int32_t answer : c.Answers) {
      auto* o = f.Add<TStagedObject>(1000);
      o->Answer = answer;
      o->SetStartTime(0);
      list->Add(o);
    }
    EXPECT_EQ(f.player->ProcessActiveObjects(list.get()), c.Expected);
  }
  // A frame in which no object asks for anything has no spare time.
  Fixture f;
  auto* o = f.Add<TStagedObject>(1000);
  o->Answer = -2;
  f.player->InitSlideShow(0, nullptr);
  f.player->NextFrame();  // the first frame reports -1
  int32_t spare = 99;
  f.player->FrameStatistics().NextFrameStartTime = 0;
  f.player->CalculateFrame(spare);
  EXPECT_EQ(spare, 0);
}

TEST(FrameStep, AFinishedObjectStaysWhileADependantPlays) {
  Fixture f;
  auto* base = f.Add<TStagedObject>(1000, "base");
  auto* chapter = New<TParallelSlideShowObject>();
  f.show->Objects()->Add(chapter);
  (void)chapter;
  f.player->InitSlideShow(0, nullptr);
  f.player->UpdateObjectLists(false, true);
  ASSERT_TRUE(Contains(f.player->ActiveSlideShowObjects(), base));
  auto* user = Make<TStagedObject>(3000, "user");
  f.show->Objects()->Add(user);
  user->SetStartTime(0);
  user->AddDependency(base);
  user->BeforeInitialization();  // prepared, not yet played: it still needs base
  f.player->ActiveSlideShowObjects()->Add(user);
  f.player->Now = 1500;
  f.player->ProcessActiveObjects(f.player->ActiveSlideShowObjects());
  EXPECT_EQ(base->Status(), psPendingDeInit);
  EXPECT_TRUE(Contains(f.player->ActiveSlideShowObjects(), base));
  EXPECT_EQ(base->LastPlays, 1);
  // Once the dependant has finished, base leaves too.
  f.player->Now = 3500;
  f.player->ProcessActiveObjects(f.player->ActiveSlideShowObjects());
  f.player->ProcessActiveObjects(f.player->ActiveSlideShowObjects());
  EXPECT_FALSE(Contains(f.player->ActiveSlideShowObjects(), base));
  EXPECT_FALSE(Contains(f.player->ActiveSlideShowObjects(), user));
  EXPECT_EQ(base->LastPlays, 1);
}

TEST(FrameStep, StillFramesSleepInsteadOfPlayingAndPausedFramesPlayNothing) {
  Fixture f;
  auto* o = f.Add<TStagedObject>(5000);
  o->Answer = 200;  // the object needs its next frame in 200 ms
  f.player->InitSlideShow(0, nullptr);
  // The object is due at the start: the first frame draws and shows it at once, without a sleep.
  f.player->Now = 10;
  int32_t changedSpare = 0;
  EXPECT_TRUE(f.player->CalculateFrame(changedSpare));
  EXPECT_EQ(o->Plays, 1);
  const int32_t plays = o->Plays;
  EXPECT_TRUE(f.player->Sleeps.empty());
  f.player->Now = 50;  // next frame due at 210: only a sleep
  f.player->NextFrame();
  EXPECT_EQ(o->Plays, plays);
  ASSERT_EQ(f.player->Sleeps.size(), 1u);
  EXPECT_EQ(f.player->Sleeps[0], 33);
  f.player->Now = 60;
  f.player->NextFrame();
  EXPECT_EQ(o->Plays, plays);
  EXPECT_EQ(f.player->Sleeps.size(), 2u);
  f.player->Now = 190;  // within the margin of 210: plays
  f.player->NextFrame();
  EXPECT_EQ(o->Plays, plays + 1);
  EXPECT_EQ(f.player->Sleeps.size(), 2u);
  // Paused, a frame plays nothing and leaves no time to spare.
  f.player->SetPaused(true);
  f.player->Now = 1000;
  int32_t spare = 7;
  EXPECT_TRUE(f.player->CalculateFrame(spare));
  EXPECT_EQ(spare, 0);
  EXPECT_EQ(o->Plays, plays + 1);
}

// Paints one rectangle a frame, at the place the test says.
class TPainter : public TVisibleSlideShowObject {
  QB_CLASS(TPainter, TVisibleSlideShowObject)
 public:
  int32_t Play(IBaseSlideShowPlayer* Player, bool Last) override {
    TVisibleSlideShowObject::Play(Player, Last);
    ClearRectAffected();
    if (!Last) {
      Player->GetPaintBuffer()->FillRectS(Where, 0xFFFF0000u);
      AddRectAffected(Where);
    }
    return -2;
  }
  TRect Where;
};

TEST(FrameStep, SoftwareOutputRestoresAndReportsOnlyThePaintedAreas) {
  Fixture f;
  const TColor32 background = 0xFF202020u;
  f.player->Paint->Clear(background);
  f.player->Persistence->Clear(background);
  auto* o = f.Add<TPainter>(5000);
  o->SetStartTime(0);
  f.player->InitSlideShow(0, nullptr);
  Owned<TSlideShowObjectList> list(New<TSlideShowObjectList>(nullptr, false));
  list->Add(o);
  auto area = [](TRectList* Rects) {
    int64_t a = 0;
    for (int32_t i = 0; i < Rects->Count(); ++i) {
      const TRect r = Rects->GetItem(i)->Rect;
      a += static_cast<int64_t>(RectWidth(r)) * RectHeight(r);
    }
    return a;
  };
  o->Where = TRect{10, 10, 20, 20};
  f.player->ProcessActiveObjects(list.get());
  // The first frame restores and reports the whole frame.
  EXPECT_EQ(f.player->InvalidatedArea, 64 * 48);
  f.player->InvalidatedArea = 0;
  o->Where = TRect{30, 10, 40, 20};
  f.player->ProcessActiveObjects(list.get());
  // Last frame's area is background again, this frame's is painted; both are reported.
  EXPECT_EQ(f.player->Paint->GetPixel(15, 15), background);
  EXPECT_EQ(f.player->Paint->GetPixel(35, 15), 0xFFFF0000u);
  EXPECT_EQ(area(f.player->FrameStatistics().InvalidatedRects), 200);
  EXPECT_EQ(f.player->InvalidatedArea, 200);
  // The whole frame comes back when the player is told to restore everything.
  f.player->Paint->FillRectS(TRect{0, 0, 5, 5}, 0xFF00FF00u);
  f.player->SetForceFullBackgroundRestore(true);
  f.player->ProcessActiveObjects(list.get());
  EXPECT_EQ(f.player->Paint->GetPixel(2, 2), background);
}

class TCountAction : public TSlideShowObjectEventAction {
  QB_CLASS(TCountAction, TSlideShowObjectEventAction)
 public:
  void Execute(IBaseSlideShowPlayer*, TSlideShowObject* Obj, TSlideShowObjectEvent*) override { ++Counts[Obj]; }
  static inline std::map<TSlideShowObject*, int> Counts;
};
class TQueuedEvent : public TSlideShowObjectEvent {
  QB_CLASS(TQueuedEvent, TSlideShowObjectEvent)
};

TEST(FrameStep, AQueuedEventReachesEveryPlayingObjectOnce) {
  Fixture f;
  TCountAction::Counts.clear();
  std::vector<TStagedObject*> objs;
  for (int i = 0; i < 2; ++i) {
    auto* o = f.Add<TStagedObject>(5000);
    auto* e = New<TQueuedEvent>();
    e->CreateActions()->Add(New<TCountAction>());
    o->CreateUsedEvents()->Add(e);
    objs.push_back(o);
  }
  f.player->InitSlideShow(0, nullptr);
  // Both playing (the one due at the start is active already).
  for (TStagedObject* o : objs)
    if (f.player->ActiveSlideShowObjects()->IndexOf(o) < 0) f.player->ActiveSlideShowObjects()->Add(o);
  f.player->EventQueue()->Add(New<TQueuedEvent>());
  f.player->ProcessActiveObjects(f.player->ActiveSlideShowObjects());
  f.player->ProcessActiveObjects(f.player->ActiveSlideShowObjects());
  EXPECT_EQ(f.player->EventQueue()->Count(), 0);
  for (TStagedObject* o : objs) EXPECT_EQ(TCountAction::Counts[o], 1);
  // With nothing playing the queue keeps its events.
  f.player->ActiveSlideShowObjects()->Clear();
  f.player->EventQueue()->Add(New<TQueuedEvent>());
  f.player->ProcessActiveObjects(f.player->ActiveSlideShowObjects());
  EXPECT_EQ(f.player->EventQueue()->Count(), 1);
}

// ---- jumps, steps, pause, end of show ----

struct StepShow : Fixture {
  StepShow() {
    for (int i = 0; i < 3; ++i) objs.push_back(Add<TStagedObject>(2000, "o" + std::to_string(i)));
    player->InitSlideShow(0, nullptr);
    player->StartSlideShow();
    player->NextFrame();  // the first object plays
  }
  std::vector<TStagedObject*> objs;
};

TEST(Navigation, SeekWhilePausedShowsOneFrameAndStaysPaused) {
  StepShow s;
  ASSERT_TRUE(Contains(s.player->ActiveSlideShowObjects(), s.objs[0]));
  s.player->SetPaused(true);
  EXPECT_FALSE(s.player->ClockRunning);
  s.player->SeekTo(3000, true);
  // The object left behind is de-initialised.
  EXPECT_FALSE(s.objs[0]->Initialized());
  EXPECT_EQ(s.objs[0]->Status(), psNone);
  EXPECT_TRUE(s.player->GetPaused());
  EXPECT_TRUE(s.player->GetIsPlayStep());
  EXPECT_EQ(s.player->Now, 3000);
  EXPECT_TRUE(Contains(s.player->ActiveSlideShowObjects(), s.objs[1]));
  EXPECT_FALSE(Contains(s.player->ActiveSlideShowObjects(), s.objs[0]));
  s.player->NextFrame();
  EXPECT_TRUE(s.player->GetPaused());
  EXPECT_FALSE(s.player->GetIsPlayStep());
  // An object that still covers the new time keeps playing and is told the time.
  s.player->SeekTo(3500, false);
  EXPECT_TRUE(Contains(s.player->ActiveSlideShowObjects(), s.objs[1]));
  EXPECT_EQ(s.objs[1]->Status(), psRunning);
  EXPECT_EQ(s.objs[1]->TimesToldOf.back(), 3500);
  // Running, a seek just goes on from there.
  s.player->SetPaused(false);
  s.player->SeekTo(5000, false);
  EXPECT_FALSE(s.player->GetPaused());
  EXPECT_TRUE(s.player->ClockRunning);
}

TEST(Navigation, NextAndPreviousFindTheirObjects) {
  StepShow s;
  s.player->SetPaused(true);
  // A step that has just ended at 2000 finds the object beginning there.
  s.player->Now = 2000;
  s.player->SeekTo(2000, false);
  s.player->NextFrame();  // the one-frame step ends at 2000
  ASSERT_FALSE(s.player->GetIsPlayStep());
  s.player->JumpNext(false, false);
  EXPECT_EQ(s.player->Now, 2000);
  EXPECT_EQ(s.player->GetStepStopTime(), 4000);
  EXPECT_TRUE(s.player->GetIsPlayStep());
  // Before the first object's end, back means the first object.
  s.player->Now = 500;
  s.player->JumpPrevious(false);
  EXPECT_EQ(s.player->Now, 0);
  EXPECT_EQ(s.player->GetStepStopTime(), 2000);
  // To an object by its GUID.
  s.player->SetPaused(false);
  s.player->JumpTo(s.objs[2]->GetGUID(), false);
  EXPECT_EQ(s.player->Now, 4000);
  s.player->JumpTo(Guid{}, false);  // no such object: nothing happens
  EXPECT_EQ(s.player->Now, 4000);
  // Nothing after the last object: the player stays where it is.
  s.player->Now = 4500;
  s.player->SetPaused(false);
  s.player->JumpNext(false, false);
  EXPECT_EQ(s.player->Now, 4500);
}

TEST(Navigation, EndOfShowFollowsTheShowsSetting) {
  struct Case {
    TSlideShowEnd End;
    bool OnManualExit;
    bool Manual;
    TSlideShowEnd Applied;
    bool Quit;
  };
  const Case cases[] = {
      {sseRepeat, true, false, sseRepeat, false},
      {sseRepeat, false, true, sseQuit, true},  // a manual end quits
      {sseRepeat, true, true, sseQuit, true},
      {sseQuit, true, false, sseQuit, true},
      {sseAskRepeat, true, false, sseQuit, true},  // the base answers "quit" when asked
  };
  for (const Case& c : cases) {
    StepShow s;
    s.Settings()->SetSlideShowEnd(c.End);
    s.Settings()->SetSlideShowEndOnManualExit(c.OnManualExit);
    s.player->Now = 6500;
    EXPECT_EQ(s.player->SlideShowEnded(c.Manual), c.Applied) << int(c.End) << c.Manual;
    EXPECT_EQ(s.player->IsPlayerQuit(), c.Quit);
    if (c.Applied == sseRepeat) {
      EXPECT_EQ(s.player->Now, 0);
      EXPECT_TRUE(s.player->IsSlideShowInitialized());
      EXPECT_TRUE(s.objs[0]->Initialized());
    }
  }
}

TEST(Navigation, ARestartPlaysTheShowTheFinishedHandlerHandsOver) {
  Owned<TSlideShow> next(New<TSlideShow>());
  StepShow s;
  auto* only = Make<TStagedObject>(1000, "next");
  next->Objects()->Add(only);
  s.player->SetOnSlideShowFinished([&](TBaseSlideShowPlayer*, TSlideShow*& Show) { Show = next.get(); });
  s.player->RestartSlideShow();
  EXPECT_EQ(s.player->GetSlideShow(), next.get());
  EXPECT_TRUE(only->Initialized());
  s.player->DeInitSlideShow();
  s.player->SetSlideShow(s.show.get(), false);
}

// ---- device loss ----

class TLossAware : public Implements<TStagedObject, IDeviceLostNotify> {
  QB_CLASS(TLossAware, TStagedObject)
 public:
  void OnDeviceLost(TObject*, bool IsLost) override { Calls.push_back(IsLost); }
  HResult QueryInterface(const Guid& iid, void** out) noexcept override {
    // Prepared on a worker like a video: the loss is told to prepared objects only.
    if (iid == IInitializable::IID) return TPlayableSlideShowObject::QueryInterface(iid, out);
    return Implements::QueryInterface(iid, out);
  }
  std::vector<bool> Calls;
};

TEST(Navigation, ALostFrameDeviceSkipsFramesAndResumesPausedAsBefore) {
  Ref<gpu::TFakeGpuSystem> system = gpu::NewFakeGpuSystem();
  gpu::TOffscreenGpuWindow win(8, 4);
  gpu::D3DPRESENT_PARAMETERS pp;
  pp.BackBufferWidth = 8;
  pp.BackBufferHeight = 4;
  pp.BackBufferFormat = gpu::D3DFMT_X8R8G8B8;
  Ref<gpu::IGpuDevice> device;
  ASSERT_EQ(system->CreateDevice(0, gpu::D3DDEVTYPE_HAL, &win, 0, pp, device), gpu::D3D_OK);
  auto& script = *system->Script;
  StepShow s;
  auto* video = New<TLossAware>();
  video->SetDuration(6000);
  s.show->Objects()->Insert(0, video);
  s.player->DeInitSlideShow();
  s.player->InitSlideShow(0, nullptr);
  s.player->StartSlideShow();
  s.player->SetFrameDevice(device.get());
  script.CooperativeLevel = {gpu::D3DERR_DEVICELOST, gpu::D3DERR_DEVICELOST, gpu::D3DERR_DEVICENOTRESET, 0};
  const int32_t before = s.objs[0]->Plays;
  s.player->NextFrame();
  EXPECT_TRUE(s.player->GetDeviceLost());
  s.player->NextFrame();  // still lost: skipped
  EXPECT_EQ(s.objs[0]->Plays, before);
  EXPECT_EQ(video->Calls, std::vector<bool>{true});
  s.player->NextFrame();  // ready for reset: renewed, paused while restoring, then as before
  EXPECT_FALSE(s.player->GetDeviceLost());
  EXPECT_EQ(s.player->Recreated, 1);
  EXPECT_EQ(video->Calls, (std::vector<bool>{true, false}));
  EXPECT_FALSE(s.player->GetPaused());
  s.player->SetFrameDevice(nullptr);
}

// ---- how much is prepared ahead ----

// A player whose preparation workers are the engine's own count.
class TProcessorsPlayer : public TEnginePlayer {
 public:
  int32_t GetInitializationThreadCount() override { return TBaseSlideShowPlayer::GetInitializationThreadCount(); }
};

// The workers are half the processors the process may use (NUMBER_OF_PROCESSORS stands for
// them), and at least one is made.
TEST(Scheduling, PreparationWorkersAreHalfTheUsableProcessors) {
  // The workers make the process's raster pool, which keeps the processor count it is made with:
  // made here first, it keeps the real one for the tests after this one.
  GetThreadPool();
  const char* set = std::getenv("NUMBER_OF_PROCESSORS");
  const std::optional<std::string> before = set ? std::optional<std::string>(set) : std::nullopt;
  auto restore = Finally([&] {
    if (before)
      setenv("NUMBER_OF_PROCESSORS", before->c_str(), 1);
    else
      unsetenv("NUMBER_OF_PROCESSORS");
  });
  const struct {
    const char* processors;
    int32_t count, made;
  } cases[] = {{"1", 0, 1}, {"2", 1, 1}, {"3", 1, 1}, {"8", 4, 4}, {"16", 8, 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.processors);
    setenv("NUMBER_OF_PROCESSORS", c.processors, 1);
    UnitScope units{&InterfaceFactoryUnit, &StreamsUnit, &DocumentUnit};
    Owned<TSlideShow> show(New<TSlideShow>());
    dynamic_cast<TWatermarkProperties*>(show->WatermarkProperties())->SetEnabled(false);
    show->Objects()->Add(Make<TStagedObject>(1000, "only"));
    Owned<TProcessorsPlayer> player(New<TProcessorsPlayer>());
    EXPECT_EQ(player->GetInitializationThreadCount(), c.count);
    player->SetSlideShow(show.get(), false);
    player->InitSlideShow(0, nullptr);
    ASSERT_TRUE(player->Initialization());
    EXPECT_EQ(player->Initialization()->WorkerCount(), c.made);
    player->DeInitSlideShow();
    player->SetSlideShow(nullptr, false);
  }
}

// A threaded object that says how much memory it holds once prepared.
class TPreparedObject : public Implements<TThreadedObject, IPreparedMemory> {
  QB_CLASS(TPreparedObject, TThreadedObject)
 public:
  int64_t PreparedBytes() override { return Bytes; }
  int64_t Bytes = 0;
};

// Objects prepared on the workers are taken up ahead of their start only while what those due
// later than 2 s from now hold stays within 160 MB: a prepared one counts what it holds, one
// queued or not yet prepared the mean of the prepared ones (before any, three frames: here
// 1024 x 1024, 12 MB). Objects due within 2 s are always taken. A show of 40 such objects of a
// second each, at its start (the first one playing).
TEST(Scheduling, ObjectsArePreparedAheadWithinAMemoryBudget) {
  constexpr int64_t MB = int64_t{1} << 20;
  enum { kNone, kPrepared, kQueued, kFailed };
  struct Held {
    int index, state;
    int64_t mb;
  };
  const struct Case {
    const char* name;
    std::vector<Held> held;
    std::vector<int> taken;  // the objects newly taken up
    int32_t paint = 1024;    // the side of the paint buffer
  } cases[] = {
      {"none prepared: three frames each (12 MB), 10 of them after the first 2 s",
       {},
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
      {"prepared ones count what they hold, the rest their mean",
       {{3, kPrepared, 40}, {4, kPrepared, 40}},
       {1, 2, 5}},
      {"queued ones count as not prepared",
       {{3, kQueued, 0},
        {4, kQueued, 0},
        {5, kQueued, 0},
        {6, kQueued, 0},
        {7, kQueued, 0},
        {8, kQueued, 0},
        {9, kQueued, 0},
        {10, kQueued, 0},
        {11, kQueued, 0},
        {12, kQueued, 0}},
       {1, 2}},
      {"over the budget, the next 2 s are still taken", {{3, kPrepared, 200}}, {1, 2}},
      {"what is due within 2 s does not count",
       {{1, kPrepared, 500}, {2, kPrepared, 500}},
       {3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
      {"failed ones count nothing",
       {{3, kFailed, 0}, {4, kFailed, 0}, {5, kFailed, 0}, {6, kFailed, 0}, {7, kFailed, 0}, {8, kFailed, 0}},
       {1, 2, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}},
      {"the first one after 2 s is taken whatever its size (a 4096 x 4096 screen: 192 MB)", {}, {1, 2, 3}, 4096},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UnitScope units{&InterfaceFactoryUnit, &platform::DispatcherUnit};
    Fixture f;
    std::vector<TPreparedObject*> objects;
    for (int i = 0; i < 40; ++i) objects.push_back(f.Add<TPreparedObject>(1000));
    f.player->Paint->SetSize(c.paint, c.paint);
    f.player->Workers = 1;
    f.player->PlayerProperties()->StartWithoutPreloading = true;
    f.player->PlayerProperties()->PreloadTime = 2000;
    f.player->PlayerProperties()->AsyncPreloadTime = 30000;
    f.player->InitSlideShow(0, nullptr);  // the first object, prepared on the worker
    ASSERT_EQ(objects[0]->GetInitState(), InitStateDone);
    const int32_t states[] = {InitStateNone, InitStateDone, InitStateQueued, InitStateFailed};
    for (const Held& h : c.held) {
      objects[h.index]->SetInitState(states[h.state]);
      objects[h.index]->Bytes = h.mb * MB;
    }
    f.player->UpdateObjectLists(false, false);
    std::vector<int> taken;
    for (int i = 0; i < 40; ++i)
      if (Contains(f.player->InitializingSlideShowObjects(), objects[i])) taken.push_back(i);
    EXPECT_EQ(taken, c.taken);
    for (const Held& h : c.held) objects[h.index]->SetInitState(InitStateNone);
  }
}

}  // namespace
}  // namespace qb::enginetest
