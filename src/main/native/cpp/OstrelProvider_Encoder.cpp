/*
 * Publishes each encoder's state on any change and takes two of its entries back from clients. The
 * listeners added after a channel's registration hand a written value to the simulation's setter;
 * the channel is then republished through OnCallback, so a dropped or truncated count gives way to
 * the one the simulation holds.
 */
#include "OstrelProvider_Encoder.h"

#include <cmath>
#include <limits>

#include <halsim/ChannelCounts.h>
#include <halsim/EncoderData.h>

std::optional<int32_t> EncoderCountFromDouble(double value) {
  const double truncated = std::trunc(value);  // NaN stays NaN and fails both tests below
  // Tested before the cast, because converting an out-of-range double to int32_t is undefined;
  // both limits are exact as doubles. Truncating first lets 2147483647.9 pass as 2147483647, while
  // 2147483648.0 is refused. The negated form is what sends NaN to the refusal.
  if (!(truncated >= std::numeric_limits<int32_t>::min() &&
        truncated <= std::numeric_limits<int32_t>::max())) {
    return std::nullopt;
  }
  return static_cast<int32_t>(truncated);
}

void HALSimOstrelProviderEncoder::Initialize() {
  InitializeDefault(HAL_GetNumEncoders(), HALSIM_RegisterEncoderAllCallbacks);
}

void HALSimOstrelProviderEncoder::OnCallback(uint32_t channel,
                                             std::shared_ptr<ostrel::Table> table) {
  const auto index = static_cast<int32_t>(channel);
  table->GetEntry("init?").SetBoolean(HALSIM_GetEncoderInitialized(index) != 0);
  table->GetEntry("count").SetDouble(HALSIM_GetEncoderCount(index));
  table->GetEntry("period").SetDouble(HALSIM_GetEncoderPeriod(index));
  table->GetEntry("reset?").SetBoolean(HALSIM_GetEncoderReset(index) != 0);
  table->GetEntry("max_period").SetDouble(HALSIM_GetEncoderMaxPeriod(index));
  table->GetEntry("direction").SetBoolean(HALSIM_GetEncoderDirection(index) != 0);
  table->GetEntry("reverse_direction?").SetBoolean(HALSIM_GetEncoderReverseDirection(index) != 0);
  table->GetEntry("samples_to_avg").SetDouble(HALSIM_GetEncoderSamplesToAverage(index));
}

void HALSimOstrelProviderEncoder::OnInitializedChannel(uint32_t channel,
                                                       std::shared_ptr<ostrel::Table>) {
  const auto index = static_cast<int32_t>(channel);
  // The index is captured by value because the listener outlives this call.
  AddWriteBack(channel, "count", OSTREL_DOUBLE, [index](const ostrel::Value& value) {
    // A count the simulation cannot hold is dropped rather than wrapped or saturated.
    if (const auto count = EncoderCountFromDouble(value.GetDouble())) {
      HALSIM_SetEncoderCount(index, *count);
    }
  });
  AddWriteBack(channel, "direction", OSTREL_BOOLEAN, [index](const ostrel::Value& value) {
    HALSIM_SetEncoderDirection(index, value.GetBoolean() ? 1 : 0);
  });
}
