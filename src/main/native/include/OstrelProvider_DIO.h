#pragma once

// Mirrors every digital I/O channel into sim/DIO/DIO<n>, and carries a client's write of
// "value" into the simulation while the channel is an input.

#include <cstdint>
#include <memory>

#include "Korvane.h"

class HALSimOstrelProviderDIO final : public HALSimOstrelProvider {
 public:
  void Initialize() override;
  void OnCallback(uint32_t channel, std::shared_ptr<ostrel::Table> table) override;
  void OnInitializedChannel(uint32_t channel, std::shared_ptr<ostrel::Table> table) override;
};
