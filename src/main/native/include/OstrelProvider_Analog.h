#pragma once

// Mirrors every analog input channel (with its accumulator, sub-table "accum") into
// sim/AI/AI<n>, carrying a client's write of "voltage" into the simulation; and every analog
// output channel into sim/AO/AO<n>, output only.

#include <cstdint>
#include <memory>

#include "Korvane.h"

class HALSimOstrelProviderAnalogIn final : public HALSimOstrelProvider {
 public:
  void Initialize() override;
  void OnCallback(uint32_t channel, std::shared_ptr<ostrel::Table> table) override;
  void OnInitializedChannel(uint32_t channel, std::shared_ptr<ostrel::Table> table) override;
};

class HALSimOstrelProviderAnalogOut final : public HALSimOstrelProvider {
 public:
  void Initialize() override;
  void OnCallback(uint32_t channel, std::shared_ptr<ostrel::Table> table) override;
};
