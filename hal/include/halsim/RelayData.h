#ifndef HALSIM_RELAYDATA_H
#define HALSIM_RELAYDATA_H

/* Simulated Relay state.
 *
 * Every function takes the device index of a relay header, 0 to HAL_GetNumRelayHeaders() - 1. A
 * getter with an index outside that range returns the field's zero value; a setter or registration
 * with such an index does nothing.
 *
 * A setter stores the value and, when it differs from the stored one, calls every
 * callback registered for the device on the setter's own thread, after the library
 * has released its locks: a callback may call any getter or setter.
 *
 * Initial values, as an unconfigured controller reports them:
 *   InitializedForward: false
 *   InitializedReverse: false
 *   Forward: false
 *   Reverse: false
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
HALSIM_API void HALSIM_RegisterRelayAllCallbacks(int32_t index, HAL_ValueChangedCallback callback,
                                                 void* param, HAL_Bool initialNotify);
/** Cancels the registration made with the same index, callback and param; no-op when
 *  there is none. A call already running is not waited for. */
HALSIM_API void HALSIM_CancelRelayAllCallbacks(int32_t index, HAL_ValueChangedCallback callback,
                                               void* param);

/** Returns whether the forward output is set up. */
HALSIM_API HAL_Bool HALSIM_GetRelayInitializedForward(int32_t index);
/** Sets whether the forward output is set up. */
HALSIM_API void HALSIM_SetRelayInitializedForward(int32_t index, HAL_Bool value);
/** Returns whether the reverse output is set up. */
HALSIM_API HAL_Bool HALSIM_GetRelayInitializedReverse(int32_t index);
/** Sets whether the reverse output is set up. */
HALSIM_API void HALSIM_SetRelayInitializedReverse(int32_t index, HAL_Bool value);
/** Returns whether the forward output is on. */
HALSIM_API HAL_Bool HALSIM_GetRelayForward(int32_t index);
/** Sets whether the forward output is on. */
HALSIM_API void HALSIM_SetRelayForward(int32_t index, HAL_Bool value);
/** Returns whether the reverse output is on. */
HALSIM_API HAL_Bool HALSIM_GetRelayReverse(int32_t index);
/** Sets whether the reverse output is on. */
HALSIM_API void HALSIM_SetRelayReverse(int32_t index, HAL_Bool value);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* HALSIM_RELAYDATA_H */
