#pragma once

// A loop clock that a test moves by hand: a wait jumps the time to when it ends, at once,
// and a hook can make its period take time by advancing the clock. No sleep, no thread.

#include <atomic>

#include "robot/LoopClock.h"

namespace halsim_test {

class ManualClock final : public halsim::robot::detail::LoopClock {
 public:
  double Now() override { return m_now.load(); }
  bool WaitUntil(double time) override {
    ++m_waits;
    if (m_interrupted.exchange(false)) return false;
    if (time > m_now.load()) m_now.store(time);
    return true;
  }
  void Interrupt() override { m_interrupted.store(true); }

  /// Moves the time on by `seconds`, as work that takes that long would.
  void Advance(double seconds) { m_now.store(m_now.load() + seconds); }
  int Waits() const { return m_waits.load(); }

 private:
  std::atomic<double> m_now{100.0};
  std::atomic<int> m_waits{0};
  std::atomic<bool> m_interrupted{false};
};

}  // namespace halsim_test
