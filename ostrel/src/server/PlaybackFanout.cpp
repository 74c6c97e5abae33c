#include "server/PlaybackFanout.h"

#include <boost/asio/post.hpp>

namespace ostrel::detail::server {

void PlaybackFanout::Watch(std::weak_ptr<Watcher> watcher) {
  std::erase_if(m_watchers, [](const std::weak_ptr<Watcher>& w) { return w.expired(); });
  m_watchers.push_back(std::move(watcher));
}

template <class Call>
void PlaybackFanout::ForEachWatcher(const Call& call) {
  // A copy: a watcher's send may end its session, which may change nothing here, but the
  // list must not be walked while it could be.
  const std::vector<std::weak_ptr<Watcher>> watchers = m_watchers;
  for (const std::weak_ptr<Watcher>& weak : watchers) {
    if (const auto watcher = weak.lock()) call(*watcher);
  }
}

void PlaybackFanout::OnPlaybackTime(std::uint64_t timeNs, std::uint64_t change) noexcept {
  try {
    boost::asio::post(m_ioc, [self = shared_from_this(), timeNs, change] {
      self->ForEachWatcher([timeNs, change](Watcher& w) { w.OnPlaybackTime(timeNs, change); });
    });
  } catch (...) {
    // Out of memory: this tick is lost; the next one carries the time on.
  }
}

void PlaybackFanout::OnPlaybackChanged(const PlaybackState& state) noexcept {
  try {
    boost::asio::post(m_ioc, [self = shared_from_this(), state] {
      self->ForEachWatcher([&state](Watcher& w) { w.OnPlaybackChanged(state); });
    });
  } catch (...) {
    // Out of memory: clients learn the state from the next change or their next request.
  }
}

}  // namespace ostrel::detail::server
