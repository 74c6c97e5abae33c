#include "server/ServerState.h"

#include <cmath>
#include <cstdio>
#include <exception>

#include <boost/asio/post.hpp>

#include "server/Limits.h"

namespace ostrel::detail::server {

void UpdateRate::Set(double seconds) noexcept {
  if (std::isfinite(seconds) && seconds >= 0.0) m_seconds.store(seconds, std::memory_order_relaxed);
}

ServerState::ServerState(boost::asio::io_context& ioc, ServerSettings settings)
    : m_ioc{ioc},
      m_settings{std::move(settings)},
      m_rate{m_settings.updateRate},
      m_window{kCollectionWindow},
      m_collectTimer{ioc},
      m_senders{std::make_shared<SendWorkers>(ioc, SendWorkers::DefaultThreads())},
      m_writeBacks{std::make_shared<AfterWriteBacks>(m_settings.instance, ioc.get_executor())},
      m_refusals{kRefusalLogInterval} {
  // While every client has a flush coming (or there is none), their flushes collect the
  // feed: a change needs no wake of its own then.
  m_feed.SetWakeWanted(false);
  m_sessions.OnIdleChange([this](bool anyIdle) {
    if (m_feed.SetWakeWanted(anyIdle)) OnFeedWake();
  });
}

void ServerState::OnEntryChanged(EntryHandle entry, bool /*remote*/,
                                 const ChangedValue& /*value*/) noexcept {
  switch (m_feed.Record(entry)) {
    case ChangeFeed::Recorded::kAlreadyPending:
    case ChangeFeed::Recorded::kQueued:
      return;
    case ChangeFeed::Recorded::kWake:
      try {
        boost::asio::post(m_ioc, [self = shared_from_this()] { self->OnFeedWake(); });
      } catch (...) {
        // Out of memory: the next change asks again (a flush collects meanwhile too).
        m_feed.WakeLost();
      }
      return;
    case ChangeFeed::Recorded::kUntracked:
      try {
        // Its path cannot be asked for here (the store's lock is held): the I/O thread
        // looks it up and tracks the entry then.
        if (m_entries.QueueUnresolved(entry)) {
          boost::asio::post(m_ioc, [self = shared_from_this()] { self->ResolveNew(); });
        }
      } catch (...) {
        // Out of memory: the change is lost for the clients; the setter goes on.
      }
      return;
  }
}

void ServerState::OnFeedWake() {
  const auto now = CollectionWindow::Clock::now();
  const auto due = m_window.OnWake(now);
  if (!due) return;
  if (*due <= now) return CollectChanges();
  m_collectTimer.expires_at(*due);
  m_collectTimer.async_wait([self = shared_from_this()](boost::system::error_code ec) {
    if (!ec) self->CollectChanges();
  });
}

void ServerState::CollectChanges() {
  ChangeFeed::Clock::time_point changedAt;
  try {
    changedAt = m_feed.Take(m_collected);
  } catch (...) {
    // Out of memory: the changes stay in the feed, and the next change wakes again.
    m_feed.WakeLost();
    return;
  }
  m_window.OnCollected(CollectionWindow::Clock::now());
  Deliver(m_collected, changedAt);
}

void ServerState::Deliver(const std::vector<ChangeFeed::Changed>& changed,
                          ChangeFeed::Clock::time_point changedAt) {
  if (changed.empty()) return;
  m_updates.NextGeneration();
  const std::size_t woken = m_sessions.Deliver(changed, changedAt);
  if (woken == 0) return;
  // Each wake counts as a flush due for the send workers: while others wait behind it, the
  // flush it leads to hands its write over.
  m_senders->FlushScheduled(woken);
  if (m_wakesPosted) return;
  try {
    boost::asio::post(m_ioc, [self = shared_from_this()] { self->RunWakes(); });
    m_wakesPosted = true;
  } catch (...) {
    // Out of memory: the woken clients ask again at their next change.
    std::vector<std::shared_ptr<ClientQueue>> dropped;
    m_sessions.TakeWoken(dropped);
    m_senders->FlushesCancelled(dropped.size());
    for (const auto& client : dropped) m_sessions.WakeFailed(*client);
  }
}

void ServerState::RunWakes() {
  m_wakesPosted = false;
  // Taken first: a flush run here collects the feed again, and the clients that wakes go
  // to the next post.
  std::vector<std::shared_ptr<ClientQueue>> woken;
  m_sessions.TakeWoken(woken);
  std::exception_ptr failure;
  for (std::size_t i = 0; i < woken.size(); ++i) {
    m_senders->FlushStarted();
    try {
      woken[i]->Wake();
    } catch (...) {
      // The client's next change asks again; the others are still woken, and the run loop
      // reports the failure once they are.
      m_sessions.WakeFailed(*woken[i]);
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

void ServerState::ResolveNew() {
  for (const EntryHandle handle : m_entries.TakeUnresolved()) {
    const std::string path = EntryPathOf(handle);
    if (path.empty()) continue;
    const std::uint32_t index = Track(handle, path);
    Deliver({ChangeFeed::Changed{index, 1}}, ChangeFeed::Clock::now());
  }
}

std::uint32_t ServerState::Track(EntryHandle handle, const std::string& path) {
  const auto [index, made] = m_entries.Track(handle, path);
  if (made) {
    m_sessions.AddEntry(index, path);
    m_feed.Track(handle, index);
  }
  return index;
}

void ServerState::ReportRefusal(std::string_view line) {
  if (auto text = m_refusals.Refused(RefusalLog::Clock::now(), line)) {
    const std::string out = "ostrel: server: " + *text + "\n";
    std::fputs(out.c_str(), stderr);
  }
}

void ServerState::BeginStop() {
  m_stopping = true;
  m_collectTimer.cancel();
  m_sessions.CloseAll();
}

}  // namespace ostrel::detail::server
