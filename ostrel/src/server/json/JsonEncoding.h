#pragma once

// The JSON encoding of the table protocol (docs/protocol.md): one JSON object per text
// frame, through the codec of Protocol.h; each entry's update member is the one every JSON
// client of the server shares (JsonShared).

#include <memory>

#include "server/TableProtocol.h"
#include "server/json/JsonShared.h"
#include "server/json/Protocol.h"

namespace ostrel::detail::server {

class JsonEncoding final : public TableEncoding {
 public:
  /// `subprotocol`: what the client asked for by name (wire::kJsonSubprotocol), or empty.
  JsonEncoding(std::shared_ptr<JsonShared> shared, std::string_view subprotocol)
      : m_shared{std::move(shared)}, m_subprotocol{subprotocol} {}

  bool TextFrames() const noexcept override { return true; }
  std::string_view WrongFrameReason() const noexcept override {
    return "binary frames are not supported";
  }
  std::string_view Subprotocol() const noexcept override { return m_subprotocol; }
  std::string_view ProtocolName() const noexcept override { return "ostrel"; }

  std::variant<Request, RequestError> Decode(std::string_view message) override {
    return m_decoder.Decode(message);
  }
  std::string Hello(const HelloInfo& hello) override { return EncodeHello(hello); }
  std::string Snapshot(std::string_view id, std::string_view prefix,
                       const std::vector<EntryInfo>& entries,
                       const std::vector<std::uint32_t>& /*indices*/) override {
    return EncodeSnapshot(id, prefix, entries);
  }
  std::string Ack(std::string_view id) override { return EncodeAck(id); }
  std::string Pong(std::string_view id) override { return EncodePong(id); }
  std::string Error(const RequestError& error) override {
    return EncodeError(error.code, error.id, error.message);
  }
  std::string ValueReply(std::string_view id, const EntryAnswer& entry) override {
    return EncodeValueReply(id, entry.path, *entry.value, entry.writable, entry.persistent);
  }
  void AddChange(std::uint32_t index, std::string_view path, const std::shared_ptr<Value>& value,
                 std::optional<bool> writable, bool persistent) override {
    m_update.AddEncoded(m_shared->fragments.Fragment(index, path, value), writable, persistent);
  }
  std::size_t UpdateBytes() const noexcept override { return m_update.Size(); }
  bool UpdateEmpty() const noexcept override { return m_update.Empty(); }
  std::string FinishUpdate() override { return m_update.Finish(); }

 private:
  const std::shared_ptr<JsonShared> m_shared;
  const std::string_view m_subprotocol;
  RequestDecoder m_decoder;  // one parser and its memory for every request
  UpdateBuilder m_update;
};

}  // namespace ostrel::detail::server
