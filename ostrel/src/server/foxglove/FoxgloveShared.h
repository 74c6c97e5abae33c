#pragma once

// What every Foxglove session of one server shares: the channels of this run, each
// channel's payload and each entry's parameter (encoded once for every client they go
// to), the run's id and the foreign origins allowed to connect. Made with the server's
// listener, on the thread that starts the server; then the I/O thread's only.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "channels/ChannelCatalog.h"
#include "server/fanout/FragmentCache.h"
#include "server/foxglove/Messages.h"
#include "server/foxglove/PayloadCache.h"

namespace ostrel::detail::server::foxglove {

// The tree's mapping to channels is the channels room's, shared with the recorders.
using channels::CatalogEntry;
using channels::Channel;
using channels::ChannelCatalog;

/// Nanoseconds since the Unix epoch, for the timestamps of messageData.
using WallClock = std::function<std::uint64_t()>;
/// The system clock as a WallClock.
std::uint64_t SystemWallClockNs();

struct FoxgloveShared {
  /// `allowed`: the foreign origins as the options give them. The run's id comes from the
  /// clock and a random number.
  explicit FoxgloveShared(const std::vector<std::string>& allowed);

  /// Foreign origins a Foxglove client may connect from, normalised (Handshake.h).
  const std::vector<std::string> origins;
  /// Names this server run for Foxglove clients, which reset their state when it changes.
  const std::string runId;
  /// The Foxglove channels of this run.
  ChannelCatalog catalog;
  /// Each channel's encoded payload.
  PayloadCache payloads;
  /// Each entry's encoded parameter.
  FragmentCache parameters{EncodeParameter};
};

}  // namespace ostrel::detail::server::foxglove
