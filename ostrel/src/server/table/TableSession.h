#pragma once

// A client of the table protocol of docs/protocol.md: the hello, its requests (subscribe,
// unsubscribe, set, get, persist, ping) and its updates, in the encoding the client asked
// for at the upgrade (TableProtocol.h: JSON in text frames, or the compact one in binary
// frames). The connection, the pacing and the closing are ClientSession's.

#include <memory>
#include <string>
#include <vector>

#include "server/ClientSession.h"
#include "server/TableProtocol.h"

namespace ostrel::detail::server {

class TableSession final : public ClientSession {
 public:
  TableSession(boost::asio::ip::tcp::socket&& socket, std::shared_ptr<ServerState> state,
               std::unique_ptr<TableEncoding> encoding, PeerAddress peer);

 private:
  std::string_view ProtocolName() const override { return m_encoding->ProtocolName(); }
  void DecorateAccept(boost::beast::websocket::response_type& res) const override;
  void OnOpen() override;
  void OnMessage(std::string_view data, bool text) override;
  void BuildUpdate(const std::vector<std::uint32_t>& changed) override;

  void Subscribe(const Request& req);
  void Unsubscribe(const Request& req);
  void Get(const Request& req);
  /// The refusal, or the ack when there is none.
  void Answer(const std::optional<RequestError>& refusal, const Request& req);
  bool Subscribed(std::string_view path) const;
  /// Notes that the client has been told of the entry at `index` (and its writability);
  /// returns whether it had been before.
  bool MarkKnown(std::uint32_t index);

  /// Builds the update of `entries` and sends it; returns how many values it sent.
  std::uint64_t BuildOwnUpdate(const std::vector<std::uint32_t>& entries);

  const std::unique_ptr<TableEncoding> m_encoding;
  std::vector<std::string> m_subscriptions;
  // Set when the subscriptions change: the next update's entries may have been collected
  // for a prefix that has gone since, and are checked against the prefixes.
  bool m_checkCoverage = false;
  std::vector<std::uint32_t> m_covered;  // the update's entries, after that check
  std::vector<bool> m_known;             // by entry index
};

}  // namespace ostrel::detail::server
