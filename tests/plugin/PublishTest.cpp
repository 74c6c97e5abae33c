// Every family publishes each simulated value with its conversion: truth values as
// booleans (any non-zero is true), integers as exact doubles, 64-bit counts as the nearest
// double, the alliance position as a colour and a station number.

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

#include "PublishCases.h"

using testsupport::Bool;
using testsupport::Double;
using testsupport::ExpectPublished;
using testsupport::String;

// Drives the simulation through its HALSIM setters and checks the table entries that result, one
// or more tests per device family. A row gives an entry path, an action and the value expected at
// that path, and ExpectPublished takes the rows as a list. The simulated state outlives the row
// that set it and nothing here puts it back, so a row with an empty action checks what earlier
// setters left behind. Flags are often set to 2 rather than 1, so that a conversion comparing with
// 1 instead of testing for non-zero would show.
TEST(PwmProvider, PublishesEachFieldConverted) {
  ExpectPublished({
      {"sim/PWM/PWM2/init?", [] { HALSIM_SetPWMInitialized(2, 2); }, Bool(true)},
      {"sim/PWM/PWM2/init?", [] { HALSIM_SetPWMInitialized(2, 0); }, Bool(false)},
      {"sim/PWM/PWM2/speed", [] { HALSIM_SetPWMSpeed(2, -0.75); }, Double(-0.75)},
      {"sim/PWM/PWM2/position", [] { HALSIM_SetPWMPosition(2, 0.125); }, Double(0.125)},
      {"sim/PWM/PWM2/raw", [] { HALSIM_SetPWMRawValue(2, -1); }, Double(-1.0)},
      {"sim/PWM/PWM2/period_scale", [] { HALSIM_SetPWMPeriodScale(2, 3); }, Double(3.0)},
      {"sim/PWM/PWM2/zero_latch?", [] { HALSIM_SetPWMZeroLatch(2, 2); }, Bool(true)},
      {"sim/PWM/PWM19/speed", [] { HALSIM_SetPWMSpeed(19, 1.0); }, Double(1.0)},
  });
}

// A pin of -1 has to come out as -1.0; a detour through an unsigned type would turn it into a
// large positive number. The 0.3 has no exact double, but the setter and the expected value use
// the same literal, so both sides hold the same rounded number.
TEST(DigitalPwmProvider, PublishesEachFieldConverted) {
  ExpectPublished({
      {"sim/dPWM/dPWM1/init?", [] { HALSIM_SetDigitalPWMInitialized(1, 2); }, Bool(true)},
      {"sim/dPWM/dPWM1/dio_pin", [] { HALSIM_SetDigitalPWMPin(1, 10); }, Double(10.0)},
      {"sim/dPWM/dPWM1/dio_pin", [] { HALSIM_SetDigitalPWMPin(1, -1); }, Double(-1.0)},
      {"sim/dPWM/dPWM1/duty_cycle", [] { HALSIM_SetDigitalPWMDutyCycle(1, 0.3); }, Double(0.3)},
  });
}

// The forward and reverse outputs have separate flags for being initialized and for being on,
// hence four keys. The reverse output is set to 2 and then to 0, so both results of the conversion
// are seen on one entry.
TEST(RelayProvider, PublishesEachOutputAsTruthValue) {
  ExpectPublished({
      {"sim/Relay/Relay1/init_fwd?", [] { HALSIM_SetRelayInitializedForward(1, 1); }, Bool(true)},
      {"sim/Relay/Relay1/init_rvs?", [] { HALSIM_SetRelayInitializedReverse(1, 0); }, Bool(false)},
      {"sim/Relay/Relay1/fwd?", [] { HALSIM_SetRelayForward(1, 2); }, Bool(true)},
      {"sim/Relay/Relay1/rvs?", [] { HALSIM_SetRelayReverse(1, 2); }, Bool(true)},
      {"sim/Relay/Relay1/rvs?", [] { HALSIM_SetRelayReverse(1, 0); }, Bool(false)},
  });
}

