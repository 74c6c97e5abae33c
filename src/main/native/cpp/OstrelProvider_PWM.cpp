/*
 * Registers each PWM channel for change callbacks and, whichever field changed, rewrites all the
 * channel's entries. They are read one after another, so a change midway can leave them briefly
 * mixed; that change's own callback has them published again.
 */
#include "OstrelProvider_PWM.h"

#include <halsim/ChannelCounts.h>
#include <halsim/PWMData.h>

void HALSimOstrelProviderPWM::Initialize() {
  InitializeDefault(HAL_GetNumPWMChannels(), HALSIM_RegisterPWMAllCallbacks);
}

void HALSimOstrelProviderPWM::OnCallback(uint32_t channel, std::shared_ptr<ostrel::Table> table) {
  const auto index = static_cast<int32_t>(channel);
  table->GetEntry("init?").SetBoolean(HALSIM_GetPWMInitialized(index) != 0);
  table->GetEntry("speed").SetDouble(HALSIM_GetPWMSpeed(index));
  table->GetEntry("position").SetDouble(HALSIM_GetPWMPosition(index));
  table->GetEntry("raw").SetDouble(HALSIM_GetPWMRawValue(index));
  table->GetEntry("period_scale").SetDouble(HALSIM_GetPWMPeriodScale(index));
  table->GetEntry("zero_latch?").SetBoolean(HALSIM_GetPWMZeroLatch(index) != 0);
}
