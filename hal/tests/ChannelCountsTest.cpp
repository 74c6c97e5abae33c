// Device counts: the defaults, replacing them (which resets values and drops the devices
// that go), refusing bad counts, and resetting the simulation.

#include <gtest/gtest.h>

#include "CallbackRecorder.h"
#include "halsim/ChannelCounts.h"
#include "halsim/DIOData.h"
#include "halsim/PWMData.h"
#include "halsim/RoboRioData.h"

namespace halsim_test {
namespace {

class ChannelCountsTest : public SimulationTest {};

// Collects the live counts through the public getters. The initialisers are positional, so their
// order must follow the members of HALSIM_ChannelCounts.
HALSIM_ChannelCounts ReportedCounts() {
  return {HAL_GetNumPWMChannels(),  HAL_GetNumDigitalPWMOutputs(), HAL_GetNumDigitalChannels(),
          HAL_GetNumAnalogInputs(), HAL_GetNumAnalogOutputs(),     HAL_GetNumEncoders(),
          HAL_GetNumRelayHeaders()};
}

void ExpectCounts(const HALSIM_ChannelCounts& actual, const HALSIM_ChannelCounts& expected) {
  EXPECT_EQ(actual.pwm, expected.pwm);
  EXPECT_EQ(actual.digitalPWM, expected.digitalPWM);
  EXPECT_EQ(actual.dio, expected.dio);
  EXPECT_EQ(actual.analogIn, expected.analogIn);
  EXPECT_EQ(actual.analogOut, expected.analogOut);
  EXPECT_EQ(actual.encoder, expected.encoder);
  EXPECT_EQ(actual.relayHeaders, expected.relayHeaders);
}

TEST_F(ChannelCountsTest, DefaultsAreTheRealControllers) {
  const HALSIM_ChannelCounts controller{20, 6, 31, 8, 2, 8, 4};
  ExpectCounts(HALSIM_GetDefaultChannelCounts(), controller);
  // The fixture has just applied the defaults, so the live counts must agree with them.
  ExpectCounts(ReportedCounts(), controller);
}

TEST_F(ChannelCountsTest, NewCountsMoveTheRangeResetValuesAndKeepSurvivingRegistrations) {
  CallbackRecorder onSurvivor;
  CallbackRecorder onDropped;
  // The cut to three PWM channels below keeps index 1 and drops index 5, so these two
  // registrations show both outcomes.
  HALSIM_RegisterPWMAllCallbacks(1, CallbackRecorder::Callback, &onSurvivor, 0);
  HALSIM_RegisterPWMAllCallbacks(5, CallbackRecorder::Callback, &onDropped, 0);
  HALSIM_SetPWMSpeed(1, 0.5);
  HALSIM_SetDIOIsInput(0, 0);
  HALSIM_SetRoboRioVInVoltage(0, 9.0);
  // The set of 0.5 above was already reported, and only calls made from here on matter.
  onSurvivor.Clear();

  const HALSIM_ChannelCounts fewer{3, 1, 2, 0, 0, 1, 1};
  ASSERT_TRUE(HALSIM_SetChannelCounts(&fewer));
  ExpectCounts(ReportedCounts(), fewer);
  EXPECT_EQ(onSurvivor.Count(), 0u) << "a reset fires no callback";
  EXPECT_EQ(HALSIM_GetPWMSpeed(1), 0.0);
  // A DIO line starts as an input, so the 0 set earlier has gone back to 1.
  EXPECT_EQ(HALSIM_GetDIOIsInput(0), 1);
  EXPECT_EQ(HALSIM_GetRoboRioVInVoltage(0), 12.0) << "the controller is reset as well";

  HALSIM_SetPWMSpeed(2, 0.5);  // the new last channel
  HALSIM_SetPWMSpeed(3, 0.5);  // now outside the range
  EXPECT_EQ(HALSIM_GetPWMSpeed(2), 0.5);
  // Three channels have the indexes 0 to 2, so the set on 3 was ignored and the read gives 0.
  EXPECT_EQ(HALSIM_GetPWMSpeed(3), 0.0);
  HALSIM_SetPWMSpeed(1, 0.25);
  // The reset put the speed back to 0.0, so 0.25 is a change, and the kept registration reports
  // it.
  EXPECT_EQ(onSurvivor.Count(), 1u);

  // A device that went and came back is a fresh one, without the old registration.
  const HALSIM_ChannelCounts defaults = HALSIM_GetDefaultChannelCounts();
  ASSERT_TRUE(HALSIM_SetChannelCounts(&defaults));
  HALSIM_SetPWMSpeed(5, 0.5);
  EXPECT_EQ(onDropped.Count(), 0u);
  EXPECT_EQ(HALSIM_GetRoboRioVInVoltage(0), 12.0);
}

TEST_F(ChannelCountsTest, ZeroCountsLeaveOnlyTheSingleDevices) {
  // Zero is a valid count and empties a family; only negative counts are refused.
  const HALSIM_ChannelCounts none{0, 0, 0, 0, 0, 0, 0};
  ASSERT_TRUE(HALSIM_SetChannelCounts(&none));
  HALSIM_SetDIOValue(0, 1);
  // An existing line that had been reset would read 1 here, so 0 shows that the device is gone.
  EXPECT_EQ(HALSIM_GetDIOIsInput(0), 0) << "no DIO line left to read";
  // The controller has no entry in the counts and always keeps its one device, which still accepts
  // a set.
  HALSIM_SetRoboRioVInVoltage(0, 7.5);
  EXPECT_EQ(HALSIM_GetRoboRioVInVoltage(0), 7.5);
}

TEST_F(ChannelCountsTest, NullOrAnyNegativeCountIsRefusedAndChangesNothing) {
  // Differs from the defaults in each member, so a refusal that fell back to the defaults would be
  // caught below.
  const HALSIM_ChannelCounts base{10, 2, 12, 4, 1, 3, 2};
  ASSERT_TRUE(HALSIM_SetChannelCounts(&base));
  // A value other than the initial 0.0, so that an unwanted reset can be seen.
  HALSIM_SetPWMSpeed(0, 0.5);

  EXPECT_EQ(HALSIM_SetChannelCounts(nullptr), 0);
  // Makes one member negative at a time and leaves the rest valid, so each member's check is
  // tested on its own. A new member of the struct needs an entry here.
  for (int32_t HALSIM_ChannelCounts::*member :
       {&HALSIM_ChannelCounts::pwm, &HALSIM_ChannelCounts::digitalPWM, &HALSIM_ChannelCounts::dio,
        &HALSIM_ChannelCounts::analogIn, &HALSIM_ChannelCounts::analogOut,
        &HALSIM_ChannelCounts::encoder, &HALSIM_ChannelCounts::relayHeaders}) {
    HALSIM_ChannelCounts bad = base;
    bad.*member = -1;
    EXPECT_EQ(HALSIM_SetChannelCounts(&bad), 0);
  }
  ExpectCounts(ReportedCounts(), base);
  EXPECT_EQ(HALSIM_GetPWMSpeed(0), 0.5) << "a refused change resets nothing";
}

TEST_F(ChannelCountsTest, ResetSimulationResetsValuesAndCancelsRegistrationsButKeepsCounts) {
  // Five DIO lines make index 4 the last valid one, so the sets below reach a real device.
  const HALSIM_ChannelCounts custom{4, 1, 5, 1, 1, 1, 1};
  ASSERT_TRUE(HALSIM_SetChannelCounts(&custom));
  CallbackRecorder recorder;
  HALSIM_RegisterDIOAllCallbacks(4, CallbackRecorder::Callback, &recorder, 0);
  HALSIM_SetDIOIsInput(4, 0);
  recorder.Clear();

  HALSIM_ResetSimulation();
  ExpectCounts(ReportedCounts(), custom);
  EXPECT_EQ(HALSIM_GetDIOIsInput(4), 1);
  // After the reset the line reads 1, so setting 0 is a real change and would reach the recorder
  // if it were still registered.
  HALSIM_SetDIOIsInput(4, 0);
  EXPECT_EQ(recorder.Count(), 0u);
}

}  // namespace
}  // namespace halsim_test