// The level is a truth value here, so setting it to 2 publishes true and not 2.0, unlike the
// numeric pulse length. The direction goes from 0 to 2 to show both results, and channel 10 checks
// a path with a two-digit number.
TEST(DioProvider, PublishesEachFieldConverted) {
  ExpectPublished({
      {"sim/DIO/DIO2/init?", [] { HALSIM_SetDIOInitialized(2, 2); }, Bool(true)},
      {"sim/DIO/DIO2/value", [] { HALSIM_SetDIOValue(2, 2); }, Bool(true)},
      {"sim/DIO/DIO2/pulse_length", [] { HALSIM_SetDIOPulseLength(2, 0.25); }, Double(0.25)},
      {"sim/DIO/DIO2/input?", [] { HALSIM_SetDIOIsInput(2, 0); }, Bool(false)},
      {"sim/DIO/DIO2/input?", [] { HALSIM_SetDIOIsInput(2, 2); }, Bool(true)},
      {"sim/DIO/DIO10/value", [] { HALSIM_SetDIOValue(10, 1); }, Bool(true)},
  });
}

TEST(AnalogInProvider, PublishesChannelAndAccumulator) {
  // The value 5000000000 is above the 32-bit limit of 4294967295, so a narrowing on the way would
  // change it. The count is 2^53 + 1 = 9007199254740993, halfway between the doubles ending in 992
  // and 994; the tie goes to the even one, 9007199254740992. The second list depends on this one:
  // it clears only the channel's flag and expects the accumulator's flag to be still true from
  // here.
  ExpectPublished({
      {"sim/AI/AI1/init?", [] { HALSIM_SetAnalogInInitialized(1, 2); }, Bool(true)},
      {"sim/AI/AI1/avg_bits", [] { HALSIM_SetAnalogInAverageBits(1, 7); }, Double(7.0)},
      {"sim/AI/AI1/oversample_bits", [] { HALSIM_SetAnalogInOversampleBits(1, 3); }, Double(3.0)},
      {"sim/AI/AI1/voltage", [] { HALSIM_SetAnalogInVoltage(1, 4.75); }, Double(4.75)},
      {"sim/AI/AI1/accum/init?", [] { HALSIM_SetAnalogInAccumulatorInitialized(1, 2); },
       Bool(true)},
      {"sim/AI/AI1/accum/value", [] { HALSIM_SetAnalogInAccumulatorValue(1, 5000000000); },
       Double(5000000000.0)},
      // Beyond 2^53 the nearest double is published.
      {"sim/AI/AI1/accum/count",
       [] { HALSIM_SetAnalogInAccumulatorCount(1, (int64_t{1} << 53) + 1); },
       Double(9007199254740992.0)},
      {"sim/AI/AI1/accum/center", [] { HALSIM_SetAnalogInAccumulatorCenter(1, -12); },
       Double(-12.0)},
      {"sim/AI/AI1/accum/deadband", [] { HALSIM_SetAnalogInAccumulatorDeadband(1, 4); },
       Double(4.0)},
  });
  // The channel's "init?" and the accumulator's "init?" are different entries.
  ExpectPublished({
      {"sim/AI/AI1/init?", [] { HALSIM_SetAnalogInInitialized(1, 0); }, Bool(false)},
      {"sim/AI/AI1/accum/init?", [] {}, Bool(true)},
  });
}

// A negative voltage is expected back with its sign, so the conversion may not clamp at zero.
TEST(AnalogOutProvider, PublishesEachFieldConverted) {
  ExpectPublished({
      {"sim/AO/AO1/init?", [] { HALSIM_SetAnalogOutInitialized(1, 2); }, Bool(true)},
      {"sim/AO/AO1/voltage", [] { HALSIM_SetAnalogOutVoltage(1, 2.5); }, Double(2.5)},
      {"sim/AO/AO1/voltage", [] { HALSIM_SetAnalogOutVoltage(1, -1.5); }, Double(-1.5)},
  });
}

