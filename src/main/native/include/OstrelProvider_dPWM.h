#pragma once

// Mirrors every digital PWM generator into sim/dPWM/dPWM<n>. Output only.

#include <cstdint>
#include <memory>

#include "Korvane.h"

class HALSimOstrelProviderDigitalPWM final : public HALSimOstrelProvider {
 public:
  void Initialize() override;
  void OnCallback(uint32_t channel, std::shared_ptr<ostrel::Table> table) override;
};
