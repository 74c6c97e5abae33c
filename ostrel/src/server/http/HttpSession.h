#pragma once

// One plain HTTP connection: reads requests (size-limited, with a read timeout), answers
// them, and hands the connection over to a client session when a request upgrades: a
// FoxgloveSession for a client offering a Foxglove subprotocol, else a TableSession in the
// encoding the client asked for.

#include <memory>
#include <optional>

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message_generator.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include "server/fanout/SessionRegistry.h"

namespace ostrel::detail::server {

class ServerState;
struct Endpoints;

class HttpSession final : public std::enable_shared_from_this<HttpSession>,
                          public SessionRegistry::Connection {
 public:
  HttpSession(boost::asio::ip::tcp::socket&& socket, std::shared_ptr<ServerState> state,
              std::shared_ptr<const Endpoints> endpoints);
  ~HttpSession();

  void Run();
  /// Closes the connection (server stopping); I/O thread.
  void CloseGoingAway() override;

 private:
  void DoRead();
  void OnRead(boost::beast::error_code ec, std::size_t bytes);
  void SendResponse(boost::beast::http::message_generator&& msg, bool close);
  void OnWrite(bool keepAlive, boost::beast::error_code ec, std::size_t bytes);
  void DoClose();

  boost::beast::tcp_stream m_stream;
  boost::beast::flat_buffer m_buffer;
  std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> m_parser;
  std::shared_ptr<ServerState> m_state;
  std::shared_ptr<const Endpoints> m_endpoints;
};

}  // namespace ostrel::detail::server
