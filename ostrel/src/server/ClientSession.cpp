#include "server/ClientSession.h"

#include <algorithm>
#include <cstdio>

#include "server/Fail.h"
#include "server/Limits.h"
#include "server/ServerState.h"
#include "server/transport/WebSocketFrame.h"

namespace ostrel::detail::server {
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;

ClientSession::ClientSession(net::ip::tcp::socket&& socket, std::shared_ptr<ServerState> state,
                             PeerAddress peer)
    : m_ws{std::move(socket)},
      m_state{std::move(state)},
      m_id{m_state->Sessions().NextClientId()},
      m_peerAddress{std::move(peer.address)},
      m_peer{std::move(peer.text)},
      m_pacer{kQuietBatchDelay, m_state->Settings().limits.slowClientGrace},
      m_flushTimer{m_ws.get_executor()},
      m_stallTimer{m_ws.get_executor()},
      m_closeDeadline{m_ws.get_executor()},
      m_idleTimer{m_ws.get_executor()} {
  m_state->Sessions().SessionCreated(m_peerAddress);
}

ClientSession::~ClientSession() {
  if (m_client) m_state->Sessions().Unregister(m_client.get());
  m_state->Sessions().Remove(this);
  m_state->Sessions().SessionDestroyed(m_peerAddress);
}

void ClientSession::Run(beast::http::request<beast::http::string_body> req) {
  // The waker runs once the collection that woke the client is over (the server posts
  // the wakes of one collection together); it holds only a weak reference, since the
  // session may have ended meanwhile.
  m_client = std::make_shared<ClientQueue>(m_id, m_peer, std::string{ProtocolName()},
                                           [weak = weak_from_this()] {
                                             if (auto self = weak.lock()) self->OnWake();
                                           });
  m_state->Sessions().Add(shared_from_this());
  // The stream coalesces writes: it says when the bytes on the wire are gone (the writer
  // may be free again) or failed to go.
  m_ws.next_layer().OnWritten([weak = weak_from_this()](beast::error_code ec) {
    if (auto self = weak.lock()) self->OnWritten(ec);
  });

  // Beast keeps the handshake's and the closing's deadlines; the idle timeout is the
  // session's own (OnIdleTimer), the same rule without a timer reset per message.
  auto timeouts = websocket::stream_base::timeout::suggested(beast::role_type::server);
  timeouts.idle_timeout = websocket::stream_base::none();
  timeouts.keep_alive_pings = false;
  m_ws.set_option(timeouts);
  m_ws.set_option(websocket::stream_base::decorator(
      // Called only while the accept runs, which holds the session.
      [this](websocket::response_type& res) {
        res.set(beast::http::field::server, m_state->Settings().serverName);
        DecorateAccept(res);
      }));
  m_ws.read_message_max(MaxMessageBytes());
  m_ws.auto_fragment(false);
  m_ws.async_accept(req, [self = shared_from_this()](beast::error_code ec) { self->OnAccept(ec); });
}

void ClientSession::OnAccept(beast::error_code ec) {
  if (ec) {
    fail(ec, "websocket accept");
    return End();
  }
  m_phase = Phase::kOpen;
  if (m_state->Stopping()) return CloseGoingAway();
  m_state->Sessions().Register(m_client);
  ArmIdleTimer();
  OnOpen();
  DoRead();
}

void ClientSession::ArmIdleTimer() {
  // Half of Beast's suggested idle timeout, as Beast's keep-alive pings it.
  const auto idle = websocket::stream_base::timeout::suggested(beast::role_type::server);
  m_idleTimer.expires_after(idle.idle_timeout / 2);
  m_idleTimer.async_wait([self = shared_from_this()](beast::error_code ec) {
    if (!ec) self->OnIdleTimer();
  });
}

void ClientSession::OnIdleTimer() {
  if (m_phase != Phase::kOpen) return;
  const std::uint64_t reads = m_ws.next_layer().Reads();
  if (reads != m_readsSeen) {
    m_readsSeen = reads;
    m_pinged = false;
  } else if (!m_pinged) {
    // Quiet for a period: a ping asks for a sign of life (its pong is read as input).
    m_pinged = true;
    if (!m_pingInFlight) {
      m_pingInFlight = true;
      m_ws.async_ping(
          {}, [self = shared_from_this()](beast::error_code) { self->m_pingInFlight = false; });
    }
  } else {
    // Quiet for a second period after the ping: the peer is gone.
    return End();
  }
  ArmIdleTimer();
}

void ClientSession::DoRead() {
  if (m_phase != Phase::kOpen || m_reading) return;
  if (OverBound()) {
    // The client's replies are not being read: read no more requests until they drain.
    m_readPaused = true;
    return;
  }
  m_reading = true;
  m_ws.async_read(m_buffer, [self = shared_from_this()](beast::error_code ec, std::size_t) {
    self->OnRead(ec);
  });
}

void ClientSession::OnRead(beast::error_code ec) {
  m_reading = false;
  if (ec) {
    // Beast has already sent 1002, 1007 or 1009 where they apply; a close from the peer
    // has been answered.
    fail(ec, "websocket read");
    return End();
  }
  if (m_phase != Phase::kOpen) return;  // a close has begun: it reads on its own
  const auto data = m_buffer.cdata();
  OnMessage(std::string_view{static_cast<const char*>(data.data()), data.size()}, m_ws.got_text());
  m_buffer.consume(m_buffer.size());
  DoRead();
}

std::size_t ClientSession::MaxMessageBytes() const { return kMaxMessageBytes; }

void ClientSession::SetSubscriptions(std::vector<std::string> prefixes) {
  m_state->Sessions().SetSubscriptions(*m_client, std::move(prefixes));
}

void ClientSession::Send(std::string message, bool text) {
  const std::size_t size = message.size();
  Enqueue(Outgoing{std::move(message), text, nullptr, size}, false);
}

void ClientSession::SendAhead(std::string message) {
  const std::size_t size = message.size();
  Enqueue(Outgoing{std::move(message), true, nullptr, size}, true);
}

void ClientSession::SendFramed(std::shared_ptr<const std::string> frame) {
  const std::size_t size = PayloadBytesOf(*frame);
  Enqueue(Outgoing{{}, false, std::move(frame), size}, false);
}

void ClientSession::Enqueue(Outgoing message, bool ahead) {
  if (m_phase != Phase::kOpen) return;
  const bool idle = m_queue.empty();
  m_queuedBytes += message.size;
  // front() may be in flight: ahead of everything else means right behind it.
  const auto where = ahead && !m_queue.empty() ? m_queue.begin() + 1 : m_queue.end();
  m_queue.insert(where, std::move(message));
  // Started before NoteBacklog: a message its hook queues joins a running writer.
  if (idle) DoWrite();
  NoteBacklog();
}

void ClientSession::DoWrite() {
  if (m_queue.front().framed) {
    // Written by the stream at once, or once it has room: nothing to wait for from Beast.
    if (WriteFramedFront()) OnFrontWritten();
    return;
  }
  m_ws.text(m_queue.front().text);
  m_ws.async_write(
      net::buffer(m_queue.front().data),
      [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnWrite(ec); });
}

bool ClientSession::WriteFramedFront() {
  m_framedWaits = !m_ws.next_layer().WriteFrame(*m_queue.front().framed);
  return !m_framedWaits;
}

void ClientSession::OnWrite(beast::error_code ec) {
  if (ec) {
    // A failure of the socket's write was told through OnWritten already.
    if (m_phase != Phase::kEnded) fail(ec, "websocket write");
    return End();
  }
  OnFrontWritten();
}

void ClientSession::OnFrontWritten() {
  // Framed messages the stream takes at once are taken here one after the other, not by
  // calling back into this function for each.
  do {
    m_queuedBytes -= m_queue.front().size;
    m_client->AddBytes(m_queue.front().size);
    m_queue.pop_front();
    if (m_phase != Phase::kOpen) return;  // a close waits for this write, and writes nothing else
  } while (!m_queue.empty() && m_queue.front().framed && WriteFramedFront());
  if (!m_queue.empty() && !m_queue.front().framed) DoWrite();
  NoteBacklog();
  if (m_readPaused && !OverBound()) {
    m_readPaused = false;
    DoRead();
  }
  NoteWriterFree();
}

void ClientSession::OnWritten(beast::error_code ec) {
  if (ec) {
    if (m_phase != Phase::kEnded) fail(ec, "websocket write");
    return End();
  }
  if (m_phase != Phase::kOpen) return;
  // The stream has room again: a framed message that waited for it goes now.
  if (m_framedWaits && WriteFramedFront()) return OnFrontWritten();
  NoteWriterFree();
}

void ClientSession::NoteWriterFree() {
  if (!WriterFree()) return;
  if (const auto due = m_pacer.OnWriterFree(Clock::now(), Period())) ArmFlush(*due);
}

bool ClientSession::OverBound() const noexcept {
  return m_queuedBytes > m_state->Settings().limits.maxQueuedBytes;
}

void ClientSession::NoteBacklog() {
  const bool over = OverBound();
  // The pacer hears of the bound's crossings only: that is all that changes its verdict,
  // and a reply need not cost a clock reading.
  if (over != m_overNoted) {
    m_overNoted = over;
    m_pacer.OnBacklog(Clock::now(), over);
    ArmStallTimer();
  }
  // Noted before the hook runs: what it sends comes back here and must not call it again.
  if (!m_behind && over) {
    m_behind = true;
    OnBehind(true);
  } else if (m_behind && m_queue.empty()) {
    m_behind = false;
    OnBehind(false);
  }
}

ClientSession::Clock::duration ClientSession::Period() const {
  return std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>{m_state->Rate().Seconds()});
}

