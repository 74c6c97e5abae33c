#pragma once

// The words of the protocol (docs/protocol.md) that both ends spell: the ops of its
// messages, the names of their fields and the error codes. The server's JSON room writes
// and reads them from here, and so does the client, so that one list says what the
// protocol calls everything, and, with the two functions below, that both ends write a
// message the same way.

#include <string>
#include <string_view>

namespace ostrel::detail::wire {

// The ops of the requests a client sends...
inline constexpr std::string_view kOpSubscribe = "subscribe";
inline constexpr std::string_view kOpUnsubscribe = "unsubscribe";
inline constexpr std::string_view kOpSet = "set";
inline constexpr std::string_view kOpGet = "get";
inline constexpr std::string_view kOpPing = "ping";
inline constexpr std::string_view kOpPersist = "persist";
// ...and of the messages a server sends.
inline constexpr std::string_view kOpHello = "hello";
inline constexpr std::string_view kOpSnapshot = "snapshot";
inline constexpr std::string_view kOpUpdate = "update";
inline constexpr std::string_view kOpValue = "value";
inline constexpr std::string_view kOpAck = "ack";
inline constexpr std::string_view kOpPong = "pong";
inline constexpr std::string_view kOpError = "error";

// The fields of every message...
inline constexpr std::string_view kFieldOp = "op";
inline constexpr std::string_view kFieldId = "id";
// ...of requests, entries and the messages that carry entries...
inline constexpr std::string_view kFieldPrefix = "prefix";
inline constexpr std::string_view kFieldPath = "path";
inline constexpr std::string_view kFieldType = "type";
inline constexpr std::string_view kFieldValue = "value";
inline constexpr std::string_view kFieldWritable = "writable";
inline constexpr std::string_view kFieldPersistent = "persistent";
inline constexpr std::string_view kFieldEntries = "entries";
// ...of an error...
inline constexpr std::string_view kFieldCode = "code";
inline constexpr std::string_view kFieldMessage = "message";
// ...and of the hello, its limits included.
inline constexpr std::string_view kFieldProtocol = "protocol";
inline constexpr std::string_view kFieldServer = "server";
inline constexpr std::string_view kFieldClientId = "client_id";
inline constexpr std::string_view kFieldUpdateRate = "update_rate";
inline constexpr std::string_view kFieldTypes = "types";
inline constexpr std::string_view kFieldLimits = "limits";
inline constexpr std::string_view kFieldMaxMessageBytes = "max_message_bytes";
inline constexpr std::string_view kFieldMaxEntries = "max_entries";
inline constexpr std::string_view kFieldMaxSubscriptions = "max_subscriptions";
inline constexpr std::string_view kFieldMaxClients = "max_clients";

/// The codes of an "error" message.
enum class ErrorCode {
  kBadJson,
  kBadMessage,
  kUnknownOp,
  kBadValue,
  kUnknownType,
  kTypeMismatch,
  kUnknownPath,
  kBadPath,
  kTooManyEntries,
  kTooManySubscriptions,
  kReadOnly,
  kPersistenceOff,
};
/// The code as written on the wire, for example "bad_json".
std::string_view ErrorCodeName(ErrorCode code) noexcept;

/// Appends `"<name>":` to the JSON object being written in `out`, after a comma unless it
/// is the object's first field (`out` ends with its '{'); the field's value follows.
void AppendField(std::string& out, std::string_view name);
/// Starts a message in `out`: `{"op":"<op>"`. Its other fields follow, each after
/// AppendField; the caller closes the object.
void StartMessage(std::string& out, std::string_view op);

}  // namespace ostrel::detail::wire
