#pragma once

// The time a recording stamps its messages with: the wall clock, or, for an instance that
// serves a simulated clock (ostrel/SimulationClock.h), the run's wall-clock start plus the
// simulated time, so that a paused stretch leaves no gap in the file, a slowed run is not
// stretched, and an unthrottled run of 150 simulated seconds holds 150 s of log time.
//
// Threads. NowNs from any thread, inside the table's locks: it never blocks.

#include <cstdint>
#include <memory>

#include "ostrel/SimulationClock.h"

namespace ostrel::detail::recording {

class LogClock {
 public:
  /// The wall clock when `clock` is null.
  explicit LogClock(std::shared_ptr<SimulationClock> clock = nullptr) noexcept
      : m_clock{std::move(clock)} {}

  /// Nanoseconds since the Unix epoch, on the chosen clock.
  std::uint64_t NowNs() const noexcept;
  /// The simulated clock, or null.
  const std::shared_ptr<SimulationClock>& Simulated() const noexcept { return m_clock; }

 private:
  std::shared_ptr<SimulationClock> m_clock;
};

}  // namespace ostrel::detail::recording