void ClientSession::OnWake() {
  if (m_phase != Phase::kOpen) return;
  const auto due = m_pacer.OnChanges(Clock::now(), Period(), m_client->OldestPendingChange());
  if (due) ArmFlush(*due);
}

void ClientSession::ArmFlush(Clock::time_point due) {
  // Due already (a quiet client): now, without a timer's round trip through the reactor.
  if (due <= Clock::now()) return Flush(due);
  m_flushTimer.expires_at(due);
  m_state->Senders()->FlushScheduled();
  m_flushTimer.async_wait([self = shared_from_this()](beast::error_code ec) {
    self->m_state->Senders()->FlushStarted();
    if (!ec) self->OnFlushTimer();
  });
}

void ClientSession::OnFlushTimer() { Flush(m_flushTimer.expiry()); }

void ClientSession::Flush(Clock::time_point due) {
  if (m_phase != Phase::kOpen) return;
  if (!m_pacer.OnDue(Clock::now(), WriterFree())) {
    // Held: the changes keep coalescing until the writer is free.
    return ArmStallTimer();
  }
  // A replay's batch of sets (a seek) is collected and read whole or not at all.
  const auto sets = m_state->HoldRecordedSets();
  if (m_state->Playback() != nullptr) m_state->ResolveNew();
  // What the feed holds so far first: the rest of a publication whose first change woke
  // this flush travels with it.
  m_state->CollectChanges();
  m_state->Sessions().TakePending(*m_client, m_taken);
  if (m_taken.empty()) return;
  // A quiet client waits for this change, and other clients' flushes are due too (a
  // change reaching many): a send worker puts this update on the socket while the I/O
  // thread goes on to the next client. A flush at the end of a period is written here:
  // the client's view is a period old by design, and a worker costs more CPU per send.
  const std::shared_ptr<SendWorkers>& senders = m_state->Senders();
  if (m_pacer.QuietFlush() && senders->MoreFlushesDue()) {
    m_ws.next_layer().HandOverNextWrite(senders);
  }
  BuildUpdate(m_taken);
  // The next period counts from when this update was due, not from when the I/O thread got
  // to this session: clients due at one moment stay due together, and one wake of the I/O
  // thread serves them all instead of one wake each, a little later every period.
  m_pacer.OnSent(std::min(Clock::now(), due));
  // The last flush of a fan-out: what the workers have not taken yet, this thread sends
  // (their completions may run other sessions' handlers, so the pacing is settled first).
  if (!senders->MoreFlushesDue()) senders->Help();
}

