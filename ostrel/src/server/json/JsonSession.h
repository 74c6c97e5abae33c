#pragma once

// A client of the table protocol of docs/protocol.md: the hello, its requests (subscribe,
// unsubscribe, set, get, ping) and its updates, JSON in text frames. The connection, the
// pacing and the closing are ClientSession's.

#include <memory>
#include <string>
#include <vector>

#include "server/ClientSession.h"
#include "server/json/JsonShared.h"
#include "server/json/Protocol.h"

namespace ostrel::detail::server {

class JsonSession final : public ClientSession {
 public:
  JsonSession(boost::asio::ip::tcp::socket&& socket, std::shared_ptr<ServerState> state,
              std::shared_ptr<JsonShared> shared, PeerAddress peer);

 private:
  std::string_view ProtocolName() const override { return "ostrel"; }
  void OnOpen() override;
  void OnMessage(std::string_view data, bool text) override;
  void BuildUpdate(const std::vector<std::uint32_t>& changed) override;

  void Subscribe(const Request& req);
  void Unsubscribe(const Request& req);
  bool Subscribed(std::string_view path) const;
  /// Notes that the client has been told of the entry at `index` (and its writability);
  /// returns whether it had been before.
  bool MarkKnown(std::uint32_t index);

  const std::shared_ptr<JsonShared> m_shared;
  RequestDecoder m_decoder;  // one parser and its memory for every request
  std::vector<std::string> m_subscriptions;
  std::vector<bool> m_known;  // by entry index
};

}  // namespace ostrel::detail::server
