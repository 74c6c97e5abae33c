/*
 * Serves one WebSocket client from handshake to close. Requests are read one at a time and
 * answered through a send queue, while store changes gather in the ClientQueue and go out as paced
 * updates: the waker posts OnWake, which arms a timer for Flush, which passes messages to Send.
 * Replies and updates share m_queue, so m_queuedBytes counts both; when it grows too high flushing
 * pauses, and a client that stays over the bound for the whole grace is closed. The read loop runs
 * until an error, which leads to Finish.
 */
#include "WebSocketSession.h"

#include <algorithm>

#include <boost/asio/post.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/websocket/error.hpp>

#include "Fail.h"
#include "Limits.h"
#include "ServerState.h"
#include "StoreRequests.h"

namespace ostrel::detail::server {
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;

WebSocketSession::WebSocketSession(net::ip::tcp::socket&& socket,
                                   std::shared_ptr<ServerState> state, std::string peer)
    : m_ws{std::move(socket)},
      m_state{std::move(state)},
      m_id{m_state->NextClientId()},
      m_peer{std::move(peer)},
      m_flushTimer{m_ws.get_executor()},
      m_slowTimer{m_ws.get_executor()},
      m_closeDeadline{m_ws.get_executor()} {
  m_state->SessionCreated();
}

WebSocketSession::~WebSocketSession() {
  // m_client is null if Run was never called.
  if (m_client) m_state->Unregister(m_client.get());
  m_state->RemoveSession(this);
  m_state->SessionDestroyed();
}

// The session must already be owned by a shared_ptr: weak_from_this would be empty in the
// constructor, which is why the client queue is made here.
void WebSocketSession::Run(beast::http::request<beast::http::string_body> req) {
  // The waker runs on setter threads: it holds only a weak reference, so that the session
  // is never destroyed there, and posts to this session's strand.
  m_client = std::make_shared<ClientQueue>(
      m_id, m_peer, [weak = weak_from_this(), executor = m_ws.get_executor()] {
        net::post(executor, [weak] {
          if (auto self = weak.lock()) self->OnWake();
        });
      });
  m_state->AddSession(shared_from_this());

  // Turns on Beast's handshake and idle timeouts with keep-alive pings, so a vanished peer ends in
  // a read error.
  m_ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
  m_ws.set_option(websocket::stream_base::decorator(
      [name = m_state->ServerName()](websocket::response_type& res) {
        res.set(beast::http::field::server, name);
      }));
  m_ws.read_message_max(kMaxMessageBytes);
  m_ws.auto_fragment(false);
  m_ws.text(true);
  m_ws.async_accept(req, [self = shared_from_this()](beast::error_code ec) { self->OnAccept(ec); });
}

void WebSocketSession::OnAccept(beast::error_code ec) {
  if (ec) {
    fail(ec, "websocket accept");
    return Finish();
  }
  m_opened = true;
  // The stop may have come during the handshake, when CloseGoingAway had to return without doing
  // anything. The read is still started, since its error is what brings the session to Finish.
  if (m_state->Stopping()) {
    CloseGoingAway();
    return DoRead();
  }
  m_state->Register(m_client);
  // Queued in the same handler as the registration, so the hello goes ahead of any update: a
  // posted OnWake cannot run before this handler returns.
  Send(EncodeHello({m_state->ServerName(), m_id, m_state->UpdateRate()}));
  DoRead();
}

void WebSocketSession::DoRead() {
  m_ws.async_read(m_buffer, [self = shared_from_this()](beast::error_code ec, std::size_t n) {
    self->OnRead(ec, n);
  });
}

void WebSocketSession::OnRead(beast::error_code ec, std::size_t) {
  if (ec) {
    // Beast has already sent 1007 (bad UTF-8) or 1009 (too big) where they apply.
    fail(ec, "websocket read");
    return Finish();
  }
  // While closing, incoming messages are discarded but reading goes on until it fails.
  if (!m_closing) {
    if (!m_ws.got_text()) {
      CloseWith(websocket::close_code::unknown_data, "binary frames are not supported");
    } else {
      const auto data = m_buffer.cdata();
      // The view points into m_buffer and is valid only until the consume below.
      HandleMessage(std::string_view{static_cast<const char*>(data.data()), data.size()});
    }
  }
  // Without this the next message would be appended to this one.
  m_buffer.consume(m_buffer.size());
  DoRead();
}

void WebSocketSession::HandleMessage(std::string_view text) {
  auto decoded = DecodeRequest(text);
  if (auto* error = std::get_if<RequestError>(&decoded)) {
    return Send(EncodeError(error->code, error->id, error->message));
  }
  const Request& req = std::get<Request>(decoded);
  switch (req.op) {
    case Op::kSubscribe: return Subscribe(req);
    case Op::kUnsubscribe: return Unsubscribe(req);
    case Op::kSet: return Send(ApplySet(m_state->Instance(), req));
    case Op::kGet: return Send(AnswerGet(m_state->Instance(), req));
    case Op::kPing: return Send(EncodePong(req.id));
  }
}

void WebSocketSession::Subscribe(const Request& req) {
  // A repeated prefix is not stored again and does not count against the limit, but it still gets
  // a fresh snapshot.
  if (std::find(m_subscriptions.begin(), m_subscriptions.end(), req.prefix) ==
      m_subscriptions.end()) {
    if (m_subscriptions.size() >= kMaxSubscriptions) {
      return Send(EncodeError(ErrorCode::kTooManySubscriptions, req.id,
                              "already subscribed to " + std::to_string(kMaxSubscriptions) +
                                  " prefixes, the most allowed; unsubscribe one first"));
    }
    m_subscriptions.push_back(req.prefix);
    // Changes are collected from here on, before the snapshot is read: a change in between
    // is in the snapshot and again in the next update, never lost.
    m_client->SetSubscriptions(m_subscriptions);
  }
  const std::vector<EntryInfo> entries = GetEntryInfo(m_state->Instance(), req.prefix);
  for (const EntryInfo& e : entries) {
    const std::uint32_t index = m_state->Track(e.entry, e.name);
    // The vector grows to reach the index: index 7 with 3 flags held resizes it to 8. Flush looks
    // up writability only for entries not marked here.
    if (index >= m_known.size()) m_known.resize(std::size_t{index} + 1, false);
    m_known[index] = true;
  }
  Send(EncodeSnapshot(req.id, req.prefix, entries));
}

void WebSocketSession::Unsubscribe(const Request& req) {
  // A prefix that was not subscribed removes nothing and is acknowledged all the same.
  std::erase(m_subscriptions, req.prefix);
  m_client->SetSubscriptions(m_subscriptions);
  Send(EncodeAck(req.id));
}

bool WebSocketSession::Subscribed(std::string_view path) const {
  return std::any_of(m_subscriptions.begin(), m_subscriptions.end(),
                     [path](const std::string& prefix) { return PrefixCovers(prefix, path); });
}

bool WebSocketSession::Known(std::uint32_t index) const {
  return index < m_known.size() && m_known[index];
}

void WebSocketSession::OnWake() {
  // An armed timer will collect this change too, and during a drain OnWrite calls back here once
  // the queue is empty.
  if (m_closing || m_flushTimerArmed || m_waitingForDrain) return;
  const auto interval = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>{m_state->UpdateRate()});
  // With an interval of 100 ms and a batch delay of 5 ms, a wake 40 ms after the last flush waits
  // until 100 ms; one 300 ms after it flushes at 305 ms.
  const Clock::time_point due =
      std::max(m_lastFlush + interval, Clock::now() + std::chrono::duration_cast<Clock::duration>(kIdleBatchDelay));
  m_flushTimerArmed = true;
  m_flushTimer.expires_at(due);
  m_flushTimer.async_wait([self = shared_from_this()](beast::error_code ec) {
    // Cleared even when the wait was cancelled, as no timer is pending any more.
    self->m_flushTimerArmed = false;
    if (!ec) self->Flush();
  });
}