void ClientSession::ArmStallTimer() {
  const auto deadline = m_pacer.StallDeadline();
  if (!deadline || m_stallTimerArmed) return;  // an armed timer checks again when it fires
  m_stallTimerArmed = true;
  m_stallTimer.expires_at(*deadline);
  m_stallTimer.async_wait([self = shared_from_this()](beast::error_code ec) {
    self->m_stallTimerArmed = false;
    if (!ec) self->OnStallTimer();
  });
}

void ClientSession::OnStallTimer() {
  if (m_phase != Phase::kOpen) return;
  if (!m_pacer.Stalled(Clock::now())) return ArmStallTimer();
  const auto grace = m_state->Settings().limits.slowClientGrace;
  const std::string line = "ostrel: server: closed client " + m_peer + ": too slow, behind for " +
                           std::to_string(grace.count()) + " ms with " +
                           std::to_string(m_queuedBytes) + " bytes unsent\n";
  std::fputs(line.c_str(), stderr);
  CloseWith(websocket::close_code::policy_error, "too slow: updates pending beyond limit");
}

void ClientSession::CloseGoingAway() {
  // A session still accepting sees that the server is stopping once it is open.
  if (m_phase != Phase::kOpen) return;
  CloseWith(websocket::close_code::going_away, "server stopping");
}

