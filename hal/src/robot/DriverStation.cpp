// The driver station as a robot program reads it.

#include "halsim/robot/DriverStation.h"

#include "halsim/DriverStationData.h"
#include "halsim/Types.h"

namespace halsim::robot {

const char* ModeName(Mode mode) noexcept {
  switch (mode) {
    case Mode::kDisabled:
      return "disabled";
    case Mode::kAutonomous:
      return "autonomous";
    case Mode::kTeleop:
      return "teleop";
    case Mode::kTest:
      return "test";
  }
  return "?";
}

Mode DriverStation::CurrentMode() {
  // Checked first, so an emergency stop reads as disabled even while the enabled flag is still
  // set.
  if (!IsEnabled() || IsEStopped()) return Mode::kDisabled;
  // Autonomous wins if both its flag and the test flag are set; teleop is what remains when
  // neither is.
  if (IsAutonomous()) return Mode::kAutonomous;
  if (IsTest()) return Mode::kTest;
  return Mode::kTeleop;
}

bool DriverStation::IsEnabled() { return HALSIM_GetDriverStationEnabled() != 0; }

bool DriverStation::IsAutonomous() { return HALSIM_GetDriverStationAutonomous() != 0; }

// Looks only at the mode flags, so it is true for a disabled robot too, where CurrentMode gives
// kDisabled.
bool DriverStation::IsTeleop() { return !IsAutonomous() && !IsTest(); }

bool DriverStation::IsTest() { return HALSIM_GetDriverStationTest() != 0; }

bool DriverStation::IsEStopped() { return HALSIM_GetDriverStationEStop() != 0; }

bool DriverStation::IsAttached() { return HALSIM_GetDriverStationDsAttached() != 0; }

bool DriverStation::IsFmsAttached() { return HALSIM_GetDriverStationFmsAttached() != 0; }

double DriverStation::GetMatchTime() { return HALSIM_GetDriverStationMatchTime(); }

Alliance DriverStation::GetAlliance() {
  const HAL_AllianceStationID id = HALSIM_GetDriverStationAllianceStationId();
  if (id >= HAL_AllianceStationID_kRed1 && id <= HAL_AllianceStationID_kRed3) return Alliance::kRed;
  if (id >= HAL_AllianceStationID_kBlue1 && id <= HAL_AllianceStationID_kBlue3) {
    return Alliance::kBlue;
  }
  return Alliance::kUnknown;
}

int DriverStation::GetStation() {
  const HAL_AllianceStationID id = HALSIM_GetDriverStationAllianceStationId();
  if (id < HAL_AllianceStationID_kRed1 || id > HAL_AllianceStationID_kBlue3) return 0;
  // Needs the six ids in a row, red before blue, from a multiple of 3. Were red 1 to be 0, blue 2
  // would be 4, and 4 % 3 + 1 gives station 2.
  return id % 3 + 1;
}

}  // namespace halsim::robot
