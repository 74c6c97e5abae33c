#pragma once

// A replay's wall clock that a test moves by hand: Now stands still until Advance, and a
// sleep ends once the clock reaches its wake time or at Interrupt.

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "replay/DriverClock.h"

namespace ostrel::detail::replay::testing {

class FakeDriverClock final : public DriverClock {
 public:
  TimePoint Now() const override {
    std::lock_guard lock{m_mutex};
    return m_now;
  }
  void SleepUntil(std::optional<TimePoint> wake) override {
    std::unique_lock lock{m_mutex};
    m_changed.wait(lock, [&] { return m_interrupted || (wake && m_now >= *wake); });
    m_interrupted = false;
  }
  void Interrupt() override {
    {
      std::lock_guard lock{m_mutex};
      m_interrupted = true;
    }
    m_changed.notify_all();
  }
  void Advance(std::chrono::nanoseconds by) {
    {
      std::lock_guard lock{m_mutex};
      m_now += by;
    }
    m_changed.notify_all();
  }

 private:
  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  TimePoint m_now{std::chrono::hours{1}};
  bool m_interrupted = false;
};

}  // namespace ostrel::detail::replay::testing
