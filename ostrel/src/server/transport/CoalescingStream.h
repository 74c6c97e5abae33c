#pragma once

// The layer between a session's WebSocket stream and its TCP stream that turns many small
// writes into one system call. Beast writes one message per operation; a client pipelining
// hundreds of sets, each answered by an ack, would cost one sendmsg per reply. Here a write
// is copied into a bounded pending buffer and completes at once; the pending bytes go to
// the socket in one write, and what is written meanwhile waits for the next one.
//
// When the pending bytes go: while the reader (Beast, for the session) is still handling
// input already read, replies wait for the rest of that input, and go once it asks for
// bytes that must come from the socket, so the answers to a batch of requests leave
// together. Otherwise they go at once. Reads come from the socket in large chunks for the
// same reason: one recvmsg brings many requests. A full pending buffer, a flush and a
// teardown start a write in any case.
//
// What holds:
// - Bytes reach the socket in the order they were written, each once; Beast's own frames
//   (accept answer, pong, close) go through here like the data, so they keep their place.
// - At most kPendingBytes wait besides the write on the wire (which is at most as big, but
//   for a frame made beforehand, below): a
//   write that finds the buffer full completes once the bytes on the wire are gone and
//   there is room, so a client that stops reading holds the session's writes back as a
//   full socket would.
// - Beast runs at most one write at a time on its next layer (its write lock), so one
//   waiting write is all there ever is.
// - A failed write fails every write and flush after it; OnWritten hears of it at once, so
//   the session ends even when it has nothing more to send.
// - Teardown first lets the pending bytes (the close frame among them) reach the socket.
// - Once the session has closed the socket (it ends at once when a write fails), nothing
//   more is read or written: reads, writes and the teardown still asked for complete with
//   operation_aborted, as they would had they been pending at the close.
// - A whole frame made beforehand (WriteFrame: an update framed once for many clients) is
//   taken as it stands, between Beast's frames, never inside one: only whole, only while
//   no write of Beast's has been taken in part (the part may be on the wire already while
//   Beast's next write, with the rest, is still to come), and only when it fits beside the
//   pending bytes, or none are pending: at most one such frame, however large, is pending
//   beyond kPendingBytes.
// - A write the session hands over (HandOverNextWrite) is tried by a send worker, on a
//   duplicate of the socket's descriptor that the shared state keeps (so that a socket
//   closed meanwhile can never be confused with a new one of the same number); what a full
//   socket left goes on from here. It is on the wire all the same: nothing else is
//   written until it completes.
// Everything runs on the stream's executor (the server's I/O thread).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/teardown.hpp>

#include "server/transport/SendWorkers.h"

namespace ostrel::detail::server {

class CoalescingStream {
 public:
  using next_layer_type = boost::beast::tcp_stream;
  using executor_type = next_layer_type::executor_type;
  /// The most bytes taken while a write is on the wire.
  static constexpr std::size_t kPendingBytes = 64 * 1024;
  /// The most bytes one read of the socket brings.
  static constexpr std::size_t kInputBytes = 16 * 1024;

  explicit CoalescingStream(boost::asio::ip::tcp::socket&& socket);
  ~CoalescingStream();
  CoalescingStream(const CoalescingStream&) = delete;
  CoalescingStream& operator=(const CoalescingStream&) = delete;

  executor_type get_executor() noexcept { return m_next.get_executor(); }
  next_layer_type& next_layer() noexcept { return m_next; }
  const next_layer_type& next_layer() const noexcept { return m_next; }

  /// Runs after every write to the socket completes: with its error, or with none once the
  /// bytes are gone (more may be on the wire again by then).
  void OnWritten(std::function<void(boost::beast::error_code)> callback) {
    m_state->onWritten = std::move(callback);
  }
  /// Whether bytes wait behind the write on the wire.
  bool HoldsPending() const noexcept { return !m_state->pending.empty(); }
  /// How many reads of the socket have brought bytes so far.
  std::uint64_t Reads() const noexcept { return m_state->reads; }
  /// Whether nothing is on the wire or waiting.
  bool Idle() const noexcept { return !m_state->writing && m_state->pending.empty(); }
  /// Takes `frame`, a whole WebSocket frame, as the next bytes after those written so far,
  /// without going through Beast; false when it cannot now: a frame of Beast's was taken in
  /// part (its rest must come first), or bytes are pending and leave no room for all of it.
  /// The session tries again once OnWritten runs. A failed stream takes it, and drops it.
  bool WriteFrame(std::string_view frame) {
    State& s = *m_state;
    if (s.failed) return true;
    if (s.midFrame) return false;
    if (!s.pending.empty() && s.pending.size() + frame.size() > kPendingBytes) return false;
    s.pending.insert(s.pending.end(), frame.begin(), frame.end());
    const bool hold = s.handling && s.pending.size() < kPendingBytes;
    if (!s.writing && !hold) StartWire(m_state);
    return true;
  }
  /// The next write to the socket goes through `workers` (when one takes it), so that a
  /// flush to many clients is sent in parallel.
  void HandOverNextWrite(std::shared_ptr<SendWorkers> workers) noexcept {
    m_state->handOverTo = std::move(workers);
  }

