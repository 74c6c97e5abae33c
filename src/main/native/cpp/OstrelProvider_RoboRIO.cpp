/*
 * Publishes the controller's button, input power and user rails on any change, and takes the
 * button back from clients. The rails differ only in their names and getters, so a constant table
 * describes them and OnCallback walks it in one loop, filling a sub-table for each.
 */
#include "OstrelProvider_RoboRIO.h"

#include <halsim/RoboRioData.h>

namespace {

/// The getters of one user rail.
struct UserRail {
  const char* name;
  double (*voltage)(int32_t);
  double (*current)(int32_t);
  HAL_Bool (*active)(int32_t);
  int32_t (*faults)(int32_t);
};

// Each name becomes a sub-table that clients see, so renaming a row moves its entries. The
// initialisers are positional, and voltage and current share a function type: swapping them would
// compile and publish each value under the other's key.
constexpr UserRail kUserRails[] = {
    {"6V", HALSIM_GetRoboRioUserVoltage6V, HALSIM_GetRoboRioUserCurrent6V,
     HALSIM_GetRoboRioUserActive6V, HALSIM_GetRoboRioUserFaults6V},
    {"5V", HALSIM_GetRoboRioUserVoltage5V, HALSIM_GetRoboRioUserCurrent5V,
     HALSIM_GetRoboRioUserActive5V, HALSIM_GetRoboRioUserFaults5V},
    {"3V3", HALSIM_GetRoboRioUserVoltage3V3, HALSIM_GetRoboRioUserCurrent3V3,
     HALSIM_GetRoboRioUserActive3V3, HALSIM_GetRoboRioUserFaults3V3},
};

}  // namespace

void HALSimOstrelProviderRoboRIO::Initialize() {
  // One controller; it goes through the indexed path so that its entries live in a channel
  // table, sim/RoboRIO/RoboRIO0.
  InitializeDefault(1, HALSIM_RegisterRoboRioAllCallbacks);
}

void HALSimOstrelProviderRoboRIO::OnCallback(uint32_t channel,
                                             std::shared_ptr<ostrel::Table> table) {
  const auto index = static_cast<int32_t>(channel);
  table->GetEntry("fpga_button?").SetBoolean(HALSIM_GetRoboRioFPGAButton(index) != 0);
  table->GetEntry("vin_voltage").SetDouble(HALSIM_GetRoboRioVInVoltage(index));
  table->GetEntry("vin_current").SetDouble(HALSIM_GetRoboRioVInCurrent(index));
  for (const auto& rail : kUserRails) {
    const auto railTable = table->GetSubTable(rail.name);
    railTable->GetEntry("voltage").SetDouble(rail.voltage(index));
    railTable->GetEntry("current").SetDouble(rail.current(index));
    railTable->GetEntry("active?").SetBoolean(rail.active(index) != 0);
    railTable->GetEntry("faults").SetDouble(rail.faults(index));
  }
}

void HALSimOstrelProviderRoboRIO::OnInitializedChannel(uint32_t channel,
                                                       std::shared_ptr<ostrel::Table>) {
  const auto index = static_cast<int32_t>(channel);
  // The key has to match the entry OnCallback publishes, or the republication after a write would
  // not bring the client's entry back in line with the simulation. The index is captured by value
  // because the listener outlives this call.
  AddWriteBack(channel, "fpga_button?", OSTREL_BOOLEAN, [index](const ostrel::Value& value) {
    HALSIM_SetRoboRioFPGAButton(index, value.GetBoolean() ? 1 : 0);
  });
}
