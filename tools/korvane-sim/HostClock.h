#pragma once

// The host's simulated clock (the HAL simulation library's, halsim/Clock.h) as the table
// library serves it (ostrel/SimulationClock.h): its table beside "sim", the recorders'
// times and the Foxglove endpoint's time and playback controls.
//
// Threads. The HAL library's clock callbacks are passed on to the listeners under a mutex
// that RemoveListener also takes, so that a removed listener is not running. A listener may
// set entries but must not give the clock commands.

#include <cstdint>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include <halsim/Clock.h>

#include "ostrel/SimulationClock.h"

namespace korvane::sim {

class HostClock final : public ostrel::SimulationClock {
 public:
  /// The clock as configured now; listens to it from here on.
  HostClock();
  ~HostClock() override;
  HostClock(const HostClock&) = delete;
  HostClock& operator=(const HostClock&) = delete;

  std::uint64_t StartWallNs() const noexcept override { return m_startWallNs; }
  std::uint64_t NowNs() const noexcept override;
  std::uint64_t PeriodNs() const noexcept override { return m_periodNs; }
  ostrel::ClockStatus Status() const override;
  std::variant<ostrel::ClockStatus, std::string> Control(
      const ostrel::ClockRequest& request) override;
  void AddListener(ostrel::ClockListener* listener) override;
  void RemoveListener(ostrel::ClockListener* listener) override;

  /// The table library's form of the HAL library's state.
  static ostrel::ClockStatus StatusOf(const HALSIM_ClockState& state);

 private:
  static void OnClock(void* self, HALSIM_ClockEvent event, const HALSIM_ClockState* state);

  const std::uint64_t m_startWallNs;
  const std::uint64_t m_periodNs;
  std::mutex m_mutex;
  std::vector<ostrel::ClockListener*> m_listeners;  // guarded by m_mutex
  std::int32_t m_callback = 0;
};

}  // namespace korvane::sim
