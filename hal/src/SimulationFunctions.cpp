// The C functions of ChannelCounts.h and of Callbacks.h: counts, resets and cancelling
// every registration.

#include <new>

#include "Simulation.h"
#include "halsim/Callbacks.h"
#include "halsim/ChannelCounts.h"

using halsim::Simulation;

extern "C" {

HALSIM_ChannelCounts HALSIM_GetDefaultChannelCounts(void) { return Simulation::DefaultCounts(); }

HAL_Bool HALSIM_SetChannelCounts(const HALSIM_ChannelCounts* counts) {
  if (counts == nullptr) return 0;
  try {
    // Growing a family allocates devices. A failed allocation is turned into 0 here, because a C
    // caller cannot handle a C++ exception. A null pointer and a negative count also give 0, so
    // the caller cannot tell the three apart.
    return Simulation::Instance().SetCounts(*counts) ? 1 : 0;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

void HALSIM_ResetSimulation(void) {
  Simulation& simulation = Simulation::Instance();
  // The counts stay as they are, so a caller that changed them has to set them back itself.
  simulation.CancelAllRegistrations();
  simulation.ResetValues();
}

void HALSIM_CancelAllRegistrations(void) { Simulation::Instance().CancelAllRegistrations(); }

// Before any call to HALSIM_SetChannelCounts() these getters return the defaults, because
// Instance() applies them when it builds the state.
int32_t HAL_GetNumPWMChannels(void) { return Simulation::Instance().Counts().pwm; }
int32_t HAL_GetNumDigitalPWMOutputs(void) { return Simulation::Instance().Counts().digitalPWM; }
int32_t HAL_GetNumDigitalChannels(void) { return Simulation::Instance().Counts().dio; }
int32_t HAL_GetNumAnalogInputs(void) { return Simulation::Instance().Counts().analogIn; }
int32_t HAL_GetNumAnalogOutputs(void) { return Simulation::Instance().Counts().analogOut; }
int32_t HAL_GetNumEncoders(void) { return Simulation::Instance().Counts().encoder; }
int32_t HAL_GetNumRelayHeaders(void) { return Simulation::Instance().Counts().relayHeaders; }

}  // extern "C"
