#pragma once

// The driver station as a robot program reads it: the mode, the match time and where the
// robot stands. A robot cannot change it; the host (or a test) plays the driver station
// through world::DriverStation.

#include "halsim/robot/Export.h"

namespace halsim::robot {

/// The mode the robot runs in, as the robot loop tells its hooks.
enum class Mode { kDisabled, kAutonomous, kTeleop, kTest };

/// The mode's name in lower case: "disabled", "autonomous", "teleop" or "test".
HALSIM_ROBOT_API const char* ModeName(Mode mode) noexcept;

enum class Alliance { kUnknown, kRed, kBlue };

/// Reads of the simulated driver station; any thread may call them.
class HALSIM_ROBOT_API DriverStation {
 public:
  DriverStation() = delete;

  /// The mode the robot must run in now: disabled unless enabled and not e-stopped, then
  /// autonomous, test or teleop as the driver station says (teleop when neither of the
  /// other two is set).
  static Mode CurrentMode();
  static bool IsEnabled();
  static bool IsDisabled() { return !IsEnabled(); }
  static bool IsAutonomous();
  static bool IsTeleop();
  static bool IsTest();
  static bool IsEStopped();
  /// Whether a driver station, and a field management system, are attached.
  static bool IsAttached();
  static bool IsFmsAttached();
  /// Seconds left in the current period of the match; 0 when no match runs.
  static double GetMatchTime();
  /// The robot's alliance; kUnknown when the station id is none of the six.
  static Alliance GetAlliance();
  /// The robot's station within its alliance, 1 to 3; 0 when unknown.
  static int GetStation();
};

}  // namespace halsim::robot
