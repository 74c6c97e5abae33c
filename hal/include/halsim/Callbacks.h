#ifndef HALSIM_CALLBACKS_H
#define HALSIM_CALLBACKS_H

/* Change callbacks and the register-all function types.
 *
 * A change callback runs on the thread of the setter that changed the field, never while
 * the library holds a lock that a getter or setter needs. It may call any getter or
 * setter, including ones that fire further callbacks. A set to the value already stored
 * fires nothing: doubles compare by bit pattern (NaN over the same NaN is no change, -0.0
 * over 0.0 is one), and a HAL_Bool is stored as 0 or 1, so 5 over true is no change.
 *
 * A callback registered twice with the same param is called twice; cancelling removes
 * both registrations. A setter that started before a cancellation may still make the call.
 */

#include <stdint.h>

#include "halsim/Types.h"

#ifdef __cplusplus
extern "C" {
#endif

/** Called when a field changes: the field's name (for example "Speed"), the `param`
 *  given at registration, and the field's new value. */
typedef void (*HAL_ValueChangedCallback)(const char* name, void* param, const HAL_Value* value);

/** A register-all function of a family whose devices have an index. */
typedef void (*HALSIM_IndexedRegisterAllFunc)(int32_t index, HAL_ValueChangedCallback callback,
                                              void* param, HAL_Bool initialNotify);

/** A register-all function of a single-device family (the driver station). */
typedef void (*HALSIM_SingleRegisterAllFunc)(HAL_ValueChangedCallback callback, void* param,
                                             HAL_Bool initialNotify);

/** Cancels every registration of every family. Hosts call it at shutdown, after the robot
 *  program has stopped, so that no callback reaches an extension being torn down. Calls
 *  already running are not waited for. */
HALSIM_API void HALSIM_CancelAllRegistrations(void);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* HALSIM_CALLBACKS_H */
