#include "OstrelProvider_DIO.h"

#include <halsim/ChannelCounts.h>
#include <halsim/DIOData.h>
#include <ostrel/EntryNotification.h>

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
                                                   std::shared_ptr<ostrel::Table> table) {
  const auto index = static_cast<int32_t>(channel);
  table->GetEntry("value").AddListener(
      [index](const ostrel::EntryNotification& event) {
        // The simulated direction decides, asked anew each time: the robot program may turn
        // a line into an input or an output at any moment. An output's level is its own.
        if (HALSIM_GetDIOIsInput(index) == 0) return;
        // A value of another type is not a level; the simulation keeps its own.
        if (!event.value || !event.value->IsBoolean()) return;
        HALSIM_SetDIOValue(index, event.value->GetBoolean() ? 1 : 0);
      },
      ostrel::kNotifyRemote);
}
