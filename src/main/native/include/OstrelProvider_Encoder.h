#pragma once

// Mirrors every encoder into sim/Encoder/Encoder<n>, and carries a client's write of
// "count" (truncated toward zero) and "direction" into the simulation.

#include <cstdint>
#include <memory>
#include <optional>

#include "Korvane.h"

class HALSimOstrelProviderEncoder final : public HALSimOstrelProvider {
 public:
  void Initialize() override;
  void OnCallback(uint32_t channel, std::shared_ptr<ostrel::Table> table) override;
  void OnInitializedChannel(uint32_t channel, std::shared_ptr<ostrel::Table> table) override;
};

/// A written count as the simulation's 32-bit count: truncated toward zero, or nothing for
/// NaN, an infinity or a value outside the signed 32-bit range after truncation.
std::optional<int32_t> EncoderCountFromDouble(double value);
