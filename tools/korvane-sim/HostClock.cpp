/*
 * Adapts the HAL library's simulated clock to the table library's clock interface. Reads and
 * commands go straight to the HAL functions; what is kept here is the start time and period, read
 * once at construction, and the list of listeners. Events travel the other way: the HAL library
 * calls OnClock, which converts the state and hands it to each listener under the mutex that
 * AddListener and RemoveListener also take. The clock therefore has to be configured before a
 * HostClock is made.
 */
#include "HostClock.h"

#include <algorithm>

namespace korvane::sim {
namespace {

HALSIM_ClockState CurrentState() {
  HALSIM_ClockState state{};
  HALSIM_GetClockState(&state);
  return state;
}

// Signed HAL times become unsigned here. A plain cast would turn -1 into 18446744073709551615, so
// anything below zero becomes 0.
std::uint64_t NonNegative(std::int64_t value) {
  return value > 0 ? static_cast<std::uint64_t>(value) : 0;
}

}  // namespace

HostClock::HostClock()
    : m_startWallNs{NonNegative(CurrentState().startUnixNs)},
      m_periodNs{NonNegative(CurrentState().periodNs)} {
  // Registered in the body, once the mutex and the listener list that OnClock uses have been
  // constructed.
  m_callback = HALSIM_RegisterClockCallback(&HostClock::OnClock, this);
}

HostClock::~HostClock() { HALSIM_CancelClockCallback(m_callback); }

std::uint64_t HostClock::NowNs() const noexcept { return NonNegative(HALSIM_GetClockTimeNs()); }

ostrel::ClockStatus HostClock::StatusOf(const HALSIM_ClockState& state) {
  ostrel::ClockStatus status;
  switch (state.phase) {
    case HALSIM_CLOCK_PLAYING:
      status.phase = ostrel::ClockPhase::kPlaying;
      break;
    case HALSIM_CLOCK_PAUSED:
      status.phase = ostrel::ClockPhase::kPaused;
      break;
    case HALSIM_CLOCK_STEPPING:
      status.phase = ostrel::ClockPhase::kStepping;
      break;
    case HALSIM_CLOCK_ENDED:
      status.phase = ostrel::ClockPhase::kEnded;
      break;
  }
  status.unthrottled = state.unthrottled != 0;
  status.speed = state.speed;
  status.timeNs = NonNegative(state.timeNs);
  status.change = state.change;
  return status;
}

ostrel::ClockStatus HostClock::Status() const { return StatusOf(CurrentState()); }

std::variant<ostrel::ClockStatus, std::string> HostClock::Control(
    const ostrel::ClockRequest& request) {
  const auto refused = [](HALSIM_ClockResult result) {
    return std::string{HALSIM_DescribeClockResult(result)};
  };
  // Refused whole, before any part of it applies.
  if ((request.steps != 0 || request.play.value_or(false)) &&
      CurrentState().phase == HALSIM_CLOCK_ENDED) {
    return refused(HALSIM_CLOCK_HAS_ENDED);
  }
  if (request.speed) {
    if (const HALSIM_ClockResult result = HALSIM_SetClockSpeed(*request.speed);
        result != HALSIM_CLOCK_OK) {
      return refused(result);
    }
  }
  // A count past the limit is cut to one past it, so that the HAL library still sees a count over
  // its limit. The cast alone would turn 4294967295 into -1.
  if (request.steps != 0) {
    if (const HALSIM_ClockResult result = HALSIM_StepClock(static_cast<std::int32_t>(
            std::min<std::uint32_t>(request.steps, HALSIM_CLOCK_MAX_STEPS + 1U)));
        result != HALSIM_CLOCK_OK) {
      return refused(result);
    }
  }
  if (request.play) {
    const HALSIM_ClockResult result = *request.play ? HALSIM_PlayClock() : HALSIM_PauseClock();
    if (result != HALSIM_CLOCK_OK) return refused(result);
  }
  return Status();
}

void HostClock::AddListener(ostrel::ClockListener* listener) {
  std::lock_guard lock{m_mutex};
  m_listeners.push_back(listener);
}

void HostClock::RemoveListener(ostrel::ClockListener* listener) {
  std::lock_guard lock{m_mutex};
  std::erase(m_listeners, listener);
}

void HostClock::OnClock(void* self, HALSIM_ClockEvent event, const HALSIM_ClockState* state) {
  auto& clock = *static_cast<HostClock*>(self);
  // The listeners run with the mutex held, and std::mutex is not recursive, so a listener must not
  // add or remove listeners from its call.
  std::lock_guard lock{clock.m_mutex};
  if (event == HALSIM_CLOCK_TIME_MOVED) {
    const std::uint64_t timeNs = NonNegative(state->timeNs);
    for (ostrel::ClockListener* listener : clock.m_listeners) listener->OnClockTime(timeNs);
    return;
  }
  const ostrel::ClockStatus status = StatusOf(*state);
  for (ostrel::ClockListener* listener : clock.m_listeners) listener->OnClockChanged(status);
}

}  // namespace korvane::sim
