#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/ChangeNotificationAggregator.h"

using namespace qb;

namespace {

struct IName : IInterface {
  QB_INTERFACE(IName, IInterface, "{6A0F3C55-2B8E-4F8B-9D63-1C0E6B7A9F21}")
  virtual std::string Name() = 0;
};
class TName : public Implements<TInterfacedObject, IName> {
  QB_CLASS(TName, TInterfacedObject)
 public:
  explicit TName(std::string n) : FName(std::move(n)) {}
  std::string Name() override { return FName; }
  std::string FName;
};
Ref<IInterface> Named(const std::string& n) { return Ref<IInterface>(static_cast<IName*>(New<TName>(n))); }
std::string NameOf(const Ref<IInterface>& p) {
  Ref<IName> n = Query<IName>(p);
  return n ? n->Name() : "-";
}

// The data names of a notification's messages: "[a,b]".
std::string Describe(IChangeNotification* Info) {
  std::string s = "[";
  Ref<IMessageList> list = Info->GetNotifications();
  for (int32_t i = 0; i < list->GetCount(); ++i) s += (i ? "," : "") + NameOf(list->Get(i)->GetData());
  return s + "]";
}

// A subscriber that logs every notification it receives, optionally with its tag.
struct Recorder {
  Recorder(std::string* log, std::string tag = "") : Log(log), Tag(std::move(tag)) {}
  std::string* Log;
  std::string Tag;
  std::function<void(IChangeNotification*)> OnCall;
  void Changed(IChangeNotification* Info) {
    *Log += Tag + Describe(Info);
    if (OnCall) OnCall(Info);
  }
  TChangeNotifyCallback M() { return {this, &Recorder::Changed}; }
};

class AggregatorTest : public ::testing::Test {
 public:
  Ref<IChangeNotify> Agg = NewChangeNotificationAggregator();
  std::string Log;
  Recorder R{&Log};

  AggregatorTest() {
    Agg->AddCallback(R.M(), nullptr);
    // Every message queued inside a bracket is logged as "+name".
    Agg->OnQueue()->AddChangeNotifier(
        TNotifyCallBackProc([this](IInterface*, IInterface* EventData, IInterface*) {
          Ref<IMessage> msg = Query<IMessage>(EventData);
          Log += "+" + (msg ? NameOf(msg->GetData()) : "?");
        }),
        nullptr);
  }

  Ref<IMessage> Send(const std::string& name) { return Agg->Notify(nullptr, nullptr, Named(name).get()); }

  // Runs a script: "B<flag>" opens a bracket, "E" closes one (logged as "|" when it returned),
  // "n:x" notifies and "c:x" calls with data x.
  void Run(const std::string& script) {
    std::istringstream in(script);
    for (std::string op; in >> op;) {
      if (op[0] == 'B') {
        Agg->BeginUpdate(static_cast<TChangeNotificationFlag>(op[1] - '0'));
      } else if (op == "E") {
        Agg->EndUpdate();
        Log += "|";
      } else if (op.rfind("n:", 0) == 0) {
        Send(op.substr(2));
      } else if (op.rfind("c:", 0) == 0) {
        Agg->Call(nullptr, nullptr, Named(op.substr(2)).get());
      }
    }
  }
};

}  // namespace

TEST_F(AggregatorTest, BracketFlagsDecideWhatIsDeliveredWhen) {
  // Flags: 0 collect, 1 discard, 2 first only, 3 last only. "+x": queued inside a bracket.
  const struct {
    const char* script;
    const char* log;
  } cases[] = {
      {"n:a n:b", "[a][b]"},
      {"c:a", "[a]"},
      {"B0 E", "|"},
      {"B0 n:a n:b n:c E", "+a+b+c[a,b,c]|"},
      {"B1 n:a n:b E", "+a+b|"},
      {"B2 n:a n:b n:c E", "+a+b+c[a]|"},
      {"B0 n:a B2 n:b n:c E E", "+a+b+c|[a]|"},  // first only with a message already pending
      {"B3 n:a n:b n:c E", "+a+b+c[c]|"},
      {"B0 n:m1 B3 n:m2 n:m3 E n:m4 E", "+m1+m2+m3|+m4[m3,m4]|"},
      {"B0 n:a B0 n:b E n:c E", "+a+b|+c[a,b,c]|"},  // only the outermost bracket delivers
      {"B0 n:a B1 n:b E n:c E", "+a+b|+c[a,c]|"},
      {"B2 B0 n:a n:b E E", "+a+b|[a,b]|"},  // the innermost bracket's flag applies
      {"B0 n:a c:b n:c E", "+a[b]+c[a,c]|"},  // a call passes the brackets, pending ones stay
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    Ref<IChangeNotify> fresh = NewChangeNotificationAggregator();
    Log.clear();
    Agg = fresh;
    Agg->AddCallback(R.M(), nullptr);
    Agg->OnQueue()->AddChangeNotifier(
        TNotifyCallBackProc([this](IInterface*, IInterface* EventData, IInterface*) {
          Log += "+" + NameOf(Query<IMessage>(EventData)->GetData());
        }),
        nullptr);
    Run(c.script);
    EXPECT_EQ(Log, c.log);
  }
}

