#pragma once
// Shared helpers of the editor tests: a log of broker messages by channel.
#include <string>
#include <vector>

#include "core/ChangeNotifier.h"
#include "core/NotificationBroker.h"

namespace qb::test {

// Records every message delivered on the channels it listens to, in delivery order, as
// "channel" entries; keeps each message's sender and data.
class TChannelLog {
 public:
  struct TEntry {
    std::string Channel;
    Ref<IInterface> Sender;
    Ref<IInterface> Data;
    int32_t MessagesInNotification = 0;
  };

  TChannelLog() = default;
  TChannelLog(const TChannelLog&) = delete;
  TChannelLog& operator=(const TChannelLog&) = delete;
  ~TChannelLog() { StopAll(); }

  void Listen(INotificationBroker* Broker, const std::vector<std::string>& Channels) {
    for (const std::string& c : Channels) {
      Ref<IChangeNotify> channel = Broker->GetBroker(c);
      Ref<IInterface> name(New<TDataContainer<std::string>>(c));
      channel->AddCallback(TChangeNotifyCallback(this, &TChannelLog::OnNotify), name.get());
      FChannels.push_back(channel);
    }
  }
  void StopAll() {
    for (const Ref<IChangeNotify>& c : FChannels) c->RemoveCallback(TChangeNotifyCallback(this, &TChannelLog::OnNotify));
    FChannels.clear();
  }

  // The channel names, one per delivered message.
  std::vector<std::string> Names() const {
    std::vector<std::string> r;
    for (const TEntry& e : Entries) r.push_back(e.Channel);
    return r;
  }
  int Count(const std::string& Channel) const {
    int n = 0;
    for (const TEntry& e : Entries) n += e.Channel == Channel;
    return n;
  }
  void Clear() { Entries.clear(); }

  std::vector<TEntry> Entries;

 private:
  void OnNotify(IChangeNotification* Info) {
    Ref<IDataContainer<std::string>> name = Query<IDataContainer<std::string>>(Info->GetUserData());
    Ref<IMessageList> list = Info->GetNotifications();
    for (int32_t i = 0; i < list->GetCount(); ++i) {
      Ref<IMessage> m = list->Get(i);
      Entries.push_back({name ? name->GetValue() : std::string(), m->GetSender(), m->GetData(), list->GetCount()});
    }
  }

  std::vector<Ref<IChangeNotify>> FChannels;
};

}  // namespace qb::test
