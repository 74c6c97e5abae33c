#pragma once

// Accepts TCP connections and hands each to a new HttpSession, with the endpoints they
// serve (made here, once per server).

#include <memory>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

namespace ostrel::detail::server {

class ServerState;
struct Endpoints;

class Listener : public std::enable_shared_from_this<Listener> {
 public:
  /// `acceptor` is already bound and listening (StartNetworkServer does that, so that a
  /// failure is reported to the caller).
  Listener(boost::asio::io_context& ioc, boost::asio::ip::tcp::acceptor acceptor,
           std::shared_ptr<ServerState> state);

  void Run();
  /// Stops accepting; I/O thread.
  void Close();

 private:
  void DoAccept();
  void OnAccept(boost::system::error_code ec, boost::asio::ip::tcp::socket socket);

  boost::asio::io_context& m_ioc;
  boost::asio::ip::tcp::acceptor m_acceptor;
  boost::asio::steady_timer m_retry;
  std::shared_ptr<ServerState> m_state;
  /// What the connections it accepts serve.
  std::shared_ptr<const Endpoints> m_endpoints;
};

}  // namespace ostrel::detail::server
