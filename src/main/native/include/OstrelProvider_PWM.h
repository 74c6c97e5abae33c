#pragma once

// Mirrors every PWM output channel into sim/PWM/PWM<n>. Output only.

#include <cstdint>
#include <memory>

#include "Korvane.h"

class HALSimOstrelProviderPWM final : public HALSimOstrelProvider {
 public:
  void Initialize() override;
  void OnCallback(uint32_t channel, std::shared_ptr<ostrel::Table> table) override;
};
