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
}  // namespace

TNotificationBroker::TNotificationBroker()
    : FBroadcast(NewChangeNotifier()), FOnBeforeNotify(NewChangeNotifier()) {
  RegisterNotifier("", FBroadcast.get());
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
    }
  }
}

Ref<IInterface> TNotificationBroker::KeepAlive() noexcept {
  // Not while the broker is being destroyed (its count has reached 0 then).
  return RefCount() > 0 ? Ref<IInterface>(AsIInterface()) : nullptr;
}

Ref<IBrokerChannel> TNotificationBroker::FindChannel(const std::string& ChannelName) {
  std::lock_guard lock(FLock);
  auto it = FChannels.find(ChannelName);
  return it == FChannels.end() ? nullptr : it->second;
}

Ref<IBrokerChannel> TNotificationBroker::CreateChannel(const std::string& ChannelName,
                                                       IChangeNotifierIntf* MasterNotifier) {
  Ref<IBrokerChannel> channel(New<TBrokerChannel>());
  Ref<IChangeNotify> aggregator = NewChangeNotificationAggregator(nullptr);
  channel->SetBroker(aggregator.get());
  Ref<IInterface> weak(New<TChannelContainer>(channel.get()));
  // The first subscription, so it runs first in every delivery of the channel.
  aggregator->AddCallback(TChangeNotifyCallback(this, &TNotificationBroker::BeforeNotify), weak.get());
  channel->SetChannelName(ChannelName);
  aggregator->OnQueue()->AddChangeNotifier(TMethodNotifyCallBackIntf(this, &TNotificationBroker::ChannelQueued),
                                           weak.get());
  std::vector<TChangeNotificationFlag> brackets;
  {
    std::lock_guard lock(FLock);
    auto [it, added] = FChannels.emplace(ChannelName, channel);
    if (!added) return it->second;  // made meanwhile on another thread
    FTableOrder.push_back(ChannelName);
    brackets = FUpdateStack;
  }
  // The new channel is closed together with the others.
  for (TChangeNotificationFlag flags : brackets) aggregator->BeginUpdate(flags);
  if (MasterNotifier)
    MasterNotifier->AddChangeNotifier(TMethodNotifyCallBackIntf(this, &TNotificationBroker::MasterNotify),
                                      channel.get());
  channel->SetMaster(MasterNotifier);
  return channel;
}

void TNotificationBroker::RegisterNotifier(const std::string& ChannelName, IChangeNotifierIntf* MasterNotifier) {
  Ref<IBrokerChannel> channel = FindChannel(ChannelName);
  if (!channel) {
    (void)CreateChannel(ChannelName, MasterNotifier);
    return;
  }
  // The channel's master is the notifier that feeds it: the new one replaces the old one, so
  // that UnregisterNotifier leaves no master feeding a removed channel.
  const TMethodNotifyCallBackIntf feed(this, &TNotificationBroker::MasterNotify);
  Ref<IChangeNotifierIntf> old = channel->GetMaster();
  if (old && !SameInterfaceObject(old.get(), MasterNotifier)) old->RemoveChangeNotifier(feed);
  if (MasterNotifier) MasterNotifier->AddChangeNotifier(feed, channel.get());
  channel->SetMaster(MasterNotifier);
}

Ref<IChangeNotifierIntf> TNotificationBroker::UnregisterNotifier(const std::string& ChannelName) {
  Ref<IBrokerChannel> channel;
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
  // A subscriber may still hold the aggregator; it must not call into the broker any more.
  if (Ref<IChangeNotify> aggregator = channel->GetBroker()) {
    aggregator->RemoveCallback(TChangeNotifyCallback(this, &TNotificationBroker::BeforeNotify));
    aggregator->OnQueue()->RemoveChangeNotifier(TMethodNotifyCallBackIntf(this, &TNotificationBroker::ChannelQueued));
  }
  return master;
}

