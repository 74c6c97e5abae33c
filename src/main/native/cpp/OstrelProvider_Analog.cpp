/*
 * Mirrors the simulated analog inputs and outputs into one table per channel. Initialize registers
 * a callback for each channel, and a change then reaches OnCallback through the base class, which
 * writes the channel's values anew instead of only the changed one. Inputs also take a voltage
 * back from remote writers; outputs are only published.
 */
#include "OstrelProvider_Analog.h"

#include <halsim/AnalogInData.h>
#include <halsim/AnalogOutData.h>
#include <halsim/ChannelCounts.h>

void HALSimOstrelProviderAnalogIn::Initialize() {
  InitializeDefault(HAL_GetNumAnalogInputs(), HALSIM_RegisterAnalogInAllCallbacks);
}

// Publish does not run this twice at once for the same channel, and a change arriving meanwhile
// brings another full pass, so values read one after another still end up current. Different
// channels may run in parallel.
void HALSimOstrelProviderAnalogIn::OnCallback(uint32_t channel,
                                              std::shared_ptr<ostrel::Table> table) {
  const auto index = static_cast<int32_t>(channel);
  table->GetEntry("init?").SetBoolean(HALSIM_GetAnalogInInitialized(index) != 0);
  table->GetEntry("avg_bits").SetDouble(HALSIM_GetAnalogInAverageBits(index));
  table->GetEntry("oversample_bits").SetDouble(HALSIM_GetAnalogInOversampleBits(index));
  table->GetEntry("voltage").SetDouble(HALSIM_GetAnalogInVoltage(index));

  const auto accum = table->GetSubTable("accum");
  accum->GetEntry("init?").SetBoolean(HALSIM_GetAnalogInAccumulatorInitialized(index) != 0);
  // 64-bit counts become the nearest double: exact up to 2^53 in magnitude.
  accum->GetEntry("value").SetDouble(
      static_cast<double>(HALSIM_GetAnalogInAccumulatorValue(index)));
  accum->GetEntry("count").SetDouble(
      static_cast<double>(HALSIM_GetAnalogInAccumulatorCount(index)));
  accum->GetEntry("center").SetDouble(HALSIM_GetAnalogInAccumulatorCenter(index));
  accum->GetEntry("deadband").SetDouble(HALSIM_GetAnalogInAccumulatorDeadband(index));
}

// InitializeDefault calls this once its list of channels is complete, which AddWriteBack needs
// because it looks the channel up there by index.
void HALSimOstrelProviderAnalogIn::OnInitializedChannel(uint32_t channel,
                                                        std::shared_ptr<ostrel::Table>) {
  const auto index = static_cast<int32_t>(channel);
  // A value that is not a double is not applied, so GetDouble is reached only for doubles. The
  // channel is published afterwards either way, which puts the simulated voltage back in the
  // entry.
  AddWriteBack(channel, "voltage", OSTREL_DOUBLE, [index](const ostrel::Value& value) {
    HALSIM_SetAnalogInVoltage(index, value.GetDouble());
  });
}

void HALSimOstrelProviderAnalogOut::Initialize() {
  InitializeDefault(HAL_GetNumAnalogOutputs(), HALSIM_RegisterAnalogOutAllCallbacks);
}

void HALSimOstrelProviderAnalogOut::OnCallback(uint32_t channel,
                                               std::shared_ptr<ostrel::Table> table) {
  const auto index = static_cast<int32_t>(channel);
  table->GetEntry("init?").SetBoolean(HALSIM_GetAnalogOutInitialized(index) != 0);
  table->GetEntry("voltage").SetDouble(HALSIM_GetAnalogOutVoltage(index));
}
