#pragma once

// One WebSocket client: the hello, its requests, its coalesced updates and its closing.
//
// Every member runs on the session's strand (the I/O thread). Changes arrive from the
// store through the session's ClientQueue, whose waker posts OnWake to the strand. Updates
// go out at most once per update interval; a change after a quiet interval goes out at
// once. While more than kMaxQueuedBytes wait to be written, no update is built (changes keep
// coalescing in the ClientQueue); a client that stays above that for kSlowClientGrace is
// closed with 1008.

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "ClientQueue.h"
#include "Protocol.h"

namespace ostrel::detail::server {

class ServerState;

class WebSocketSession : public std::enable_shared_from_this<WebSocketSession> {
 public:
  WebSocketSession(boost::asio::ip::tcp::socket&& socket, std::shared_ptr<ServerState> state,
                   std::string peer);
  ~WebSocketSession();

  /// Accepts the upgrade request `req` and starts the session.
  void Run(boost::beast::http::request<boost::beast::http::string_body> req);
  /// Closes with 1001 (server stopping).
  void CloseGoingAway();

 private:
  using Clock = std::chrono::steady_clock;

  void OnAccept(boost::beast::error_code ec);
  void DoRead();
  void OnRead(boost::beast::error_code ec, std::size_t bytes);
  void HandleMessage(std::string_view text);
  void Subscribe(const Request& req);
  void Unsubscribe(const Request& req);

  void Send(std::string message);
  void DoWrite();
  void OnWrite(boost::beast::error_code ec, std::size_t bytes);
  void CheckBacklog();
  void OnSlowTimer();

  void OnWake();
  void Flush();
  bool Subscribed(std::string_view path) const;
  bool Known(std::uint32_t index) const;

  void CloseWith(boost::beast::websocket::close_code code, std::string_view reason);
  void Finish();

  boost::beast::websocket::stream<boost::beast::tcp_stream> m_ws;
  boost::beast::flat_buffer m_buffer;
  std::shared_ptr<ServerState> m_state;
  std::shared_ptr<ClientQueue> m_client;
  const std::uint64_t m_id;
  std::string m_peer;

  std::deque<std::string> m_queue;  // front() is being written while non-empty
  std::size_t m_queuedBytes = 0;
  std::optional<Clock::time_point> m_overSince;  // backlog above the bound since then

  std::vector<std::string> m_subscriptions;
  std::vector<bool> m_known;  // by entry index: the client has been told of the entry
  std::vector<std::uint32_t> m_taken;
  Clock::time_point m_lastFlush{};
  bool m_flushTimerArmed = false;
  bool m_waitingForDrain = false;

  boost::asio::steady_timer m_flushTimer;
  boost::asio::steady_timer m_slowTimer;
  boost::asio::steady_timer m_closeDeadline;
  bool m_slowTimerArmed = false;
  bool m_opened = false;
  bool m_closing = false;
  bool m_finished = false;
};

}  // namespace ostrel::detail::server
