#pragma once

// The robot loop's one seam to time: where it reads the time and how it waits. The loop
// reads no other clock, so that a host with simulated time (paused, stepped, faster than
// the wall) and a test drive the loop by giving it their own clock.

#include <memory>

namespace halsim::robot::detail {

class LoopClock {
 public:
  virtual ~LoopClock() = default;
  /// Seconds on this clock; only differences count.
  virtual double Now() = 0;
  /// Blocks until Now() reaches `time`, or until Interrupt; returns false when interrupted.
  virtual bool WaitUntil(double time) = 0;
  /// Ends the wait that runs at once; with none running, the next wait ends at once (one
  /// interruption is kept until a wait takes it). Any thread.
  virtual void Interrupt() = 0;
};

/// The process's steady clock (std::chrono::steady_clock), waiting on a condition variable.
std::unique_ptr<LoopClock> MakeSteadyLoopClock();

}  // namespace halsim::robot::detail
