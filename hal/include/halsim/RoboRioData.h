#ifndef HALSIM_ROBORIODATA_H
#define HALSIM_ROBORIODATA_H

/* Simulated RoboRio state.
 *
 * Every function takes the device index of the controller; index 0 is the only one. A getter with
 * an index outside that range returns the field's zero value; a setter or registration with such an
 * index does nothing.
 *
 * A setter stores the value and, when it differs from the stored one, calls every
 * callback registered for the device on the setter's own thread, after the library
 * has released its locks: a callback may call any getter or setter.
 *
 * Initial values, as an unconfigured controller reports them:
 *   FPGAButton: false
 *   VInVoltage: 12.0: a charged battery
 *   VInCurrent: 0.0
 *   UserVoltage6V: 6.0: the rail's nominal voltage
 *   UserCurrent6V: 0.0
 *   UserActive6V: true: rails are on at power-up
 *   UserFaults6V: 0
 *   UserVoltage5V: 5.0: the rail's nominal voltage
 *   UserCurrent5V: 0.0
 *   UserActive5V: true
 *   UserFaults5V: 0
 *   UserVoltage3V3: 3.3: the rail's nominal voltage
 *   UserCurrent3V3: 0.0
 *   UserActive3V3: true
 *   UserFaults3V3: 0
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
HALSIM_API void HALSIM_RegisterRoboRioAllCallbacks(int32_t index, HAL_ValueChangedCallback callback,
                                                   void* param, HAL_Bool initialNotify);
/** Cancels the registration made with the same index, callback and param; no-op when
 *  there is none. A call already running is not waited for. */
HALSIM_API void HALSIM_CancelRoboRioAllCallbacks(int32_t index, HAL_ValueChangedCallback callback,
                                                 void* param);

/** Returns whether the controller's user button is pressed. */
HALSIM_API HAL_Bool HALSIM_GetRoboRioFPGAButton(int32_t index);
/** Sets whether the controller's user button is pressed. */
HALSIM_API void HALSIM_SetRoboRioFPGAButton(int32_t index, HAL_Bool value);
/** Returns the input (battery) voltage, in volts. */
HALSIM_API double HALSIM_GetRoboRioVInVoltage(int32_t index);
/** Sets the input (battery) voltage, in volts. */
HALSIM_API void HALSIM_SetRoboRioVInVoltage(int32_t index, double value);
/** Returns the input current, in amperes. */
HALSIM_API double HALSIM_GetRoboRioVInCurrent(int32_t index);
/** Sets the input current, in amperes. */
HALSIM_API void HALSIM_SetRoboRioVInCurrent(int32_t index, double value);
/** Returns the 6 V rail's voltage. */
HALSIM_API double HALSIM_GetRoboRioUserVoltage6V(int32_t index);
/** Sets the 6 V rail's voltage. */
HALSIM_API void HALSIM_SetRoboRioUserVoltage6V(int32_t index, double value);
/** Returns the 6 V rail's current. */
HALSIM_API double HALSIM_GetRoboRioUserCurrent6V(int32_t index);
/** Sets the 6 V rail's current. */
HALSIM_API void HALSIM_SetRoboRioUserCurrent6V(int32_t index, double value);
/** Returns whether the 6 V rail is on. */
HALSIM_API HAL_Bool HALSIM_GetRoboRioUserActive6V(int32_t index);
/** Sets whether the 6 V rail is on. */
HALSIM_API void HALSIM_SetRoboRioUserActive6V(int32_t index, HAL_Bool value);
/** Returns the 6 V rail's fault count. */
HALSIM_API int32_t HALSIM_GetRoboRioUserFaults6V(int32_t index);
/** Sets the 6 V rail's fault count. */
HALSIM_API void HALSIM_SetRoboRioUserFaults6V(int32_t index, int32_t value);
/** Returns the 5 V rail's voltage. */
HALSIM_API double HALSIM_GetRoboRioUserVoltage5V(int32_t index);
/** Sets the 5 V rail's voltage. */
HALSIM_API void HALSIM_SetRoboRioUserVoltage5V(int32_t index, double value);
/** Returns the 5 V rail's current. */
HALSIM_API double HALSIM_GetRoboRioUserCurrent5V(int32_t index);
/** Sets the 5 V rail's current. */
HALSIM_API void HALSIM_SetRoboRioUserCurrent5V(int32_t index, double value);
/** Returns whether the 5 V rail is on. */
HALSIM_API HAL_Bool HALSIM_GetRoboRioUserActive5V(int32_t index);
/** Sets whether the 5 V rail is on. */
HALSIM_API void HALSIM_SetRoboRioUserActive5V(int32_t index, HAL_Bool value);
/** Returns the 5 V rail's fault count. */
HALSIM_API int32_t HALSIM_GetRoboRioUserFaults5V(int32_t index);
/** Sets the 5 V rail's fault count. */
HALSIM_API void HALSIM_SetRoboRioUserFaults5V(int32_t index, int32_t value);
/** Returns the 3.3 V rail's voltage. */
HALSIM_API double HALSIM_GetRoboRioUserVoltage3V3(int32_t index);
/** Sets the 3.3 V rail's voltage. */
HALSIM_API void HALSIM_SetRoboRioUserVoltage3V3(int32_t index, double value);
/** Returns the 3.3 V rail's current. */
HALSIM_API double HALSIM_GetRoboRioUserCurrent3V3(int32_t index);
/** Sets the 3.3 V rail's current. */
HALSIM_API void HALSIM_SetRoboRioUserCurrent3V3(int32_t index, double value);
/** Returns whether the 3.3 V rail is on. */
HALSIM_API HAL_Bool HALSIM_GetRoboRioUserActive3V3(int32_t index);
/** Sets whether the 3.3 V rail is on. */
HALSIM_API void HALSIM_SetRoboRioUserActive3V3(int32_t index, HAL_Bool value);
/** Returns the 3.3 V rail's fault count. */
HALSIM_API int32_t HALSIM_GetRoboRioUserFaults3V3(int32_t index);
/** Sets the 3.3 V rail's fault count. */
HALSIM_API void HALSIM_SetRoboRioUserFaults3V3(int32_t index, int32_t value);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* HALSIM_ROBORIODATA_H */
