#ifndef HALSIM_DIODATA_H
#define HALSIM_DIODATA_H

/* Simulated DIO state.
 *
 * Every function takes the device index of a digital I/O channel, 0 to HAL_GetNumDigitalChannels()
 * - 1. A getter with an index outside that range returns the field's zero value; a setter or
 * registration with such an index does nothing.
 *
 * A setter stores the value and, when it differs from the stored one, calls every
 * callback registered for the device on the setter's own thread, after the library
 * has released its locks: a callback may call any getter or setter.
 *
 * Initial values, as an unconfigured controller reports them:
 *   Initialized: false
 *   Value: false
 *   PulseLength: 0.0
 *   IsInput: true: an unconfigured line is an input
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
HALSIM_API void HALSIM_RegisterDIOAllCallbacks(int32_t index, HAL_ValueChangedCallback callback,
                                               void* param, HAL_Bool initialNotify);
/** Cancels the registration made with the same index, callback and param; no-op when
 *  there is none. A call already running is not waited for. */
HALSIM_API void HALSIM_CancelDIOAllCallbacks(int32_t index, HAL_ValueChangedCallback callback,
                                             void* param);

/** Returns whether the channel is set up. */
HALSIM_API HAL_Bool HALSIM_GetDIOInitialized(int32_t index);
/** Sets whether the channel is set up. */
HALSIM_API void HALSIM_SetDIOInitialized(int32_t index, HAL_Bool value);
/** Returns the line level. */
HALSIM_API HAL_Bool HALSIM_GetDIOValue(int32_t index);
/** Sets the line level. */
HALSIM_API void HALSIM_SetDIOValue(int32_t index, HAL_Bool value);
/** Returns the length of the last pulse, in seconds. */
HALSIM_API double HALSIM_GetDIOPulseLength(int32_t index);
/** Sets the length of the last pulse, in seconds. */
HALSIM_API void HALSIM_SetDIOPulseLength(int32_t index, double value);
/** Returns whether the line is an input. */
HALSIM_API HAL_Bool HALSIM_GetDIOIsInput(int32_t index);
/** Sets whether the line is an input. */
HALSIM_API void HALSIM_SetDIOIsInput(int32_t index, HAL_Bool value);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* HALSIM_DIODATA_H */
