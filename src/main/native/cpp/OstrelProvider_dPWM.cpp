/*
 * Publishes each digital PWM generator's state on any change. Tables are numbered by generator,
 * not by pin: the pin is itself an entry, so a client looking for a pin has to compare "dio_pin"
 * across the channels.
 */
#include "OstrelProvider_dPWM.h"

#include <halsim/ChannelCounts.h>
#include <halsim/DigitalPWMData.h>

void HALSimOstrelProviderDigitalPWM::Initialize() {
  InitializeDefault(HAL_GetNumDigitalPWMOutputs(), HALSIM_RegisterDigitalPWMAllCallbacks);
}

void HALSimOstrelProviderDigitalPWM::OnCallback(uint32_t channel,
                                                std::shared_ptr<ostrel::Table> table) {
  const auto index = static_cast<int32_t>(channel);
  table->GetEntry("init?").SetBoolean(HALSIM_GetDigitalPWMInitialized(index) != 0);
  table->GetEntry("dio_pin").SetDouble(HALSIM_GetDigitalPWMPin(index));
  table->GetEntry("duty_cycle").SetDouble(HALSIM_GetDigitalPWMDutyCycle(index));
}
