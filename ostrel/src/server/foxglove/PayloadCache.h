#pragma once

// Each channel's payload, encoded once per set of values and shared by every Foxglove
// client subscribed to the channel (their messageData differ only in subscription id and
// timestamp).
//
// A payload is current while every value it was made from is still the one the store hands
// out: the store shares one Value per entry until the value changes, so pointer identity
// says so, and the cache keeps those Values (their addresses cannot be reused meanwhile).
// Channels are never changed once made (a new schema gets a new id), so the id is the key.
// Not thread-safe: the server's I/O thread uses it.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "channels/ChannelCatalog.h"

namespace ostrel::detail::server::foxglove {

// The tree's mapping to channels is the channels room's, shared with the recorders.
using channels::Channel;
using channels::ValueLookup;

struct SharedPayload {
  const std::string* payload = nullptr;  // valid until the next call
  std::size_t values = 0;                // entries of the channel that have a value
};

class PayloadCache {
 public:
  /// EncodeChannelPayload(channel, lookup), encoded again only when a value differs.
  SharedPayload Payload(const Channel& channel, const ValueLookup& lookup);
  /// Forgets the channels that `keep` no longer finds (replaced by a new schema).
  template <typename Keep>
  void Prune(Keep&& keep);

 private:
  struct Cached {
    std::vector<std::pair<std::uint32_t, std::shared_ptr<Value>>> read;  // in lookup order
    std::string payload;
    std::size_t values = 0;
  };
  std::unordered_map<std::uint32_t, Cached> m_byChannel;
};

template <typename Keep>
void PayloadCache::Prune(Keep&& keep) {
  std::erase_if(m_byChannel, [&](const auto& item) { return !keep(item.first); });
}

}  // namespace ostrel::detail::server::foxglove
