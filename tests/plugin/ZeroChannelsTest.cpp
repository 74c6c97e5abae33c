// A family the simulation reports with no channels keeps its device table, empty.

#include <string>
#include <vector>

#include <halsim/ChannelCounts.h>
#include <ostrel/Instance.h>

#include "KorvanePlugin.h"

TEST(ZeroChannels, DeviceTablesExistWithNoChannelTablesOrEntries) {
  const HALSIM_ChannelCounts none{};
  ASSERT_TRUE(HALSIM_SetChannelCounts(&none));
  testsupport::LoadKorvanePlugin();

  const auto sim = ostrel::Instance::GetDefault().GetTable("sim");
  EXPECT_EQ(sim->GetSubTables(),
            (std::vector<std::string>{"AI", "AO", "DIO", "DriverStation", "Encoder", "PWM", "Relay",
                                      "RoboRIO", "dPWM"}));
  for (const char* family : {"PWM", "dPWM", "DIO", "AI", "AO", "Encoder", "Relay"}) {
    const auto device = sim->GetSubTable(family);
    EXPECT_TRUE(device->GetSubTables().empty()) << family;
    EXPECT_TRUE(device->GetKeys().empty()) << family;
  }
  // The controller's count is fixed at one and the driver station is a single device.
  EXPECT_EQ(sim->GetSubTable("RoboRIO")->GetSubTables(), std::vector<std::string>{"RoboRIO0"});
  EXPECT_TRUE(sim->GetSubTable("DriverStation")->ContainsKey("enabled?"));
}
