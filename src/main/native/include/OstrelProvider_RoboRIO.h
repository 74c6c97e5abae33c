#pragma once

// Mirrors the controller's input power, its three user rails (sub-tables "6V", "5V" and
// "3V3") and its FPGA button into sim/RoboRIO/RoboRIO0, and carries a client's press of
// "fpga_button?" into the simulation.

#include <cstdint>
#include <memory>

#include "Korvane.h"

class HALSimOstrelProviderRoboRIO final : public HALSimOstrelProvider {
 public:
  void Initialize() override;
  void OnCallback(uint32_t channel, std::shared_ptr<ostrel::Table> table) override;
  void OnInitializedChannel(uint32_t channel, std::shared_ptr<ostrel::Table> table) override;
};
