/*
 * Turns a Rail into a constant set of function pointers, so that callers choose the rail once,
 * through RailOf, and then call the member they need with kController as the index. The tables are
 * static and never change, so the returned reference stays valid and can be read from any thread.
 */
#pragma once

// The simulation's functions of each user power rail, in one table for the robot's
// controller (reads) and the world (writes).

#include "halsim/RoboRioData.h"
#include "halsim/robot/Controller.h"

namespace halsim::robot::detail {

/// The controller's device index; it is the only one.
inline constexpr int32_t kController = 0;

// The tables below fill these fields by position. Voltage and current functions share their
// signatures, so swapping the two pairs would still compile; keep the order the same in both
// places.
struct RailFunctions {
  double (*getVoltage)(int32_t);
  void (*setVoltage)(int32_t, double);
  double (*getCurrent)(int32_t);
  void (*setCurrent)(int32_t, double);
  HAL_Bool (*getActive)(int32_t);
  void (*setActive)(int32_t, HAL_Bool);
  int32_t (*getFaults)(int32_t);
  void (*setFaults)(int32_t, int32_t);
};

inline const RailFunctions& RailOf(Rail rail) {
  static constexpr RailFunctions k6V{HALSIM_GetRoboRioUserVoltage6V, HALSIM_SetRoboRioUserVoltage6V,
                                     HALSIM_GetRoboRioUserCurrent6V, HALSIM_SetRoboRioUserCurrent6V,
                                     HALSIM_GetRoboRioUserActive6V,  HALSIM_SetRoboRioUserActive6V,
                                     HALSIM_GetRoboRioUserFaults6V,  HALSIM_SetRoboRioUserFaults6V};
  static constexpr RailFunctions k5V{HALSIM_GetRoboRioUserVoltage5V, HALSIM_SetRoboRioUserVoltage5V,
                                     HALSIM_GetRoboRioUserCurrent5V, HALSIM_SetRoboRioUserCurrent5V,
                                     HALSIM_GetRoboRioUserActive5V,  HALSIM_SetRoboRioUserActive5V,
                                     HALSIM_GetRoboRioUserFaults5V,  HALSIM_SetRoboRioUserFaults5V};
  static constexpr RailFunctions k3V3{
      HALSIM_GetRoboRioUserVoltage3V3, HALSIM_SetRoboRioUserVoltage3V3,
      HALSIM_GetRoboRioUserCurrent3V3, HALSIM_SetRoboRioUserCurrent3V3,
      HALSIM_GetRoboRioUserActive3V3,  HALSIM_SetRoboRioUserActive3V3,
      HALSIM_GetRoboRioUserFaults3V3,  HALSIM_SetRoboRioUserFaults3V3};
  switch (rail) {
    case Rail::k6V:
      return k6V;
    case Rail::k5V:
      return k5V;
    case Rail::k3V3:
      // Leaves the switch for the return below, which gives every path a table; a value outside
      // the enumerators gets the 3.3 V one too.
      break;
  }
  return k3V3;
}

}  // namespace halsim::robot::detail
