#pragma once

// The compact encoding of the table protocol for one session: binary frames through the
// codec of CompactCodec.h, asked for with the subprotocol wire::kCompactSubprotocol. An
// entry's value costs its tag, its id and its bytes (a double: 10 or 11 bytes in all), so
// there is nothing worth sharing between clients: each update is written as it is built.

#include "server/TableProtocol.h"
#include "server/compact/CompactCodec.h"
#include "wire/CompactFormat.h"

namespace ostrel::detail::server::compact {

class CompactEncoding final : public TableEncoding {
 public:
  bool TextFrames() const noexcept override { return false; }
  std::string_view WrongFrameReason() const noexcept override {
    return "text frames are not supported in the compact encoding";
  }
  std::string_view Subprotocol() const noexcept override { return wire::kCompactSubprotocol; }
  std::string_view ProtocolName() const noexcept override { return wire::kCompactSubprotocol; }

  std::variant<Request, RequestError> Decode(std::string_view message) override {
    return compact::DecodeRequest(message);
  }
  std::string Hello(const HelloInfo& hello) override { return compact::EncodeHello(hello); }
  std::string Snapshot(std::string_view id, std::string_view prefix,
                       const std::vector<EntryInfo>& entries,
                       const std::vector<std::uint32_t>& indices) override {
    return compact::EncodeSnapshot(id, prefix, entries, indices);
  }
  std::string Ack(std::string_view id) override { return compact::EncodeAck(id); }
  std::string Pong(std::string_view id) override { return compact::EncodePong(id); }
  std::string Error(const RequestError& error) override { return compact::EncodeError(error); }
  std::string ValueReply(std::string_view id, const EntryAnswer& entry) override {
    return compact::EncodeValueReply(id, entry);
  }
  void AddChange(std::uint32_t index, std::string_view path, const std::shared_ptr<Value>& value,
                 std::optional<bool> writable, bool persistent) override {
    m_update.Add(index, path, *value, writable, persistent);
  }
  std::size_t UpdateBytes() const noexcept override { return m_update.Size(); }
  bool UpdateEmpty() const noexcept override { return m_update.Empty(); }
  std::string FinishUpdate() override { return m_update.Finish(); }

 private:
  UpdateBuilder m_update;
};

}  // namespace ostrel::detail::server::compact
