// The demo robot, one period at a time through the robot loop, with the test playing the
// driver station: each of the five values a client may write changes what the robot does
// within a period.

#include "DemoRobot.h"

#include <gtest/gtest.h>
#include <halsim/AnalogInData.h>
#include <halsim/AnalogOutData.h>
#include <halsim/ChannelCounts.h>
#include <halsim/DIOData.h>
#include <halsim/DigitalPWMData.h>
#include <halsim/EncoderData.h>
#include <halsim/PWMData.h>
#include <halsim/RelayData.h>
#include <halsim/RoboRioData.h>
#include <halsim/robot/RobotLoop.h>
#include <halsim/robot/World.h>

#include <optional>
#include <thread>

namespace {

using halsim::robot::Mode;
namespace world = halsim::robot::world;

class DemoRobotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Reset before the robot is made, so that what its constructor and StartUp set up is still
    // there when the test body runs.
    HALSIM_ResetSimulation();
    MakeRobot();
  }

  void MakeRobot() {
    // The loop holds on to the robot, so it goes first. The old robot must be gone before the new
    // one is made, since both claim the same channels.
    loop.reset();
    robot.reset();
    robot.emplace();
    loop.emplace(*robot);
    ASSERT_TRUE(loop->RunPeriods(0));  // its StartUp
  }

  // One period with the driver station in `mode`.
  void Step(Mode mode) {
    world::DriverStation::SetMode(mode);
    ASSERT_TRUE(loop->RunPeriods(1));
  }

  std::optional<demo::DemoRobot> robot;
  std::optional<halsim::robot::RobotLoop> loop;  // goes before the robot
};

}  // namespace

TEST_F(DemoRobotTest, WheelsMoveTheirEncodersAndDrawCurrent) {
  Step(Mode::kTeleop);
  // An encoder turns at the speed the robot set a period earlier, so the count leaves 0 only with
  // this second step.
  Step(Mode::kTeleop);
  EXPECT_GT(HALSIM_GetEncoderCount(0), 0);
  EXPECT_GT(HALSIM_GetEncoderCount(1), 0);
  // The wheel speeds add up to 1.2 and the arm runs at 1, so the model draws 2 + 40 * 1.2 + 25 =
  // 75 A and the battery sags to 12.6 - 0.02 * 75 = 11.1 V.
  EXPECT_LT(HALSIM_GetRoboRioVInVoltage(0), 12.6);
  EXPECT_GT(HALSIM_GetRoboRioVInCurrent(0), 2.0);
}

TEST_F(DemoRobotTest, NothingMovesWhileDisabled) {
  Step(Mode::kDisabled);
  Step(Mode::kDisabled);
  EXPECT_EQ(HALSIM_GetPWMSpeed(0), 0.0);
  EXPECT_EQ(HALSIM_GetEncoderCount(0), 0);
  // While disabled the lights are kOff or kReverse, depending on the limit switch, so forward is
  // dark either way.
  EXPECT_EQ(HALSIM_GetRelayForward(0), 0);
}

TEST_F(DemoRobotTest, LimitSwitchStopsTheArm) {
  // 5 V asks for 1000 counts with the arm at 0: the error times 0.005 is 5, clamped to full speed.
  HALSIM_SetAnalogInVoltage(0, 5.0);
  Step(Mode::kTeleop);
  EXPECT_GT(HALSIM_GetPWMSpeed(2), 0.0);
  HALSIM_SetDIOValue(0, 1);
  Step(Mode::kTeleop);
  EXPECT_EQ(HALSIM_GetPWMSpeed(2), 0.0);
  // Enabled and at the limit gives kOn, which lights both directions; reverse is the part the
  // switch adds.
  EXPECT_EQ(HALSIM_GetRelayReverse(0), 1);
}

TEST_F(DemoRobotTest, PotentiometerSetsTheArmsTarget) {
  // The arm stands at 500 with a target of 0, so -500 * 0.005 = -2.5 is clamped to -1 and the arm
  // runs down.
  HALSIM_SetEncoderCount(2, 500);
  HALSIM_SetAnalogInVoltage(0, 0.0);
  Step(Mode::kTeleop);
  EXPECT_LT(HALSIM_GetPWMSpeed(2), 0.0);
  EXPECT_DOUBLE_EQ(HALSIM_GetDigitalPWMDutyCycle(0), 0.0);
  // 4 of 5 V puts the target at 800 counts, above the arm again, and the gauge at 800 / 1000.
  HALSIM_SetAnalogInVoltage(0, 4.0);
  Step(Mode::kTeleop);
  EXPECT_GT(HALSIM_GetPWMSpeed(2), 0.0);
  EXPECT_DOUBLE_EQ(HALSIM_GetDigitalPWMDutyCycle(0), 0.8);
}

