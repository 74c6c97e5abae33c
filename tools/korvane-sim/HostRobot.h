#pragma once

// The robot program the host runs: the demo robot, a robot library named with --robot, or
// none (--no-robot). Whichever it is, the host plays the driver station's match for it and
// publishes its loop's figures (RobotTable), on the robot loop's thread.

#include <memory>
#include <ostream>

#include "HostOptions.h"

namespace korvane::sim {

/// The exit codes of a robot that does not start, each its own.
inline constexpr int kExitRobotNotFound = 3;      // no file at the --robot path
inline constexpr int kExitRobotNotALibrary = 4;   // the file is no loadable shared library
inline constexpr int kExitRobotNoEntryPoint = 5;  // the library exports no HALSIM_CreateRobot
inline constexpr int kExitRobotStartFailed = 6;   // its constructor or StartUp threw

class HostRobot {
 public:
  /// Makes the robot `options` name and runs its StartUp, before the extensions load: so
  /// its start values are in the simulation before any extension can write there (a value
  /// kept across a restart reaches the simulation after them, and wins). Returns 0 once it
  /// started up (or when none is to run), or one of the codes above after writing one line
  /// to `errors`.
  int StartUp(const HostOptions& options, std::ostream& errors);
  /// Runs the periods of the robot StartUp made, on the loop's thread; no-op without one.
  void Run();
  /// Stops the robot's loop; the robot itself lives until this object goes.
  void Stop();

  HostRobot();
  ~HostRobot();
  HostRobot(const HostRobot&) = delete;
  HostRobot& operator=(const HostRobot&) = delete;

 private:
  struct Running;
  std::unique_ptr<Running> m_running;
};

}  // namespace korvane::sim
