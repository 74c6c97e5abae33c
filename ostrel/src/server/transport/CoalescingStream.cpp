#include "server/transport/CoalescingStream.h"

#include <fcntl.h>
#include <unistd.h>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/write.hpp>

namespace ostrel::detail::server {
namespace net = boost::asio;
namespace beast = boost::beast;

namespace {

// The completion of the write on the wire. Waiting writes and flushes belong to it: were it
// dropped without running (its io_context destroyed first), they are let go with it, so
// that the handlers holding the session do not keep it alive through its own stream.
template <class State, class OnWire>
class WireCompletion {
 public:
  WireCompletion(std::shared_ptr<State> state, OnWire onWire)
      : m_state{std::move(state)}, m_onWire{onWire} {}
  WireCompletion(WireCompletion&&) noexcept = default;
  WireCompletion& operator=(WireCompletion&&) noexcept = default;
  WireCompletion(const WireCompletion&) = delete;
  WireCompletion& operator=(const WireCompletion&) = delete;
  ~WireCompletion() {
    if (!m_state) return;
    // Moved out before they go: their destruction may destroy the session and its stream.
    auto waiting = std::move(m_state->waiting);
    auto flushes = std::move(m_state->flushes);
  }

  /// Lets go of the state without letting go of its waiting writes and flushes: for a
  /// completion that was never started.
  void Release() noexcept { m_state.reset(); }

  void operator()(beast::error_code ec, std::size_t written) {
    const std::shared_ptr<State> state = std::move(m_state);
    m_onWire(state, ec, written);
  }

 private:
  std::shared_ptr<State> m_state;
  OnWire m_onWire;
};

// A wire write tried by a send worker: its completion runs on the stream's executor with
// the count the worker sent.
template <class State, class Completion>
class HandedOverWrite final : public SendWorkers::Write {
 public:
  HandedOverWrite(const std::shared_ptr<State>& state, Completion completion)
      : Write{state->handOverFd, state->wire.data(), state->wire.size()},
        m_executor{state->executor},
        m_completion{std::move(completion)} {}

  /// The workers declined it: the stream writes the bytes itself.
  void Abandon() noexcept { m_completion.Release(); }

  void Complete(beast::error_code ec, std::size_t sent) noexcept override {
    try {
      net::dispatch(m_executor, [completion = std::move(m_completion), ec, sent]() mutable {
        completion(ec, sent);
      });
    } catch (...) {
      // Out of memory: the completion goes with this write, and lets go of the writes
      // and flushes that waited for it; the stream stays stuck in its write.
    }
  }

 private:
  decltype(State::executor) m_executor;
  Completion m_completion;
};

}  // namespace

CoalescingStream::CoalescingStream(net::ip::tcp::socket&& socket)
    : m_next{std::move(socket)}, m_state{std::make_shared<State>(m_next)} {}

CoalescingStream::~CoalescingStream() { m_state->next = nullptr; }

CoalescingStream::State::~State() {
  if (handOverFd >= 0) ::close(handOverFd);
}

void CoalescingStream::StartWire(const std::shared_ptr<State>& state) {
  State& s = *state;
  s.wire.swap(s.pending);
  s.pending.clear();
  s.writing = true;
  if (!s.next->socket().is_open()) {
    // Closed by the session: the write fails as if it had been on the wire at the close.
    net::post(s.executor,
              [completion = WireCompletion{state, &CoalescingStream::OnWire}]() mutable {
                completion(Aborted(), 0);
              });
    return;
  }
  if (const std::shared_ptr<SendWorkers> workers = std::move(s.handOverTo)) {
    if (HandOver(state, *workers)) return;
  }
  // net::async_write: a short write (a full socket buffer) goes on with the rest.
  net::async_write(s.next->socket(), net::buffer(s.wire),
                   WireCompletion{state, &CoalescingStream::OnWire});
}

bool CoalescingStream::HandOver(const std::shared_ptr<State>& state, SendWorkers& workers) {
  State& s = *state;
  if (s.handOverFd < 0) {
    // A descriptor of the state's own, which lives as long as any write that uses it: the
    // session may close its socket while a worker sends, and the number be given to the
    // next connection.
    s.handOverFd = ::fcntl(s.next->socket().native_handle(), F_DUPFD_CLOEXEC, 0);
    if (s.handOverFd < 0) return false;
  }
  using Completion = WireCompletion<State, decltype(&CoalescingStream::OnHandedOver)>;
  using Handed = HandedOverWrite<State, Completion>;
  try {
    auto handed =
        std::make_unique<Handed>(state, Completion{state, &CoalescingStream::OnHandedOver});
    Handed& made = *handed;
    std::unique_ptr<SendWorkers::Write> write = std::move(handed);
    if (workers.Submit(write)) return true;
    made.Abandon();  // declined: written here instead
  } catch (...) {
    // Out of memory: written here instead. A write made and not queued never started.
  }
  return false;
}

void CoalescingStream::OnHandedOver(const std::shared_ptr<State>& state, beast::error_code ec,
                                    std::size_t sent) {
  State& s = *state;
  if (!ec && sent < s.wire.size() && s.next != nullptr) {
    // The socket was full: the rest waits for it here, as any write does.
    net::async_write(s.next->socket(), net::buffer(s.wire.data() + sent, s.wire.size() - sent),
                     WireCompletion{state, &CoalescingStream::OnWire});
    return;
  }
  OnWire(state, ec, sent);
}

void CoalescingStream::OnWire(const std::shared_ptr<State>& state, beast::error_code ec,
                              std::size_t /*written*/) {
  State& s = *state;
  s.writing = false;
  s.wire.clear();
  // The stream is gone, and with it everyone who could have waited.
  if (s.next == nullptr) return;
  WriteHandler waiting = std::move(s.waiting);
  std::vector<FlushHandler> flushes = std::move(s.flushes);
  s.flushes.clear();
  if (ec) {
    s.failed = ec;
    s.pending.clear();
    if (waiting) PostTo(s.executor, std::move(waiting), ec, std::size_t{0});
  } else {
    if (!s.pending.empty()) StartWire(state);
    if (waiting) {
      const std::size_t taken = Take(state, s.waitingData);
      s.waitingData.clear();
      // The writer was held back by a full buffer, not by input being handled: what it
      // wrote goes now, whether or not the session reads again soon.
      if (!s.writing && !s.pending.empty()) StartWire(state);
      PostTo(s.executor, std::move(waiting), beast::error_code{}, taken);
    }
  }
  if (s.failed || (!s.writing && s.pending.empty())) {
    for (FlushHandler& flush : flushes) PostTo(s.executor, std::move(flush), s.failed);
  } else {
    s.flushes = std::move(flushes);
  }
  if (s.onWritten) {
    // A copy: the callback may end the session, which may let go of this stream.
    const auto callback = s.onWritten;
    callback(ec);
  }
}

}  // namespace ostrel::detail::server
