#pragma once

// The run's simulated clock, as the host's options set it up: configured before the
// extensions load, served on the default table instance (so that the plug-in's server
// publishes it beside "sim", its recorder stamps on it and its Foxglove clients follow it),
// and watched for its end, which stops the host (--until).

#include <cstdint>
#include <memory>

#include <halsim/Clock.h>

#include "HostOptions.h"

namespace korvane::sim {

class HostClock;

/// The clock's settings for the options: the robot period, the speed, paused, fast, until.
HALSIM_ClockSettings ClockSettingsFor(const HostOptions& options);

class RunClock {
 public:
  /// Configures the HAL library's clock for `options`, serves it on the default instance
  /// and asks for the host's stop (RequestStop) once the run reaches its end. Before the
  /// extensions load.
  explicit RunClock(const HostOptions& options);
  /// Stops watching; the instance keeps serving the clock until it shuts down.
  ~RunClock();
  RunClock(const RunClock&) = delete;
  RunClock& operator=(const RunClock&) = delete;

  /// Whether the run has reached its end time.
  bool Ended() const;

 private:
  static void OnClock(void* self, HALSIM_ClockEvent event, const HALSIM_ClockState* state);

  std::shared_ptr<HostClock> m_clock;
  std::int32_t m_endWatch = 0;
};

/// With no robot program, nothing waits on the clock, so simulated time would stand still;
/// this loop waits on it at the robot period instead, so that time runs (and --until ends
/// the run) as with a robot.
class IdleLoop {
 public:
  IdleLoop();
  ~IdleLoop();
  IdleLoop(const IdleLoop&) = delete;
  IdleLoop& operator=(const IdleLoop&) = delete;

  void Start();
  void Stop();

 private:
  struct Running;
  std::unique_ptr<Running> m_running;
};

}  // namespace korvane::sim
