/*
 * Stands between the network server and the replay: commands go in through the attached handler,
 * while states and times come out to listeners. Current works on a copy of the clock, so it does
 * not need the driver's mutex. Times and changes share one sequence, which lets a receiver put the
 * two kinds in order.
 */
#include "replay/ReplayLink.h"

#include <algorithm>

namespace ostrel::detail::replay {

ReplayLink::ReplayLink(std::shared_ptr<const DriverClock> time, const ReplayClock& clock)
    : m_time{std::move(time)},
      m_range{clock.Data()},
      m_published{clock},
      m_told{0, clock.Data().start} {}

void ReplayLink::Attach(Handler control) {
  std::lock_guard lock{m_controlMutex};
  m_control = std::move(control);
}

void ReplayLink::Detach() {
  // Declared before the lock, so the old handler is destroyed after the mutex is released. Must
  // not be called from inside a command, which holds this mutex already.
  Handler gone;
  std::lock_guard lock{m_controlMutex};
  std::swap(gone, m_control);
}

void ReplayLink::Publish(const ReplayClock& clock) {
  std::lock_guard lock{m_publishedMutex};
  m_published = clock;
}

void ReplayLink::TellTime(std::uint64_t timeNs) {
  std::lock_guard lock{m_listenersMutex};
  m_told = {m_told.sequence + 1, timeNs};
  for (PlaybackListener* listener : m_listeners) {
    listener->OnPlaybackTime(timeNs, m_told.sequence);
  }
}

PlaybackState ReplayLink::TellChanged(PlaybackState state) {
  std::lock_guard lock{m_listenersMutex};
  // Numbered and told under one lock, so listeners meet 7 before 8.
  m_told = {m_told.sequence + 1, state.timeNs};
  state.sequence = m_told.sequence;
  for (PlaybackListener* listener : m_listeners) listener->OnPlaybackChanged(state);
  return state;
}

PlaybackMark ReplayLink::LastTold() const {
  std::lock_guard lock{m_listenersMutex};
  return m_told;
}

PlaybackState ReplayLink::Current() const {
  const DriverClock::TimePoint now = m_time->Now();
  std::lock_guard lock{m_publishedMutex};
  return m_published.StateAt(now);
}

PlaybackAnswer ReplayLink::Control(const PlaybackRequest& request) {
  std::lock_guard lock{m_controlMutex};
  if (!m_control) return PlaybackRefusal{"the replay has stopped; restart it to play again"};
  return m_control(request);
}

void ReplayLink::AddListener(PlaybackListener* listener) {
  std::lock_guard lock{m_listenersMutex};
  m_listeners.push_back(listener);
}

void ReplayLink::RemoveListener(PlaybackListener* listener) {
  std::lock_guard lock{m_listenersMutex};
  std::erase(m_listeners, listener);
}

}  // namespace ostrel::detail::replay
