#ifndef HALSIM_DIGITALPWMDATA_H
#define HALSIM_DIGITALPWMDATA_H

/* Simulated DigitalPWM state.
 *
 * Every function takes the device index of a digital PWM generator, 0 to
 * HAL_GetNumDigitalPWMOutputs() - 1. A getter with an index outside that range returns the field's
 * zero value; a setter or registration with such an index does nothing.
 *
 * A setter stores the value and, when it differs from the stored one, calls every
 * callback registered for the device on the setter's own thread, after the library
 * has released its locks: a callback may call any getter or setter.
 *
 * Initial values, as an unconfigured controller reports them:
 *   Initialized: false
 *   DutyCycle: 0.0
 *   Pin: 0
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
HALSIM_API void HALSIM_RegisterDigitalPWMAllCallbacks(int32_t index,
                                                      HAL_ValueChangedCallback callback,
                                                      void* param, HAL_Bool initialNotify);
/** Cancels the registration made with the same index, callback and param; no-op when
 *  there is none. A call already running is not waited for. */
HALSIM_API void HALSIM_CancelDigitalPWMAllCallbacks(int32_t index,
                                                    HAL_ValueChangedCallback callback, void* param);

/** Returns whether the generator is set up. */
HALSIM_API HAL_Bool HALSIM_GetDigitalPWMInitialized(int32_t index);
/** Sets whether the generator is set up. */
HALSIM_API void HALSIM_SetDigitalPWMInitialized(int32_t index, HAL_Bool value);
/** Returns the duty cycle, 0.0 to 1.0. */
HALSIM_API double HALSIM_GetDigitalPWMDutyCycle(int32_t index);
/** Sets the duty cycle, 0.0 to 1.0. */
HALSIM_API void HALSIM_SetDigitalPWMDutyCycle(int32_t index, double value);
/** Returns the DIO pin the generator drives. */
HALSIM_API int32_t HALSIM_GetDigitalPWMPin(int32_t index);
/** Sets the DIO pin the generator drives. */
HALSIM_API void HALSIM_SetDigitalPWMPin(int32_t index, int32_t value);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* HALSIM_DIGITALPWMDATA_H */
