#pragma once

// Mirrors the driver station (modes, flags, match time, alliance position) into
// sim/DriverStation and sim/DriverStation/alliance. Output only; a single device.

#include <cstdint>
#include <memory>
#include <string_view>

#include "Korvane.h"

class HALSimOstrelProviderDriverStation final : public HALSimOstrelProvider {
 public:
  void Initialize() override;
  void OnCallback(uint32_t channel, std::shared_ptr<ostrel::Table> table) override;
};

/// The alliance colour of a station id: "red" for 0 to 2, "blue" for every other id.
std::string_view AllianceColor(int32_t stationId);
/// The station number of a station id: 1 to 3 for ids 0 to 5, 0 for every other id.
double AllianceStation(int32_t stationId);
