// Object events and their actions: raising, timers once per playback, the list stream with
// unknown or wrong classes, and what each action does.
#include <string>
#include <vector>

#include "../playerapi/FakePlayer.h"
#include "DocumentTestUtil.h"
#include "core/InterfaceFactory.h"
#include "core/Plugins.h"
#include "core/Units.h"
#include "document/Actions.h"
#include "document/PlayableSlideShowObject.h"
#include "platform/Processes.h"
#include "platform/ShellOpen.h"
#include "streams/chunked/Streams.h"

namespace qb::test_events {
namespace {

using namespace qb::test;

// Overrides nothing, so start time, events and `DeInit` behave exactly as the base class defines
// them.
class TPlayableObj : public TPlayableSlideShowObject {
  QB_CLASS(TPlayableObj, TPlayableSlideShowObject)
};

// An action that counts its runs.
class TCountingAction : public TSlideShowObjectEventAction {
  QB_CLASS(TCountingAction, TSlideShowObjectEventAction)
 public:
  // Ignores its arguments, so it counts a run whatever player, object or event is passed, null
  // included.
  void Execute(IBaseSlideShowPlayer*, TSlideShowObject*, TSlideShowObjectEvent*) override { ++Runs; }
  // Static, so runs from actions in different events add up in one total. Tests must reset it
  // before counting afresh; the fixture constructor does so for each test.
  static inline int Runs = 0;
};

// An event kind that a reader may not know.
class TLaterEvent : public TSlideShowObjectEvent {
  // Stays out of the fixture's registrations on purpose: the list test registers it only while
  // saving, so that loading meets a class name it cannot resolve.
  QB_CLASS(TLaterEvent, TSlideShowObjectEvent)
};

// Redirects opening and program starts into the two vectors, so tests compare recorded strings and
// no real program is launched.
class EventsTest : public ::testing::Test {
 protected:
  // Must stay the first member: it is then built before the player and before the constructor body
  // registers a class, and torn down after the destructor body has unregistered it and the player
  // is released.
  UnitScope units{&InterfaceFactoryUnit, &StreamsUnit, &PluginsUnit, &SlideShowObjectEventsUnit, &ActionsUnit};
  Ref<TFakePlayer> player{New<TFakePlayer>()};
  std::vector<std::string> opened;
  std::vector<std::vector<std::string>> started;

  EventsTest() {
    ClassRegistry::RegisterClass(TCountingAction::StaticClass());
    TCountingAction::Runs = 0;
    // Both hooks capture `this`, so the destructor has to clear them; otherwise a later call would
    // write into a destroyed fixture.
    platform::SetShellOpenHook([this](const std::string& T) {
      opened.push_back(T);
      return true;
    });
    platform::SetStartProgramHook([this](const std::string& P, const std::vector<std::string>& A) {
      // The program name goes in front of its arguments, so one vector comparison checks the whole
      // call.
      std::vector<std::string> call{P};
      call.insert(call.end(), A.begin(), A.end());
      started.push_back(call);
      return true;
    });
  }
  ~EventsTest() override {
    platform::SetShellOpenHook({});
    platform::SetStartProgramHook({});
    ClassRegistry::UnRegisterClass(TCountingAction::StaticClass());
  }