// The direction is a flag and not a signed number: 2 publishes true. The count of -250 checks that
// the sign survives the change from integer to double.
TEST(EncoderProvider, PublishesEachFieldConverted) {
  ExpectPublished({
      {"sim/Encoder/Encoder1/init?", [] { HALSIM_SetEncoderInitialized(1, 2); }, Bool(true)},
      {"sim/Encoder/Encoder1/count", [] { HALSIM_SetEncoderCount(1, -250); }, Double(-250.0)},
      {"sim/Encoder/Encoder1/period", [] { HALSIM_SetEncoderPeriod(1, 0.002); }, Double(0.002)},
      {"sim/Encoder/Encoder1/reset?", [] { HALSIM_SetEncoderReset(1, 2); }, Bool(true)},
      {"sim/Encoder/Encoder1/max_period", [] { HALSIM_SetEncoderMaxPeriod(1, 0.5); }, Double(0.5)},
      {"sim/Encoder/Encoder1/direction", [] { HALSIM_SetEncoderDirection(1, 2); }, Bool(true)},
      {"sim/Encoder/Encoder1/reverse_direction?", [] { HALSIM_SetEncoderReverseDirection(1, 2); },
       Bool(true)},
      {"sim/Encoder/Encoder1/samples_to_avg", [] { HALSIM_SetEncoderSamplesToAverage(1, 4); },
       Double(4.0)},
  });
}

TEST(DriverStationProvider, DerivesTeleopFromOneReadingOfTheModes) {
  // One row holds the three simulated mode flags and the teleop value they must lead to. The
  // inputs are HAL_Bool so that a row can carry a non-zero value other than 1.
  struct Mode {
    HAL_Bool enabled, autonomous, test;
    bool teleop;
  };
  // Teleop is true only when the robot is enabled and neither autonomous nor test is set. {1, 0,
  // 0} gives true, {1, 1, 0} gives false, and {0, 0, 0} gives false because no mode counts while
  // disabled. {2, 0, 0} gives true, so the derivation has to treat any non-zero enabled flag as
  // set.
  const Mode modes[] = {
      {1, 0, 0, true},  {1, 1, 0, false}, {1, 0, 1, false},
      {1, 1, 1, false}, {0, 0, 0, false}, {2, 0, 0, true},
  };
  for (const auto& m : modes) {
    // All three flags are set before anything is checked, because the state between two setters
    // can mix the previous row's modes with this row's.
    HALSIM_SetDriverStationEnabled(m.enabled);
    HALSIM_SetDriverStationAutonomous(m.autonomous);
    HALSIM_SetDriverStationTest(m.test);
    // Names the row in a failure message; the paths are the same for every row and would not tell
    // them apart.
    SCOPED_TRACE(::testing::Message() << "enabled " << m.enabled << ", autonomous " << m.autonomous
                                      << ", test " << m.test);
    // The actions are empty because the setters above have already run; the four entries must
    // agree with one another at this point.
    ExpectPublished({
        {"sim/DriverStation/enabled?", [] {}, Bool(m.enabled != 0)},
        {"sim/DriverStation/autonomous?", [] {}, Bool(m.autonomous != 0)},
        {"sim/DriverStation/test?", [] {}, Bool(m.test != 0)},
        {"sim/DriverStation/teleop?", [] {}, Bool(m.teleop)},
    });
  }
}

// The four values come from independent setters, and the match time is a fraction, 87.5, so a
// rounding to whole seconds would show.
TEST(DriverStationProvider, PublishesFlagsAndMatchTime) {
  ExpectPublished({
      {"sim/DriverStation/estop?", [] { HALSIM_SetDriverStationEStop(2); }, Bool(true)},
      {"sim/DriverStation/fms?", [] { HALSIM_SetDriverStationFmsAttached(1); }, Bool(true)},
      {"sim/DriverStation/ds?", [] { HALSIM_SetDriverStationDsAttached(1); }, Bool(true)},
      {"sim/DriverStation/match_time", [] { HALSIM_SetDriverStationMatchTime(87.5); },
       Double(87.5)},
  });
}

