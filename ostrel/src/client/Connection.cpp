/*
 * Drives a Beast WebSocket stream with asynchronous operations that progress only while RunUntil
 * turns the io_context on the caller's thread. Open resolves, connects and upgrades in turn under
 * one shared deadline, then starts a read that OnRead renews after each message it puts in the
 * inbox. Send and WaitForMessage both turn the same context, so messages can queue up while a
 * write is in progress. Completion handlers refer to locals of the call that started them; Drop
 * therefore closes the socket and runs the context dry before such a call gives up.
 */
#include "client/Connection.h"

#include <utility>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/websocket/error.hpp>
#include <boost/beast/websocket/stream.hpp>

namespace ostrel::client::detail {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

// Snapshots of a large tree are big; the server's own limit only bounds what it receives.
constexpr std::size_t kMaxIncomingMessage = std::size_t{128} << 20;

// An IPv6 address has colons of its own, so it is bracketed to keep the port apart: "::1" and 8080
// give "[::1]:8080", "localhost" gives "localhost:8080".
std::string HostPort(const std::string& host, std::uint16_t port) {
  const bool ipv6 = host.find(':') != std::string::npos;
  return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

Error ConnectError(const std::string& peer, const beast::error_code& ec) {
  if (ec == net::error::connection_refused) {
    return Error{ErrorKind::kConnectFailed, "connection_refused",
                 "cannot connect to " + peer + ": connection refused (is the server running?)"};
  }
  return Error{ErrorKind::kConnectFailed, "network",
               "cannot connect to " + peer + ": " + ec.message()};
}

// The first line of an HTTP body, for messages.
std::string FirstLine(const std::string& body) {
  // With no line break, find_first_of returns npos and substr takes the whole body. The cut below
  // counts bytes: a line of 250 becomes its first 200 and "...".
  std::string line = body.substr(0, body.find_first_of("\r\n"));
  constexpr std::size_t kMax = 200;
  if (line.size() > kMax) line = line.substr(0, kMax) + "...";
  return line;
}

}  // namespace

struct Connection::Impl {
  net::io_context ioc{1};
  std::optional<websocket::stream<tcp::socket>> ws;
  beast::flat_buffer buffer;
  std::deque<Message> inbox;
  std::string subprotocol;
  bool binaryFrames = false;
  // True from a finished upgrade until the first cause of an end, which also writes endReason;
  // Drop and a failed read leave the reason alone once this is false.
  bool open = false;
  std::string endReason = "not connected";
  std::string peer;

  // Runs while all members still exist, since the aborted read's handler uses this Impl.
  ~Impl() { Drop("closed"); }

  // Runs handlers until `done()` holds, the deadline passes (handlers already ready still
  // run once), or nothing is left to wait for. Returns done().
  template <typename Done>
  bool RunUntil(Deadline deadline, Done done) {
    while (!done()) {
      // A context that ran out of work stays stopped, and would run no handler for operations
      // started since, until it is restarted.
      if (ioc.stopped()) ioc.restart();
      if (Clock::now() >= deadline) {
        ioc.poll();
        return done();
      }
      // Zero handlers run can mean the deadline passed or no work is left. Only a stopped context
      // before the deadline means the latter, and looping on would spin without `done` ever
      // changing.
      if (ioc.run_one_until(deadline) == 0 && ioc.stopped() && Clock::now() < deadline) {
        return done();
      }
    }
    return true;
  }

  // Closes the socket and lets every pending operation finish, so that no handler outlives
  // the call that started it.
  void Drop(std::string reason) {
    // Cleared before the handlers run below, so that the read aborted by the close finds it false
    // in OnRead and does not replace the reason.
    if (open) {
      open = false;
      endReason = std::move(reason);
    }
    if (ws) {
      beast::error_code ignored;
      ws->next_layer().close(ignored);
      // Closing only cancels the operations; their handlers still have to run, and the context may
      // have stopped earlier. run() returns once none is left.
      ioc.restart();
      ioc.run();
    }
  }

  Error TimedOut(std::string_view what) {
    std::string message = "timed out ";
    message += what;
    message += ' ';
    message += peer;
    Drop(message);
    // Drop records a reason only for an open connection, and a timeout inside Open comes before
    // that, so it is set here as well.
    endReason = message;
    return Error{ErrorKind::kTimeout, {}, message};
  }

