#pragma once

// A simulated clock served through an instance. A program that runs a simulation on a clock
// of its own (paused, stepped, at a speed, or as fast as it goes) implements
// SimulationClock and serves it on the instance before its server starts; the instance then
//
//   - publishes the clock beside the other tables, in the table "clock/":
//       clock/time     double   simulated seconds since the start (read only)
//       clock/playing  boolean  a client's write plays or pauses
//       clock/speed    double   0.1 to 10; a client's write sets the speed (others are
//                               refused as bad values) and plays at that speed
//       clock/step     double   a client's write of N (a whole number, 1 to 1000000) runs N
//                               periods, then pauses; 0 once no step runs
//       clock/period   double   one period, the unit of a step, in seconds (read only)
//       clock/fast     boolean  whether it plays as fast as it goes (read only)
//       clock/state    string   "playing", "paused", "stepping" or "ended" (read only)
//   - stamps recordings with the simulated time (the run's wall-clock start plus the
//     simulated time), and keeps the clock's changes in their metadata;
//   - gives Foxglove clients the time capability, time messages and message times on the
//     simulated time, and lets their playback controls play, pause and set the speed.
//
// Threads. The clock's listeners may be called on any thread, one at a time, in the order
// of the changes; a listener must not call the clock back. NowNs is called on the threads
// of whoever sets an entry, inside the table's locks: it must not block.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "ostrel/Export.h"
#include "ostrel/Handles.h"

namespace ostrel {

enum class ClockPhase { kPlaying, kPaused, kStepping, kEnded };

/// The clock's state, as clients are told it.
struct ClockStatus {
  ClockPhase phase = ClockPhase::kPaused;
  /// Whether playing means as fast as the simulation goes rather than at `speed`.
  bool unthrottled = false;
  /// The speed when throttled, in simulated seconds per wall second.
  double speed = 1.0;
  /// Simulated nanoseconds since the start.
  std::uint64_t timeNs = 0;
  /// Counts the changes of state; each change counts one up.
  std::uint64_t change = 0;
};

/// A client's command: play or pause (or neither), a new speed, a step of some periods.
struct ClockRequest {
  std::optional<bool> play;
  std::optional<double> speed;
  /// Periods to step, then pause; 0: none.
  std::uint32_t steps = 0;
};

class ClockListener {
 public:
  /// Simulated time moved on to `timeNs`, before the simulation runs that moment.
  virtual void OnClockTime(std::uint64_t timeNs) noexcept = 0;
  /// The clock's state changed: a command of any client, a step done, the end.
  virtual void OnClockChanged(const ClockStatus& status) noexcept = 0;

 protected:
  ~ClockListener() = default;
};

class SimulationClock {
 public:
  virtual ~SimulationClock() = default;

  /// The wall clock at simulated time 0, in nanoseconds since the Unix epoch.
  virtual std::uint64_t StartWallNs() const noexcept = 0;
  /// The simulated time now, in nanoseconds since the start; never blocks, never goes back.
  virtual std::uint64_t NowNs() const noexcept = 0;
  /// One period of the simulation, the unit of a step, in nanoseconds.
  virtual std::uint64_t PeriodNs() const noexcept = 0;
  virtual ClockStatus Status() const = 0;
  /// Applies a command: the speed first, then the step, then play or pause. Returns the
  /// state after it, or one line saying why it was refused (then nothing changed).
  virtual std::variant<ClockStatus, std::string> Control(const ClockRequest& request) = 0;

  /// Adds a listener, which must stay alive until removed.
  virtual void AddListener(ClockListener* listener) = 0;
  /// Removes a listener; once this returns it is not running and is not called again.
  virtual void RemoveListener(ClockListener* listener) = 0;
};

/// "playing", "paused", "stepping" or "ended": the names clients see (clock/state).
inline const char* ClockPhaseName(ClockPhase phase) noexcept {
  switch (phase) {
    case ClockPhase::kPlaying:
      return "playing";
    case ClockPhase::kPaused:
      return "paused";
    case ClockPhase::kStepping:
      return "stepping";
    case ClockPhase::kEnded:
      return "ended";
  }
  return "paused";
}

/// The slowest and fastest speeds a client may set.
inline constexpr double kClockMinSpeed = 0.1;
inline constexpr double kClockMaxSpeed = 10.0;
/// The most periods one step may take.
inline constexpr std::uint32_t kClockMaxSteps = 1000000;

/// Serves `clock` on the instance as described above (null stops serving it; its table
/// stays with its last values). Before the instance's server starts: a server running
/// already does not see it.
OSTREL_API void ServeSimulationClock(InstanceHandle instance,
                                     std::shared_ptr<SimulationClock> clock);
/// The clock the instance serves, or null.
OSTREL_API std::shared_ptr<SimulationClock> FindSimulationClock(InstanceHandle instance);

}  // namespace ostrel
