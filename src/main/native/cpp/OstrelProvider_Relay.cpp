/*
 * Publishes each relay header's two directions as independent flags, for initialisation and for
 * output, on any change; they are not combined into one state, so a client has to read both.
 */
#include "OstrelProvider_Relay.h"

#include <halsim/ChannelCounts.h>
#include <halsim/RelayData.h>

void HALSimOstrelProviderRelay::Initialize() {
  InitializeDefault(HAL_GetNumRelayHeaders(), HALSIM_RegisterRelayAllCallbacks);
}

void HALSimOstrelProviderRelay::OnCallback(uint32_t channel, std::shared_ptr<ostrel::Table> table) {
  const auto index = static_cast<int32_t>(channel);
  table->GetEntry("init_fwd?").SetBoolean(HALSIM_GetRelayInitializedForward(index) != 0);
  table->GetEntry("init_rvs?").SetBoolean(HALSIM_GetRelayInitializedReverse(index) != 0);
  table->GetEntry("fwd?").SetBoolean(HALSIM_GetRelayForward(index) != 0);
  table->GetEntry("rvs?").SetBoolean(HALSIM_GetRelayReverse(index) != 0);
}
