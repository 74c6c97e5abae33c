#pragma once

// The messages of an open MCAP file as replay reads them (MessageSource.h): each Read is a
// cursor of its own over the window and the channels asked for.
//
// Threads. One caller at a time; the reader itself is shared with other users.

#include <span>
#include <string>

#include "mcap/McapReader.h"
#include "replay/MessageSource.h"

namespace ostrel::detail::replay {

class McapMessageSource final : public MessageSource {
 public:
  explicit McapMessageSource(const mcap::McapReader& reader) : m_reader{reader} {}

  Result<void, ReadStopped> Read(std::span<const ChannelId> channels, std::uint64_t from,
                                 std::uint64_t through, const Visitor& visit) override;

  /// A cursor from `from` on, for playing forwards.
  mcap::MessageCursor Forward(std::span<const ChannelId> channels, std::uint64_t from) const;

 private:
  const mcap::McapReader& m_reader;
};

/// The line for a cursor's damage: "stopped reading at byte 1234: chunk CRC mismatch".
std::string DamageLine(const mcap::Damage& damage);

}  // namespace ostrel::detail::replay
