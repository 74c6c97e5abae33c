#pragma once

// What a seek sets: the latest recorded message of each channel at or before the target
// time. Each message holds its table's whole state, so applying these in log-time order
// puts every table in its state at that time, in one step.
//
// The source is read backwards from the target in windows that double in width, each read
// forwards, until every channel has been found or the data's start is passed: a seek into a
// busy recording reads the few chunks before it, not the file from its start.
//
// Pure: everything it reads comes through the MessageSource it is given.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "replay/MessageSource.h"

namespace ostrel::detail::replay {

struct RecordedMessage {
  ChannelId channel = 0;
  std::uint64_t logTime = 0;
  std::string payload;

  friend bool operator==(const RecordedMessage&, const RecordedMessage&) = default;
};

struct SeekResult {
  /// The latest message of each channel that has one at or before the time, in log-time
  /// order (of one log time, in recorded order).
  std::vector<RecordedMessage> latest;
  /// The channels asked for that have none.
  std::vector<ChannelId> without;
  /// Why the source stopped early; `latest` then holds what was found before that.
  std::optional<std::string> error;
};

/// The first window read back from the target: 1 s of log time.
inline constexpr std::uint64_t kFirstSeekWindowNs = 1'000'000'000;

/// The latest message of each of `channels` with a log time at or before `time`, reading
/// `source` no further back than `dataStart`.
SeekResult LatestAt(MessageSource& source, std::span<const ChannelId> channels,
                    std::uint64_t dataStart, std::uint64_t time,
                    std::uint64_t firstWindowNs = kFirstSeekWindowNs);

}  // namespace ostrel::detail::replay