void WebSocketSession::Flush() {
  if (m_closing) return;
  // Returns before TakePending, so the changes stay in the client queue.
  if (m_queuedBytes >= kMaxQueuedBytes) {
    // Too much is still waiting to be written: let the changes coalesce until it drains.
    m_waitingForDrain = true;
    return;
  }
  m_client->TakePending(m_taken);
  if (m_taken.empty()) return;
  // Set only when something was taken, so an empty flush does not put off the next one.
  m_lastFlush = Clock::now();

  const InstanceHandle instance = m_state->Instance();
  UpdateBuilder update;
  std::uint64_t sent = 0;
  for (const std::uint32_t index : m_taken) {
    const TrackedEntry& entry = m_state->EntryAt(index);
    // The subscription may have gone since the change was collected.
    if (!Subscribed(entry.path)) continue;
    // Read now, not when the change was recorded, so several changes of one entry go out as its
    // latest value.
    const std::shared_ptr<Value> value = GetEntryValue(entry.handle);
    if (!value) continue;
    std::optional<bool> writable;
    if (!Known(index)) {
      writable = IsWritable(instance, entry.handle, entry.path);
      if (index >= m_known.size()) m_known.resize(std::size_t{index} + 1, false);
      m_known[index] = true;
    }
    update.Add(entry.path, *value, writable);
    ++sent;
    // Checked after adding, so a message can pass the mark by up to its last entry.
    if (update.Size() >= kUpdateSplitBytes) Send(update.Finish());
  }
  if (!update.Empty()) Send(update.Finish());
  m_client->AddSent(sent);
}

