#pragma once

// The wall clock a simulated clock runs by, and its sleep: the steady clock in a process, a
// clock that tests move by hand. A sleep ends at its wake time or at Interrupt, whichever
// comes first; an Interrupt made while nobody sleeps ends the next sleep at once, so that a
// command given just before a waiter sleeps is never missed.
//
// Threads. Every call from any thread; one sleep at a time.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "clock/ClockRule.h"

namespace halsim::clock {

class WallClock {
 public:
  virtual ~WallClock() = default;
  virtual WallTime Now() const = 0;
  /// The wall clock in nanoseconds since the Unix epoch: when a run starts.
  virtual std::int64_t UnixNs() const = 0;
  /// Returns at `wake` or once Interrupt has been called.
  virtual void SleepUntil(WallTime wake) = 0;
  virtual void Interrupt() = 0;
};

/// The steady clock, and the system clock for the start.
class SteadyWallClock final : public WallClock {
 public:
  WallTime Now() const override { return std::chrono::steady_clock::now(); }
  std::int64_t UnixNs() const override;
  void SleepUntil(WallTime wake) override;
  void Interrupt() override;

 private:
  std::mutex m_mutex;
  std::condition_variable m_wakeUp;
  bool m_interrupted = false;
};

}  // namespace halsim::clock