  void StartRead() {
    ws->async_read(buffer, [this](beast::error_code ec, std::size_t) { OnRead(ec); });
  }

  void OnRead(const beast::error_code& ec) {
    if (ec) {
      // The end was already recorded, by Drop or Close; this is just the pending read finishing.
      if (!open) return;
      open = false;
      if (ec == websocket::error::closed) {
        const websocket::close_reason& why = ws->reason();
        endReason = "server " + peer + " closed the connection";
        // A close frame may carry no code, and then nothing is added. Code 1001 with the reason
        // "restart" adds " (1001 restart)".
        if (why.code != websocket::close_code::none) {
          endReason += " (" + std::to_string(static_cast<unsigned>(why.code));
          if (!why.reason.empty())
            endReason += " " + std::string{why.reason.data(), why.reason.size()};
          endReason += ")";
        }
      } else {
        endReason = "connection to " + peer + " lost: " + ec.message();
      }
      beast::error_code ignored;
      ws->next_layer().close(ignored);
      return;
    }
    // Equal means the wrong kind: a text frame (true) where binary is expected (true), or a binary
    // one (false) where text is expected (false).
    if (ws->got_text() == binaryFrames) {
      buffer.consume(buffer.size());
      open = false;
      endReason = "server " + peer + " sent a " + (binaryFrames ? "text" : "binary") +
                  " frame, which the " + (binaryFrames ? "compact" : "JSON") +
                  " encoding never uses";
      beast::error_code ignored;
      ws->next_layer().close(ignored);
      return;
    }
    inbox.push_back(Message{beast::buffers_to_string(buffer.data()), binaryFrames});
    // async_read appends to the buffer, so the message just copied out must go before the next
    // read starts, or it would be delivered again at the front of the next one.
    buffer.consume(buffer.size());
    StartRead();
  }
};

Connection::Connection() : m_impl{std::make_unique<Impl>()} {}
// Defined here, where Impl is complete, as unique_ptr needs to delete it.
Connection::~Connection() = default;

Result<void> Connection::Open(const std::string& host, std::uint16_t port, Deadline deadline,
                              std::string_view subprotocol) {
  Impl& s = *m_impl;
  // The old connection's handlers must finish before its stream and buffers go; one of them may
  // still queue a message, which the clear below discards.
  s.Drop("reconnecting");
  s.ws.reset();
  s.inbox.clear();
  s.buffer.clear();
  s.peer = HostPort(host, port);
  s.endReason = "not connected";
  s.subprotocol.clear();
  // Back to text on every Open, so ExpectBinaryFrames has to be called after it. That is in time:
  // the first read's handler cannot run before the next call that turns the context.
  s.binaryFrames = false;
  s.ws.emplace(s.ioc);

  bool done = false;
  beast::error_code ec;

  tcp::resolver resolver{s.ioc};
  tcp::resolver::results_type endpoints;
  resolver.async_resolve(host, std::to_string(port),
                         [&](const beast::error_code& e, tcp::resolver::results_type r) {
                           ec = e;
                           endpoints = std::move(r);
                           done = true;
                         });
  if (!s.RunUntil(deadline, [&] { return done; })) {
    // Cancelled before TimedOut, whose Drop closes only the socket and then waits for the resolve
    // handler too.
    resolver.cancel();
    return s.TimedOut("looking up");
  }
  if (ec) {
    return Error{
        ErrorKind::kConnectFailed, "host_not_found",
        "cannot connect to " + s.peer + ": cannot resolve " + host + " (" + ec.message() + ")"};
  }

  done = false;
  // Tries the endpoints in turn until one accepts, so `ec` is the last one's failure when none
  // does.
  net::async_connect(s.ws->next_layer(), endpoints,
                     [&](const beast::error_code& e, const tcp::endpoint&) {
                       ec = e;
                       done = true;
                     });
  if (!s.RunUntil(deadline, [&] { return done; })) return s.TimedOut("connecting to");
  if (ec) {
    Error error = ConnectError(s.peer, ec);
    s.Drop(error.message);
    return error;
  }
  beast::error_code ignored;
  s.ws->next_layer().set_option(tcp::no_delay(true), ignored);

  s.ws->read_message_max(kMaxIncomingMessage);
  // Each Send goes out as a single frame instead of being split to fit the write buffer.
  s.ws->auto_fragment(false);
  // The stream keeps the decorator, so the offer is copied into it rather than held as a view of
  // the caller's text.
  s.ws->set_option(websocket::stream_base::decorator(
      [offer = std::string{subprotocol}](websocket::request_type& request) {
        request.set(beast::http::field::user_agent, "ostrel-client");
        if (!offer.empty()) request.set(beast::http::field::sec_websocket_protocol, offer);
      }));
  websocket::response_type response;
  done = false;
  s.ws->async_handshake(response, s.peer, "/ws", [&](const beast::error_code& e) {
    ec = e;
    done = true;
  });
  if (!s.RunUntil(deadline, [&] { return done; })) return s.TimedOut("upgrading the connection to");
  if (ec) {
    Error error{ErrorKind::kConnectFailed, "network",
                "cannot connect to " + s.peer + ": WebSocket upgrade failed: " + ec.message()};
    // The server answered with something other than an upgrade, so `response` holds its status and
    // body, which say more than `ec`.
    if (ec == websocket::error::upgrade_declined) {
      error.code = "upgrade_refused";
      error.message = "server " + s.peer + " refused the WebSocket upgrade: HTTP " +
                      std::to_string(response.result_int());
      if (const std::string line = FirstLine(response.body()); !line.empty()) {
        error.message += ": " + line;
      }
    }
    s.Drop(error.message);
    // `open` is still false here, so Drop did not take the reason.
    s.endReason = error.message;
    return error;
  }
  s.open = true;
  s.endReason.clear();
  // Empty when the response has no such header.
  s.subprotocol = std::string{response[beast::http::field::sec_websocket_protocol]};
  s.StartRead();
  return {};
}

Result<void> Connection::Send(const std::string& data, Deadline deadline, bool binary) {
  Impl& s = *m_impl;
  if (!s.open) return Error{ErrorKind::kClosed, {}, s.endReason};
  bool done = false;
  beast::error_code ec;
  s.ws->text(!binary);
  // The write refers to `data` without copying it, along with `done` and `ec`. All three outlive
  // it, since a timeout drops the connection, and so finishes the write, before returning.
  s.ws->async_write(net::buffer(data), [&](const beast::error_code& e, std::size_t) {
    ec = e;
    done = true;
  });
  if (!s.RunUntil(deadline, [&] { return done; })) return s.TimedOut("sending to");
  if (ec) {
    // If the read noticed the loss first, Drop keeps that earlier reason, and the error returned
    // carries it.
    s.Drop("connection to " + s.peer + " lost: " + ec.message());
    return Error{ErrorKind::kClosed, {}, s.endReason};
  }
  return {};
}

bool Connection::WaitForMessage(Deadline deadline) {
  Impl& s = *m_impl;
  s.RunUntil(deadline, [&] { return !s.inbox.empty() || !s.open; });
  // Asks the inbox rather than `open`: messages that came before the connection ended can still be
  // popped.
  return !s.inbox.empty();
}

std::optional<Connection::Message> Connection::PopMessage() {
  Impl& s = *m_impl;
  if (s.inbox.empty()) return std::nullopt;
  Message message = std::move(s.inbox.front());
  s.inbox.pop_front();
  return message;
}

void Connection::Close(Deadline deadline) {
  Impl& s = *m_impl;
  if (!s.open) {
    s.Drop(s.endReason);
    return;
  }
  // Set before the close starts, so that the pending read ending with it does not report the
  // server as the one who closed.
  s.open = false;
  s.endReason = "connection to " + s.peer + " closed by this client";
  bool done = false;
  s.ws->async_close(websocket::close_code::normal, [&](const beast::error_code&) { done = true; });
  s.RunUntil(deadline, [&] { return done; });
  // Ends a close handshake the deadline cut short, whose handler still refers to `done`; the
  // reason set above stays.
  s.Drop(s.endReason);
}

bool Connection::IsOpen() const noexcept { return m_impl->open; }
const std::string& Connection::EndReason() const noexcept { return m_impl->endReason; }
const std::string& Connection::Peer() const noexcept { return m_impl->peer; }
const std::string& Connection::Subprotocol() const noexcept { return m_impl->subprotocol; }
void Connection::ExpectBinaryFrames(bool binary) noexcept { m_impl->binaryFrames = binary; }

}  // namespace ostrel::client::detail
