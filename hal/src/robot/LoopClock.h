#pragma once

// The robot loop's one seam to time: where it reads the time and how it waits. The loop
// reads no other clock: it runs on the simulation's clock (paused, stepped, slowed or
// faster than the wall, as the host and its clients say), and a test drives it by giving it
// a clock of its own.

#include <cstdint>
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
  /// How many of this clock's ticks came more than a period behind the wall clock at its
  /// speed (the run fell behind real time): a simulated clock waits for the loop rather than
  /// run on without it, so that a period too slow for the speed shows here and not in Now().
  virtual std::uint64_t LateTicks() { return 0; }
};

/// The simulation's clock (halsim/Clock.h): time is the simulated time, and the loop is one
/// of the clock's waiters from the moment this is made until it goes.
std::unique_ptr<LoopClock> MakeSimulatedLoopClock();

}  // namespace halsim::robot::detail