TEST_F(DemoRobotTest, WrittenArmCountMovesTheArmsPosition) {
  HALSIM_SetAnalogInVoltage(0, 2.5);  // target 500 counts
  HALSIM_SetEncoderCount(2, 500);
  Step(Mode::kTeleop);
  // The error is 0, inside the deadband of 4 counts, so the motor rests.
  EXPECT_EQ(HALSIM_GetPWMSpeed(2), 0.0);
  EXPECT_DOUBLE_EQ(HALSIM_GetAnalogOutVoltage(0), 2.5);
  HALSIM_SetEncoderCount(2, 100);  // as a client would
  Step(Mode::kTeleop);
  EXPECT_GT(HALSIM_GetPWMSpeed(2), 0.0);
  // The gauge follows the written count: 100 of 1000 counts is 0.5 V, under the bound.
  EXPECT_LT(HALSIM_GetAnalogOutVoltage(0), 1.0);
}

TEST_F(DemoRobotTest, WrittenDirectionReversesHowTheEncoderCounts) {
  Step(Mode::kTeleop);
  const int32_t before = HALSIM_GetEncoderCount(0);
  EXPECT_EQ(HALSIM_GetEncoderDirection(0), 1);
  // The model last reported true, so a 0 here differs and flips the reverse flag. The motor still
  // runs forward, but its counts are now subtracted and the reported direction stays 0.
  HALSIM_SetEncoderDirection(0, 0);  // as a client would
  Step(Mode::kTeleop);
  EXPECT_EQ(HALSIM_GetEncoderReverseDirection(0), 1);
  EXPECT_LT(HALSIM_GetEncoderCount(0), before);
  EXPECT_EQ(HALSIM_GetEncoderDirection(0), 0);
}

TEST_F(DemoRobotTest, ButtonPressResetsTheEncodersOnce) {
  Step(Mode::kTeleop);
  Step(Mode::kTeleop);
  ASSERT_NE(HALSIM_GetEncoderCount(0), 0);
  HALSIM_SetRoboRioFPGAButton(0, 1);
  Step(Mode::kDisabled);  // disabled, so nothing moves after the reset
  for (int32_t encoder = 0; encoder < 3; ++encoder) {
    EXPECT_EQ(HALSIM_GetEncoderCount(encoder), 0) << "encoder " << encoder;
    EXPECT_EQ(HALSIM_GetEncoderReset(encoder), 1) << "encoder " << encoder;
  }
  // A count that a second reset would wipe out.
  HALSIM_SetEncoderCount(0, 42);
  Step(Mode::kDisabled);  // still held: no second reset
  EXPECT_EQ(HALSIM_GetEncoderCount(0), 42);
  EXPECT_EQ(HALSIM_GetEncoderReset(0), 0);
}

TEST_F(DemoRobotTest, AReleaseAndAPressBetweenTwoStepsIsOnePress) {
  HALSIM_SetRoboRioFPGAButton(0, 1);
  Step(Mode::kDisabled);
  HALSIM_SetEncoderCount(0, 42);
  Step(Mode::kDisabled);  // held: nothing
  ASSERT_EQ(HALSIM_GetEncoderCount(0), 42);
  // Released and pressed again before the robot's next look at the button, from another
  // thread, as a client's write reaches the simulation.
  std::thread client{[] {
    // The button reads 1 before and after these two writes, so comparing its level once a period
    // would miss the press; it has to be counted as it happens.
    HALSIM_SetRoboRioFPGAButton(0, 0);
    HALSIM_SetRoboRioFPGAButton(0, 1);
  }};
  client.join();
  Step(Mode::kDisabled);
  EXPECT_EQ(HALSIM_GetEncoderCount(0), 0);
  EXPECT_EQ(HALSIM_GetEncoderReset(0), 1);
}

TEST_F(DemoRobotTest, AButtonHeldAtStartUpIsNoPress) {
  HALSIM_SetRoboRioFPGAButton(0, 1);
  // The new robot meets a button that is already down and must take that as the starting level,
  // not as a press.
  MakeRobot();
  HALSIM_SetEncoderCount(0, 42);
  Step(Mode::kDisabled);
  EXPECT_EQ(HALSIM_GetEncoderCount(0), 42);
  EXPECT_EQ(HALSIM_GetEncoderReset(0), 0);
}

TEST_F(DemoRobotTest, EveryDeviceItUsesIsInitialised) {
  EXPECT_EQ(HALSIM_GetPWMInitialized(2), 1);
  EXPECT_EQ(HALSIM_GetDIOInitialized(0), 1);
  EXPECT_EQ(HALSIM_GetDIOIsInput(0), 1);
  EXPECT_EQ(HALSIM_GetAnalogInInitialized(0), 1);
  EXPECT_EQ(HALSIM_GetAnalogInAverageBits(0), 7);
  EXPECT_EQ(HALSIM_GetEncoderInitialized(2), 1);
  EXPECT_EQ(HALSIM_GetRelayInitializedReverse(0), 1);
  // The pin is kTargetPin, which StartUp sets.
  EXPECT_EQ(HALSIM_GetDigitalPWMPin(0), 10);
  EXPECT_EQ(HALSIM_GetAnalogOutInitialized(1), 1);
  // The reset left the potentiometer at 0 V, which StartUp takes as untouched and replaces with 5
  // / 2 V.
  EXPECT_DOUBLE_EQ(HALSIM_GetAnalogInVoltage(0), 2.5) << "the arm starts half way up";
}
