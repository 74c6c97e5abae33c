#pragma once

// What every client session has, whatever protocol it speaks over its WebSocket: the
// upgrade, the read loop, the write queue and its bound, the paced updates of coalesced
// changes, the slow-client close, the closing handshake and its deadline, and its place in
// the session registry and /status.
//
// The contract for a protocol's session (a subclass):
// - It is made with the socket of an upgrade request and started with Run(request); it
//   names its protocol for /status (ProtocolName) and may add headers to the upgrade's
//   answer (DecorateAccept), such as the chosen subprotocol.
// - OnOpen runs once the upgrade is accepted (send the hello there); OnMessage runs for
//   each whole message read. Both may Send and CloseWith.
// - It chooses the entries it hears of through SetSubscriptions: the server's collection of
//   the change feed hands it the changes of the entries they cover, coalesced per entry in
//   its ClientQueue. When the pacing lets an update go, the feed is collected once more,
//   and BuildUpdate is given the changed entries' indices (TrackedEntries) and Sends what
//   it wants to.
// - Send queues one message. Nothing is written after a close has begun, no read is
//   started after it, and the session ends (leaves the registry and /status, and every
//   pending operation completes) when its close completes, fails or passes the close
//   deadline, or at once when a read or write fails.
// - The queue's bound (ServerLimits::maxQueuedBytes): OnBehind(true) runs when the bytes
//   queued cross it, OnBehind(false) once the queue has drained completely after that (the
//   client has caught up), each once per episode. It may Send or SendAhead (a notice about
//   the backlog, say); messages it queues do not call it again for the same episode.
// - MaxMessageBytes is the largest message read (larger ones close with 1009); the
//   protocol's own limit unless a subclass says otherwise.
// - Every member runs on the server's I/O thread (the session's executor), the subclass's
//   hooks included.

#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "server/PeerAddress.h"
#include "server/fanout/ClientQueue.h"
#include "server/fanout/SessionRegistry.h"
#include "server/fanout/UpdatePacer.h"
#include "server/transport/CoalescingStream.h"

namespace ostrel::detail::server {

class ServerState;

class ClientSession : public std::enable_shared_from_this<ClientSession>,
                      public SessionRegistry::Connection {
 public:
  ClientSession(boost::asio::ip::tcp::socket&& socket, std::shared_ptr<ServerState> state,
                PeerAddress peer);
  virtual ~ClientSession();
  ClientSession(const ClientSession&) = delete;
  ClientSession& operator=(const ClientSession&) = delete;

  /// Accepts the upgrade request `req` and starts the session.
  void Run(boost::beast::http::request<boost::beast::http::string_body> req);
  /// Closes with 1001 (server stopping).
  void CloseGoingAway() override;

 protected:
  using Clock = UpdatePacer::Clock;

  virtual std::string_view ProtocolName() const = 0;
  virtual void DecorateAccept(boost::beast::websocket::response_type& /*res*/) const {}
  virtual void OnOpen() = 0;
  virtual void OnMessage(std::string_view data, bool text) = 0;
  virtual void BuildUpdate(const std::vector<std::uint32_t>& changed) = 0;
  virtual void OnBehind(bool /*behind*/) {}
  virtual std::size_t MaxMessageBytes() const;

  /// Queues one message (text or binary); dropped once the session is closing.
  void Send(std::string message, bool text = true);
  /// Queues one message already framed (FrameMessage): the frame may be shared with other
  /// sessions, and is written as it stands.
  void SendFramed(std::shared_ptr<const std::string> frame);
  /// Queues one text message right behind the one being written, ahead of the rest of
  /// the queue: for a notice about the backlog itself, which would come too late behind it.
  void SendAhead(std::string message);
  /// Starts the closing handshake with `code` and `reason`; the first call counts.
  void CloseWith(boost::beast::websocket::close_code code, std::string_view reason);

  /// Replaces the prefixes whose entries' changes the session hears of.
  void SetSubscriptions(std::vector<std::string> prefixes);

  ServerState& State() const noexcept { return *m_state; }
  ClientQueue& Changes() const noexcept { return *m_client; }
  std::uint64_t Id() const noexcept { return m_id; }
  const std::string& Peer() const noexcept { return m_peer; }

 private:
  enum class Phase { kAccepting, kOpen, kClosing, kEnded };

  void OnAccept(boost::beast::error_code ec);
  void DoRead();
  void OnRead(boost::beast::error_code ec);
  void DoWrite();
  void OnWrite(boost::beast::error_code ec);
  void OnWritten(boost::beast::error_code ec);
  void NoteWriterFree();
  /// Nothing waits to be written beyond what is on the wire.
  bool WriterFree() const noexcept { return m_queue.empty() && !m_ws.next_layer().HoldsPending(); }
  bool OverBound() const noexcept;
  void NoteBacklog();
  struct Outgoing;
  void Enqueue(Outgoing message, bool ahead);
  /// Hands the framed message at the queue's front to the stream, and those behind it while
  /// they are framed too; false when the stream cannot take it yet (OnWritten tries again).
  bool WriteFramedFront();
  /// The message at the queue's front is on its way: the next one starts.
  void OnFrontWritten();

  void OnWake();
  void ArmFlush(Clock::time_point due);
  void OnFlushTimer();
  /// Sends the pending changes the pacing lets go, the flush having been due at `due`.
  void Flush(Clock::time_point due);
  void ArmIdleTimer();
  void OnIdleTimer();
  void ArmStallTimer();
  void OnStallTimer();
  Clock::duration Period() const;

  /// Ends the session: leaves the registry, stops the timers and closes the socket, so
  /// that every pending operation completes.
  void End();

  struct Outgoing {
    std::string data;
    bool text = true;
    // Set instead of `data` for a message framed already; `size` counts its payload.
    std::shared_ptr<const std::string> framed;
    std::size_t size = 0;
  };

  boost::beast::websocket::stream<CoalescingStream> m_ws;
  boost::beast::flat_buffer m_buffer;
  std::shared_ptr<ServerState> m_state;
  std::shared_ptr<ClientQueue> m_client;
  const std::uint64_t m_id;
  const std::string m_peerAddress;  // what the limit per peer counts
  const std::string m_peer;
  Phase m_phase = Phase::kAccepting;

  std::deque<Outgoing> m_queue;  // front() is being handed to the stream while non-empty
  std::size_t m_queuedBytes = 0;
  bool m_framedWaits = false;  // the framed front waits for room in the stream
  bool m_reading = false;
  bool m_readPaused = false;  // over the bound: the next request waits for the queue
  bool m_behind = false;      // as OnBehind last told
  bool m_overNoted = false;   // as the pacer last heard

  UpdatePacer m_pacer;
  std::vector<std::uint32_t> m_taken;
  boost::asio::steady_timer m_flushTimer;
  boost::asio::steady_timer m_stallTimer;
  bool m_stallTimerArmed = false;
  boost::asio::steady_timer m_closeDeadline;
  // The idle timeout of an open session (Beast's own would re-arm a timer for every
  // message read): a ping after one quiet period, the end after a second.
  boost::asio::steady_timer m_idleTimer;
  std::uint64_t m_readsSeen = 0;
  bool m_pinged = false;
  bool m_pingInFlight = false;
};

}  // namespace ostrel::detail::server
