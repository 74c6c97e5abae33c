/* A shared library that is no extension: it exports a misspelt entry point. It includes
 * every public header, so that building it proves they compile as C. */

#include "halsim/AnalogInData.h"
#include "halsim/AnalogOutData.h"
#include "halsim/Callbacks.h"
#include "halsim/ChannelCounts.h"
#include "halsim/DIOData.h"
#include "halsim/DigitalPWMData.h"
#include "halsim/DriverStationData.h"
#include "halsim/EncoderData.h"
#include "halsim/Extensions.h"
#include "halsim/PWMData.h"
#include "halsim/RelayData.h"
#include "halsim/RoboRioData.h"
#include "halsim/Types.h"

HALSIM_EXTENSION_EXPORT int32_t HALSIM_InitExtensions(void);

HALSIM_EXTENSION_EXPORT int32_t HALSIM_InitExtensions(void) {
  return HAL_GetNumPWMChannels() > 0 ? 0 : 1;
}
