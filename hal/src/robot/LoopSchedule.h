#pragma once

// When the robot loop's periods are due: a policy with no clock and no thread of its own.
// The loop tells it when it starts and when each period's work ended, and waits until the
// time it names.
//
// Period k is due k periods after period 0, on whatever clock the loop reads. A period
// whose work ends after the next one was due is an overrun: the schedule moves on to the
// first period still ahead, skipping those missed, so that a slow period never makes the
// loop run several back to back to catch up.

#include <cstdint>

namespace halsim::robot::detail {

class LoopSchedule {
 public:
  explicit LoopSchedule(double period) noexcept : m_period{period} {}

  /// Starts at clock time `now` with period `slot` due at once (0 for a fresh loop; more
  /// to go on from periods run before).
  void Begin(double now, std::uint64_t slot) noexcept;

  /// The current period's number, its clock time and its loop time (slot × period).
  std::uint64_t Slot() const noexcept { return m_slot; }
  double Due() const noexcept { return DueOf(m_slot); }
  double LoopTime() const noexcept { return static_cast<double>(m_slot) * m_period; }

  /// The current period's work ended at clock time `now`: moves on to the next period, or,
  /// when that was due before `now`, to the first one due after it. Returns true for such
  /// an overrun.
  bool Finish(double now) noexcept;

 private:
  double DueOf(std::uint64_t slot) const noexcept {
    return m_origin + static_cast<double>(slot) * m_period;
  }

  double m_period;
  double m_origin = 0.0;  // the clock time period 0 was (or would have been) due
  std::uint64_t m_slot = 0;
};

}  // namespace halsim::robot::detail
