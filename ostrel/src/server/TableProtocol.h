#pragma once

// The table protocol of docs/protocol.md apart from how its messages are written: the
// requests a client makes and the answers they get, and the interface each encoding of it
// (JSON in text frames, compact in binary ones) gives the protocol's session. An encoding
// turns bytes into requests and answers into bytes; the session does the rest.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ostrel/HandleFunctions.h"
#include "ostrel/ServerOptions.h"
#include "ostrel/Value.h"
#include "wire/Vocabulary.h"

namespace ostrel::detail::server {

/// The error codes of an error reply, as the wire names them.
using wire::ErrorCode;
using wire::ErrorCodeName;

enum class Op { kSubscribe, kUnsubscribe, kSet, kGet, kPing, kPersist };

/// A well-formed client request. `id` is the request's integer id as decimal text, empty
/// when the request had none; it is echoed verbatim in the reply.
struct Request {
  Op op = Op::kPing;
  std::string id;
  /// subscribe, unsubscribe: the normalised prefix ("" for everything).
  std::string prefix;
  /// set, get, persist: the normalised path.
  std::string path;
  /// set: the value, of the type the request named.
  std::shared_ptr<Value> value;
  /// persist: the flag to give the entry; set: the flag when the request carries one.
  std::optional<bool> persistent;
};

/// A request that cannot be carried out as written, with what to send back.
struct RequestError {
  ErrorCode code = ErrorCode::kBadMessage;
  std::string id;
  std::string message;
};

struct HelloInfo {
  std::string_view server;
  std::uint64_t clientId = 0;
  double updateRate = 0.0;
  // The limits announced; the server's own come from its options.
  std::size_t maxEntries = ServerLimits{}.maxEntries;
  std::size_t maxSubscriptions = ServerLimits{}.maxSubscriptions;
  std::size_t maxClients = ServerLimits{}.maxClients;
};

/// An entry as a value reply tells it: the server's index of the entry (the compact
/// encoding's id), its path, value, whether a client's write reaches someone, and its
/// persistent mark.
struct EntryAnswer {
  std::uint32_t index = 0;
  std::string_view path;
  std::shared_ptr<Value> value;
  bool writable = false;
  bool persistent = false;
};

/// What a type mismatch error says: "<path> holds a boolean, not a double".
std::string TypeMismatchMessage(std::string_view path, OSTREL_Type held, OSTREL_Type given);

/// One encoding of the protocol, for one session (it may keep state from message to
/// message: a parser's memory, the update being built). Every member runs on the I/O thread.
class TableEncoding {
 public:
  virtual ~TableEncoding() = default;

  /// Whether its messages are text frames (else binary ones).
  virtual bool TextFrames() const noexcept = 0;
  /// The close reason for a frame of the other kind, which it refuses with 1003.
  virtual std::string_view WrongFrameReason() const noexcept = 0;
  /// The subprotocol the upgrade's answer names, empty for none; and what /status calls it.
  virtual std::string_view Subprotocol() const noexcept = 0;
  virtual std::string_view ProtocolName() const noexcept = 0;

  virtual std::variant<Request, RequestError> Decode(std::string_view message) = 0;

  virtual std::string Hello(const HelloInfo& hello) = 0;
  /// A snapshot of `entries` (those without a value are left out), whose server indices
  /// are `indices`, one for each.
  virtual std::string Snapshot(std::string_view id, std::string_view prefix,
                               const std::vector<EntryInfo>& entries,
                               const std::vector<std::uint32_t>& indices) = 0;
  virtual std::string Ack(std::string_view id) = 0;
  virtual std::string Pong(std::string_view id) = 0;
  virtual std::string Error(const RequestError& error) = 0;
  virtual std::string ValueReply(std::string_view id, const EntryAnswer& entry) = 0;

  /// Adds a changed entry to the update being built: the entry at `index` now holds
  /// `value`; `writable` is given for an entry the client has not been told of.
  virtual void AddChange(std::uint32_t index, std::string_view path,
                         const std::shared_ptr<Value>& value, std::optional<bool> writable,
                         bool persistent) = 0;
  /// Bytes of the update built so far, and whether it holds any entry.
  virtual std::size_t UpdateBytes() const noexcept = 0;
  virtual bool UpdateEmpty() const noexcept = 0;
  /// The finished update; the next one starts empty.
  virtual std::string FinishUpdate() = 0;
};

}  // namespace ostrel::detail::server
