#pragma once

// The compact encoding's messages, the client's side (docs/protocol.md, "The compact
// encoding"): requests as binary messages, and the server's binary messages decoded into
// the same ServerMessage the JSON ones become. Pure functions and one decoder whose state
// is the connection's table of entry ids; no I/O.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "client/Protocol.h"

namespace ostrel::client::detail {

std::string EncodeCompactSubscribe(std::uint64_t id, std::string_view prefix);
std::string EncodeCompactUnsubscribe(std::uint64_t id, std::string_view prefix);
/// A set of `value` (not unassigned), with the persistent flag when given.
std::string EncodeCompactSet(std::uint64_t id, std::string_view path, const Value& value,
                             std::optional<bool> persistent = std::nullopt);
std::string EncodeCompactPersist(std::uint64_t id, std::string_view path, bool persistent);
std::string EncodeCompactGet(std::uint64_t id, std::string_view path);
std::string EncodeCompactPing(std::uint64_t id);

/// Decodes the server's binary messages on one connection, which tells each entry's path
/// once: the decoder keeps what it was told, for the messages after.
class CompactDecoder {
 public:
  /// Fails with kProtocol (naming what is wrong) on a message that cannot be read, a value
  /// of an entry never announced, or a string that is no UTF-8. Unknown kinds decode as
  /// kOther.
  Result<ServerMessage> Decode(std::string_view message);

 private:
  // By entry id: a map, so that no id a server sends can make the client allocate for it.
  std::unordered_map<std::uint64_t, std::string> m_paths;
};

}  // namespace ostrel::client::detail
