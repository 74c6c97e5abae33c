#pragma once

// One Foxglove client's view of the channels: which channels it was told of, and its
// subscriptions (the client's subscription id -> channel id, at most one per channel).
// Pure: it reads the shared ChannelCatalog and says what to send; the session sends it.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "channels/ChannelCatalog.h"
#include "server/foxglove/ClientMessages.h"

namespace ostrel::detail::server::foxglove {

// The tree's mapping to channels is the channels room's, shared with the recorders.
using channels::Channel;
using channels::ChannelCatalog;

class ClientChannels {
 public:
  /// What a client must be told to catch up with the catalog: unadvertise first, then
  /// advertise. Subscriptions of unadvertised channels are dropped.
  struct CatchUp {
    std::vector<std::uint32_t> unadvertise;
    std::vector<const Channel*> advertise;
  };

  /// Brings the view up to `catalog`; nullopt when it is up to date already. The first
  /// call always answers, so that a new client gets at least one advertise.
  std::optional<CatchUp> Sync(const ChannelCatalog& catalog);

  /// Adds a subscription, or says why not (the text of an error status).
  std::optional<std::string> Subscribe(const ChannelCatalog& catalog,
                                       const SubscriptionRequest& request);
  /// Ends a subscription; unknown ids are ignored (the server may have ended it when it
  /// replaced the channel).
  void Unsubscribe(std::uint32_t subscriptionId);

  /// The subscription of a channel, if the client has one.
  std::optional<std::uint32_t> SubscriptionOf(std::uint32_t channelId) const;
  /// The subscribed channels' topics, sorted.
  std::vector<std::string> Topics(const ChannelCatalog& catalog) const;

 private:
  std::set<std::uint32_t> m_advertised;
  std::optional<std::uint64_t> m_version;
  std::map<std::uint32_t, std::uint32_t> m_channelOf;       // subscription id -> channel id
  std::map<std::uint32_t, std::uint32_t> m_subscriptionOf;  // channel id -> subscription id
};

/// Most channel subscriptions of one client (a layout may show every channel).
inline constexpr std::size_t kMaxChannelSubscriptions = 4096;

}  // namespace ostrel::detail::server::foxglove
