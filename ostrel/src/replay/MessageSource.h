#pragma once

// Where replay reads recorded messages from, kept apart from any file format: the
// recording's reader implements it, tests use a fake.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "ostrel/Result.h"

namespace ostrel::detail::replay {

/// A recording's channel id (MCAP's uint16).
using ChannelId = std::uint16_t;

/// Why a source stopped before the end of a read: one line.
struct ReadStopped {
  std::string reason;
};

class MessageSource {
 public:
  /// Sees one message: its channel, its log time (ns) and its payload, valid during the call.
  using Visitor =
      std::function<void(ChannelId channel, std::uint64_t logTime, std::string_view payload)>;

  virtual ~MessageSource() = default;

  /// Visits every message of `channels` whose log time is in [from, through], in log-time
  /// order (messages of one log time in the order they were recorded). Fails when the
  /// source stopped early, saying why: the messages read before that were visited.
  virtual Result<void, ReadStopped> Read(std::span<const ChannelId> channels, std::uint64_t from,
                                         std::uint64_t through, const Visitor& visit) = 0;
};

}  // namespace ostrel::detail::replay
