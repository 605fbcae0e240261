#include "core/NotificationBroker.h"

#include <algorithm>
#include <exception>

namespace qb {

namespace {
using TChannelContainer = TWeakRefDataContainer<IBrokerChannel>;

// The channel behind the user data of the broker's aggregator subscriptions, while it lives.
Ref<IBrokerChannel> ChannelOf(IInterface* UserData) {
  auto* container = dynamic_cast<TChannelContainer*>(UserData);
  return container ? container->GetValue() : nullptr;
}

// The aggregator the broker made for a channel (null for another one).
TChangeNotificationAggregator* BrokerAggregatorOf(IChangeNotify* Aggregator) {
  return dynamic_cast<TChangeNotificationAggregator*>(Aggregator);
}
}  // namespace

TNotificationBroker::TNotificationBroker()
    : FBroadcast(NewChangeNotifier()), FOnBeforeNotify(NewChangeNotifier()) {
  RegisterNotifier("", FBroadcast.get());
  FBroadcastChannel = FindChannel("");
}

TNotificationBroker::~TNotificationBroker() {
  // Every master and every aggregator loses the broker's subscriptions, so that none of them
  // calls into the broker after it is gone.
  std::vector<std::string> names;
  {
    std::lock_guard lock(FLock);
    names = FTableOrder;
  }
  for (const std::string& name : names) {
    try {
      (void)UnregisterNotifier(name);
    } catch (...) {
      // Teardown: the other channels are still unsubscribed; a destructor must not throw.
    }
  }
}

Ref<IInterface> TNotificationBroker::KeepAlive() noexcept {
  // Not while the broker is being destroyed (its count has reached 0 then).
  return RefCount() > 0 ? Ref<IInterface>(AsIInterface()) : nullptr;
}

Ref<TBrokerChannel> TNotificationBroker::FindChannel(std::string_view ChannelName) {
  std::lock_guard lock(FLock);
  auto it = FChannels.find(ChannelName);
  return it == FChannels.end() ? nullptr : it->second;
}

Ref<TBrokerChannel> TNotificationBroker::CreateChannel(std::string_view ChannelName,
                                                       IChangeNotifierIntf* MasterNotifier) {
  Ref<TBrokerChannel> channel(New<TBrokerChannel>());
  Ref<TChangeNotificationAggregator> aggregator(New<TChangeNotificationAggregator>(nullptr));
  channel->SetBroker(aggregator.get());
  Ref<IInterface> weak(New<TChannelContainer>(channel.get()));
  // The first subscription, so it runs first in every delivery of the channel.
  aggregator->AddCallback(TChangeNotifyCallback(this, &TNotificationBroker::BeforeNotify), weak.get());
  channel->SetChannelName(std::string(ChannelName));
  // Removed again when the channel is unregistered (the broker's destructor unregisters all).
  aggregator->SetQueueWatch([this, name = std::string(ChannelName)] { ChannelQueued(name); });
  std::vector<TChangeNotificationFlag> brackets;
  {
    std::lock_guard lock(FLock);
    auto [it, added] = FChannels.emplace(std::string(ChannelName), channel);
    if (!added) {
      // Made meanwhile on another thread: this one was never announced.
      aggregator->SetQueueWatch(nullptr);
      return it->second;
    }
    FTableOrder.emplace_back(ChannelName);
    brackets = FUpdateStack;
  }
  // The new channel is closed together with the others.
  for (TChangeNotificationFlag flags : brackets) aggregator->BeginUpdate(flags);
  if (MasterNotifier)
    MasterNotifier->AddChangeNotifier(TMethodNotifyCallBackIntf(this, &TNotificationBroker::MasterNotify),
                                      static_cast<IBrokerChannel*>(channel.get()));
  channel->SetMaster(MasterNotifier);
  return channel;
}

void TNotificationBroker::RegisterNotifier(std::string_view ChannelName, IChangeNotifierIntf* MasterNotifier) {
  Ref<TBrokerChannel> channel = FindChannel(ChannelName);
  if (!channel) {
    (void)CreateChannel(ChannelName, MasterNotifier);
    return;
  }
  // The channel's master is the notifier that feeds it: the new one replaces the old one, so
  // that UnregisterNotifier leaves no master feeding a removed channel.
  const TMethodNotifyCallBackIntf feed(this, &TNotificationBroker::MasterNotify);
  Ref<IChangeNotifierIntf> old = channel->GetMaster();
  if (old && !SameInterfaceObject(old.get(), MasterNotifier)) {
    old->RemoveChangeNotifier(feed);
    if (SameInterfaceObject(old.get(), FBroadcast.get())) FBroadcastPrivate = false;
  }
  if (MasterNotifier) MasterNotifier->AddChangeNotifier(feed, static_cast<IBrokerChannel*>(channel.get()));
  channel->SetMaster(MasterNotifier);
}

Ref<IChangeNotifierIntf> TNotificationBroker::UnregisterNotifier(std::string_view ChannelName) {
  Ref<TBrokerChannel> channel;
  {
    std::lock_guard lock(FLock);
    auto it = FChannels.find(ChannelName);
    if (it == FChannels.end()) return nullptr;
    channel = std::move(it->second);
    FChannels.erase(it);
    FTableOrder.erase(std::find(FTableOrder.begin(), FTableOrder.end(), ChannelName));
  }
  Ref<IChangeNotifierIntf> master = channel->GetMaster();
  if (master) master->RemoveChangeNotifier(TMethodNotifyCallBackIntf(this, &TNotificationBroker::MasterNotify));
  if (SameInterfaceObject(master.get(), FBroadcast.get())) FBroadcastPrivate = false;
  // A subscriber may still hold the aggregator; it must not call into the broker any more.
  if (Ref<IChangeNotify> aggregator = channel->GetBroker()) {
    aggregator->RemoveCallback(TChangeNotifyCallback(this, &TNotificationBroker::BeforeNotify));
    if (TChangeNotificationAggregator* own = BrokerAggregatorOf(aggregator.get())) own->SetQueueWatch(nullptr);
  }
  return master;
}

void TNotificationBroker::ChannelNotify(TBrokerChannel* Channel, IInterface* EventData, IInterface* Sender) {
  Ref<TBrokerChannel> channel(Channel);
  if (Ref<IChangeNotify> aggregator = channel->GetBroker()) aggregator->Notify(nullptr, Sender, EventData);
  const std::string& name = channel->ChannelName();
  if (name.empty()) return;
  Ref<IBroadcastEventData> data(New<TBroadcastEventData>(EventData, name, Sender));
  // While the broker is the broadcast master's only subscriber, its pass would only lead back
  // here (MasterNotify with the broadcast channel): the copy goes to that channel directly.
  if (FBroadcastPrivate) {
    if (Ref<IChangeNotify> aggregator = FBroadcastChannel->GetBroker())
      aggregator->Notify(nullptr, AsIInterface(), static_cast<IInterface*>(data.get()));
    return;
  }
  Ref<IChangeNotifierIntf> broadcast = FBroadcast;
  if (broadcast) broadcast->Notify(static_cast<IInterface*>(data.get()), AsIInterface());
}

void TNotificationBroker::Notify(std::string_view ChannelName, IInterface* EventData, IInterface* Sender) {
  Ref<IInterface> alive = KeepAlive();
  if (Ref<TBrokerChannel> channel = FindChannel(ChannelName)) ChannelNotify(channel.get(), EventData, Sender);
}

void TNotificationBroker::Call(std::string_view ChannelName, IInterface* EventData, IInterface* Sender) {
  Ref<TBrokerChannel> channel = FindChannel(ChannelName);
  if (!channel) return;
  if (Ref<IChangeNotify> aggregator = channel->GetBroker()) aggregator->Call(nullptr, Sender, EventData);
}

Ref<IChangeNotify> TNotificationBroker::GetBroker(std::string_view ChannelName) {
  Ref<TBrokerChannel> channel = FindChannel(ChannelName);
  if (!channel) channel = CreateChannel(ChannelName, nullptr);
  return channel->GetBroker();
}

void TNotificationBroker::BeginUpdate(TChangeNotificationFlag Flags) {
  std::vector<Ref<TBrokerChannel>> channels;
  {
    std::lock_guard lock(FLock);
    FUpdateStack.push_back(Flags);
    FQueueingChannels.clear();
    channels.reserve(FTableOrder.size());
    for (const std::string& name : FTableOrder) channels.push_back(FChannels.find(name)->second);
  }
  for (const Ref<TBrokerChannel>& channel : channels)
    if (Ref<IChangeNotify> aggregator = channel->GetBroker()) aggregator->BeginUpdate(Flags);
}

void TNotificationBroker::EndUpdate() {
  Ref<IInterface> alive = KeepAlive();
  std::vector<std::string> order;
  {
    std::lock_guard lock(FLock);
    if (FUpdateStack.empty()) RaiseArgumentOutOfRange();
    FUpdateStack.pop_back();
    // The channels in the order of their last message, then the others in the table's order.
    std::vector<std::pair<uint64_t, const std::string*>> queued;
    queued.reserve(FQueueingChannels.size());
    for (const auto& [name, tick] : FQueueingChannels) queued.emplace_back(tick, &name);
    std::sort(queued.begin(), queued.end());
    order.reserve(queued.size() + FTableOrder.size());
    for (const auto& entry : queued) order.push_back(*entry.second);
    for (const std::string& name : FTableOrder)
      if (!FQueueingChannels.contains(name)) order.push_back(name);
    // The record now holds every channel in this order; a later message moves its channel to
    // the end.
    FQueueingChannels.clear();
    for (const std::string& name : order) FQueueingChannels.emplace(name, ++FQueueTick);
  }
  // Every channel is closed even when one of them fails, so that none keeps its messages
  // forever; the first failure is raised afterwards.
  std::exception_ptr failure;
  for (const std::string& name : order) {
    Ref<TBrokerChannel> channel = FindChannel(name);
    if (!channel) continue;
    try {
      if (Ref<IChangeNotify> aggregator = channel->GetBroker()) aggregator->EndUpdate();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

void TNotificationBroker::MasterNotify(IInterface* Sender, IInterface* EventData, IInterface* UserData) {
  Ref<IInterface> alive = KeepAlive();
  Ref<IBrokerChannel> channel = Query<IBrokerChannel>(UserData);
  if (auto* own = dynamic_cast<TBrokerChannel*>(channel.get())) ChannelNotify(own, EventData, Sender);
}

void TNotificationBroker::BeforeNotify(IChangeNotification* Info) {
  if (!Info) return;
  Ref<IBrokerChannel> channel = ChannelOf(Info->GetUserData().get());
  if (!channel) return;
  Ref<IInterface> alive = KeepAlive();
  Ref<IChangeNotifierIntf> watchers = FOnBeforeNotify;
  Ref<IInterface> name(New<TDataContainer<std::string>>(channel->GetChannelName()));
  watchers->Notify(name.get(), AsIInterface());
}

void TNotificationBroker::ChannelQueued(const std::string& ChannelName) {
  std::lock_guard lock(FLock);
  if (FUpdateStack.empty()) return;
  uint64_t& tick = FQueueingChannels[ChannelName];
  tick = ++FQueueTick;
}

Ref<INotificationBroker> NewNotificationBroker() { return Ref<INotificationBroker>(New<TNotificationBroker>()); }

}  // namespace qb
