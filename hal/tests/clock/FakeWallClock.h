#pragma once

// A simulated clock's wall clock that a test moves by hand: Now stands still until Advance,
// a sleep ends once the clock reaches its wake time or at Interrupt, and the test can see
// whether someone sleeps and until when.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

#include "clock/WallClock.h"

namespace halsim_test {

class FakeWallClock final : public halsim::clock::WallClock {
 public:
  using WallTime = halsim::clock::WallTime;

  static constexpr std::int64_t kStartUnixNs = 1'700'000'000'000'000'000;

  WallTime Now() const override {
    std::lock_guard lock{m_mutex};
    return m_now;
  }
  std::int64_t UnixNs() const override { return kStartUnixNs; }
  void SleepUntil(WallTime wake) override {
    std::unique_lock lock{m_mutex};
    m_sleepingUntil = wake;
    m_changed.wait(lock, [&] { return m_interrupted || m_now >= wake; });
    m_sleepingUntil.reset();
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
  /// The wake time of the sleep under way, if one is.
  std::optional<WallTime> SleepingUntil() const {
    std::lock_guard lock{m_mutex};
    return m_sleepingUntil;
  }

 private:
  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  WallTime m_now{std::chrono::hours{1}};
  std::optional<WallTime> m_sleepingUntil;
  bool m_interrupted = false;
};

}  // namespace halsim_test
