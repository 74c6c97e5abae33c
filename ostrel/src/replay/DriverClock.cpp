/*
 * Puts a replay's thread to sleep until a time or an interrupt, using one flag under a mutex.
 */
#include "replay/DriverClock.h"

namespace ostrel::detail::replay {

void SteadyDriverClock::SleepUntil(std::optional<TimePoint> wake) {
  std::unique_lock lock{m_mutex};
  if (wake) {
    m_wakeUp.wait_until(lock, *wake, [&] { return m_interrupted; });
  } else {
    m_wakeUp.wait(lock, [&] { return m_interrupted; });
  }
  // Each sleep uses up the flag, so several interrupts before it end only that one sleep.
  m_interrupted = false;
}

void SteadyDriverClock::Interrupt() {
  {
    std::lock_guard lock{m_mutex};
    m_interrupted = true;
  }
  m_wakeUp.notify_all();
}

}  // namespace ostrel::detail::replay