TEST(DriverStationProvider, MapsEveryStationIdToColourAndNumber) {
  struct Station {
    int32_t id;
    const char* color;
    double number;
  };
  // Ids 0 to 2 are red 1 to 3 and ids 3 to 5 are blue 1 to 3, so id 4 gives blue 2. An id outside
  // that range, such as 6 or -1, gives blue with station 0. The last row goes back to id 2 to show
  // that a valid id is mapped normally again after the fallback.
  const Station stations[] = {{0, "red", 1.0},  {1, "red", 2.0},   {2, "red", 3.0},
                              {3, "blue", 1.0}, {4, "blue", 2.0},  {5, "blue", 3.0},
                              {6, "blue", 0.0}, {-1, "blue", 0.0}, {2, "red", 3.0}};
  for (const auto& s : stations) {
    SCOPED_TRACE(::testing::Message() << "station id " << s.id);
    // The one setter call in the first row must bring both entries up to date, since the second
    // row has no action. Capturing s by reference works because the list is used up within this
    // pass of the loop.
    ExpectPublished({
        {"sim/DriverStation/alliance/color",
         [&] { HALSIM_SetDriverStationAllianceStationId(s.id); }, String(s.color)},
        {"sim/DriverStation/alliance/station", [] {}, Double(s.number)},
    });
  }
}

// The rails carry different voltages, 5.9, 4.9 and 3.2, and different fault counts, so an entry
// fed from another rail would show a wrong number. The count of -1 shows that fault counts are
// published as signed integers.
TEST(RoboRioProvider, PublishesInputPowerAndEveryRail) {
  ExpectPublished({
      {"sim/RoboRIO/RoboRIO0/fpga_button?", [] { HALSIM_SetRoboRioFPGAButton(0, 2); }, Bool(true)},
      {"sim/RoboRIO/RoboRIO0/vin_voltage", [] { HALSIM_SetRoboRioVInVoltage(0, 11.5); },
       Double(11.5)},
      {"sim/RoboRIO/RoboRIO0/vin_current", [] { HALSIM_SetRoboRioVInCurrent(0, 20.25); },
       Double(20.25)},
      {"sim/RoboRIO/RoboRIO0/6V/voltage", [] { HALSIM_SetRoboRioUserVoltage6V(0, 5.9); },
       Double(5.9)},
      {"sim/RoboRIO/RoboRIO0/6V/current", [] { HALSIM_SetRoboRioUserCurrent6V(0, 0.5); },
       Double(0.5)},
      {"sim/RoboRIO/RoboRIO0/6V/active?", [] { HALSIM_SetRoboRioUserActive6V(0, 2); }, Bool(true)},
      {"sim/RoboRIO/RoboRIO0/6V/faults", [] { HALSIM_SetRoboRioUserFaults6V(0, 3); }, Double(3.0)},
      {"sim/RoboRIO/RoboRIO0/6V/faults", [] { HALSIM_SetRoboRioUserFaults6V(0, -1); },
       Double(-1.0)},
      {"sim/RoboRIO/RoboRIO0/5V/voltage", [] { HALSIM_SetRoboRioUserVoltage5V(0, 4.9); },
       Double(4.9)},
      {"sim/RoboRIO/RoboRIO0/5V/active?", [] { HALSIM_SetRoboRioUserActive5V(0, 0); }, Bool(false)},
      {"sim/RoboRIO/RoboRIO0/5V/faults", [] { HALSIM_SetRoboRioUserFaults5V(0, 7); }, Double(7.0)},
      {"sim/RoboRIO/RoboRIO0/3V3/current", [] { HALSIM_SetRoboRioUserCurrent3V3(0, 0.1); },
       Double(0.1)},
      {"sim/RoboRIO/RoboRIO0/3V3/voltage", [] { HALSIM_SetRoboRioUserVoltage3V3(0, 3.2); },
       Double(3.2)},
      {"sim/RoboRIO/RoboRIO0/3V3/faults", [] { HALSIM_SetRoboRioUserFaults3V3(0, 1); },
       Double(1.0)},
  });
}
