#ifndef HALSIM_ANALOGOUTDATA_H
#define HALSIM_ANALOGOUTDATA_H

/* Simulated AnalogOut state.
 *
 * Every function takes the device index of an analog output channel, 0 to HAL_GetNumAnalogOutputs()
 * - 1. A getter with an index outside that range returns the field's zero value; a setter or
 * registration with such an index does nothing.
 *
 * A setter stores the value and, when it differs from the stored one, calls every
 * callback registered for the device on the setter's own thread, after the library
 * has released its locks: a callback may call any getter or setter.
 *
 * Initial values, as an unconfigured controller reports them:
 *   Initialized: false
 *   Voltage: 0.0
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
HALSIM_API void HALSIM_RegisterAnalogOutAllCallbacks(int32_t index,
                                                     HAL_ValueChangedCallback callback, void* param,
                                                     HAL_Bool initialNotify);
/** Cancels the registration made with the same index, callback and param; no-op when
 *  there is none. A call already running is not waited for. */
HALSIM_API void HALSIM_CancelAnalogOutAllCallbacks(int32_t index, HAL_ValueChangedCallback callback,
                                                   void* param);

/** Returns whether the channel is set up. */
HALSIM_API HAL_Bool HALSIM_GetAnalogOutInitialized(int32_t index);
/** Sets whether the channel is set up. */
HALSIM_API void HALSIM_SetAnalogOutInitialized(int32_t index, HAL_Bool value);
/** Returns the output voltage, in volts. */
HALSIM_API double HALSIM_GetAnalogOutVoltage(int32_t index);
/** Sets the output voltage, in volts. */
HALSIM_API void HALSIM_SetAnalogOutVoltage(int32_t index, double value);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* HALSIM_ANALOGOUTDATA_H */
