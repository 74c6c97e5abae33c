#pragma once

// The wall clock a replay's thread runs by, and its sleep: the steady clock in a process,
// a clock that tests move by hand. A sleep ends at its wake time or at Interrupt, whichever
// comes first; an Interrupt made while nobody sleeps ends the next sleep at once, so that a
// command given just before the thread sleeps is never missed.
//
// Threads. Now and Interrupt from any thread; SleepUntil from the replay's thread alone.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace ostrel::detail::replay {

class DriverClock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  virtual ~DriverClock() = default;
  virtual TimePoint Now() const = 0;
  /// Returns at `wake` (never, when nullopt) or once Interrupt has been called.
  virtual void SleepUntil(std::optional<TimePoint> wake) = 0;
  virtual void Interrupt() = 0;
};

/// The steady clock.
class SteadyDriverClock final : public DriverClock {
 public:
  TimePoint Now() const override { return std::chrono::steady_clock::now(); }
  void SleepUntil(std::optional<TimePoint> wake) override;
  void Interrupt() override;

 private:
  std::mutex m_mutex;
  std::condition_variable m_wakeUp;
  bool m_interrupted = false;
};

}  // namespace ostrel::detail::replay