  template <class MutableBufferSequence, class ReadToken>
  auto async_read_some(const MutableBufferSequence& buffers, ReadToken&& token) {
    return boost::asio::async_initiate<ReadToken, void(boost::beast::error_code, std::size_t)>(
        [this](auto handler, const MutableBufferSequence& into) {
          StartRead(std::move(handler), into);
        },
        token, buffers);
  }

  template <class ConstBufferSequence, class WriteToken>
  auto async_write_some(const ConstBufferSequence& buffers, WriteToken&& token) {
    return boost::asio::async_initiate<WriteToken, void(boost::beast::error_code, std::size_t)>(
        [this](auto handler, const ConstBufferSequence& data) {
          StartWrite(std::move(handler), data);
        },
        token, buffers);
  }

  /// Completes once every byte written so far has reached the socket, or writing failed.
  template <class FlushToken>
  auto async_flush(FlushToken&& token) {
    return boost::asio::async_initiate<FlushToken, void(boost::beast::error_code)>(
        [this](auto handler) {
          if (m_state->failed || Idle()) return Post(std::move(handler), m_state->failed);
          if (!m_state->writing) StartWire(m_state);
          m_state->flushes.emplace_back(std::move(handler));
        },
        token);
  }

 private:
  using WriteHandler =
      boost::asio::any_completion_handler<void(boost::beast::error_code, std::size_t)>;
  using FlushHandler = boost::asio::any_completion_handler<void(boost::beast::error_code)>;

  // Shared with the write on the wire, whose completion may come after the stream is gone.
  struct State {
    explicit State(next_layer_type& stream) : next{&stream}, executor{stream.get_executor()} {}
    ~State();
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    next_layer_type* next;  // null once the stream is destroyed
    executor_type executor;
    std::vector<char> wire;     // the bytes of the write on the wire
    std::vector<char> pending;  // taken since; at most kPendingBytes
    bool writing = false;
    // A write of Beast's was taken in part, or waits: the rest of its frame comes next.
    bool midFrame = false;
    std::shared_ptr<SendWorkers> handOverTo;  // for the next write to the socket
    int handOverFd = -1;                      // the socket's, duplicated for the workers
    boost::beast::error_code failed;
    // A write that found the pending buffer full, with its buffers.
    std::vector<boost::asio::const_buffer> waitingData;
    WriteHandler waiting;
    std::vector<FlushHandler> flushes;
    std::function<void(boost::beast::error_code)> onWritten;
    // Read from the socket, not yet handed on: input[inputAt, inputEnd).
    std::vector<char> input;
    std::size_t inputAt = 0;
    std::size_t inputEnd = 0;
    bool handling = false;  // input was handed on, and the reader has not asked again yet
    std::uint64_t reads = 0;
  };

  /// Hands on what is buffered of the input, or reads the socket when nothing is (after
  /// starting the pending write: the input read so far has been handled).
  template <class Handler, class MutableBufferSequence>
  void StartRead(Handler&& handler, const MutableBufferSequence& into) {
    State& s = *m_state;
    if (!m_next.socket().is_open()) {
      return Post(std::forward<Handler>(handler), Aborted(), std::size_t{0});
    }
    if (s.inputAt < s.inputEnd || boost::asio::buffer_size(into) == 0) {
      s.handling = s.inputAt < s.inputEnd;
      return Post(std::forward<Handler>(handler), boost::beast::error_code{}, HandOn(s, into));
    }
    s.handling = false;
    if (!s.writing && !s.pending.empty()) StartWire(m_state);
    if (s.input.size() < kInputBytes) s.input.resize(kInputBytes);
    auto executor = boost::asio::get_associated_executor(handler, s.executor);
    m_next.socket().async_read_some(
        boost::asio::buffer(s.input),
        boost::asio::bind_executor(
            executor, [state = m_state, into, handler = std::forward<Handler>(handler)](
                          boost::beast::error_code ec, std::size_t read) mutable {
              State& st = *state;
              st.inputAt = 0;
              st.inputEnd = ec ? 0 : read;
              st.handling = !ec;
              if (!ec) ++st.reads;
              const std::size_t given = ec ? 0 : HandOn(st, into);
              std::move(handler)(ec, given);
            }));
  }

