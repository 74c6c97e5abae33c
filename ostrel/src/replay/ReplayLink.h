#pragma once

// The replay as the network server meets it (serverlink/Playback.h): the data range, the
// state last published, the commands passed on to the replay, and its listeners.
//
// The server may keep the link after the replay is gone: Detach cuts it from the replay,
// whose commands are then refused, and Current keeps telling the last state.
//
// Locks (the whole order is in ReplayDriver.h). A command runs under the control mutex from
// start to end: the replay's mutex, the set gate and the store's locks are taken inside it.
// Detach takes it too, so that once Detach returns no command is running. The published
// state and the listener list each have a mutex of their own, taken last under the
// replay's mutex with nothing taken under it but the listeners' calls (which only post):
// Current and LastTold may be called while the set gate is held.

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "replay/DriverClock.h"
#include "replay/ReplayClock.h"
#include "serverlink/Playback.h"

namespace ostrel::detail::replay {

class ReplayLink final : public PlaybackLink {
 public:
  using Handler = std::function<PlaybackAnswer(const PlaybackRequest&)>;

  ReplayLink(std::shared_ptr<const DriverClock> time, const ReplayClock& clock);

  /// The replay's commands; before Attach and after Detach every command is refused.
  void Attach(Handler control);
  /// Once this returns, no command runs and none is passed on again.
  void Detach();
  /// The clock as it is after a command or a step, for Current.
  void Publish(const ReplayClock& clock);
  /// Both number what they tell (see PlaybackMark); both are called under the replay's
  /// lock, in the order of the replay's changes.
  void TellTime(std::uint64_t timeNs);
  /// Returns the state as told, with its number.
  PlaybackState TellChanged(PlaybackState state);

  std::uint64_t DataStartNs() const noexcept override { return m_range.start; }
  std::uint64_t DataEndNs() const noexcept override { return m_range.end; }
  PlaybackState Current() const override;
  PlaybackMark LastTold() const override;
  PlaybackAnswer Control(const PlaybackRequest& request) override;
  void AddListener(PlaybackListener* listener) override;
  void RemoveListener(PlaybackListener* listener) override;

 private:
  const std::shared_ptr<const DriverClock> m_time;
  const DataRange m_range;

  mutable std::mutex m_publishedMutex;
  ReplayClock m_published;

  std::mutex m_controlMutex;
  Handler m_control;

  mutable std::mutex m_listenersMutex;
  std::vector<PlaybackListener*> m_listeners;
  PlaybackMark m_told;  // under m_listenersMutex
};

}  // namespace ostrel::detail::replay
