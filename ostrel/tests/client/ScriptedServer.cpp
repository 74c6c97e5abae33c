/*
 * Plays the server side of one connection on a private io_context. The constructor binds the
 * listening port, queues the accept and starts the thread last, so a client may connect as soon as
 * it returns. A script normally calls AcceptWithHello first, then uses ReadText and WriteText on
 * the stream it gets back.
 */
#include "ScriptedServer.h"

#include <chrono>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>

namespace ostrel::client::test_support {

namespace net = boost::asio;
using tcp = net::ip::tcp;

ScriptedServer::ScriptedServer(Script script)
    : m_script{std::move(script)},
      m_acceptor{m_ioc, tcp::endpoint{net::ip::make_address("127.0.0.1"), 0}} {
  // Binding to port 0 lets the system choose a free port, so the number is known only now.
  m_port = m_acceptor.local_endpoint().port();
  net::co_spawn(
      m_ioc,
      [this]() -> net::awaitable<void> {
        Socket socket = co_await m_acceptor.async_accept(net::use_awaitable);
        // Called through the member, so the script's captures live on while its coroutine is
        // suspended.
        co_await m_script(std::move(socket));
      },
      net::detached);
  // A script that waits for something that never comes ends with the test, or after this.
  m_thread = std::thread{[this] { m_ioc.run_for(std::chrono::seconds{10}); }};
}

ScriptedServer::~ScriptedServer() {
  // Without the stop, join would wait until the script ends or run_for reaches its ten seconds.
  m_ioc.stop();
  m_thread.join();
}

net::awaitable<WebSocket> AcceptWithHello(Socket socket) {
  WebSocket ws{std::move(socket)};
  co_await ws.async_accept(net::use_awaitable);
  co_await WriteText(ws, kHello);
  co_return ws;
}

net::awaitable<std::string> ReadText(WebSocket& ws) {
  boost::beast::flat_buffer buffer;
  co_await ws.async_read(buffer, net::use_awaitable);
  co_return boost::beast::buffers_to_string(buffer.data());
}

net::awaitable<void> WriteText(WebSocket& ws, const std::string& text) {
  ws.text(true);
  co_await ws.async_write(net::buffer(text), net::use_awaitable);
}

}  // namespace ostrel::client::test_support
