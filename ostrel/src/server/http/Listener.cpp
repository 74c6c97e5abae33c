#include "server/http/Listener.h"

#include "server/Fail.h"
#include "server/ServerState.h"
#include "server/http/Endpoints.h"
#include "server/http/HttpSession.h"

namespace ostrel::detail::server {
namespace net = boost::asio;

Listener::Listener(net::io_context& ioc, net::ip::tcp::acceptor acceptor,
                   std::shared_ptr<ServerState> state)
    : m_ioc{ioc},
      m_acceptor{std::move(acceptor)},
      m_retry{ioc},
      m_state{std::move(state)},
      m_endpoints{std::make_shared<const Endpoints>(m_state->Settings())} {}

void Listener::Run() { DoAccept(); }

void Listener::Close() {
  boost::system::error_code ignored;
  m_acceptor.close(ignored);
  m_retry.cancel();
}

void Listener::DoAccept() {
  // Connections run on the io_context's own executor: its one thread already runs every
  // handler in turn, so a strand per connection would only add its bookkeeping (a
  // reference-counted implementation copied with every executor) to each operation.
  m_acceptor.async_accept(
      m_ioc.get_executor(),
      [self = shared_from_this()](boost::system::error_code ec, net::ip::tcp::socket socket) {
        self->OnAccept(ec, std::move(socket));
      });
}

void Listener::OnAccept(boost::system::error_code ec, net::ip::tcp::socket socket) {
  if (!m_acceptor.is_open() || m_state->Stopping()) return;
  if (ec) {
    // Out of descriptors, say: try again a little later instead of spinning.
    fail(ec, "accept");
    m_retry.expires_after(std::chrono::milliseconds{100});
    m_retry.async_wait([self = shared_from_this()](boost::system::error_code wait) {
      if (!wait && self->m_acceptor.is_open()) self->DoAccept();
    });
    return;
  }
  // Replies and updates go out as soon as they are written, not after a delayed ACK.
  boost::system::error_code ignored;
  socket.set_option(net::ip::tcp::no_delay(true), ignored);
  auto session = std::make_shared<HttpSession>(std::move(socket), m_state, m_endpoints);
  m_state->Sessions().Add(session);
  session->Run();
  DoAccept();
}

}  // namespace ostrel::detail::server