  /// Copies what fits of the buffered input into `into`; returns the bytes copied.
  template <class MutableBufferSequence>
  static std::size_t HandOn(State& s, const MutableBufferSequence& into) {
    const std::size_t given = boost::asio::buffer_copy(
        into, boost::asio::buffer(s.input.data() + s.inputAt, s.inputEnd - s.inputAt));
    s.inputAt += given;
    return given;
  }

  /// What an operation asked for on a closed socket completes with.
  static boost::beast::error_code Aborted() noexcept {
    return boost::asio::error::operation_aborted;
  }

  template <class Handler, class... Args>
  static void PostTo(const executor_type& executor, Handler&& handler, Args... args) {
    boost::asio::post(executor,
                      boost::beast::bind_front_handler(std::forward<Handler>(handler), args...));
  }
  template <class Handler, class... Args>
  void Post(Handler&& handler, Args... args) {
    PostTo(m_state->executor, std::forward<Handler>(handler), args...);
  }

  template <class Handler, class ConstBufferSequence>
  void StartWrite(Handler&& handler, const ConstBufferSequence& data) {
    State& s = *m_state;
    if (s.failed) return Post(std::forward<Handler>(handler), s.failed, std::size_t{0});
    if (s.pending.size() >= kPendingBytes) {
      // Full, which it only is while a write is on the wire: wait for that one.
      s.waitingData.assign(boost::asio::buffer_sequence_begin(data),
                           boost::asio::buffer_sequence_end(data));
      // Swapped in: any_completion_handler's move assignment recurses in Boost 1.81.
      WriteHandler{std::forward<Handler>(handler)}.swap(s.waiting);
      s.midFrame = true;
      return;
    }
    const std::size_t taken = Take(m_state, data);
    Post(std::forward<Handler>(handler), boost::beast::error_code{}, taken);
  }

  /// Copies what fits of `data` into the pending buffer and starts a write when none is
  /// on the wire; returns the bytes taken.
  template <class ConstBufferSequence>
  static std::size_t Take(const std::shared_ptr<State>& state, const ConstBufferSequence& data) {
    State& s = *state;
    const std::size_t size =
        std::min(kPendingBytes - s.pending.size(), boost::asio::buffer_size(data));
    const std::size_t at = s.pending.size();
    s.pending.resize(at + size);
    boost::asio::buffer_copy(boost::asio::buffer(s.pending.data() + at, size), data);
    // Beast writes each frame in one composed write, asking again for what was not taken.
    s.midFrame = size < boost::asio::buffer_size(data);
    // While the reader handles input already read, the replies wait for the rest of it.
    const bool hold = s.handling && s.pending.size() < kPendingBytes;
    if (!s.writing && !s.pending.empty() && !hold) StartWire(state);
    return size;
  }

  /// Puts the pending bytes on the wire.
  static void StartWire(const std::shared_ptr<State>& state);
  /// Hands the wire's bytes to the send workers; false when they do not take them.
  static bool HandOver(const std::shared_ptr<State>& state, SendWorkers& workers);
  /// A send worker tried the wire's bytes and sent `sent` of them.
  static void OnHandedOver(const std::shared_ptr<State>& state, boost::beast::error_code ec,
                           std::size_t sent);
  static void OnWire(const std::shared_ptr<State>& state, boost::beast::error_code ec,
                     std::size_t written);

  next_layer_type m_next;
  std::shared_ptr<State> m_state;
};

/// Lets the pending bytes reach the socket first, then tears the TCP stream down as Beast
/// does; found by Beast's websocket stream through argument-dependent lookup.
template <class TeardownHandler>
void async_teardown(boost::beast::role_type role, CoalescingStream& stream,
                    TeardownHandler&& handler) {
  auto executor = boost::asio::get_associated_executor(handler, stream.get_executor());
  stream.async_flush(boost::asio::bind_executor(
      executor, [&stream, role, handler = std::forward<TeardownHandler>(handler)](
                    boost::beast::error_code) mutable {
        // A failed write ends the session, which closes the socket before this runs: there
        // is nothing left to shut down or read.
        if (!stream.next_layer().socket().is_open()) {
          return std::move(handler)(
              boost::beast::error_code{boost::asio::error::operation_aborted});
        }
        // A failed flush leaves a broken socket, which the teardown closes all the same.
        using boost::beast::websocket::async_teardown;
        async_teardown(role, stream.next_layer(), std::move(handler));
      }));
}

}  // namespace ostrel::detail::server