void WebSocketSession::Send(std::string message) {
  if (m_closing || m_finished) return;
  m_queuedBytes += message.size();
  m_queue.push_back(std::move(message));
  CheckBacklog();
  // A size of 1 means no write was running; otherwise OnWrite starts the next one. Beast allows
  // one write at a time.
  if (m_queue.size() == 1) DoWrite();
}

void WebSocketSession::DoWrite() {
  // The buffer does not own its bytes: the front message must stay in the queue until OnWrite pops
  // it.
  m_ws.async_write(net::buffer(m_queue.front()),
                   [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                     self->OnWrite(ec, n);
                   });
}

void WebSocketSession::OnWrite(beast::error_code ec, std::size_t) {
  if (ec) {
    fail(ec, "websocket write");
    m_queue.clear();
    m_queuedBytes = 0;
    return;
  }
  m_queuedBytes -= m_queue.front().size();
  m_queue.pop_front();
  if (!m_queue.empty()) DoWrite();
  CheckBacklog();
  // Flushing resumes only at an empty queue, not as soon as the bytes fall below the bound.
  if (m_waitingForDrain && m_queue.empty()) {
    m_waitingForDrain = false;
    OnWake();
  }
}

void WebSocketSession::CheckBacklog() {
  if (m_queuedBytes < kMaxQueuedBytes) {
    m_overSince.reset();
    return;
  }
  // Keeps the first moment over the bound; later messages do not extend the grace.
  if (!m_overSince) m_overSince = Clock::now();
  if (m_slowTimerArmed) return;
  m_slowTimerArmed = true;
  m_slowTimer.expires_at(*m_overSince + kSlowClientGrace);
  m_slowTimer.async_wait([self = shared_from_this()](beast::error_code ec) {
    self->m_slowTimerArmed = false;
    if (!ec) self->OnSlowTimer();
  });
}

void WebSocketSession::OnSlowTimer() {
  if (!m_overSince) return;
  // With a grace of 10 s, a client over the bound at 0 s, below it at 4 s and over again at 6 s
  // has used 4 s when the timer fires at 10 s. It is armed again for 16 s.
  if (Clock::now() - *m_overSince >= kSlowClientGrace) {
    return CloseWith(websocket::close_code::policy_error,
                     "too slow: updates pending beyond limit");
  }
  CheckBacklog();  // it dipped below and rose again since: wait for the rest of the grace
}

void WebSocketSession::CloseGoingAway() {
  if (!m_opened) return;  // OnAccept sees that the server is stopping
  CloseWith(websocket::close_code::going_away, "server stopping");
}

void WebSocketSession::CloseWith(websocket::close_code code, std::string_view reason) {
  if (m_closing || m_finished) return;
  // Set first, so that Send, OnWake and Flush do nothing from here on.
  m_closing = true;
  m_client->MarkClosing();
  m_flushTimer.cancel();
  m_slowTimer.cancel();
  // What is not yet being written is dropped; the frame in flight must finish first.
  while (m_queue.size() > 1) {
    m_queuedBytes -= m_queue.back().size();
    m_queue.pop_back();
  }
  m_ws.async_close(websocket::close_reason{code, reason},
                   [self = shared_from_this()](beast::error_code ec) {
                     if (ec) fail(ec, "websocket close");
                   });
  // A peer that reads nothing would hold the close forever.
  m_closeDeadline.expires_after(kCloseDeadline);
  m_closeDeadline.async_wait([weak = weak_from_this()](beast::error_code ec) {
    if (ec) return;
    if (auto self = weak.lock()) {
      beast::error_code ignored;
      // Closing the socket makes the pending read fail, which leads to Finish.
      beast::get_lowest_layer(self->m_ws).socket().close(ignored);
    }
  });
}

void WebSocketSession::Finish() {
  // Later calls do nothing. Cancelling the flush and slow timers completes their handlers, which
  // hold shared references that would otherwise keep the session alive until they expired.
  if (m_finished) return;
  m_finished = true;
  m_closing = true;
  if (m_client) {
    m_client->MarkClosing();
    m_state->Unregister(m_client.get());
  }
  m_state->RemoveSession(this);
  m_flushTimer.cancel();
  m_slowTimer.cancel();
  m_closeDeadline.cancel();
}

}  // namespace ostrel::detail::server
