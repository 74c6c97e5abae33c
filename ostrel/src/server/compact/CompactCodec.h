#pragma once

// The compact encoding of the table protocol, the server's side (docs/protocol.md, "The
// compact encoding"): decoding a client's binary requests and encoding the server's
// messages, with the bytes both ends share (wire/CompactFormat.h). Pure functions of their
// arguments; nothing here touches the store or a socket.
//
// A request is refused as the JSON encoding refuses one: a message that cannot be read
// (cut short, bytes left over, a flag neither 0 nor 1) with bad_message, an unknown first
// byte with unknown_op, an unknown value tag with unknown_type, a path or prefix that is no
// UTF-8 or breaks the path rules with bad_path, a string value that is no UTF-8 with
// bad_value. The refusal carries the request's id when it could be read.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "server/TableProtocol.h"

namespace ostrel::detail::server::compact {

std::variant<Request, RequestError> DecodeRequest(std::string_view message);

std::string EncodeHello(const HelloInfo& hello);
std::string EncodeSnapshot(std::string_view id, std::string_view prefix,
                           const std::vector<EntryInfo>& entries,
                           const std::vector<std::uint32_t>& indices);
std::string EncodeAck(std::string_view id);
std::string EncodePong(std::string_view id);
std::string EncodeError(const RequestError& error);
std::string EncodeValueReply(std::string_view id, const EntryAnswer& entry);

/// Collects the records of one update message.
class UpdateBuilder {
 public:
  /// Adds the entry at `index`: its announcement first when `writable` is given (the
  /// client has not been told of it), then its value record.
  void Add(std::uint32_t index, std::string_view path, const Value& value,
           std::optional<bool> writable, bool persistent);
  bool Empty() const noexcept { return m_text.empty(); }
  std::size_t Size() const noexcept { return m_text.size(); }
  /// The finished message; the builder starts over empty.
  std::string Finish();

 private:
  std::string m_text;
};

}  // namespace ostrel::detail::server::compact
