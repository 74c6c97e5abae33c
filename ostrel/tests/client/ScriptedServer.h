#pragma once

// A stand-in server for the client's fault paths: it accepts one connection on an
// ephemeral loopback port and plays a script (a coroutine) against it on its own thread.
// Everything it does ends within a few seconds, and the destructor stops it at once.

#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/websocket/stream.hpp>

namespace ostrel::client::test_support {

using Socket = boost::asio::ip::tcp::socket;
using WebSocket = boost::beast::websocket::stream<Socket>;

/// A hello as the real server sends it.
inline const std::string kHello =
    R"({"op":"hello","protocol":1,"server":"ostrel/test","client_id":1,"update_rate":0.05,)"
    R"("types":["boolean","double","string"],"limits":{"max_message_bytes":65536,)"
    R"("max_entries":10000,"max_subscriptions":32,"max_clients":64}})";

class ScriptedServer {
 public:
  using Script = std::function<boost::asio::awaitable<void>(Socket)>;

  explicit ScriptedServer(Script script);
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  std::uint16_t port() const noexcept { return m_port; }

 private:
  Script m_script;
  boost::asio::io_context m_ioc;
  boost::asio::ip::tcp::acceptor m_acceptor;
  std::uint16_t m_port = 0;
  std::thread m_thread;
};

/// Accepts the WebSocket upgrade on `socket` and sends the hello.
boost::asio::awaitable<WebSocket> AcceptWithHello(Socket socket);
/// Reads one text message.
boost::asio::awaitable<std::string> ReadText(WebSocket& ws);
/// Sends one text message.
boost::asio::awaitable<void> WriteText(WebSocket& ws, const std::string& text);

}  // namespace ostrel::client::test_support
