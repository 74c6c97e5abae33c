/*
 * Stands between a simulation clock and the playback listeners: the clock's moves and changes go
 * out to them, and their requests come back as clock commands. Clock times count from the run's
 * start, so StartWallNs is added to every time handed out. OnClockTime and OnClockChanged take
 * their numbers from the one sequence in m_told, which puts ticks and changes in a single order in
 * which the told time never goes back.
 */
#include "clock/ClockLink.h"

#include <algorithm>

namespace ostrel::detail::clock {
namespace {

// A step under way is told as playing; a value outside the enum falls through to paused.
PlaybackPhase PhaseOf(ClockPhase phase) {
  switch (phase) {
    case ClockPhase::kPlaying:
    case ClockPhase::kStepping:
      return PlaybackPhase::kPlaying;
    case ClockPhase::kPaused:
      return PlaybackPhase::kPaused;
    case ClockPhase::kEnded:
      return PlaybackPhase::kEnded;
  }
  return PlaybackPhase::kPaused;
}

}  // namespace

ClockLink::ClockLink(std::shared_ptr<SimulationClock> clock) : m_clock{std::move(clock)} {
  // The baseline is set before AddListener, since a callback compares against m_told and
  // m_lastChange and may come as soon as the clock knows this object.
  const ClockStatus status = m_clock->Status();
  m_told = {0, m_clock->StartWallNs() + status.timeNs};
  m_lastChange = status.change;
  m_clock->AddListener(this);
}

ClockLink::~ClockLink() { m_clock->RemoveListener(this); }

std::uint64_t ClockLink::DataStartNs() const noexcept { return m_clock->StartWallNs(); }

std::uint64_t ClockLink::DataEndNs() const noexcept {
  return m_clock->StartWallNs() + m_clock->NowNs();
}

PlaybackState ClockLink::StateOf(const ClockStatus& status) const noexcept {
  PlaybackState state;
  state.phase = PhaseOf(status.phase);
  state.timeNs = m_clock->StartWallNs() + status.timeNs;
  state.speed = status.speed;
  return state;
}

PlaybackState ClockLink::Current() const { return StateOf(m_clock->Status()); }

PlaybackMark ClockLink::LastTold() const {
  std::lock_guard lock{m_mutex};
  return m_told;
}

PlaybackAnswer ClockLink::Control(const PlaybackRequest& request) {
  // Tested first, so a play or speed sent along with a seek is not carried out either.
  if (request.seekToNs) {
    return PlaybackRefusal{
        "a live simulation cannot seek: its time only runs on (play, pause and the speed "
        "control it; a recording of it can be replayed and sought with ostrel replay)"};
  }
  const ClockStatus before = m_clock->Status();
  ClockRequest command;
  // The viewer sends its speed with every request; only a new one is a command.
  if (request.speed && *request.speed != before.speed) command.speed = request.speed;
  command.play = request.play;
  auto result = m_clock->Control(command);
  if (std::holds_alternative<std::string>(result)) {
    return PlaybackRefusal{std::get<std::string>(std::move(result))};
  }
  const ClockStatus& after = std::get<ClockStatus>(result);
  PlaybackState state = StateOf(after);
  // The change was told as it was made (on this thread); the answer carries its number, so
  // that the time told after it still reaches the client that asked.
  if (after.change != before.change) {
    std::lock_guard lock{m_mutex};
    state.sequence = m_lastChangeSequence;
  }
  return state;
}

void ClockLink::AddListener(PlaybackListener* listener) {
  std::lock_guard lock{m_mutex};
  m_listeners.push_back(listener);
}

// Listeners are called under this mutex, so once this returns the listener is in no call and gets
// no more. A listener must not call this from its callback: the mutex is not recursive.
void ClockLink::RemoveListener(PlaybackListener* listener) {
  std::lock_guard lock{m_mutex};
  std::erase(m_listeners, listener);
}

void ClockLink::OnClockTime(std::uint64_t timeNs) noexcept {
  const auto now = std::chrono::steady_clock::now();
  const std::uint64_t at = m_clock->StartWallNs() + timeNs;
  std::lock_guard lock{m_mutex};
  // After a tick told at 0 ms, those at 5, 10 and 15 ms of wall time are dropped and the one at 20
  // ms is told.
  if (at <= m_told.timeNs || now - m_lastTick < kTickEvery) return;
  m_lastTick = now;
  m_told = {m_told.sequence + 1, at};
  for (PlaybackListener* listener : m_listeners) listener->OnPlaybackTime(at, m_told.sequence);
}

void ClockLink::OnClockChanged(const ClockStatus& status) noexcept {
  PlaybackState state = StateOf(status);
  std::lock_guard lock{m_mutex};
  // A report that lost a race with a newer one is not told.
  if (status.change < m_lastChange) return;
  m_lastChange = status.change;
  // A tick may have told a later time already: a state at 100 ms after a tick at 105 ms is told as
  // 105.
  state.timeNs = std::max(state.timeNs, m_told.timeNs);
  m_told = {m_told.sequence + 1, state.timeNs};
  state.sequence = m_told.sequence;
  // From sequence 7 the state gets 8 and its time 9; Control answers with 8, so 9 still counts as
  // newer.
  m_lastChangeSequence = state.sequence;
  for (PlaybackListener* listener : m_listeners) listener->OnPlaybackChanged(state);
  // Its time too, for the clients that hear no states.
  m_told = {m_told.sequence + 1, state.timeNs};
  for (PlaybackListener* listener : m_listeners) {
    listener->OnPlaybackTime(state.timeNs, m_told.sequence);
  }
}

}  // namespace ostrel::detail::clock
