#pragma once

// Mirrors every relay header (forward and reverse outputs) into sim/Relay/Relay<n>. Output
// only.

#include <cstdint>
#include <memory>

#include "Korvane.h"

class HALSimOstrelProviderRelay final : public HALSimOstrelProvider {
 public:
  void Initialize() override;
  void OnCallback(uint32_t channel, std::shared_ptr<ostrel::Table> table) override;
};
