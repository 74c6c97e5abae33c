/*
 * Reads a recording's messages for a time window and a set of channels through the MCAP reader's
 * cursor. Read runs a cursor to its end and hands each message to the visitor, while Forward gives
 * the caller the cursor itself.
 */
#include "replay/McapMessageSource.h"

#include <algorithm>
#include <vector>

namespace ostrel::detail::replay {
namespace {

mcap::ReadOptions Window(std::span<const ChannelId> channels, std::uint64_t from,
                         std::uint64_t through) {
  // A sorted copy, so that the caller may list the channels in any order.
  std::vector<std::uint16_t> sorted{channels.begin(), channels.end()};
  std::sort(sorted.begin(), sorted.end());
  return {.start = from, .end = through, .channels = std::move(sorted)};
}

}  // namespace

Result<void, ReadStopped> McapMessageSource::Read(std::span<const ChannelId> channels,
                                                  std::uint64_t from, std::uint64_t through,
                                                  const Visitor& visit) {
  mcap::MessageCursor cursor = m_reader.Messages(Window(channels, from, through));
  while (const auto message = cursor.Next()) {
    visit(message->channelId, message->logTime, message->data);
  }
  // The loop ends the same way at the window's end and at damage, so this check is what tells a
  // complete read from one cut short.
  if (cursor.damage()) return ReadStopped{DamageLine(*cursor.damage())};
  return {};
}

mcap::MessageCursor McapMessageSource::Forward(std::span<const ChannelId> channels,
                                               std::uint64_t from) const {
  return m_reader.Messages(Window(channels, from, std::numeric_limits<std::uint64_t>::max()));
}

std::string DamageLine(const mcap::Damage& damage) {
  return "stopped reading at byte " + std::to_string(damage.offset) + ": " + damage.reason;
}

}  // namespace ostrel::detail::replay
