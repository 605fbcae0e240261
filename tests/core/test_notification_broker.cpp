#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <sstream>
#include <string>

#include "core/NotificationBroker.h"

namespace test_notification_broker {

using namespace qb;

namespace {

struct IName : IInterface {
  QB_INTERFACE(IName, IInterface, "{0D7C1B2E-5A43-4E58-8C61-9B7F2A3D4E15}")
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

// "name" for named data, "channel:name" for broadcast data, "-" for none.
std::string NameOf(const Ref<IInterface>& p) {
  if (Ref<IBroadcastEventData> b = Query<IBroadcastEventData>(p)) return b->GetChannelName() + ":" + NameOf(b->GetEventData());
  Ref<IName> n = Query<IName>(p);
  return n ? n->Name() : "-";
}

struct Recorder {
  std::string* Log;
  std::string Tag;
  std::function<void(IChangeNotification*)> OnCall;
  void Changed(IChangeNotification* Info) {
    std::string s = Tag + "[";
    Ref<IMessageList> list = Info->GetNotifications();
    for (int32_t i = 0; i < list->GetCount(); ++i) s += (i ? "," : "") + NameOf(list->Get(i)->GetData());
    *Log += s + "]";
    if (OnCall) OnCall(Info);
  }
  TChangeNotifyCallback M() { return {this, &Recorder::Changed}; }
};

class BrokerTest : public ::testing::Test {
 public:
  Ref<INotificationBroker> Broker = NewNotificationBroker();
  std::string Log;
  std::deque<Recorder> Recorders;

  // Subscribes a recorder to the channel; the broadcast channel's recorder is tagged "*".
  Recorder& Listen(const std::string& channel) {
    Recorders.push_back({&Log, channel.empty() ? "*" : channel, nullptr});
    Broker->GetBroker(channel)->AddCallback(Recorders.back().M(), nullptr);
    return Recorders.back();
  }

