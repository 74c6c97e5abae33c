/*
 * Reuses a channel's encoded payload while each lookup recorded during its encoding still returns
 * the same pointer, and encodes it anew otherwise.
 */
#include "server/foxglove/PayloadCache.h"

#include <algorithm>

namespace ostrel::detail::server::foxglove {

SharedPayload PayloadCache::Payload(const Channel& channel, const ValueLookup& lookup) {
  if (const auto it = m_byChannel.find(channel.id); it != m_byChannel.end()) {
    const Cached& cached = it->second;
    // Null results are recorded and compared too, so an entry that gains its first value makes the
    // payload stale.
    const bool current = std::all_of(cached.read.begin(), cached.read.end(),
                                     [&](const auto& r) { return lookup(r.first) == r.second; });
    if (current) return {&cached.payload, cached.values};
  }
  // Made aside and stored whole: a failure half-way leaves no payload that looks current.
  Cached fresh;
  fresh.payload = EncodeChannelPayload(channel, [&](std::uint32_t index) {
    std::shared_ptr<Value> value = lookup(index);
    if (value) ++fresh.values;
    fresh.read.emplace_back(index, value);
    return value;
  });
  Cached& stored = m_byChannel[channel.id] = std::move(fresh);
  return {&stored.payload, stored.values};
}

}  // namespace ostrel::detail::server::foxglove
