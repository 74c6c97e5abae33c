// The loop clock of a host whose time is simulated: the HAL library's clock
// (halsim/Clock.h), which this loop waits on as one of its waiters, so that the clock moves
// on only while the loop waits and each period's hooks see exactly that period's time.

#include <cmath>
#include <condition_variable>
#include <mutex>

#include "halsim/Clock.h"
#include "robot/LoopClock.h"

namespace halsim::robot::detail {
namespace {

class SimulatedLoopClock final : public LoopClock {
 public:
  // Joined at once: the clock waits for this loop from its making, so that no time passes
  // before its first period.
  SimulatedLoopClock() : m_waiter{HALSIM_JoinClock()} {}
  ~SimulatedLoopClock() override { HALSIM_LeaveClock(m_waiter); }
  SimulatedLoopClock(const SimulatedLoopClock&) = delete;
  SimulatedLoopClock& operator=(const SimulatedLoopClock&) = delete;

  double Now() override { return static_cast<double>(HALSIM_GetClockTimeNs()) / 1e9; }

  bool WaitUntil(double time) override {
    // Whole nanoseconds: period k's time k × period lands on the clock's own ticks.
    const auto due = static_cast<std::int64_t>(std::llround(time * 1e9));
    switch (HALSIM_WaitForClock(m_waiter, due)) {
      case HALSIM_CLOCK_WAIT_REACHED:
        return true;
      case HALSIM_CLOCK_WAIT_INTERRUPTED:
        return false;
      case HALSIM_CLOCK_WAIT_ENDED:
        break;
    }
    // The run has ended: no time will come, so the loop waits to be stopped.
    std::unique_lock lock{m_mutex};
    m_ended.wait(lock, [this] { return m_interrupted; });
    m_interrupted = false;
    return false;
  }

  std::uint64_t LateTicks() override {
    HALSIM_ClockState state{};
    HALSIM_GetClockState(&state);
    return state.lateTicks;
  }

  void Interrupt() override {
    {
      std::lock_guard lock{m_mutex};
      m_interrupted = true;
    }
    m_ended.notify_all();
    HALSIM_InterruptClockWaiter(m_waiter);
  }

 private:
  HALSIM_ClockWaiter* const m_waiter;
  std::mutex m_mutex;
  std::condition_variable m_ended;
  bool m_interrupted = false;  // for the wait after the end
};

}  // namespace

std::unique_ptr<LoopClock> MakeSimulatedLoopClock() {
  return std::make_unique<SimulatedLoopClock>();
}

}  // namespace halsim::robot::detail
