#pragma once
// The notification broker: a switchboard of named channels, each one change-notification
// aggregator. Publishers send to a channel by name or register a master notifier that feeds
// it; subscribers ask for the channel's aggregator (GetBroker creates the channel on first
// use) and subscribe to it. A bracket opened on the broker opens on every channel; closing it
// closes the channels in the order in which they last received a message, then the others.
// The channel with the empty name is the broadcast channel: it receives a copy of every
// message notified on a named channel.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/ChangeNotificationAggregator.h"
#include "core/WeakReferences.h"

namespace qb {

struct INotificationBroker : IInterface {
  QB_INTERFACE(INotificationBroker, IInterface, "{BEBC15D8-8617-438B-BEF5-1A643989CBEF}")
  // Creates the channel, fed by MasterNotifier when that is set. For a channel that exists,
  // MasterNotifier takes the place of its master (the previous one stops feeding it).
  virtual void RegisterNotifier(std::string_view ChannelName, IChangeNotifierIntf* MasterNotifier) = 0;
  // Removes the channel and answers its master (empty when there is no such channel).
  virtual Ref<IChangeNotifierIntf> UnregisterNotifier(std::string_view ChannelName) = 0;
  // Sends to the channel (and a copy to the broadcast channel); lost when there is no channel.
  virtual void Notify(std::string_view ChannelName, IInterface* EventData, IInterface* Sender) = 0;
  // Delivers at once past every bracket, to the channel's subscribers only.
  virtual void Call(std::string_view ChannelName, IInterface* EventData, IInterface* Sender) = 0;
  // The channel's aggregator; a missing channel is created first.
  virtual Ref<IChangeNotify> GetBroker(std::string_view ChannelName) = 0;
  // Raised before every delivery on any channel, with the channel's name in a
  // TDataContainer<std::string> and the broker as sender.
  virtual Ref<IChangeNotifierIntf> GetOnBeforeNotify() = 0;
  virtual void BeginUpdate(TChangeNotificationFlag Flags) = 0;
  // Raises EArgumentOutOfRangeException when no bracket is open.
  virtual void EndUpdate() = 0;
};

struct IBrokerChannel : IInterface {
  QB_INTERFACE(IBrokerChannel, IInterface, "{AD6F7FA1-C07E-4C39-B207-BC9BFF5B1DE1}")
  virtual void SetMaster(IChangeNotifierIntf* Value) = 0;
  virtual void SetBroker(IChangeNotify* Value) = 0;
  virtual void SetChannelName(const std::string& Value) = 0;
  virtual Ref<IChangeNotifierIntf> GetMaster() = 0;
  virtual Ref<IChangeNotify> GetBroker() = 0;
  virtual std::string GetChannelName() = 0;
};

// The data of a broadcast message: what was notified, on which channel, by whom.
struct IBroadcastEventData : IInterface {
  QB_INTERFACE(IBroadcastEventData, IInterface, "{BC267953-141F-4AAD-AC33-9B5F6B02971B}")
  virtual Ref<IInterface> GetEventData() = 0;
  virtual std::string GetChannelName() = 0;
  virtual Ref<IInterface> GetSender() = 0;
};

class TBrokerChannel : public Implements<TWeakReferenceable, IBrokerChannel> {
  QB_CLASS(TBrokerChannel, TWeakReferenceable)
 public:
  void SetMaster(IChangeNotifierIntf* Value) override { FMaster = Ref<IChangeNotifierIntf>(Value); }
  void SetBroker(IChangeNotify* Value) override { FBroker = Ref<IChangeNotify>(Value); }
  void SetChannelName(const std::string& Value) override { FChannelName = Value; }
  Ref<IChangeNotifierIntf> GetMaster() override { return FMaster; }
  Ref<IChangeNotify> GetBroker() override { return FBroker; }
  std::string GetChannelName() override { return FChannelName; }
  // The name without a copy, for the broker's own reading.
  const std::string& ChannelName() const noexcept { return FChannelName; }

 private:
  Ref<IChangeNotifierIntf> FMaster;
  Ref<IChangeNotify> FBroker;
  std::string FChannelName;
};

class TBroadcastEventData : public Implements<TInterfacedObject, IBroadcastEventData> {
  QB_CLASS(TBroadcastEventData, TInterfacedObject)
 public:
  TBroadcastEventData(IInterface* AEventData, std::string AChannelName, IInterface* ASender)
      : FEventData(AEventData), FChannelName(std::move(AChannelName)), FSender(ASender) {}
  Ref<IInterface> GetEventData() override { return FEventData; }
  std::string GetChannelName() override { return FChannelName; }
  Ref<IInterface> GetSender() override { return FSender; }

