#include "ServerState.h"

#include <cmath>

#include <boost/asio/post.hpp>

#include "Listener.h"

namespace ostrel::detail::server {

void UpdateRate::Set(double seconds) noexcept {
  if (std::isfinite(seconds) && seconds >= 0.0) m_seconds.store(seconds, std::memory_order_relaxed);
}

ServerState::ServerState(boost::asio::io_context& ioc, ServerSettings settings)
    : m_ioc{ioc}, m_settings{std::move(settings)}, m_rate{m_settings.updateRate} {}

void ServerState::OnEntryChanged(EntryHandle entry, bool /*remote*/) noexcept {
  try {
    bool resolveNeeded = false;
    if (const auto found = m_entries.Find(entry, resolveNeeded)) {
      m_sessions.MarkChanged(found->index, found->entry->path);
    } else if (resolveNeeded) {
      // Its path cannot be asked for here (the store's lock is held): the I/O thread looks
      // it up and marks the entry then.
      boost::asio::post(m_ioc, [self = shared_from_this()] {
        self->m_entries.ResolveNew([&](std::uint32_t index, const TrackedEntry& tracked) {
          self->m_sessions.MarkChanged(index, tracked.path);
        });
      });
    }
  } catch (...) {
    // Out of memory: the change is lost for the clients; the setter goes on.
  }
}

void ServerState::SetListener(std::shared_ptr<Listener> listener) {
  m_listener = std::move(listener);
}

void ServerState::BeginStop() {
  m_stopping = true;
  if (m_listener) m_listener->Close();
  m_listener.reset();
  m_sessions.CloseAll();
}

}  // namespace ostrel::detail::server