  // "B<flag>" and "E" bracket the broker, "<channel>:<data>" notifies, "!<channel>:<data>" calls.
  void Run(const std::string& script) {
    std::istringstream in(script);
    for (std::string op; in >> op;) {
      const auto colon = op.find(':');
      if (colon == std::string::npos) {
        if (op == "E")
          Broker->EndUpdate();
        else
          Broker->BeginUpdate(static_cast<TChangeNotificationFlag>(op[1] - '0'));
      } else if (op[0] == '!') {
        Broker->Call(op.substr(1, colon - 1), Named(op.substr(colon + 1)).get(), nullptr);
      } else {
        Broker->Notify(op.substr(0, colon), Named(op.substr(colon + 1)).get(), nullptr);
      }
    }
  }
};

}  // namespace

TEST_F(BrokerTest, NotifyReachesTheChannelThenTheBroadcastChannelAndCallOnlyTheChannel) {
  std::string seen;
  Recorder& a = Listen("A");
  Recorder& all = Listen("");
  a.OnCall = [&](IChangeNotification* Info) {
    Ref<IMessage> m = Info->GetFirstMessage();
    seen += "A:" + NameOf(m->GetOwner()) + "," + NameOf(m->GetSender()) + "," + NameOf(m->GetData()) + " ";
  };
  all.OnCall = [&](IChangeNotification* Info) {
    Ref<IMessage> m = Info->GetFirstMessage();
    Ref<IBroadcastEventData> b = Query<IBroadcastEventData>(m->GetData());
    seen += std::string("*:") + (SameInterfaceObject(m->GetSender(), Broker) ? "broker" : "?") + "," +
            NameOf(b->GetEventData()) + "," + b->GetChannelName() + "," + NameOf(b->GetSender()) + " ";
  };
  // Watchers hear of every delivery first, with the channel's name.
  Broker->GetOnBeforeNotify()->AddChangeNotifier(
      TNotifyCallBackProc([&](IInterface* Sender, IInterface* EventData, IInterface*) {
        Ref<IDataContainer<std::string>> name = Query<IDataContainer<std::string>>(EventData);
        Log += "^" + name->GetValue() + (SameInterfaceObject(Sender, AsIntf(Broker.get())) ? "" : "?");
      }),
      nullptr);

  Broker->Notify("A", Named("d").get(), Named("s").get());
  EXPECT_EQ(Log, "^AA[d]^*[A:d]");
  EXPECT_EQ(seen, "A:-,s,d *:broker,d,A,s ");

  Log.clear();
  Broker->Call("A", Named("d").get(), Named("s").get());
  EXPECT_EQ(Log, "^AA[d]");

  // A name nobody asked for has no channel: the message is lost, nothing is broadcast.
  Log.clear();
  Broker->Notify("Y", Named("y").get(), nullptr);
  Broker->Call("Y", Named("y").get(), nullptr);
  EXPECT_EQ(Log, "");
  Broker->GetBroker("X");
  Broker->Notify("X", Named("x").get(), nullptr);
  EXPECT_EQ(Log, "^X^*[X:x]");
}

TEST_F(BrokerTest, ClosingABracketClosesTheChannelsInTheOrderTheyLastReceivedAMessage) {
  // Channels in order of creation: the broadcast channel, A, B, a.
  Listen("");
  Listen("A");
  Listen("B");
  Listen("a");
  const struct {
    const char* script;
    const char* log;
  } cases[] = {
      {"B0 A:m1 B:m2 A:m3 E", "B[m2]A[m1,m3]*[A:m1,B:m2,A:m3]"},
      // A nested bracket empties the record: A queued only before it and closes last.
      {"B0 A:m1 B0 B:m2 E E", "B[m2]*[A:m1,B:m2]A[m1]"},
      // Names differing only in letter case are different channels; both deliver.
      {"B0 a:x A:y E a:z", "a[x]A[y]*[a:x,A:y]a[z]*[a:z]"},
      {"B3 A:m1 A:m2 B:m3 E", "A[m2]B[m3]*[B:m3]"},
      {"B1 A:m1 E A:m2", "A[m2]*[A:m2]"},
      {"B0 A:m1 !A:m2 E", "A[m2]A[m1]*[A:m1]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    Log.clear();
    Run(c.script);
    EXPECT_EQ(Log, c.log);
  }
}

TEST_F(BrokerTest, AChannelCreatedInsideABracketHoldsItsMessagesUntilTheOutermostEnd) {
  Broker->BeginUpdate(cfCollect);
  Broker->BeginUpdate(cfCollect);
  Listen("N");
  Broker->Notify("N", Named("x").get(), nullptr);
  Broker->EndUpdate();
  EXPECT_EQ(Log, "");
  Broker->EndUpdate();
  EXPECT_EQ(Log, "N[x]");
}

TEST_F(BrokerTest, EndUpdateWithoutBracketFailsBeforeTouchingAChannel) {
  Listen("A");
  EXPECT_THROW(Broker->EndUpdate(), EArgumentOutOfRangeException);
  Broker->Notify("A", Named("x").get(), nullptr);
  EXPECT_EQ(Log, "A[x]");
}

TEST_F(BrokerTest, AMasterFeedsItsChannelUntilItIsUnregistered) {
  TChangeNotifier* first = New<TChangeNotifier>();
  Ref<IChangeNotifierIntf> master(first), other = NewChangeNotifier();
  Broker->RegisterNotifier("M", master.get());
  Recorder& m = Listen("M");
  m.OnCall = [&](IChangeNotification* Info) { Log += "<" + NameOf(Info->GetFirstMessage()->GetSender()) + ">"; };
  master->Notify(Named("d").get(), Named("s").get());
  int pointerData = 7;
  master->Notify(static_cast<void*>(&pointerData), nullptr);  // reaches the channel without data
  EXPECT_EQ(Log, "M[d]<s>M[-]<->");

  // Registering another master for the channel replaces the first one.
  Log.clear();
  Broker->RegisterNotifier("M", other.get());
  master->Notify(Named("old").get(), nullptr);
  other->Notify(Named("new").get(), nullptr);
  EXPECT_EQ(Log, "M[new]<->");
  EXPECT_EQ(first->Count(), 0);

  // Unregistered: the master comes back, stops feeding, and the name has no channel.
  Log.clear();
  Ref<IChangeNotify> held = Broker->GetBroker("M");
  EXPECT_TRUE(SameInterfaceObject(Broker->UnregisterNotifier("M"), other));
  EXPECT_EQ(Broker->UnregisterNotifier("M"), nullptr);
  other->Notify(Named("x").get(), nullptr);
  Broker->Notify("M", Named("y").get(), nullptr);
  EXPECT_EQ(Log, "");
  // GetBroker makes a new, empty channel; the old aggregator still works for whoever holds it
  // but no longer reaches the broker's watchers.
  EXPECT_FALSE(SameInterfaceObject(Broker->GetBroker("M"), held));
  Broker->GetOnBeforeNotify()->AddChangeNotifier(
      TNotifyCallBackProc([&](IInterface*, IInterface*, IInterface*) { Log += "^"; }), nullptr);
  held->Notify(nullptr, nullptr, Named("z").get());
  EXPECT_EQ(Log, "M[z]<->");
}

// The copies go out through the broadcast master: while it feeds the broadcast channel they
// arrive there; once another master took its place they are lost; once the channel was
// unregistered they reach whoever subscribed to the master that came back.
TEST_F(BrokerTest, BroadcastCopiesFollowTheBroadcastMaster) {
  Listen("");
  Listen("A");
  Broker->Notify("A", Named("a").get(), nullptr);
  EXPECT_EQ(Log, "A[a]*[A:a]");

  Log.clear();
  Ref<IChangeNotifierIntf> other = NewChangeNotifier();
  Broker->RegisterNotifier("", other.get());
  Broker->Notify("A", Named("b").get(), nullptr);
  other->Notify(Named("o").get(), nullptr);
  EXPECT_EQ(Log, "A[b]*[o]");

  Log.clear();
  Ref<INotificationBroker> second = NewNotificationBroker();
  second->GetBroker("B");
  Ref<IChangeNotifierIntf> master = second->UnregisterNotifier("");
  ASSERT_NE(master, nullptr);
  master->AddChangeNotifier(TNotifyCallBackProc([&](IInterface* Sender, IInterface* EventData, IInterface*) {
                              Log += (SameInterfaceObject(Sender, AsIntf(second.get())) ? "from second:" : "?") +
                                     NameOf(Ref<IInterface>(EventData)) + " ";
                            }),
                            nullptr);
  second->Notify("B", Named("c").get(), nullptr);
  EXPECT_EQ(Log, "from second:B:c ");
}

TEST_F(BrokerTest, ADestroyedBrokerLeavesNoSubscriptionBehind) {
  TChangeNotifier* raw = New<TChangeNotifier>();
  Ref<IChangeNotifierIntf> master(raw);
  Broker->RegisterNotifier("M", master.get());
  Listen("M");
  Ref<IChangeNotify> held = Broker->GetBroker("M");
  EXPECT_EQ(raw->Count(), 1);
  Broker = nullptr;
  EXPECT_EQ(raw->Count(), 0);
  master->Notify(Named("x").get(), nullptr);
  held->Notify(nullptr, nullptr, Named("y").get());
  EXPECT_EQ(Log, "M[y]");
}

TEST_F(BrokerTest, ASubscriberMayReleaseTheLastReferenceToTheBrokerDuringADelivery) {
  // Through Notify, through a master, and while the channels are being closed.
  Ref<IChangeNotifierIntf> master = NewChangeNotifier();
  for (int path = 0; path < 3; ++path) {
    SCOPED_TRACE(path);
    Broker = NewNotificationBroker();
    Log.clear();
    Broker->RegisterNotifier("A", master.get());
    Listen("A").OnCall = [&](IChangeNotification*) { Broker = nullptr; };
    INotificationBroker* broker = Broker.get();
    if (path == 0) broker->Notify("A", Named("x").get(), nullptr);
    if (path == 1) master->Notify(Named("x").get(), nullptr);
    if (path == 2) {
      broker->BeginUpdate(cfCollect);
      broker->Notify("A", Named("x").get(), nullptr);
      broker->EndUpdate();
    }
    EXPECT_EQ(Log, "A[x]");
    EXPECT_EQ(Broker, nullptr);
  }
}

}  // namespace test_notification_broker