 private:
  Ref<IInterface> FEventData;
  std::string FChannelName;
  Ref<IInterface> FSender;
};

// A data container that does not keep its object alive: it answers the object while it lives
// and empty afterwards. The object must derive from TWeakReferenceable.
template <class I>
class TWeakRefDataContainer : public Implements<TInterfacedObject, IDataContainer<Ref<I>>> {
 public:
  static const MetaClass& StaticClass() {
    static const TypedMeta<TWeakRefDataContainer> meta("TWeakRefDataContainer<T>", &TInterfacedObject::StaticClass());
    return meta;
  }
  const MetaClass& ClassType() const override { return StaticClass(); }

  TWeakRefDataContainer() = default;
  explicit TWeakRefDataContainer(I* AValue) { FValue.Assign(AValue); }
  Ref<I> GetValue() override { return FValue.Get(); }
  void SetValue(const Ref<I>& AValue) override { FValue.Assign(AValue.get()); }

 private:
  TWeakRef<I> FValue;
};

class TNotificationBroker : public Implements<TInterfacedObject, INotificationBroker> {
  QB_CLASS(TNotificationBroker, TInterfacedObject)
 public:
  TNotificationBroker();
  ~TNotificationBroker() override;

  void RegisterNotifier(std::string_view ChannelName, IChangeNotifierIntf* MasterNotifier) override;
  Ref<IChangeNotifierIntf> UnregisterNotifier(std::string_view ChannelName) override;
  void Notify(std::string_view ChannelName, IInterface* EventData, IInterface* Sender) override;
  void Call(std::string_view ChannelName, IInterface* EventData, IInterface* Sender) override;
  Ref<IChangeNotify> GetBroker(std::string_view ChannelName) override;
  Ref<IChangeNotifierIntf> GetOnBeforeNotify() override { return FOnBeforeNotify; }
  void BeginUpdate(TChangeNotificationFlag Flags) override;
  void EndUpdate() override;

 private:
  // Names are compared exactly; looked up without making a string of the name.
  struct TNameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view Name) const noexcept { return std::hash<std::string_view>{}(Name); }
  };
  template <class V>
  using TByName = std::unordered_map<std::string, V, TNameHash, std::equal_to<>>;

  Ref<TBrokerChannel> FindChannel(std::string_view ChannelName);
  Ref<TBrokerChannel> CreateChannel(std::string_view ChannelName, IChangeNotifierIntf* MasterNotifier);
  void ChannelNotify(TBrokerChannel* Channel, IInterface* EventData, IInterface* Sender);
  // Keeps the broker alive while it calls out (a subscriber may drop the last reference).
  Ref<IInterface> KeepAlive() noexcept;

  // Subscriptions of the broker: on a master notifier (user data = the channel) and on every
  // channel's aggregator (before each delivery; the channel through a TWeakRefDataContainer).
  void MasterNotify(IInterface* Sender, IInterface* EventData, IInterface* UserData);
  void BeforeNotify(IChangeNotification* Info);
  // Watches each channel's aggregator queue: records the channel's turn in the order record.
  void ChannelQueued(const std::string& ChannelName);

  // Guards the table, the order record and the bracket list; never held while calling out.
  std::mutex FLock;
  TByName<Ref<TBrokerChannel>> FChannels;
  std::vector<std::string> FTableOrder;   // the table's order: channels in order of creation
  Ref<IChangeNotifierIntf> FBroadcast;    // master of the broadcast channel
  // The broadcast channel, fed without a pass of FBroadcast while FBroadcast has never left
  // the broker (no other master took its place, it was not handed out by UnregisterNotifier):
  // then the broker is its only subscriber.
  Ref<TBrokerChannel> FBroadcastChannel;
  std::atomic<bool> FBroadcastPrivate{true};
  // The order record: the channels that received a message since the last BeginUpdate, each
  // with the tick of its last message (the record's order is the order of these ticks).
  TByName<uint64_t> FQueueingChannels;
  uint64_t FQueueTick = 0;
  std::vector<TChangeNotificationFlag> FUpdateStack;  // outermost first
  Ref<IChangeNotifierIntf> FOnBeforeNotify;
};

// A new broker.
Ref<INotificationBroker> NewNotificationBroker();

}  // namespace qb
