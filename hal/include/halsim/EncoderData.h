#ifndef HALSIM_ENCODERDATA_H
#define HALSIM_ENCODERDATA_H

/* Simulated Encoder state.
 *
 * Every function takes the device index of an encoder, 0 to HAL_GetNumEncoders() - 1. A getter with
 * an index outside that range returns the field's zero value; a setter or registration with such an
 * index does nothing.
 *
 * A setter stores the value and, when it differs from the stored one, calls every
 * callback registered for the device on the setter's own thread, after the library
 * has released its locks: a callback may call any getter or setter.
 *
 * Initial values, as an unconfigured controller reports them:
 *   Initialized: false
 *   Count: 0
 *   Period: 0.0
 *   Reset: false
 *   MaxPeriod: 0.0
 *   Direction: false
 *   ReverseDirection: false
 *   SamplesToAverage: 1: averaging over one sample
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
HALSIM_API void HALSIM_RegisterEncoderAllCallbacks(int32_t index, HAL_ValueChangedCallback callback,
                                                   void* param, HAL_Bool initialNotify);
/** Cancels the registration made with the same index, callback and param; no-op when
 *  there is none. A call already running is not waited for. */
HALSIM_API void HALSIM_CancelEncoderAllCallbacks(int32_t index, HAL_ValueChangedCallback callback,
                                                 void* param);

/** Returns whether the encoder is set up. */
HALSIM_API HAL_Bool HALSIM_GetEncoderInitialized(int32_t index);
/** Sets whether the encoder is set up. */
HALSIM_API void HALSIM_SetEncoderInitialized(int32_t index, HAL_Bool value);
/** Returns the count. */
HALSIM_API int32_t HALSIM_GetEncoderCount(int32_t index);
/** Sets the count. */
HALSIM_API void HALSIM_SetEncoderCount(int32_t index, int32_t value);
/** Adds `delta` to the count, saturating at the limits of int32_t, in one step: no other
 *  set of the encoder runs between reading the count and storing the sum, so a count
 *  written meanwhile is never overwritten with a sum of the old one. Callbacks fire as for
 *  the setter. Returns the new count, or 0 for an index outside the range. */
HALSIM_API int32_t HALSIM_AddEncoderCount(int32_t index, int32_t delta);
/** Returns the period between the last two pulses, in seconds. */
HALSIM_API double HALSIM_GetEncoderPeriod(int32_t index);
/** Sets the period between the last two pulses, in seconds. */
HALSIM_API void HALSIM_SetEncoderPeriod(int32_t index, double value);
/** Returns whether the encoder was reset. */
HALSIM_API HAL_Bool HALSIM_GetEncoderReset(int32_t index);
/** Sets whether the encoder was reset. */
HALSIM_API void HALSIM_SetEncoderReset(int32_t index, HAL_Bool value);
/** Returns the period above which the encoder counts as stopped, in seconds. */
HALSIM_API double HALSIM_GetEncoderMaxPeriod(int32_t index);
/** Sets the period above which the encoder counts as stopped, in seconds. */
HALSIM_API void HALSIM_SetEncoderMaxPeriod(int32_t index, double value);
/** Returns the direction of the last movement, true for forward. */
HALSIM_API HAL_Bool HALSIM_GetEncoderDirection(int32_t index);
/** Sets the direction of the last movement, true for forward. */
HALSIM_API void HALSIM_SetEncoderDirection(int32_t index, HAL_Bool value);
/** Returns whether the direction is reversed. */
HALSIM_API HAL_Bool HALSIM_GetEncoderReverseDirection(int32_t index);
/** Sets whether the direction is reversed. */
HALSIM_API void HALSIM_SetEncoderReverseDirection(int32_t index, HAL_Bool value);
/** Returns the number of samples averaged for the period. */
HALSIM_API int32_t HALSIM_GetEncoderSamplesToAverage(int32_t index);
/** Sets the number of samples averaged for the period. */
HALSIM_API void HALSIM_SetEncoderSamplesToAverage(int32_t index, int32_t value);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* HALSIM_ENCODERDATA_H */
