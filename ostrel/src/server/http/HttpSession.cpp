/*
 * Runs one HTTP connection as a loop of asynchronous steps: DoRead, OnRead, SendResponse, OnWrite
 * and back to DoRead while the connection is kept alive. The next read starts only after the
 * answer is written, so requests are answered one at a time and in order. Each pending handler
 * holds a shared_ptr to the session, which therefore lives as long as an operation is outstanding.
 * An accepted upgrade leaves the loop: the socket moves to a new client session and no further
 * step is started here.
 */
#include "server/http/HttpSession.h"

#include <boost/asio/dispatch.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include "server/Fail.h"
#include "server/Limits.h"
#include "server/PeerAddress.h"
#include "server/ServerState.h"
#include "server/compact/CompactEncoding.h"
#include "server/foxglove/FoxgloveSession.h"
#include "server/http/Endpoints.h"
#include "server/http/HttpRoutes.h"
#include "server/json/JsonEncoding.h"
#include "server/table/TableSession.h"
#include "wire/CompactFormat.h"

namespace ostrel::detail::server {
namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;

HttpSession::HttpSession(net::ip::tcp::socket&& socket, std::shared_ptr<ServerState> state,
                         std::shared_ptr<const Endpoints> endpoints)
    : m_stream{std::move(socket)}, m_state{std::move(state)}, m_endpoints{std::move(endpoints)} {}

// Runs once no handler holds the session any more, whether the connection ended or was handed
// over, and takes it out of the registry.
HttpSession::~HttpSession() { m_state->Sessions().Remove(this); }

// Needs a shared_ptr to own the object already, since shared_from_this is used; it cannot be
// called from the constructor.
void HttpSession::Run() {
  net::dispatch(m_stream.get_executor(), [self = shared_from_this()] { self->DoRead(); });
}

// Closing the stream makes a pending read or write complete with an error, and its handler then
// ends without starting another, which releases the session.
void HttpSession::CloseGoingAway() {
  net::dispatch(m_stream.get_executor(), [self = shared_from_this()] {
    beast::error_code ignored;
    self->m_stream.socket().shutdown(net::ip::tcp::socket::shutdown_both, ignored);
    self->m_stream.close();
  });
}

void HttpSession::DoRead() {
  // A Beast parser reads a single message, so each request gets a new one. The buffer is kept,
  // because it may already hold the start of the next request.
  m_parser.emplace();
  m_parser->header_limit(static_cast<std::uint32_t>(kMaxHttpHeaderBytes));
  m_parser->body_limit(kMaxHttpBodyBytes);
  // Set anew for each request; otherwise the deadline of the previous one would still be running
  // on a connection kept alive.
  m_stream.expires_after(kHttpReadTimeout);
  http::async_read(m_stream, m_buffer, *m_parser,
                   [self = shared_from_this()](beast::error_code ec, std::size_t bytes) {
                     self->OnRead(ec, bytes);
                   });
}

void HttpSession::OnRead(beast::error_code ec, std::size_t) {
  // The client closed between two requests, which is a normal end and not reported as a failure.
  if (ec == http::error::end_of_stream) return DoClose();
  if (ec) {
    // A request too big or malformed gets a short answer and the connection's end; one cut
    // short, or a failed read, just ends.
    const bool tooLarge = ec == http::error::header_limit || ec == http::error::body_limit;
    // Comparing categories picks out the HTTP parser's own errors. A timeout or a socket error
    // belongs to another category and gets no answer; neither does a request cut short, though its
    // error is of the parser's category.
    const bool malformed =
        ec.category() == http::make_error_code(http::error::bad_method).category() &&
        ec != http::error::partial_message;
    if (!tooLarge && !malformed) return fail(ec, "http read");
    // No request was parsed to take the version from, so the answer is sent as HTTP/1.1, which
    // Beast writes as 11.
    HttpResponse res{tooLarge ? http::status::payload_too_large : http::status::bad_request, 11};
    res.set(http::field::content_type, "text/plain; charset=utf-8");
    res.body() = tooLarge ? "request too large\n" : "malformed HTTP request\n";
    res.keep_alive(false);
    res.prepare_payload();
    return SendResponse(std::move(res), true);
  }

  HttpRequest req = m_parser->release();
  if (beast::websocket::is_upgrade(req)) {
    // The address is read while the stream still has its socket; after release_socket it could not
    // be.
    PeerAddress peer = PeerOf(m_stream.socket());
    auto choice = ChooseUpgrade(req, *m_state, *m_endpoints, peer);
    if (auto* refusal = std::get_if<HttpResponse>(&choice)) {
      // Overrides the keep-alive wish copied from the request, so that the header announces the
      // close that follows.
      refusal->keep_alive(false);
      return SendResponse(std::move(*refusal), true);
    }
    UpgradeChoice& chosen = std::get<UpgradeChoice>(choice);
    // The WebSocket session takes the socket and keeps its own timeouts.
    m_stream.expires_never();
    std::shared_ptr<ClientSession> session;
    switch (chosen.endpoint) {
      case UpgradeChoice::Endpoint::kFoxglove:
        session = std::make_shared<foxglove::FoxgloveSession>(
            m_stream.release_socket(), m_state, m_endpoints->foxglove, std::move(peer),
            std::move(chosen.subprotocol));
        break;
      case UpgradeChoice::Endpoint::kTableCompact:
        session = std::make_shared<TableSession>(m_stream.release_socket(), m_state,
                                                 std::make_unique<compact::CompactEncoding>(),
                                                 std::move(peer));
        break;
      case UpgradeChoice::Endpoint::kTableJson:
        // A name the client asked for, kept for as long as the session: one of the wire's.
        const std::string_view name =
            chosen.subprotocol.empty() ? std::string_view{} : wire::kJsonSubprotocol;
        session = std::make_shared<TableSession>(
            m_stream.release_socket(), m_state,
            std::make_unique<JsonEncoding>(m_endpoints->json, name), std::move(peer));
        break;
    }
    // The session gets the upgrade request itself to complete the handshake. Returning without a
    // new read lets this object go.
    session->Run(std::move(req));
    return;
  }
  // The same wish that the response's header carries, so that header and connection agree.
  const bool close = !req.keep_alive();
  SendResponse(AnswerRequest(req, *m_state, *m_endpoints), close);
}

// The message is moved into the write operation, so the caller need not keep it. The close flag
// travels with the handler and is acted on only once the write is complete.
void HttpSession::SendResponse(http::message_generator&& msg, bool close) {
  beast::async_write(m_stream, std::move(msg),
                     [self = shared_from_this(), close](beast::error_code ec, std::size_t bytes) {
                       self->OnWrite(!close, ec, bytes);
                     });
}

void HttpSession::OnWrite(bool keepAlive, beast::error_code ec, std::size_t) {
  if (ec) return fail(ec, "http write");
  if (!keepAlive) return DoClose();
  DoRead();
}

// Ends only the sending side, so that the client sees the end after the last bytes. The socket
// itself closes when the session is destroyed, as no new operation is started.
void HttpSession::DoClose() {
  beast::error_code ignored;
  m_stream.socket().shutdown(net::ip::tcp::socket::shutdown_send, ignored);
}

}  // namespace ostrel::detail::server
