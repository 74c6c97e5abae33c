/*
 * Publishes the driver station as a single device: whichever field changes, OnCallback reads
 * everything again and rewrites the entries in the device table and its "alliance" sub-table. The
 * two free functions turn the station id into the colour and number published there.
 */
#include "OstrelProvider_DriverStation.h"

#include <halsim/DriverStationData.h>

std::string_view AllianceColor(int32_t stationId) {
  return stationId >= 0 && stationId <= 2 ? "red" : "blue";
}

double AllianceStation(int32_t stationId) {
  // Ids 0 to 2 and 3 to 5 both map to 1 to 3: id 4 gives 4 % 3 + 1 = 2. Without the range test, id
  // 6 would pass as station 1.
  return stationId >= 0 && stationId <= 5 ? stationId % 3 + 1 : 0;
}

void HALSimOstrelProviderDriverStation::Initialize() {
  InitializeDefaultSingle(HALSIM_RegisterDriverStationAllCallbacks);
}

void HALSimOstrelProviderDriverStation::OnCallback(uint32_t, std::shared_ptr<ostrel::Table> table) {
  // One reading of the three mode flags, so that the four mode entries agree.
  const bool autonomous = HALSIM_GetDriverStationAutonomous() != 0;
  const bool test = HALSIM_GetDriverStationTest() != 0;
  const bool enabled = HALSIM_GetDriverStationEnabled() != 0;
  table->GetEntry("enabled?").SetBoolean(enabled);
  table->GetEntry("autonomous?").SetBoolean(autonomous);
  table->GetEntry("test?").SetBoolean(test);
  // Derived from the flags, so it is false while disabled; the two entries above show their flags
  // whether enabled or not.
  table->GetEntry("teleop?").SetBoolean(enabled && !autonomous && !test);

  table->GetEntry("estop?").SetBoolean(HALSIM_GetDriverStationEStop() != 0);
  table->GetEntry("fms?").SetBoolean(HALSIM_GetDriverStationFmsAttached() != 0);
  table->GetEntry("ds?").SetBoolean(HALSIM_GetDriverStationDsAttached() != 0);
  table->GetEntry("match_time").SetDouble(HALSIM_GetDriverStationMatchTime());

  const auto alliance = table->GetSubTable("alliance");
  const int32_t stationId = HALSIM_GetDriverStationAllianceStationId();
  alliance->GetEntry("color").SetString(AllianceColor(stationId));
  alliance->GetEntry("station").SetDouble(AllianceStation(stationId));
}
