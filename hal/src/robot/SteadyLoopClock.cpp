// The loop clock of a real-time host: steady time, interruptible waits.

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "robot/LoopClock.h"

namespace halsim::robot::detail {
namespace {

class SteadyLoopClock final : public LoopClock {
 public:
  double Now() override { return Seconds(Clock::now()); }

  // The time is in seconds since m_origin, the same scale as Now. Returns true once it is reached
  // and false when Interrupt cut the wait short.
  bool WaitUntil(double time) override {
    const auto due =
        m_origin + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>{time});
    std::unique_lock lock{m_mutex};
    // The flag is tested before sleeping, so an Interrupt made before the wait still ends it.
    const bool interrupted = m_wake.wait_until(lock, due, [this] { return m_interrupted; });
    // Clearing the flag uses the interruption up: several made before one wait end only that wait.
    m_interrupted = false;
    return !interrupted;
  }

  void Interrupt() override {
    {
      // Set under the mutex, so the change cannot slip in between a waiter's test of the flag and
      // its sleep.
      std::lock_guard lock{m_mutex};
      m_interrupted = true;
    }
    m_wake.notify_all();
  }

 private:
  using Clock = std::chrono::steady_clock;

  double Seconds(Clock::time_point at) const {
    return std::chrono::duration<double>{at - m_origin}.count();
  }

  const Clock::time_point m_origin = Clock::now();
  std::mutex m_mutex;
  std::condition_variable m_wake;
  bool m_interrupted = false;
};

}  // namespace

std::unique_ptr<LoopClock> MakeSteadyLoopClock() { return std::make_unique<SteadyLoopClock>(); }

}  // namespace halsim::robot::detail
