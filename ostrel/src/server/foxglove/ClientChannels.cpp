/*
 * Keeps one client's advertised channels and subscriptions in step with the shared catalog. Sync
 * compares the catalog with what the client was last told and ends the subscriptions of channels
 * that are gone. Subscribe accepts only channels from that advertised set, so Sync has to run
 * first. Two maps hold each subscription in both directions, and whatever adds or ends one updates
 * both.
 */
#include "server/foxglove/ClientChannels.h"

#include <algorithm>

namespace ostrel::detail::server::foxglove {

std::optional<ClientChannels::CatchUp> ClientChannels::Sync(const ChannelCatalog& catalog) {
  // An unset m_version equals no version, so the first call gets past this even with an empty
  // catalog.
  if (m_version == catalog.Version()) return std::nullopt;
  m_version = catalog.Version();
  CatchUp out;
  std::set<std::uint32_t> current;
  for (const Channel* c : catalog.Channels()) {
    current.insert(c->id);
    if (!m_advertised.contains(c->id)) out.advertise.push_back(c);
  }
  // With 1 and 2 advertised and 2 and 3 in the catalog, 3 is advertised, 1 is unadvertised and 2
  // is not mentioned.
  for (const std::uint32_t id : m_advertised) {
    if (current.contains(id)) continue;
    out.unadvertise.push_back(id);
    if (const auto it = m_subscriptionOf.find(id); it != m_subscriptionOf.end()) {
      m_channelOf.erase(it->second);
      m_subscriptionOf.erase(it);
    }
  }
  m_advertised = std::move(current);
  return out;
}

std::optional<std::string> ClientChannels::Subscribe(const ChannelCatalog& catalog,
                                                     const SubscriptionRequest& request) {
  if (m_channelOf.contains(request.id)) {
    return "Subscription ID " + std::to_string(request.id) + " is already in use; ignored";
  }
  // The advertised set can lag behind the catalog until the next Sync, so a channel must be in
  // both.
  if (!m_advertised.contains(request.channelId) || catalog.Find(request.channelId) == nullptr) {
    return "Unknown channel ID: " + std::to_string(request.channelId);
  }
  if (const auto it = m_subscriptionOf.find(request.channelId); it != m_subscriptionOf.end()) {
    return "Channel " + std::to_string(request.channelId) + " is already subscribed (ID " +
           std::to_string(it->second) + "); ignored";
  }
  if (m_channelOf.size() >= kMaxChannelSubscriptions) {
    return "already " + std::to_string(kMaxChannelSubscriptions) +
           " subscriptions, the most allowed; unsubscribe first";
  }
  m_channelOf[request.id] = request.channelId;
  m_subscriptionOf[request.channelId] = request.id;
  return std::nullopt;
}

void ClientChannels::Unsubscribe(std::uint32_t subscriptionId) {
  const auto it = m_channelOf.find(subscriptionId);
  if (it == m_channelOf.end()) return;
  // Goes first, because it reads the channel id through the iterator that the next line
  // invalidates.
  m_subscriptionOf.erase(it->second);
  m_channelOf.erase(it);
}

std::optional<std::uint32_t> ClientChannels::SubscriptionOf(std::uint32_t channelId) const {
  const auto it = m_subscriptionOf.find(channelId);
  if (it == m_subscriptionOf.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> ClientChannels::Topics(const ChannelCatalog& catalog) const {
  std::vector<std::string> topics;
  for (const auto& [channelId, subscription] : m_subscriptionOf) {
    if (const Channel* c = catalog.Find(channelId)) topics.push_back(c->topic);
  }
  std::sort(topics.begin(), topics.end());
  return topics;
}

}  // namespace ostrel::detail::server::foxglove
