#pragma once

// The JSON messages of the wire protocol (docs/protocol.md): decoding client requests and
// encoding server messages (the requests and answers themselves are TableProtocol.h's), with paths
// and values read and written by the rules that both ends share (wire/). Pure functions of their
// arguments; nothing here touches the store or a socket, so every rule can be tested on its own.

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
#include "server/TableProtocol.h"
#include "wire/ExactJson.h"
#include "wire/Paths.h"
#include "wire/Vocabulary.h"

namespace ostrel::detail::server {

/// Decodes the text messages of one client, one after another: its parser and the memory
/// of the documents are reused, so that a small request costs no allocation to parse.
class RequestDecoder {
 public:
  std::variant<Request, RequestError> Decode(std::string_view text);

 private:
  wire::ExactJsonParser m_parser;
};

/// Decodes one text message from a client, as RequestDecoder does.
std::variant<Request, RequestError> DecodeRequest(std::string_view text);

/// Subscriptions cover paths by the protocol's own rule.
using wire::PrefixCovers;

std::string EncodeHello(const HelloInfo& hello);
/// A snapshot reply; `writable` of each entry comes from its listener flags. An entry marked
/// persistent carries "persistent":true here, in value replies and in updates; the field
/// is left out for the others.
std::string EncodeSnapshot(std::string_view id, std::string_view prefix,
                           const std::vector<EntryInfo>& entries);
std::string EncodeAck(std::string_view id);
std::string EncodePong(std::string_view id);
std::string EncodeError(ErrorCode code, std::string_view id, std::string_view message);
std::string EncodeValueReply(std::string_view id, std::string_view path, const Value& value,
                             bool writable, bool persistent = false);

/// The member of an "update" entry up to its value, without the "writable" member and the
/// closing brace: the part that is the same for every client, encoded once and shared.
std::string EncodeEntryStart(std::string_view path, const Value& value);

/// Collects the entries of one "update" message.
class UpdateBuilder {
 public:
  /// Adds one entry; `writable` is given for entries the client has not been told of.
  void Add(std::string_view path, const Value& value, std::optional<bool> writable,
           bool persistent = false);
  /// Adds one entry from its EncodeEntryStart text; the same bytes as Add.
  void AddEncoded(std::string_view start, std::optional<bool> writable, bool persistent = false);
  bool Empty() const noexcept { return m_count == 0; }
  std::size_t Count() const noexcept { return m_count; }
  /// Bytes of the message so far.
  std::size_t Size() const noexcept { return m_text.size(); }
  /// The finished message; the builder starts over empty.
  std::string Finish();

 private:
  /// Opens the message or separates the next entry, and counts it.
  void NextEntry();

  std::string m_text;
  std::size_t m_count = 0;
};

}  // namespace ostrel::detail::server
