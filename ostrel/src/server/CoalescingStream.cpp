#include "CoalescingStream.h"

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

  void operator()(beast::error_code ec, std::size_t /*written*/) {
    const std::shared_ptr<State> state = std::move(m_state);
    m_onWire(state, ec);
  }

 private:
  std::shared_ptr<State> m_state;
  OnWire m_onWire;
};

}  // namespace

CoalescingStream::CoalescingStream(net::ip::tcp::socket&& socket)
    : m_next{std::move(socket)}, m_state{std::make_shared<State>(m_next)} {}

CoalescingStream::~CoalescingStream() { m_state->next = nullptr; }

void CoalescingStream::StartWire(const std::shared_ptr<State>& state) {
  State& s = *state;
  s.wire.swap(s.pending);
  s.pending.clear();
  s.writing = true;
  // net::async_write: a short write (a full socket buffer) goes on with the rest.
  net::async_write(s.next->socket(), net::buffer(s.wire),
                   WireCompletion{state, &CoalescingStream::OnWire});
}

void CoalescingStream::OnWire(const std::shared_ptr<State>& state, beast::error_code ec) {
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
