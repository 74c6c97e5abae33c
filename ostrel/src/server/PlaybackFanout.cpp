#include "server/PlaybackFanout.h"

#include <boost/asio/post.hpp>

namespace ostrel::detail::server {

void PlaybackFanout::Watch(std::weak_ptr<Watcher> watcher) {
  std::erase_if(m_watchers, [](const std::weak_ptr<Watcher>& w) { return w.expired(); });
  m_watchers.push_back(std::move(watcher));
}

void PlaybackFanout::OnPlaybackTime(std::uint64_t timeNs, std::uint64_t sequence) noexcept {
  PlaybackState state;
  state.timeNs = timeNs;
  state.sequence = sequence;
  Queue({true, state});
}

void PlaybackFanout::OnPlaybackChanged(const PlaybackState& state) noexcept {
  Queue({false, state});
}

void PlaybackFanout::Queue(const Tell& tell) noexcept {
  try {
    bool first = false;
    {
      std::lock_guard lock{m_queueMutex};
      first = m_queue.empty();
      m_queue.push_back(tell);
    }
    // One drain for what queues up before it runs.
    if (first) boost::asio::post(m_ioc, [self = shared_from_this()] { self->Drain(); });
  } catch (...) {
    // Out of memory: this tell is lost; the next tick carries the time on, the next change
    // or request the state.
  }
}

void PlaybackFanout::Drain() {
  std::deque<Tell> tells;
  {
    std::lock_guard lock{m_queueMutex};
    tells.swap(m_queue);
  }
  for (const Tell& tell : tells) {
    // A copy: a watcher's send may end its session, and the list must not be walked while
    // it could change.
    const std::vector<std::weak_ptr<Watcher>> watchers = m_watchers;
    for (const std::weak_ptr<Watcher>& weak : watchers) {
      const auto watcher = weak.lock();
      if (!watcher) continue;
      if (tell.tick) {
        watcher->OnPlaybackTime(tell.state.timeNs, tell.state.sequence);
      } else {
        watcher->OnPlaybackChanged(tell.state);
      }
    }
  }
}

}  // namespace ostrel::detail::server
