// The demo robot's loop, one step at a time: each of the five values a client may write
// changes what the robot does within one step.

#include "DemoRobot.h"

#include <gtest/gtest.h>
#include <halsim/AnalogInData.h>
#include <halsim/AnalogOutData.h>
#include <halsim/ChannelCounts.h>
#include <halsim/DIOData.h>
#include <halsim/DigitalPWMData.h>
#include <halsim/DriverStationData.h>
#include <halsim/EncoderData.h>
#include <halsim/PWMData.h>
#include <halsim/RelayData.h>
#include <halsim/RoboRioData.h>

#include <thread>

namespace {

// With the fixture's 3 s of disabled time, 1 s is disabled, 4 s is one second into autonomous and
// 30 s is 12 s into teleop (30 - 3 - 15). Changing the fixture's options moves these points.
constexpr double kDisabledAt = 1.0;  // seconds into the cycle
constexpr double kAutonomousAt = 4.0;
constexpr double kTeleopAt = 30.0;

// Each test calls Step directly with a chosen time and never Start, so no loop thread runs between
// a write and the check after it.
class DemoRobotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The reset must come before Init: Init writes the devices' starting state, which a later
    // reset would wipe.
    HALSIM_ResetSimulation();
    robot.Init();
  }
  demo::DemoRobot robot{demo::RobotOptions{0.02, 4, 3.0}};
};

}  // namespace

TEST_F(DemoRobotTest, DriverStationFollowsTheMatchCycle) {
  robot.Step(kDisabledAt);
  EXPECT_EQ(HALSIM_GetDriverStationEnabled(), 0);
  EXPECT_EQ(HALSIM_GetDriverStationDsAttached(), 1);
  EXPECT_EQ(HALSIM_GetDriverStationAllianceStationId(), 4);
  EXPECT_EQ(HALSIM_GetPWMSpeed(0), 0.0);
  EXPECT_EQ(HALSIM_GetRelayForward(0), 0);

  robot.Step(kAutonomousAt);
  EXPECT_EQ(HALSIM_GetDriverStationEnabled(), 1);
  EXPECT_EQ(HALSIM_GetDriverStationAutonomous(), 1);
  // One second of the 15 is gone. The times are whole numbers, so the subtraction is exact.
  EXPECT_DOUBLE_EQ(HALSIM_GetDriverStationMatchTime(), 14.0);
  EXPECT_GT(HALSIM_GetPWMSpeed(0), 0.0);
  EXPECT_EQ(HALSIM_GetRelayForward(0), 1);

  robot.Step(kTeleopAt);
  EXPECT_EQ(HALSIM_GetDriverStationAutonomous(), 0);
  // The teleop weave adds or subtracts at most 0.25 around 0.6, so both wheels run forward at
  // whatever moment is chosen.
  EXPECT_GT(HALSIM_GetPWMSpeed(1), 0.0);
}

TEST_F(DemoRobotTest, WheelsMoveTheirEncodersAndDrawCurrent) {
  robot.Step(kTeleopAt);
  robot.Step(kTeleopAt + 0.02);
  EXPECT_GT(HALSIM_GetEncoderCount(0), 0);
  EXPECT_GT(HALSIM_GetEncoderCount(1), 0);
  EXPECT_LT(HALSIM_GetRoboRioVInVoltage(0), 12.6);
  // Idle draw alone is 2.0. The wheels add 40 * 1.2 and the arm, heading for the middle at full
  // speed, adds 25, which makes 75 and a battery at 11.1 V.
  EXPECT_GT(HALSIM_GetRoboRioVInCurrent(0), 2.0);
}

TEST_F(DemoRobotTest, LimitSwitchStopsTheArm) {
  // Full voltage puts the target at 1000 counts while the arm stands at 0, so it still has far to
  // go when the switch closes and only the switch can explain the stop.
  HALSIM_SetAnalogInVoltage(0, 5.0);
  robot.Step(kTeleopAt);
  EXPECT_GT(HALSIM_GetPWMSpeed(2), 0.0);
  HALSIM_SetDIOValue(0, 1);
  robot.Step(kTeleopAt + 0.02);
  EXPECT_EQ(HALSIM_GetPWMSpeed(2), 0.0);
  EXPECT_EQ(HALSIM_GetRelayReverse(0), 1);
}

TEST_F(DemoRobotTest, PotentiometerSetsTheArmsTarget) {
  // An error of -500 counts times the gain of 0.005 is -2.5, clamped to full speed down. That step
  // moves the count to 484, still well below the target of 800 set next.
  HALSIM_SetEncoderCount(2, 500);
  HALSIM_SetAnalogInVoltage(0, 0.0);
  robot.Step(kTeleopAt);
  EXPECT_LT(HALSIM_GetPWMSpeed(2), 0.0);
  EXPECT_DOUBLE_EQ(HALSIM_GetDigitalPWMDutyCycle(0), 0.0);
  HALSIM_SetAnalogInVoltage(0, 4.0);
  robot.Step(kTeleopAt + 0.02);
  EXPECT_GT(HALSIM_GetPWMSpeed(2), 0.0);
  EXPECT_DOUBLE_EQ(HALSIM_GetDigitalPWMDutyCycle(0), 0.8);
}

