#ifndef HALSIM_PWMDATA_H
#define HALSIM_PWMDATA_H

/* Simulated PWM state.
 *
 * Every function takes the device index of a PWM output channel, 0 to HAL_GetNumPWMChannels() - 1.
 * A getter with an index outside that range returns the field's zero value; a setter or
 * registration with such an index does nothing.
 *
 * A setter stores the value and, when it differs from the stored one, calls every
 * callback registered for the device on the setter's own thread, after the library
 * has released its locks: a callback may call any getter or setter.
 *
 * Initial values, as an unconfigured controller reports them:
 *   Initialized: false
 *   Speed: 0.0
 *   Position: 0.0
 *   RawValue: 0
 *   PeriodScale: 0
 *   ZeroLatch: false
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
HALSIM_API void HALSIM_RegisterPWMAllCallbacks(int32_t index, HAL_ValueChangedCallback callback,
                                               void* param, HAL_Bool initialNotify);
/** Cancels the registration made with the same index, callback and param; no-op when
 *  there is none. A call already running is not waited for. */
HALSIM_API void HALSIM_CancelPWMAllCallbacks(int32_t index, HAL_ValueChangedCallback callback,
                                             void* param);

/** Returns whether the robot program has set the channel up. */
HALSIM_API HAL_Bool HALSIM_GetPWMInitialized(int32_t index);
/** Sets whether the robot program has set the channel up. */
HALSIM_API void HALSIM_SetPWMInitialized(int32_t index, HAL_Bool value);
/** Returns the speed command, -1.0 to 1.0. */
HALSIM_API double HALSIM_GetPWMSpeed(int32_t index);
/** Sets the speed command, -1.0 to 1.0. */
HALSIM_API void HALSIM_SetPWMSpeed(int32_t index, double value);
/** Returns the servo position command, 0.0 to 1.0. */
HALSIM_API double HALSIM_GetPWMPosition(int32_t index);
/** Sets the servo position command, 0.0 to 1.0. */
HALSIM_API void HALSIM_SetPWMPosition(int32_t index, double value);
/** Returns the raw pulse width value. */
HALSIM_API int32_t HALSIM_GetPWMRawValue(int32_t index);
/** Sets the raw pulse width value. */
HALSIM_API void HALSIM_SetPWMRawValue(int32_t index, int32_t value);
/** Returns the period multiplier (0 = 1x, 1 = 2x, 3 = 4x). */
HALSIM_API int32_t HALSIM_GetPWMPeriodScale(int32_t index);
/** Sets the period multiplier (0 = 1x, 1 = 2x, 3 = 4x). */
HALSIM_API void HALSIM_SetPWMPeriodScale(int32_t index, int32_t value);
/** Returns whether the output is latched to zero. */
HALSIM_API HAL_Bool HALSIM_GetPWMZeroLatch(int32_t index);
/** Sets whether the output is latched to zero. */
HALSIM_API void HALSIM_SetPWMZeroLatch(int32_t index, HAL_Bool value);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* HALSIM_PWMDATA_H */
