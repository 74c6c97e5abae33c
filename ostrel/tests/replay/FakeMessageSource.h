#pragma once

// A recording's messages in memory, served as the recording's reader serves them: by
// channels and a window of log times, in log-time order. It notes every window asked for,
// and can stop early at a chosen log time as a damaged file would.

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "replay/MessageSource.h"
#include "replay/SeekState.h"

namespace ostrel::detail::replay {

class FakeMessageSource : public MessageSource {
 public:
  explicit FakeMessageSource(std::vector<RecordedMessage> messages)
      : m_messages{std::move(messages)} {
    std::stable_sort(
        m_messages.begin(), m_messages.end(),
        [](const RecordedMessage& a, const RecordedMessage& b) { return a.logTime < b.logTime; });
  }

  Result<void, ReadStopped> Read(std::span<const ChannelId> channels, std::uint64_t from,
                                 std::uint64_t through, const Visitor& visit) override {
    windows.emplace_back(from, through);
    for (const RecordedMessage& m : m_messages) {
      if (m.logTime < from || m.logTime > through) continue;
      if (damagedFrom && m.logTime >= *damagedFrom) {
        return ReadStopped{"damaged record at offset 4096"};
      }
      if (std::find(channels.begin(), channels.end(), m.channel) == channels.end()) continue;
      visit(m.channel, m.logTime, m.payload);
    }
    return {};
  }

  /// The windows read, in order.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> windows;
  /// Messages from this log time on cannot be read.
  std::optional<std::uint64_t> damagedFrom;

 private:
  std::vector<RecordedMessage> m_messages;
};

}  // namespace ostrel::detail::replay
