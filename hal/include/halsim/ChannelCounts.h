#ifndef HALSIM_CHANNELCOUNTS_H
#define HALSIM_CHANNELCOUNTS_H

/* How many devices each family has.
 *
 * The counts default to the real controller's: 20 PWM channels, 6 digital PWM
 * generators, 31 DIO channels, 8 analog inputs, 2 analog outputs, 8 encoders and 4 relay
 * headers. A host or a test may change them with HALSIM_SetChannelCounts before it loads
 * any extension; extensions ask for the counts once, when they start.
 */

#include <stdint.h>

#include "halsim/Types.h"

#ifdef __cplusplus
extern "C" {
#endif

/** Device counts per family. */
typedef struct {
  int32_t pwm;
  int32_t digitalPWM;
  int32_t dio;
  int32_t analogIn;
  int32_t analogOut;
  int32_t encoder;
  int32_t relayHeaders;
} HALSIM_ChannelCounts;

/** Returns the real controller's counts. */
HALSIM_API HALSIM_ChannelCounts HALSIM_GetDefaultChannelCounts(void);

/** Replaces the device counts and resets every field of every family to its initial value,
 *  without calling any callback. Registrations of devices that still exist are kept; those
 *  of devices that no longer exist are dropped. A count may be 0. Must not run while another thread
 *  uses the library. Returns 0 and changes nothing when `counts` is null or any count is
 *  negative; non-zero on success. */
HALSIM_API HAL_Bool HALSIM_SetChannelCounts(const HALSIM_ChannelCounts* counts);

/** Resets every field of every family to its initial value, without calling any callback,
 *  and cancels every registration; the counts stay. For tests. Must not run while another thread
 * uses the library. */
HALSIM_API void HALSIM_ResetSimulation(void);

/** The number of PWM output channels. */
HALSIM_API int32_t HAL_GetNumPWMChannels(void);
/** The number of digital PWM generators. */
HALSIM_API int32_t HAL_GetNumDigitalPWMOutputs(void);
/** The number of digital I/O channels. */
HALSIM_API int32_t HAL_GetNumDigitalChannels(void);
/** The number of analog input channels. */
HALSIM_API int32_t HAL_GetNumAnalogInputs(void);
/** The number of analog output channels. */
HALSIM_API int32_t HAL_GetNumAnalogOutputs(void);
/** The number of encoders. */
HALSIM_API int32_t HAL_GetNumEncoders(void);
/** The number of relay headers (each with a forward and a reverse output). */
HALSIM_API int32_t HAL_GetNumRelayHeaders(void);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* HALSIM_CHANNELCOUNTS_H */