void ClientSession::CloseWith(websocket::close_code code, std::string_view reason) {
  if (m_phase != Phase::kOpen) return;
  m_phase = Phase::kClosing;
  m_pacer.Stop();
  m_client->MarkClosing();
  m_flushTimer.cancel();
  m_stallTimer.cancel();
  m_idleTimer.cancel();
  // What is not yet being written is dropped; the frame in flight must finish first. A
  // framed message waiting for room has not started, and goes too.
  while (m_queue.size() > (m_framedWaits ? 0 : 1)) {
    m_queuedBytes -= m_queue.back().size;
    m_queue.pop_back();
  }
  m_framedWaits = false;
  // The close reads the peer's answer itself when no read is pending; either way the
  // session ends when it completes, and at the deadline at the latest (a peer that reads
  // nothing would hold it for ever).
  m_ws.async_close(websocket::close_reason{code, reason},
                   [self = shared_from_this()](beast::error_code ec) {
                     if (ec) fail(ec, "websocket close");
                     self->End();
                   });
  m_closeDeadline.expires_after(m_state->Settings().limits.closeDeadline);
  m_closeDeadline.async_wait([self = shared_from_this()](beast::error_code ec) {
    if (!ec) self->End();
  });
}

void ClientSession::End() {
  if (m_phase == Phase::kEnded) return;
  m_phase = Phase::kEnded;
  m_pacer.Stop();
  if (m_client) {
    m_client->MarkClosing();
    m_state->Sessions().Unregister(m_client.get());
  }
  m_state->Sessions().Remove(this);
  m_flushTimer.cancel();
  m_stallTimer.cancel();
  m_closeDeadline.cancel();
  m_idleTimer.cancel();
  beast::error_code ignored;
  beast::get_lowest_layer(m_ws).socket().shutdown(net::ip::tcp::socket::shutdown_both, ignored);
  // A write still pending completes with an error; its buffer stays until then.
  beast::get_lowest_layer(m_ws).close();
}

}  // namespace ostrel::detail::server
