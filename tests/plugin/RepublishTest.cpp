// A change of any one field republishes every entry of that channel, in the family's key
// order, and touches no other channel.

#include <functional>
#include <string>
#include <vector>

#include <halsim/AnalogInData.h>
#include <halsim/AnalogOutData.h>
#include <halsim/DIOData.h>
#include <halsim/DigitalPWMData.h>
#include <halsim/DriverStationData.h>
#include <halsim/EncoderData.h>
#include <halsim/PWMData.h>
#include <halsim/RelayData.h>
#include <halsim/RoboRioData.h>

#include <gtest/gtest.h>

#include "Publications.h"

namespace {

// Changes a single simulated field per device family and compares the complete, ordered list of
// paths published in response. A case names the channel's table, the change to make and the keys
// expected; Prefixed turns table and keys into full paths, and a PublicationRecorder collects what
// was really written. The cases use the same simulation state as the other tests in the process,
// so they change a field relative to its present value.
struct RepublishCase {
  std::string channelTable;
  // Must leave the field with a different value: setting the value already held is no change and
  // would publish nothing.
  std::function<void()> changeOneField;
  std::vector<std::string> keysInOrder;
};

// Keeps the order of the keys, which the comparison depends on. Table "sim/AI/AI1" and key
// "accum/value" give "sim/AI/AI1/accum/value".
std::vector<std::string> Prefixed(const std::string& table, const std::vector<std::string>& keys) {
  std::vector<std::string> paths;
  for (const auto& key : keys) paths.push_back(table + "/" + key);
  return paths;
}

}  // namespace

TEST(Republish, OneFieldChangeRewritesTheWholeChannelInKeyOrder) {
  // Numeric fields are raised by a fixed step and the relay flag is inverted, so the changes do
  // not depend on which values earlier tests left. A key added to a provider has to be added here
  // at the position where it is published.
  const std::vector<RepublishCase> cases = {
      {"sim/PWM/PWM2",
       [] { HALSIM_SetPWMSpeed(2, HALSIM_GetPWMSpeed(2) + 0.25); },
       {"init?", "speed", "position", "raw", "period_scale", "zero_latch?"}},
      {"sim/dPWM/dPWM1",
       [] { HALSIM_SetDigitalPWMDutyCycle(1, HALSIM_GetDigitalPWMDutyCycle(1) + 0.25); },
       {"init?", "dio_pin", "duty_cycle"}},
      {"sim/Relay/Relay1",
       [] { HALSIM_SetRelayForward(1, !HALSIM_GetRelayForward(1)); },
       {"init_fwd?", "init_rvs?", "fwd?", "rvs?"}},
      {"sim/DIO/DIO2",
       [] { HALSIM_SetDIOPulseLength(2, HALSIM_GetDIOPulseLength(2) + 0.5); },
       {"init?", "value", "pulse_length", "input?"}},
      {"sim/AI/AI1",
       [] { HALSIM_SetAnalogInVoltage(1, HALSIM_GetAnalogInVoltage(1) + 0.5); },
       {"init?", "avg_bits", "oversample_bits", "voltage", "accum/init?", "accum/value",
        "accum/count", "accum/center", "accum/deadband"}},
      {"sim/AO/AO1",
       [] { HALSIM_SetAnalogOutVoltage(1, HALSIM_GetAnalogOutVoltage(1) + 0.5); },
       {"init?", "voltage"}},
      {"sim/Encoder/Encoder1",
       [] { HALSIM_SetEncoderPeriod(1, HALSIM_GetEncoderPeriod(1) + 1); },
       {"init?", "count", "period", "reset?", "max_period", "direction", "reverse_direction?",
        "samples_to_avg"}},
      {"sim/DriverStation",
       [] { HALSIM_SetDriverStationMatchTime(HALSIM_GetDriverStationMatchTime() + 1); },
       {"enabled?", "autonomous?", "test?", "teleop?", "estop?", "fms?", "ds?", "match_time",
        "alliance/color", "alliance/station"}},
      {"sim/RoboRIO/RoboRIO0",
       [] { HALSIM_SetRoboRioUserCurrent3V3(0, HALSIM_GetRoboRioUserCurrent3V3(0) + 1); },
       {"fpga_button?", "vin_voltage", "vin_current", "6V/voltage", "6V/current", "6V/active?",
        "6V/faults", "5V/voltage", "5V/current", "5V/active?", "5V/faults", "3V3/voltage",
        "3V3/current", "3V3/active?", "3V3/faults"}},
  };
  for (const auto& c : cases) {
    // A new recorder for each case keeps the previous channel's paths out of this list.
    testsupport::PublicationRecorder recorder;
    c.changeOneField();
    // Comparing whole vectors checks order and length as well, so a path from another channel or a
    // second publication of this one fails the case.
    EXPECT_EQ(recorder.TakePaths(), Prefixed(c.channelTable, c.keysInOrder)) << c.channelTable;
  }
}