TEST_F(AggregatorTest, MessagesAreMarkedDeliveredAfterAllSubscribersAndRunTheirAfterCallOnce) {
  Recorder second(&Log, "B");
  R.Tag = "A";
  Agg->AddCallback(second.M(), nullptr);

  // Without a bracket the message is delivered when Notify returns; a procedure attached
  // afterwards runs at once.
  Ref<IMessage> now = Send("x");
  EXPECT_TRUE(Query<IMessageDelivery>(now)->GetDelivered());
  now->SetOnAfterCall([this](IMessage* m) { Log += "!" + NameOf(m->GetData()); });
  EXPECT_EQ(Log, "A[x]B[x]!x");

  // Inside a bracket: delivered at the end, after-call procedures after every subscriber, in
  // message order, each once; a failing subscriber and a failing procedure stop nothing.
  Log.clear();
  R.OnCall = [](IChangeNotification*) { throw Exception("subscriber fails"); };
  Agg->BeginUpdate(cfCollect);
  Ref<IMessage> a = Send("a"), b = Send("b"), c = Send("c");
  a->SetOnAfterCall([this](IMessage*) {
    Log += "!a";
    throw Exception("after-call fails");
  });
  b->SetOnAfterCall([this](IMessage*) { Log += "!b"; });
  EXPECT_FALSE(Query<IMessageDelivery>(a)->GetDelivered());
  Agg->EndUpdate();
  EXPECT_EQ(Log, "+a+b+cA[a,b,c]B[a,b,c]!a!b");
  for (auto& m : {a, b, c}) EXPECT_TRUE(Query<IMessageDelivery>(m)->GetDelivered());
  Query<IMessageDelivery>(b)->SetDelivered(true);  // no change: the procedure does not run again
  EXPECT_EQ(Log, "+a+b+cA[a,b,c]B[a,b,c]!a!b");

  // No bracket stays open behind the failures.
  Log.clear();
  R.OnCall = nullptr;
  Send("d");
  EXPECT_EQ(Log, "A[d]B[d]");
}

TEST_F(AggregatorTest, DroppedMessagesNeverRunTheirAfterCall) {
  int runs = 0;
  Agg->BeginUpdate(cfDiscard);
  Send("a")->SetOnAfterCall([&](IMessage*) { ++runs; });
  Agg->EndUpdate();
  Agg->BeginUpdate(cfLastOnly);
  Send("b")->SetOnAfterCall([&](IMessage*) { ++runs; });  // replaced by c
  Send("c");
  Agg->EndUpdate();
  EXPECT_EQ(Log, "+a+b+c[c]");
  EXPECT_EQ(runs, 0);

  // Messages still pending when the aggregator dies are dropped.
  Agg->BeginUpdate(cfCollect);
  Send("d")->SetOnAfterCall([&](IMessage*) { ++runs; });
  Agg = nullptr;
  EXPECT_EQ(runs, 0);
}

TEST_F(AggregatorTest, MessagesSentDuringADeliveryFollowInFurtherNotifications) {
  // During a delivery the subscriber sends b once; it is queued (the delivery's own bracket is
  // open) and delivered before the outer Notify returns.
  bool sent = false;
  R.OnCall = [&](IChangeNotification*) {
    if (!std::exchange(sent, true)) Send("b");
  };
  Send("a");
  EXPECT_EQ(Log, "[a]+b[b]");

  // The same for a Call; inside an outer bracket what its subscribers send stays pending.
  Log.clear();
  sent = false;
  Agg->Call(nullptr, nullptr, Named("a").get());
  EXPECT_EQ(Log, "[a]+b[b]");
  Log.clear();
  sent = false;
  Agg->BeginUpdate(cfCollect);
  Agg->Call(nullptr, nullptr, Named("a").get());
  EXPECT_EQ(Log, "[a]+b");
  Agg->EndUpdate();
  EXPECT_EQ(Log, "[a]+b[b]");
}

