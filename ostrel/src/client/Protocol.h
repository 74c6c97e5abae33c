#pragma once

// The protocol's messages as text: requests the client writes and server messages it reads.
// Pure functions, no I/O, so that every rule of the format is tested without a network.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel/Value.h"
#include "ostrel/client/Client.h"
#include "ostrel/client/Result.h"

namespace ostrel::client::detail {

std::string EncodeSubscribe(std::int64_t id, std::string_view prefix);
std::string EncodeUnsubscribe(std::int64_t id, std::string_view prefix);
/// A set of `value`, with the value's own type and, when given, the persistent flag;
/// `value` must not be unassigned.
std::string EncodeSet(std::int64_t id, std::string_view path, const Value& value,
                      std::optional<bool> persistent = std::nullopt);
/// A change of only the persistent flag.
std::string EncodePersist(std::int64_t id, std::string_view path, bool persistent);
std::string EncodeGet(std::int64_t id, std::string_view path);
std::string EncodePing(std::int64_t id);

/// One message from the server, decoded.
struct ServerMessage {
  enum class Kind { kHello, kSnapshot, kUpdate, kAck, kValue, kPong, kError, kOther };
  Kind kind = Kind::kOther;
  /// The op as sent, for messages about ops this client does not know.
  std::string op;
  std::optional<std::int64_t> id;
  /// kHello.
  HelloInfo hello;
  /// kSnapshot and kUpdate.
  std::vector<EntryValue> entries;
  /// kSnapshot.
  std::string prefix;
  /// kValue.
  EntryValue value;
  /// kError.
  std::string errorCode;
  std::string errorMessage;
};

/// Decodes one text frame. Fails with kProtocol (naming what is wrong) when the text is not
/// JSON, not an object, or lacks a field its op requires. Unknown ops decode as kOther.
Result<ServerMessage> DecodeServerMessage(std::string_view text);

}  // namespace ostrel::client::detail