TEST_F(DemoRobotTest, WrittenArmCountMovesTheArmsPosition) {
  HALSIM_SetAnalogInVoltage(0, 2.5);  // target 500 counts
  HALSIM_SetEncoderCount(2, 500);
  robot.Step(kTeleopAt);
  // The error is 0, inside the dead band of 4 counts, so the arm gets exactly zero and the count
  // stays at 500 for the gauge check.
  EXPECT_EQ(HALSIM_GetPWMSpeed(2), 0.0);
  EXPECT_DOUBLE_EQ(HALSIM_GetAnalogOutVoltage(0), 2.5);
  HALSIM_SetEncoderCount(2, 100);  // as a client would
  robot.Step(kTeleopAt + 0.02);
  EXPECT_GT(HALSIM_GetPWMSpeed(2), 0.0);
  // The gauge is written after the encoder moves: 100 plus 16 counts at full speed (800 * 0.02)
  // gives 116, or 0.58 V.
  EXPECT_LT(HALSIM_GetAnalogOutVoltage(0), 1.0);
}

TEST_F(DemoRobotTest, WrittenDirectionReversesHowTheEncoderCounts) {
  robot.Step(kTeleopAt);
  const int32_t before = HALSIM_GetEncoderCount(0);
  EXPECT_EQ(HALSIM_GetEncoderDirection(0), 1);
  // The robot last reported forward, so this 0 reads as a request to flip. The step then reports 0
  // itself and remembers it, which keeps the next step from flipping back.
  HALSIM_SetEncoderDirection(0, 0);  // as a client would
  robot.Step(kTeleopAt + 0.02);
  EXPECT_EQ(HALSIM_GetEncoderReverseDirection(0), 1);
  EXPECT_LT(HALSIM_GetEncoderCount(0), before);
  EXPECT_EQ(HALSIM_GetEncoderDirection(0), 0);
}

TEST_F(DemoRobotTest, ButtonPressResetsTheEncodersOnce) {
  robot.Step(kTeleopAt);
  robot.Step(kTeleopAt + 0.02);
  ASSERT_NE(HALSIM_GetEncoderCount(0), 0);
  // The robot's callback runs inside this write and only raises a counter; the encoders stay as
  // they are until the next Step takes it.
  HALSIM_SetRoboRioFPGAButton(0, 1);
  robot.Step(kDisabledAt);  // disabled, so nothing moves after the reset
  for (int32_t encoder = 0; encoder < 3; ++encoder) {
    EXPECT_EQ(HALSIM_GetEncoderCount(encoder), 0) << "encoder " << encoder;
    EXPECT_EQ(HALSIM_GetEncoderReset(encoder), 1) << "encoder " << encoder;
  }
  // The mark of 42 shows whether a reset happened, since a disabled step adds no counts.
  HALSIM_SetEncoderCount(0, 42);
  robot.Step(kDisabledAt + 0.02);  // still held: no second reset
  EXPECT_EQ(HALSIM_GetEncoderCount(0), 42);
  EXPECT_EQ(HALSIM_GetEncoderReset(0), 0);
}

TEST_F(DemoRobotTest, AReleaseAndAPressBetweenTwoStepsIsOnePress) {
  HALSIM_SetRoboRioFPGAButton(0, 1);
  robot.Step(kDisabledAt);
  HALSIM_SetEncoderCount(0, 42);
  robot.Step(kDisabledAt + 0.02);  // held: nothing
  ASSERT_EQ(HALSIM_GetEncoderCount(0), 42);
  // Released and pressed again before the robot's next look at the button, from another
  // thread, as a client's write reaches the simulation.
  std::thread client{[] {
    HALSIM_SetRoboRioFPGAButton(0, 0);
    HALSIM_SetRoboRioFPGAButton(0, 1);
  }};
  // The join makes sure the press has been counted before the next Step. The release is heard too,
  // but the callback counts only changes to pressed.
  client.join();
  robot.Step(kDisabledAt + 0.04);
  EXPECT_EQ(HALSIM_GetEncoderCount(0), 0);
  EXPECT_EQ(HALSIM_GetEncoderReset(0), 1);
}

TEST_F(DemoRobotTest, AButtonHeldAtStartUpIsNoPress) {
  HALSIM_SetRoboRioFPGAButton(0, 1);
  // The fixture's robot heard this press as well, but it is never stepped here, so it resets
  // nothing. The late robot registers after the press, without asking to be told the current
  // value.
  demo::DemoRobot late{demo::RobotOptions{0.02, 0, 3.0}};
  late.Init();
  HALSIM_SetEncoderCount(0, 42);
  late.Step(kDisabledAt);
  EXPECT_EQ(HALSIM_GetEncoderCount(0), 42);
  EXPECT_EQ(HALSIM_GetEncoderReset(0), 0);
}
