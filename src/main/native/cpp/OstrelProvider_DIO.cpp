#include "OstrelProvider_DIO.h"

#include <halsim/ChannelCounts.h>
#include <halsim/DIOData.h>

void HALSimOstrelProviderDIO::Initialize() {
  InitializeDefault(HAL_GetNumDigitalChannels(), HALSIM_RegisterDIOAllCallbacks);
}

void HALSimOstrelProviderDIO::OnCallback(uint32_t channel, std::shared_ptr<ostrel::Table> table) {
  const auto index = static_cast<int32_t>(channel);
  table->GetEntry("init?").SetBoolean(HALSIM_GetDIOInitialized(index) != 0);
  table->GetEntry("value").SetBoolean(HALSIM_GetDIOValue(index) != 0);
  table->GetEntry("pulse_length").SetDouble(HALSIM_GetDIOPulseLength(index));
  table->GetEntry("input?").SetBoolean(HALSIM_GetDIOIsInput(index) != 0);
}

void HALSimOstrelProviderDIO::OnInitializedChannel(uint32_t channel,
                                                   std::shared_ptr<ostrel::Table>) {
  const auto index = static_cast<int32_t>(channel);
  AddWriteBack(channel, "value", OSTREL_BOOLEAN, [index](const ostrel::Value& value) {
    // The simulated direction decides, asked anew each time: the robot program may turn
    // a line into an input or an output at any moment. An output's level is its own.
    if (HALSIM_GetDIOIsInput(index) == 0) return;
    HALSIM_SetDIOValue(index, value.GetBoolean() ? 1 : 0);
  });
}