void TNotificationBroker::ChannelNotify(IBrokerChannel* Channel, IInterface* EventData, IInterface* Sender) {
  Ref<IBrokerChannel> channel(Channel);
  if (Ref<IChangeNotify> aggregator = channel->GetBroker()) aggregator->Notify(nullptr, Sender, EventData);
  const std::string name = channel->GetChannelName();
  if (name.empty()) return;
  Ref<IBroadcastEventData> data(New<TBroadcastEventData>(EventData, name, Sender));
  Ref<IChangeNotifierIntf> broadcast = FBroadcast;
  if (broadcast) broadcast->Notify(static_cast<IInterface*>(data.get()), AsIInterface());
}

void TNotificationBroker::Notify(const std::string& ChannelName, IInterface* EventData, IInterface* Sender) {
  Ref<IInterface> alive = KeepAlive();
  if (Ref<IBrokerChannel> channel = FindChannel(ChannelName)) ChannelNotify(channel.get(), EventData, Sender);
}

void TNotificationBroker::Call(const std::string& ChannelName, IInterface* EventData, IInterface* Sender) {
  Ref<IBrokerChannel> channel = FindChannel(ChannelName);
  if (!channel) return;
  if (Ref<IChangeNotify> aggregator = channel->GetBroker()) aggregator->Call(nullptr, Sender, EventData);
}

Ref<IChangeNotify> TNotificationBroker::GetBroker(const std::string& ChannelName) {
  Ref<IBrokerChannel> channel = FindChannel(ChannelName);
  if (!channel) channel = CreateChannel(ChannelName, nullptr);
  return channel->GetBroker();
}

void TNotificationBroker::BeginUpdate(TChangeNotificationFlag Flags) {
  std::vector<Ref<IBrokerChannel>> channels;
  {
    std::lock_guard lock(FLock);
    FUpdateStack.push_back(Flags);
    FQueueingChannels.clear();
    channels.reserve(FTableOrder.size());
    for (const std::string& name : FTableOrder) channels.push_back(FChannels.at(name));
  }
  for (const Ref<IBrokerChannel>& channel : channels)
    if (Ref<IChangeNotify> aggregator = channel->GetBroker()) aggregator->BeginUpdate(Flags);
}

void TNotificationBroker::EndUpdate() {
  Ref<IInterface> alive = KeepAlive();
  std::vector<std::string> order;
  {
    std::lock_guard lock(FLock);
    if (FUpdateStack.empty()) RaiseArgumentOutOfRange();
    FUpdateStack.pop_back();
    for (const std::string& name : FTableOrder)
      if (std::find(FQueueingChannels.begin(), FQueueingChannels.end(), name) == FQueueingChannels.end())
        FQueueingChannels.push_back(name);
    order = FQueueingChannels;
  }
  // Every channel is closed even when one of them fails, so that none keeps its messages
  // forever; the first failure is raised afterwards.
  std::exception_ptr failure;
  for (const std::string& name : order) {
    Ref<IBrokerChannel> channel = FindChannel(name);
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
  if (Ref<IBrokerChannel> channel = Query<IBrokerChannel>(UserData)) ChannelNotify(channel.get(), EventData, Sender);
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

void TNotificationBroker::ChannelQueued(IInterface* /*Sender*/, IInterface* /*EventData*/, IInterface* UserData) {
  Ref<IBrokerChannel> channel = ChannelOf(UserData);
  if (!channel) return;
  const std::string name = channel->GetChannelName();
  std::lock_guard lock(FLock);
  if (FUpdateStack.empty()) return;
  auto it = std::find(FQueueingChannels.begin(), FQueueingChannels.end(), name);
  if (it != FQueueingChannels.end()) FQueueingChannels.erase(it);
  FQueueingChannels.push_back(name);
}

Ref<INotificationBroker> NewNotificationBroker() { return Ref<INotificationBroker>(New<TNotificationBroker>()); }

}  // namespace qb
