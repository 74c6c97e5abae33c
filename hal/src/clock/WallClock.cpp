/*
 * Sleeps on a condition variable whose flag Interrupt sets and SleepUntil clears, both under one
 * mutex.
 */
#include "clock/WallClock.h"

namespace halsim::clock {

std::int64_t SteadyWallClock::UnixNs() const {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void SteadyWallClock::SleepUntil(WallTime wake) {
  std::unique_lock lock{m_mutex};
  m_wakeUp.wait_until(lock, wake, [&] { return m_interrupted; });
  // Cleared after a timeout too, so one Interrupt ends at most one sleep.
  m_interrupted = false;
}

void SteadyWallClock::Interrupt() {
  {
    std::lock_guard lock{m_mutex};
    m_interrupted = true;
  }
  m_wakeUp.notify_all();
}

}  // namespace halsim::clock
