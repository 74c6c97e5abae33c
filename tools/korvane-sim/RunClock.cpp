/*
 * Configures the simulated clock from the options, serves it to clients and asks the host to stop
 * when it ends. IdleLoop is a separate participant that joins the clock and waits for one tick
 * after another without doing any work.
 */
#include "RunClock.h"

#include <cmath>
#include <thread>

#include "HostClock.h"
#include "SignalWait.h"
#include "ostrel/HandleFunctions.h"
#include "ostrel/SimulationClock.h"

namespace korvane::sim {

HALSIM_ClockSettings ClockSettingsFor(const HostOptions& options) {
  HALSIM_ClockSettings settings = HALSIM_DefaultClockSettings();
  // Rounded, not truncated, since a decimal fraction is seldom exact in binary: 0.02 s gives
  // 20000000 ns.
  settings.periodNs = std::llround(options.robotPeriod * 1e9);
  settings.speed = options.speed;
  settings.paused = options.paused ? 1 : 0;
  settings.unthrottled = options.fast ? 1 : 0;
  settings.endNs = options.untilSeconds ? std::llround(*options.untilSeconds * 1e9) : -1;
  return settings;
}

RunClock::RunClock(const HostOptions& options) {
  const HALSIM_ClockSettings settings = ClockSettingsFor(options);
  // Must come before HostClock is made, which reads the start time and the period just once.
  HALSIM_ConfigureClock(&settings);
  m_clock = std::make_shared<HostClock>();
  m_endWatch = HALSIM_RegisterClockCallback(&RunClock::OnClock, this);
  ostrel::ServeSimulationClock(ostrel::GetDefaultInstance(), m_clock);
}

RunClock::~RunClock() { HALSIM_CancelClockCallback(m_endWatch); }

bool RunClock::Ended() const { return m_clock->Status().phase == ostrel::ClockPhase::kEnded; }

void RunClock::OnClock(void* /*self*/, HALSIM_ClockEvent event, const HALSIM_ClockState* state) {
  if (event == HALSIM_CLOCK_STATE_CHANGED && state->phase == HALSIM_CLOCK_ENDED) RequestStop();
}

struct IdleLoop::Running {
  HALSIM_ClockWaiter* waiter = HALSIM_JoinClock();
  std::thread thread;
};

IdleLoop::IdleLoop() = default;

IdleLoop::~IdleLoop() { Stop(); }

void IdleLoop::Start() {
  Stop();
  m_running = std::make_unique<Running>();
  HALSIM_ClockWaiter* waiter = m_running->waiter;
  m_running->thread = std::thread{[waiter] {
    HALSIM_ClockState state{};
    HALSIM_GetClockState(&state);
    // Ticks are absolute times (0, 20 ms, 40 ms at the default period), so a late wake-up does not
    // shift the later ones.
    for (std::int64_t tick = 0;; tick += state.periodNs) {
      if (HALSIM_WaitForClock(waiter, tick) != HALSIM_CLOCK_WAIT_REACHED) return;
    }
  }};
}

void IdleLoop::Stop() {
  if (!m_running) return;
  // The interrupt ends a wait that might otherwise never return, for instance on a paused clock,
  // so that join can finish. The waiter is given up only after the join, because the thread uses
  // it until then.
  HALSIM_InterruptClockWaiter(m_running->waiter);
  m_running->thread.join();
  HALSIM_LeaveClock(m_running->waiter);
  m_running.reset();
}

}  // namespace korvane::sim