  template <class E>
  static E* EventWith(int Actions) {
    E* e = New<E>();
    // With 0 the loop never calls `CreateActions`, so the event has no action list at all rather
    // than an empty one. The list test relies on this difference.
    for (int i = 0; i < Actions; ++i) e->CreateActions()->Add(New<TCountingAction>());
    return e;
  }
  static std::vector<uint8_t> Save(TSlideShowObjectEventList& L) {
    TMemoryStream m;
    Owned<TKVFStreamWinTypes> kvf(New<TKVFStreamWinTypes>(&m, ssSimpleStream));
    EXPECT_TRUE(L.SaveToKVFStream(*kvf));
    // Closed before the bytes are taken, so that they hold the finished stream.
    kvf->Close();
    return Bytes(m);
  }
  // Returns the load result instead of asserting it, because one caller expects a failure.
  static bool Load(TSlideShowObjectEventList& L, const std::vector<uint8_t>& B) {
    TMemoryStream m;
    m.WriteBuffer(B.data(), static_cast<int64_t>(B.size()));
    // Writing leaves the position at the end, so reading has to start from a rewound stream.
    m.SetPosition(0);
    Owned<TKVFStreamWinTypes> kvf(New<TKVFStreamWinTypes>(&m, ssSimpleStream));
    return L.LoadFromKVFStream(*kvf);
  }
};

TEST_F(EventsTest, RaisingStartedFinishedAndTimers) {
  Owned<TPlayableObj> o(New<TPlayableObj>());
  TSlideShowObjectEventList* ev = o->CreateUsedEvents();
  ev->Add(EventWith<TSlideShowObjectEventObjectStarted>(0));
  // The matching event is in the list but has no actions, so the call reports false.
  EXPECT_FALSE(ev->CheckEventAndExecute(TSlideShowObjectEventObjectStarted::StaticClass(), player.get(), o.get()));
  EXPECT_EQ(TCountingAction::Runs, 0);
  ev->Add(EventWith<TSlideShowObjectEventObjectFinished>(2));
  EXPECT_TRUE(ev->CheckEventAndExecute(TSlideShowObjectEventObjectFinished::StaticClass(), player.get(), o.get()));
  EXPECT_EQ(TCountingAction::Runs, 2);

  // Two timers at 1000 and 2500 ms after the object's start (3000): each fires once per playback.
  TCountingAction::Runs = 0;
  // Timer times count from this start, so the timers fall due at 3000 + 1000 = 4000 and 3000 +
  // 2500 = 5500.
  o->SetStartTime(3000);
  for (int32_t at : {1000, 2500}) {
    auto* t = EventWith<TSlideShowObjectEventTimer>(1);
    t->StartTime = at;
    ev->Add(t);
  }
  auto frame = [&](int32_t time) {
    player->Time = time;
    ev->CheckEventAndExecute(TSlideShowObjectEventTimer::StaticClass(), player.get(), o.get());
  };
  std::vector<int> runs;
  // 3500 is too early, 4000 hits the first timer exactly and fires it, 4100 must not repeat it,
  // 5600 is past the second, and 9000 finds both already run.
  for (int32_t time : {3500, 4000, 4100, 5600, 9000}) {
    frame(time);
    runs.push_back(TCountingAction::Runs);
  }
  EXPECT_EQ(runs, (std::vector<int>{0, 1, 1, 2, 2}));
  o->DeInit();  // the next playback fires them again
  // Both timers are overdue at 9000, so this single frame runs both and takes the total from 2 to
  // 4.
  frame(9000);
  EXPECT_EQ(TCountingAction::Runs, 4);
}

TEST_F(EventsTest, ListStreamSkipsUnknownAndWrongClasses) {
  TSlideShowObjectEventList l;
  l.Add(EventWith<TSlideShowObjectEventObjectStarted>(1));
  ClassRegistry::RegisterClass(TLaterEvent::StaticClass());
  l.Add(EventWith<TLaterEvent>(1));
  auto* t = EventWith<TSlideShowObjectEventTimer>(0);
  t->StartTime = 4500;
  l.Add(t);
  l.Add(EventWith<TSlideShowObjectEventObjectFinished>(3));
  const auto bytes = Save(l);
  ClassRegistry::UnRegisterClass(TLaterEvent::StaticClass());

  TSlideShowObjectEventList back;
  ASSERT_TRUE(Load(back, bytes));
  // Four events were saved and the unknown one is dropped, so the timer moves from index 2 to 1
  // and the finished event from 3 to 2. Reading them intact shows that the skip ends at the right
  // entry.
  ASSERT_EQ(back.Count(), 3);
  EXPECT_EQ(back.GetItem(0)->ClassName(), "TSlideShowObjectEventObjectStarted");
  EXPECT_EQ(back.GetItem(0)->Actions()->Count(), 1);
  auto* bt = dynamic_cast<TSlideShowObjectEventTimer*>(back.GetItem(1));
  ASSERT_NE(bt, nullptr);
  EXPECT_EQ(bt->StartTime, 4500);  // stored after the event form
  EXPECT_EQ(bt->Actions(), nullptr);  // saved without actions: no action list
  EXPECT_EQ(back.GetItem(2)->Actions()->Count(), 3);

  // Entries that are no event kind, or carry settings their kind cannot read, are skipped; a
  // timer record of a writer without the start time reads -1.
  TMemoryStream m;
  {
    Owned<TKVFStreamWinTypes> w(New<TKVFStreamWinTypes>(&m, ssSimpleStream));
    // Writes one list entry by hand in the order class name, action count, settings flag, then the
    // optional values. Each entry has its own sub-chunk, which lets a reader pass over one it
    // rejects.
    auto entry = [&](const char* Class, int32_t SettingsFlag, bool WithTime) {
      w->BeginSubChunk(0);
      w->WriteString(Class);
      w->WriteInteger(0);  // no actions
      w->WriteInteger(SettingsFlag);
      if (SettingsFlag) w->WriteInteger(12345);
      if (WithTime) w->WriteInteger(700);
      w->EndSubChunk();
    };
    // The count includes the entries that will be rejected, so it must match the number of `entry`
    // calls below.
    w->WriteInteger(4);
    // A class that exists but is an action, not an event.
    entry("TBeepAction", 0, false);
    // The flag announces settings, which this event kind cannot read, so the entry is dropped
    // although its class is known.
    entry("TSlideShowObjectEventObjectStarted", 1, false);
    entry("TSlideShowObjectEventTimer", 0, false);
    entry("TSlideShowObjectEventObjectFinished", 0, false);
    w->Close();
  }
  TSlideShowObjectEventList crafted;
  ASSERT_TRUE(Load(crafted, Bytes(m)));
  ASSERT_EQ(crafted.Count(), 2);
  auto* ct = dynamic_cast<TSlideShowObjectEventTimer*>(crafted.GetItem(0));
  ASSERT_NE(ct, nullptr);
  EXPECT_EQ(ct->StartTime, -1);
  EXPECT_EQ(crafted.GetItem(1)->ClassName(), "TSlideShowObjectEventObjectFinished");

  // A list that ends early reports the broken stream; the events read before stay.
  auto cut = bytes;
  // Five bytes off the end damage the last entry, the finished event. The started event and the
  // timer remain, and the unknown class is skipped as before, which gives a count of 2.
  cut.resize(cut.size() - 5);
  TSlideShowObjectEventList partial;
  EXPECT_FALSE(Load(partial, cut));
  EXPECT_EQ(partial.Count(), 2);
}

TEST_F(EventsTest, AssignCopiesEventsActionsAndTimerData) {
  TSlideShowObjectEventList l;
  auto* t = EventWith<TSlideShowObjectEventTimer>(2);
  t->StartTime = 800;
  // Set so that the copy can be seen to carry the run state as well as the start time.
  t->Executed = true;
  l.Add(t);
  auto* mail = New<TExecuteProgramAction>();
  mail->Settings()->Mode = epmEMail;
  mail->Settings()->MainExec = "a@b.de";
  t->CreateActions()->Add(mail);
  TSlideShowObjectEventList copy;
  copy.Assign(&l);
  ASSERT_EQ(copy.Count(), 1);
  auto* ct = dynamic_cast<TSlideShowObjectEventTimer*>(copy.GetItem(0));
  ASSERT_NE(ct, nullptr);
  EXPECT_NE(ct, t);
  EXPECT_EQ(ct->StartTime, 800);
  EXPECT_TRUE(ct->Executed);
  // Two counting actions plus the mail action, which was added last and so sits at index 2.
  ASSERT_EQ(ct->Actions()->Count(), 3);
  auto* cm = dynamic_cast<TExecuteProgramAction*>(ct->Actions()->GetItem(2));
  ASSERT_NE(cm, nullptr);
  EXPECT_NE(cm, mail);
  EXPECT_EQ(cm->Settings()->MainExec, "a@b.de");
  // Constructed with false, the list takes the source's own pointers on `Assign`, where the
  // default list above received new event and action objects.
  TSlideShowObjectEventList shared(false);
  shared.Assign(&l);
  EXPECT_EQ(shared.GetItem(0), t);
}

TEST_F(EventsTest, ActionsOpenStartPauseAndResume) {
  Owned<TPlayableObj> o(New<TPlayableObj>());
  // Returns an owner, so an action created inside a statement lives until that statement ends,
  // after its `Execute` has returned.
  auto make = [](TExecuteProgramMode Mode, const char* Main, const char* Param) {
    auto* a = New<TExecuteProgramAction>();
    a->Settings()->Mode = Mode;
    a->Settings()->MainExec = Main;
    a->Settings()->Param = Param;
    return Owned<TExecuteProgramAction>(a);
  };
  make(epmEMail, "info@example.org", "")->Execute(player.get(), o.get(), nullptr);
  make(epmURL, "https://example.org/a b", "")->Execute(player.get(), o.get(), nullptr);
  make(epmDocument, "/tmp/x.pdf", "")->Execute(player.get(), o.get(), nullptr);
  // Only the mail address gains a prefix; the URL, with its space, and the document path arrive
  // unchanged.
  EXPECT_EQ(opened, (std::vector<std::string>{"mailto:info@example.org", "https://example.org/a b", "/tmp/x.pdf"}));
  make(epmProgram, "viewer", R"(-f "Mein Bild.jpg" ; x)")->Execute(player.get(), o.get(), nullptr);
  ASSERT_EQ(started.size(), 1u);
  // The parameter string is split at spaces, a quoted part stays one argument without its quotes,
  // and the semicolon is passed on as an ordinary argument.
  EXPECT_EQ(started[0], (std::vector<std::string>{"viewer", "-f", "Mein Bild.jpg", ";", "x"}));

  // The settings survive their stream form.
  auto a = make(epmURL, "https://x", "p q");
  TMemoryStream m;
  {
    Owned<TKVFStreamWinTypes> w(New<TKVFStreamWinTypes>(&m, ssSimpleStream));
    ASSERT_TRUE(a->SaveToKVFStream(*w));
    w->Close();
  }
  m.SetPosition(0);
  Owned<TKVFStreamWinTypes> r(New<TKVFStreamWinTypes>(&m, ssSimpleStream));
  Owned<TExecuteProgramAction> b(New<TExecuteProgramAction>());
  ASSERT_TRUE(b->LoadFromKVFStream(*r));
  EXPECT_EQ(b->Settings()->Mode, epmURL);
  EXPECT_EQ(b->Settings()->MainExec, "https://x");
  EXPECT_EQ(b->Settings()->Param, "p q");
  EXPECT_EQ(TExecuteProgramAction::StaticClass().Version().MajorVersion, "1.0");
  EXPECT_EQ(b->CodeName(), "Ausführen (Programm/URL/Datei)");
  EXPECT_EQ(b->SupportedEvents().size(), 1u);

  Owned<TPausePlayerAction> pause(New<TPausePlayerAction>());
  Owned<TPlayPlayerAction> play(New<TPlayPlayerAction>());
  // Pausing comes first so that the play action has a true state to switch back to false.
  pause->Execute(player.get(), o.get(), nullptr);
  EXPECT_TRUE(player->Paused);
  play->Execute(player.get(), o.get(), nullptr);
  EXPECT_FALSE(player->Paused);
  int beeps = 0;
  platform::SetBeepHook([&] { ++beeps; });
  Owned<TBeepAction> beep(New<TBeepAction>());
  beep->Execute(player.get(), o.get(), nullptr);
  // The hook refers to the local counter and the fixture does not clear it, so it has to be
  // removed before this test returns.
  platform::SetBeepHook({});
  EXPECT_EQ(beeps, 1);
}

}  // namespace
}  // namespace qb::test_events
