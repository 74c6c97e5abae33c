/*
 * Connects the server to the replay without sharing the replay's lock for reads. Publish stores a
 * copy of the clock, and Current works out the present state from that copy; Control goes the
 * other way, through the attached handler. Changes are numbered as they are told to the listeners.
 */
#include "replay/ReplayLink.h"

#include <algorithm>

namespace ostrel::detail::replay {

PlaybackReport ToReport(const PlaybackState& state) {
  PlaybackPhase phase = PlaybackPhase::kPaused;
  if (state.status == PlaybackStatus::kPlaying) phase = PlaybackPhase::kPlaying;
  if (state.status == PlaybackStatus::kEnded) phase = PlaybackPhase::kEnded;
  return {phase, state.currentTime, state.speed, state.didSeek};
}

ControlRequest FromRequest(const PlaybackRequest& request) {
  return {request.play, request.speed, request.seekToNs};
}

ReplayLink::ReplayLink(std::shared_ptr<const DriverClock> time, const ReplayClock& clock)
    : m_time{std::move(time)}, m_range{clock.Data()}, m_published{clock} {}

void ReplayLink::Attach(Handler control) {
  std::lock_guard lock{m_controlMutex};
  m_control = std::move(control);
}

void ReplayLink::Detach() {
  // Declared before the lock, so the old handler is destroyed after the mutex is released.
  Handler gone;
  std::lock_guard lock{m_controlMutex};
  std::swap(gone, m_control);
}

void ReplayLink::Publish(const ReplayClock& clock) {
  std::lock_guard lock{m_publishedMutex};
  m_published = clock;
}

// The time carries the number of the latest change, so a listener can tell which state it belongs
// to.
void ReplayLink::TellTime(std::uint64_t timeNs) {
  std::lock_guard lock{m_listenersMutex};
  for (PlaybackListener* listener : m_listeners) listener->OnPlaybackTime(timeNs, m_changes);
}

PlaybackReport ReplayLink::TellChanged(PlaybackReport report) {
  std::lock_guard lock{m_listenersMutex};
  // Counted under the listeners' mutex, so numbers rise in the order listeners hear them; the
  // first change is 1.
  report.change = ++m_changes;
  for (PlaybackListener* listener : m_listeners) listener->OnPlaybackChanged(report);
  return report;
}

PlaybackReport ReplayLink::Current() const {
  const DriverClock::TimePoint now = m_time->Now();
  std::lock_guard lock{m_publishedMutex};
  // A playing clock moves on with `now`, so the answer stays current between two Publish calls.
  return ToReport(m_published.StateAt(now));
}

std::variant<PlaybackReport, std::string> ReplayLink::Control(const PlaybackRequest& request) {
  std::lock_guard lock{m_controlMutex};
  if (!m_control) return std::string{"the replay has stopped; restart it to play again"};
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