TEST_F(AggregatorTest, EndUpdateWithoutBracketFailsAndChangesNothing) {
  EXPECT_THROW(Agg->EndUpdate(), EListError);
  Agg->BeginUpdate(cfCollect);
  Send("a");
  Agg->EndUpdate();
  EXPECT_THROW(Agg->EndUpdate(), EListError);
  Send("b");
  EXPECT_EQ(Log, "+a[a][b]");
}

TEST_F(AggregatorTest, EachSubscriberSeesItsOwnUserDataAndKeepsItsFirstPlace) {
  std::string seen;
  Recorder other(&Log, "O");
  R.OnCall = [&](IChangeNotification* Info) { seen += "R:" + NameOf(Info->GetUserData()) + " "; };
  other.OnCall = [&](IChangeNotification* Info) { seen += "O:" + NameOf(Info->GetUserData()) + " "; };
  Agg->AddCallback(other.M(), Named("o").get());
  Agg->AddCallback(R.M(), Named("r2").get());  // already subscribed: keeps its place, new data
  Agg->RemoveCallback(Recorder(&Log).M());      // not subscribed: nothing happens
  Send("a");
  EXPECT_EQ(seen, "R:r2 O:o ");
  EXPECT_EQ(Log, "[a]O[a]");

  Agg->RemoveCallback(R.M());
  Send("b");
  EXPECT_EQ(Log, "[a]O[a]O[b]");
  Agg->ClearCallbacks();
  Send("c");
  EXPECT_EQ(Log, "[a]O[a]O[b]");
}

TEST_F(AggregatorTest, ChangingTheSubscribersDuringAPassSkipsOnlyTheRemovedOnes) {
  Recorder b(&Log, "B"), c(&Log, "C");
  R.Tag = "A";
  Agg->AddCallback(b.M(), nullptr);
  Agg->AddCallback(c.M(), nullptr);

  // A unsubscribes itself: B, right behind it, is still called.
  R.OnCall = [&](IChangeNotification*) { Agg->RemoveCallback(R.M()); };
  Send("1");
  EXPECT_EQ(Log, "A[1]B[1]C[1]");
  Log.clear();
  Send("2");
  EXPECT_EQ(Log, "B[2]C[2]");

  // B unsubscribes C: C is not called any more; a subscriber added now waits for the next pass.
  Log.clear();
  Recorder d(&Log, "D");
  b.OnCall = [&](IChangeNotification*) {
    Agg->RemoveCallback(c.M());
    Agg->AddCallback(d.M(), nullptr);
  };
  Send("3");
  EXPECT_EQ(Log, "B[3]");
  Log.clear();
  b.OnCall = nullptr;
  Send("4");
  EXPECT_EQ(Log, "B[4]D[4]");
}

TEST_F(AggregatorTest, ThreadsSendingAtOnceLoseNothing) {
  int received = 0;
  std::atomic<int> afterCalls{0};
  R.OnCall = [&](IChangeNotification* Info) { received += Info->GetNotifications()->GetCount(); };
  constexpr int kThreads = 4, kMessages = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kMessages; ++i) {
        if (i % 50 == 0) Agg->BeginUpdate(t % 2 ? cfCollect : cfLastOnly);
        Ref<IMessage> m = Agg->Notify(nullptr, nullptr, nullptr);
        m->SetOnAfterCall([&](IMessage*) { ++afterCalls; });  // runs under the aggregator's lock
        if (i % 50 == 49) Agg->EndUpdate();
      }
    });
  for (auto& t : threads) t.join();
  // Last-only brackets may replace messages of other threads; every delivered one ran its
  // procedure exactly once, and nothing is left pending.
  EXPECT_EQ(received, afterCalls);
  EXPECT_GT(received, 0);
  const int before = received;
  Agg->Notify(nullptr, nullptr, nullptr);
  EXPECT_EQ(received, before + 1);
}
