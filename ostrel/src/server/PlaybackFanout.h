#pragma once

// Playback's time ticks and changes of state passed on to the sessions that show them (the
// Foxglove ones, whose clients follow the playback's clock), on the server's I/O thread, in
// the order the link told them.
//
// Order. A tell is queued here and the queue is drained on the I/O thread. A post alone
// would not keep the order: Asio runs what the I/O thread posts from inside a handler (a
// Foxglove client's command, whose change the link tells there) only after that handler
// ends, while a tick the player posts meanwhile from its own thread is run as soon as the
// handler ends, ahead of it.
//
// Threads. The player calls OnPlaybackTime and OnPlaybackChanged on its own thread or on a
// command's; each only queues and posts. Everything else runs on the I/O thread, except
// Start and Stop, which the network server calls as it starts and stops: once Stop has
// returned nothing more is queued.

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "serverlink/Playback.h"

namespace ostrel::detail::server {

class PlaybackFanout final : public PlaybackListener,
                             public std::enable_shared_from_this<PlaybackFanout> {
 public:
  /// A session that shows the playback. I/O thread.
  class Watcher {
   public:
    virtual void OnPlaybackTime(std::uint64_t timeNs, std::uint64_t sequence) = 0;
    virtual void OnPlaybackChanged(const PlaybackState& state) = 0;

   protected:
    ~Watcher() = default;
  };

  PlaybackFanout(boost::asio::io_context& ioc, std::shared_ptr<PlaybackLink> link)
      : m_ioc{ioc}, m_link{std::move(link)} {}

  PlaybackLink& Link() const noexcept { return *m_link; }
  /// Held while values are read for an update or a snapshot (see serverlink/Playback.h).
  std::shared_lock<std::shared_mutex> HoldSets() const {
    return std::shared_lock{m_link->SetGate()};
  }

  void Start() { m_link->AddListener(this); }
  void Stop() { m_link->RemoveListener(this); }

  /// Adds a watcher; it is dropped once it is gone.
  void Watch(std::weak_ptr<Watcher> watcher);

  void OnPlaybackTime(std::uint64_t timeNs, std::uint64_t sequence) noexcept override;
  void OnPlaybackChanged(const PlaybackState& state) noexcept override;

 private:
  /// One tick (a state whose time alone counts) or one change.
  struct Tell {
    bool tick = false;
    PlaybackState state;
  };

  void Queue(const Tell& tell) noexcept;
  void Drain();

  boost::asio::io_context& m_ioc;
  const std::shared_ptr<PlaybackLink> m_link;
  std::mutex m_queueMutex;
  std::deque<Tell> m_queue;                        // under m_queueMutex
  std::vector<std::weak_ptr<Watcher>> m_watchers;  // I/O thread
};

}  // namespace ostrel::detail::server
