#ifndef HALSIM_DRIVERSTATIONDATA_H
#define HALSIM_DRIVERSTATIONDATA_H

/* Simulated DriverStation state.
 *
 * The driver station is a single device: its functions take no index.
 *
 * A setter stores the value and, when it differs from the stored one, calls every
 * callback registered for the device on the setter's own thread, after the library
 * has released its locks: a callback may call any getter or setter.
 *
 * Initial values, as an unconfigured controller reports them:
 *   Enabled: false
 *   Autonomous: false
 *   Test: false
 *   EStop: false
 *   FmsAttached: false
 *   DsAttached: false
 *   AllianceStationId: HAL_AllianceStationID_kRed1 (0)
 *   MatchTime: 0.0
 */

#include <stdint.h>

#include "halsim/Callbacks.h"
#include "halsim/Types.h"

#ifdef __cplusplus
extern "C" {
#endif

/** Registers `callback` for every field of the device; with `initialNotify` non-zero it is
 *  called once per field with the current value before this returns. `param` is handed
 *  back unchanged on every call. */
HALSIM_API void HALSIM_RegisterDriverStationAllCallbacks(HAL_ValueChangedCallback callback,
                                                         void* param, HAL_Bool initialNotify);
/** Cancels the registration made with the same callback and param; no-op when
 *  there is none. A call already running is not waited for. */
HALSIM_API void HALSIM_CancelDriverStationAllCallbacks(HAL_ValueChangedCallback callback,
                                                       void* param);

/** Returns whether the robot is enabled. */
HALSIM_API HAL_Bool HALSIM_GetDriverStationEnabled(void);
/** Sets whether the robot is enabled. */
HALSIM_API void HALSIM_SetDriverStationEnabled(HAL_Bool value);
/** Returns whether the robot is in autonomous mode. */
HALSIM_API HAL_Bool HALSIM_GetDriverStationAutonomous(void);
/** Sets whether the robot is in autonomous mode. */
HALSIM_API void HALSIM_SetDriverStationAutonomous(HAL_Bool value);
/** Returns whether the robot is in test mode. */
HALSIM_API HAL_Bool HALSIM_GetDriverStationTest(void);
/** Sets whether the robot is in test mode. */
HALSIM_API void HALSIM_SetDriverStationTest(HAL_Bool value);
/** Returns whether the robot is emergency-stopped. */
HALSIM_API HAL_Bool HALSIM_GetDriverStationEStop(void);
/** Sets whether the robot is emergency-stopped. */
HALSIM_API void HALSIM_SetDriverStationEStop(HAL_Bool value);
/** Returns whether a field management system is attached. */
HALSIM_API HAL_Bool HALSIM_GetDriverStationFmsAttached(void);
/** Sets whether a field management system is attached. */
HALSIM_API void HALSIM_SetDriverStationFmsAttached(HAL_Bool value);
/** Returns whether a driver station is attached. */
HALSIM_API HAL_Bool HALSIM_GetDriverStationDsAttached(void);
/** Sets whether a driver station is attached. */
HALSIM_API void HALSIM_SetDriverStationDsAttached(HAL_Bool value);
/** Returns the alliance station; any 32-bit value is stored as given. */
HALSIM_API HAL_AllianceStationID HALSIM_GetDriverStationAllianceStationId(void);
/** Sets the alliance station; any 32-bit value is stored as given. */
HALSIM_API void HALSIM_SetDriverStationAllianceStationId(HAL_AllianceStationID value);
/** Returns the match time, in seconds. */
HALSIM_API double HALSIM_GetDriverStationMatchTime(void);
/** Sets the match time, in seconds. */
HALSIM_API void HALSIM_SetDriverStationMatchTime(double value);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* HALSIM_DRIVERSTATIONDATA_H */
