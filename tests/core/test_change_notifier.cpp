/*
 * Tests how a change notifier keeps its subscriber list and how a Notify pass walks it. The
 * fixture holds one notifier and four subscribers that write into a shared text log, so a test
 * subscribes some of them, runs a pass and compares one string that shows both order and
 * arguments. Some tests call back into the notifier from inside a subscriber, to change the list
 * or to start a nested pass. The rest check lifetimes by reference counts, the creator object, and
 * notifying from several threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/ChangeNotifier.h"

namespace test_change_notifier {

using namespace qb;

namespace {

// A counted object used as sender, event data and user data.
struct INamed : IInterface {
  QB_INTERFACE(INamed, IInterface, "{5DDC7441-7A3D-4172-85D2-DF8D06669338}")
  virtual std::string Name() = 0;
};
class TNamed : public Implements<TInterfacedObject, INamed> {
  QB_CLASS(TNamed, TInterfacedObject)
 public:
  explicit TNamed(std::string n) : FName(std::move(n)) {}
  std::string Name() override { return FName; }
  std::string FName;
};
Ref<INamed> Named(const char* n) { return Ref<INamed>(New<TNamed>(n)); }
// Goes through Query, so a null pointer comes out as "-" in the log instead of needing a check at
// each call.
std::string NameOf(IInterface* p) {
  Ref<INamed> n = Query<INamed>(p);
  return n ? n->Name() : "-";
}

// A subscriber object with two methods of each kind; every call is logged as "<name><tag>".
struct Subscriber {
  Subscriber(std::string tag, std::string* log) : Tag(std::move(tag)), Log(log) {}
  std::string Tag;
  std::string* Log;
  std::function<void()> OnCall;  // runs inside the call

  // Both data pointers are read as int*, so tests using this kind must pass the address of an int
  // or null. Event data 7 with user data 9 logs "A(7,9)"; the sender is not logged.
  void Ptr(IInterface*, void* EventData, void* UserData) {
    *Log += Tag + "(" + (EventData ? std::to_string(*static_cast<int*>(EventData)) : "-") + "," +
            (UserData ? std::to_string(*static_cast<int*>(UserData)) : "-") + ")";
    // The entry is written before OnCall runs, so whatever a nested pass logs stands behind the
    // entry of the call that started it.
    if (OnCall) OnCall();
  }
  void Intf(IInterface* Sender, IInterface* EventData, IInterface* UserData) {
    *Log += Tag + "[" + NameOf(Sender) + "," + NameOf(EventData) + "," + NameOf(UserData) + "]";
    if (OnCall) OnCall();
  }
  // Has the signature of Intf but is another method, which lets one object hold two subscriptions.
  // It does not run OnCall.
  void Other(IInterface*, IInterface*, IInterface*) { *Log += Tag + "'"; }
  TMethodNotifyCallBack P() { return {this, &Subscriber::Ptr}; }
  TMethodNotifyCallBackIntf I() { return {this, &Subscriber::Intf}; }
};

class ChangeNotifierTest : public ::testing::Test {
 public:
  Ref<IChangeNotifierIntf> N = NewChangeNotifier();
  std::string Log;
  // All four append to the same Log through a raw pointer; that is what makes the order between
  // subscribers visible.
  Subscriber A{"A", &Log}, B{"B", &Log}, C{"C", &Log}, D{"D", &Log};
  void Pass(const char* event = "e") {
    // The local reference keeps the event object alive until Notify has returned.
    Ref<INamed> e = Named(event);
    // The cast names the overload for interface event data; the other one takes void*. The null
    // sender shows as "-" in the expected texts.
    N->Notify(static_cast<IInterface*>(e.get()), nullptr);
  }
  std::string PassLog(const char* event = "e") {
    Log.clear();
    Pass(event);
    return Log;
  }
};

}  // namespace

TEST_F(ChangeNotifierTest, SameMethodKeepsOneSubscriptionAtItsFirstPlaceWithTheLatestUserData) {
  Ref<INamed> u1 = Named("u1"), u2 = Named("u2");
  N->AddChangeNotifier(A.I(), u1.get());
  N->AddChangeNotifier(B.I(), nullptr);
  // A is already in first place with u1. Adding it again replaces the user data by u2 but does not
  // move it behind B, and it is still called once.
  N->AddChangeNotifier(A.I(), u2.get());
  EXPECT_EQ(PassLog(), "A[-,e,u2]B[-,e,-]");

  // Another method of the same object, and the same method of another object, are new ones.
  N->AddChangeNotifier(TMethodNotifyCallBackIntf(&A, &Subscriber::Other), nullptr);
  N->AddChangeNotifier(C.I(), nullptr);
  EXPECT_EQ(PassLog(), "A[-,e,u2]B[-,e,-]A'C[-,e,-]");

  // Takes away only A's Intf subscription; the one for Other on the same object stays and keeps
  // its place after B.
  N->RemoveChangeNotifier(A.I());
  N->RemoveChangeNotifier(D.I());                 // not subscribed: nothing
  N->RemoveChangeNotifier(TMethodNotifyCallBackIntf());  // unset: equals nothing
  EXPECT_EQ(PassLog(), "B[-,e,-]A'C[-,e,-]");
}

TEST_F(ChangeNotifierTest, AnonymousProceduresAreNeverTheSameOnlyClearRemovesThem) {
  int calls = 0;
  TNotifyCallBackProc proc = [&](IInterface*, IInterface*, IInterface*) { ++calls; };
  N->AddChangeNotifier(proc, nullptr);
  // Even the same variable added twice makes two entries, so one pass raises calls by 2. A method
  // added twice would be merged instead.
  N->AddChangeNotifier(proc, nullptr);
  N->AddChangeNotifier(A.I(), nullptr);
  N->RemoveChangeNotifier(A.I());
  Pass();
  EXPECT_EQ(calls, 2);
  // A procedure has no object and method to compare, so it can't be removed singly. After the
  // clear the second pass leaves calls at 2.
  N->ClearCallbacks();
  Pass();
  EXPECT_EQ(calls, 2);
}

TEST_F(ChangeNotifierTest, EventDataReachesOnlyTheMatchingKinds) {
  int eventValue = 7, userValue = 9;
  Ref<INamed> sender = Named("s"), data = Named("d"), user = Named("u");
  N->AddChangeNotifier(A.P(), &userValue);
  N->AddChangeNotifier(B.I(), user.get());
  N->AddChangeNotifier([&](IInterface* s, IInterface* e, IInterface* u) {
    Log += "C{" + NameOf(s) + "," + NameOf(e) + "," + NameOf(u) + "}";
  }, user.get());

  Log.clear();
  // A raw pointer can't be passed on as an interface, so B and C get null event data while sender
  // and user data still arrive. A reads the 7.
  N->Notify(static_cast<void*>(&eventValue), sender.get());
  EXPECT_EQ(Log, "A(7,9)B[s,-,u]C{s,-,u}");

  Log.clear();
  // The reverse case: now B and C see the event object, and A gets null event data but keeps its
  // own user data 9.
  N->Notify(static_cast<IInterface*>(data.get()), sender.get());
  EXPECT_EQ(Log, "A(-,9)B[s,d,u]C{s,d,u}");
}

TEST_F(ChangeNotifierTest, FailingSubscriberIsSkippedSilently) {
  // Both throwing procedures stand before B, so B's entry in the log proves that the pass went on
  // after each failure.
  N->AddChangeNotifier([](IInterface*, IInterface*, IInterface*) { throw Exception("boom"); }, nullptr);
  N->AddChangeNotifier(TNotifyCallBackProc([](IInterface*, IInterface*, IInterface*) { throw EReadError("x"); }),
                       nullptr);
  N->AddChangeNotifier(B.I(), nullptr);
  EXPECT_NO_THROW(Pass());
  EXPECT_EQ(Log, "B[-,e,-]");
}

// A programming error in a subscriber is not an error of the program's own kinds: it reaches the
// caller instead of vanishing in the pass.
TEST_F(ChangeNotifierTest, ForeignExceptionOfSubscriberReachesCaller) {
  // An int lies outside the Exception classes, so the notifier must not swallow it.
  N->AddChangeNotifier(TNotifyCallBackProc([](IInterface*, IInterface*, IInterface*) { throw 42; }), nullptr);
  EXPECT_THROW(Pass(), int);
}

// Changes of the subscriber list made by A while a pass runs (subscribers A, B, C). The pass
// calls what was subscribed when it began, less what was removed meanwhile.
TEST_F(ChangeNotifierTest, ChangesDuringAPassAffectOnlyRemovedAndAddedSubscribers) {
  // The field pass holds the calls expected in the pass during which A acts, next those of the
  // pass after it.
  struct Case {
    const char* what;
    std::function<void(ChangeNotifierTest&)> action;
    const char* pass;
    const char* next;
  };
  const Case cases[] = {
      {"A removes itself", [](ChangeNotifierTest& t) { t.N->RemoveChangeNotifier(t.A.I()); }, "ABC", "BC"},
      {"A removes B", [](ChangeNotifierTest& t) { t.N->RemoveChangeNotifier(t.B.I()); }, "AC", "AC"},
      {"A removes itself and C", [](ChangeNotifierTest& t) {
         // B was neither removed nor added, so it is still called although the entry before it and
         // the one after it vanish: "AB".
         t.N->RemoveChangeNotifier(t.A.I());
         t.N->RemoveChangeNotifier(t.C.I());
       }, "AB", "B"},
      {"A adds D", [](ChangeNotifierTest& t) { t.N->AddChangeNotifier(t.D.I(), nullptr); }, "ABC", "ABCD"},
      {"A clears", [](ChangeNotifierTest& t) { t.N->ClearCallbacks(); }, "A", ""},
      {"A clears and adds B again", [](ChangeNotifierTest& t) {
         t.N->ClearCallbacks();
         // The clear ended B's old subscription, and the new one counts as added during the pass.
         // B is therefore silent now and called first in the next pass.
         t.N->AddChangeNotifier(t.B.I(), nullptr);
       }, "A", "B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case needs an empty notifier, or the subscriptions left by the case before would mix
    // in.
    N = NewChangeNotifier();
    std::string calls;
    bool first = true;
    // Captures s by value because the loop variable is gone when the hook runs.
    for (Subscriber* s : {&A, &B, &C, &D}) s->OnCall = [&calls, s] { calls += s->Tag; };
    // Has to follow the loop above, which gives A a plain hook too.
    A.OnCall = [&, this] {
      calls += "A";
      // The exchange yields true just once, so the action runs in the first pass and the second
      // one shows its lasting effect.
      if (std::exchange(first, false)) c.action(*this);
    };
    for (Subscriber* s : {&A, &B, &C}) N->AddChangeNotifier(s->I(), nullptr);
    Pass();
    EXPECT_EQ(calls, c.pass);
    calls.clear();
    Pass();
    EXPECT_EQ(calls, c.next);
  }
}

TEST_F(ChangeNotifierTest, NestedNotifyRunsACompletePassOfItsOwnFirst) {
  int depth = 0;
  A.OnCall = [&] {
    // The counter is raised by the outer call, so A's call in the inner pass sees 1 and doesn't
    // notify again; without it the recursion would not end.
    if (depth++ == 0) Pass("inner");
  };
  N->AddChangeNotifier(A.I(), nullptr);
  N->AddChangeNotifier(B.I(), nullptr);
  Pass("outer");
  // The inner pass serves A and B completely before the outer one moves on to B.
  EXPECT_EQ(Log, "A[-,outer,-]A[-,inner,-]B[-,inner,-]B[-,outer,-]");
}

TEST_F(ChangeNotifierTest, UserDataAndProceduresLiveAsLongAsTheirSubscription) {
  Ref<INamed> user = Named("u");
  auto captured = std::make_shared<int>(0);
  N->AddChangeNotifier(A.I(), user.get());
  N->AddChangeNotifier([captured](IInterface*, IInterface*, IInterface*) {}, user.get());
  // The local variable and the two subscriptions make 3.
  EXPECT_EQ(static_cast<TNamed*>(user.get())->RefCount(), 3);
  // One count is the local pointer, the other the copy inside the stored procedure.
  EXPECT_EQ(captured.use_count(), 2);
  N->RemoveChangeNotifier(A.I());
  EXPECT_EQ(static_cast<TNamed*>(user.get())->RefCount(), 2);
  N = nullptr;  // the notifier goes with its last reference
  EXPECT_EQ(static_cast<TNamed*>(user.get())->RefCount(), 1);
  EXPECT_EQ(captured.use_count(), 1);
}

TEST(ChangeNotifierCreator, EveryRequestGivesANewIndependentNotifier) {
  Ref<ICreator> creator(New<TIChangeNotifierCreator>());
  Ref<IChangeNotifierIntf> a = Query<IChangeNotifierIntf>(creator->CreateInterface());
  Ref<IChangeNotifier> b = Query<IChangeNotifier>(creator->CreateInterface());
  ASSERT_TRUE(a && b);
  EXPECT_FALSE(SameInterfaceObject(a, b));
  int calls = 0;
  a->AddChangeNotifier([&](IInterface*, IInterface*, IInterface*) { ++calls; }, nullptr);
  // Notifying b first would raise calls if the two shared a list; only a's pass may count. The
  // cast is needed because a bare nullptr fits both Notify overloads.
  b->Notify(static_cast<void*>(nullptr), nullptr);
  a->Notify(static_cast<void*>(nullptr), nullptr);
  EXPECT_EQ(calls, 1);
  // The multicast operations are there too.
  EXPECT_TRUE(Query<IMulticastEvent<TMultiMethodCallback>>(a));
}

// Several threads notify a plain notifier while another subscribes and unsubscribes: every
// pass reaches the permanent subscriber once, on the notifying thread.
TEST(ChangeNotifierThreads, PlainNotifierServesConcurrentThreads) {
  Ref<IChangeNotifierIntf> n = NewChangeNotifier();
  // Atomic because the subscriber runs on four notifying threads at once.
  std::atomic<int> calls{0};
  n->AddChangeNotifier([&](IInterface*, IInterface*, IInterface*) { ++calls; }, nullptr);
  constexpr int kThreads = 4, kPasses = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < kPasses; ++i) n->Notify(static_cast<void*>(nullptr), nullptr);
    });
  std::string log;
  Subscriber s{"S", &log};
  threads.emplace_back([&] {
    for (int i = 0; i < kPasses; ++i) {
      n->AddChangeNotifier(s.I(), nullptr);
      n->RemoveChangeNotifier(s.I());
    }
  });
  // The thread bodies capture locals by reference, so all must be joined before the test ends. The
  // total is then 4 * 200 = 800 calls.
  for (auto& t : threads) t.join();
  EXPECT_EQ(calls.load(), kThreads * kPasses);
}

}  // namespace test_change_notifier
