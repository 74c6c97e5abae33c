#pragma once

// A simulated clock that a test drives by hand, served through an instance as a host's
// would be: commands change its state at once (a step runs until the test ends it), time
// moves when the test says, and every change is told to the listeners on the test's thread.

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "ostrel/SimulationClock.h"

namespace ostrel::testing {

class ScriptedClock final : public SimulationClock {
 public:
  static constexpr std::uint64_t kStartWallNs = 1'700'000'000'000'000'000;
  static constexpr std::uint64_t kPeriodNs = 20'000'000;

  explicit ScriptedClock(ClockStatus status = {ClockPhase::kPlaying, false, 1.0, 0, 1})
      : m_status{status} {}

  std::uint64_t StartWallNs() const noexcept override { return kStartWallNs; }
  std::uint64_t NowNs() const noexcept override {
    std::lock_guard lock{m_mutex};
    return m_status.timeNs;
  }
  std::uint64_t PeriodNs() const noexcept override { return kPeriodNs; }
  ClockStatus Status() const override {
    std::lock_guard lock{m_mutex};
    return m_status;
  }
  std::variant<ClockStatus, std::string> Control(const ClockRequest& request) override {
    ClockStatus status;
    {
      std::lock_guard lock{m_mutex};
      m_requests.push_back(request);
      if (m_status.phase == ClockPhase::kEnded) return std::string{"the run has ended"};
      if (request.speed) {
        m_status.speed = *request.speed;
        m_status.unthrottled = false;
      }
      if (request.steps != 0) m_status.phase = ClockPhase::kStepping;
      if (request.play) m_status.phase = *request.play ? ClockPhase::kPlaying : ClockPhase::kPaused;
      ++m_status.change;
      status = m_status;
    }
    Tell(status);
    return status;
  }
  void AddListener(ClockListener* listener) override {
    std::lock_guard lock{m_listenersMutex};
    m_listeners.push_back(listener);
  }
  void RemoveListener(ClockListener* listener) override {
    std::lock_guard lock{m_listenersMutex};
    std::erase(m_listeners, listener);
  }

  /// Time moves on to `timeNs`, as a tick of the simulation's loop would move it.
  void MoveTo(std::uint64_t timeNs) {
    {
      std::lock_guard lock{m_mutex};
      m_status.timeNs = timeNs;
    }
    std::lock_guard lock{m_listenersMutex};
    for (ClockListener* listener : m_listeners) listener->OnClockTime(timeNs);
  }
  /// The state becomes `status` (its change count as given), told to the listeners.
  void Become(const ClockStatus& status) {
    {
      std::lock_guard lock{m_mutex};
      m_status = status;
    }
    Tell(status);
  }
  /// Tells the listeners of `status` without taking it (a report that lost a race).
  void TellOnly(const ClockStatus& status) { Tell(status); }

  std::vector<ClockRequest> Requests() const {
    std::lock_guard lock{m_mutex};
    return m_requests;
  }

 private:
  void Tell(const ClockStatus& status) {
    std::lock_guard lock{m_listenersMutex};
    for (ClockListener* listener : m_listeners) listener->OnClockChanged(status);
  }

  mutable std::mutex m_mutex;
  ClockStatus m_status;
  std::vector<ClockRequest> m_requests;
  std::mutex m_listenersMutex;
  std::vector<ClockListener*> m_listeners;
};

}  // namespace ostrel::testing
