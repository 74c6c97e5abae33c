#ifndef HALSIM_ANALOGINDATA_H
#define HALSIM_ANALOGINDATA_H

/* Simulated AnalogIn state.
 *
 * Every function takes the device index of an analog input channel, 0 to HAL_GetNumAnalogInputs()
 * - 1. A getter with an index outside that range returns the field's zero value; a setter or
 * registration with such an index does nothing.
 *
 * A setter stores the value and, when it differs from the stored one, calls every
 * callback registered for the device on the setter's own thread, after the library
 * has released its locks: a callback may call any getter or setter.
 *
 * Initial values, as an unconfigured controller reports them:
 *   Initialized: false
 *   AverageBits: 0
 *   OversampleBits: 0
 *   Voltage: 0.0
 *   AccumulatorInitialized: false
 *   AccumulatorValue: 0
 *   AccumulatorCount: 0
 *   AccumulatorCenter: 0
 *   AccumulatorDeadband: 0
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
HALSIM_API void HALSIM_RegisterAnalogInAllCallbacks(int32_t index,
                                                    HAL_ValueChangedCallback callback, void* param,
                                                    HAL_Bool initialNotify);
/** Cancels the registration made with the same index, callback and param; no-op when
 *  there is none. A call already running is not waited for. */
HALSIM_API void HALSIM_CancelAnalogInAllCallbacks(int32_t index, HAL_ValueChangedCallback callback,
                                                  void* param);

/** Returns whether the channel is set up. */
HALSIM_API HAL_Bool HALSIM_GetAnalogInInitialized(int32_t index);
/** Sets whether the channel is set up. */
HALSIM_API void HALSIM_SetAnalogInInitialized(int32_t index, HAL_Bool value);
/** Returns the averaging bits. */
HALSIM_API int32_t HALSIM_GetAnalogInAverageBits(int32_t index);
/** Sets the averaging bits. */
HALSIM_API void HALSIM_SetAnalogInAverageBits(int32_t index, int32_t value);
/** Returns the oversampling bits. */
HALSIM_API int32_t HALSIM_GetAnalogInOversampleBits(int32_t index);
/** Sets the oversampling bits. */
HALSIM_API void HALSIM_SetAnalogInOversampleBits(int32_t index, int32_t value);
/** Returns the voltage the channel reads, in volts. */
HALSIM_API double HALSIM_GetAnalogInVoltage(int32_t index);
/** Sets the voltage the channel reads, in volts. */
HALSIM_API void HALSIM_SetAnalogInVoltage(int32_t index, double value);
/** Returns whether the accumulator is set up. */
HALSIM_API HAL_Bool HALSIM_GetAnalogInAccumulatorInitialized(int32_t index);
/** Sets whether the accumulator is set up. */
HALSIM_API void HALSIM_SetAnalogInAccumulatorInitialized(int32_t index, HAL_Bool value);
/** Returns the accumulated value. */
HALSIM_API int64_t HALSIM_GetAnalogInAccumulatorValue(int32_t index);
/** Sets the accumulated value. */
HALSIM_API void HALSIM_SetAnalogInAccumulatorValue(int32_t index, int64_t value);
/** Returns the number of accumulated samples. */
HALSIM_API int64_t HALSIM_GetAnalogInAccumulatorCount(int32_t index);
/** Sets the number of accumulated samples. */
HALSIM_API void HALSIM_SetAnalogInAccumulatorCount(int32_t index, int64_t value);
/** Returns the accumulator's center. */
HALSIM_API int32_t HALSIM_GetAnalogInAccumulatorCenter(int32_t index);
/** Sets the accumulator's center. */
HALSIM_API void HALSIM_SetAnalogInAccumulatorCenter(int32_t index, int32_t value);
/** Returns the accumulator's deadband. */
HALSIM_API int32_t HALSIM_GetAnalogInAccumulatorDeadband(int32_t index);
/** Sets the accumulator's deadband. */
HALSIM_API void HALSIM_SetAnalogInAccumulatorDeadband(int32_t index, int32_t value);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* HALSIM_ANALOGINDATA_H */
