// The robot's logic, tested with the simulation in this process: the test plays the driver
// station and the world through halsim/robot/World.h, runs the robot loop period by period
// (no waiting: each period is 0.02 s of the robot's time), and reads what the robot did.

#include <gtest/gtest.h>
#include <halsim/robot/RobotLoop.h>
#include <halsim/robot/World.h>

#include <optional>

#include "MyRobot.h"

namespace {

using halsim::robot::Mode;
namespace world = halsim::robot::world;

class MyRobotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    world::ResetSimulation();  // each test starts from an unconfigured controller
    robot.emplace();
    loop.emplace(*robot);
  }

  // Runs `seconds` of the robot's time with the driver station in `mode`.
  void Run(Mode mode, double seconds) {
    world::DriverStation::SetMode(mode);
    ASSERT_TRUE(loop->RunPeriods(static_cast<int>(seconds / 0.02 + 0.5)));
  }

  std::optional<robot::MyRobot> robot;
  std::optional<halsim::robot::RobotLoop> loop;  // goes before the robot
};

TEST_F(MyRobotTest, AutonomousDrivesOutItsDistanceAndRaisesTheArm) {
  Run(Mode::kAutonomous, 8.0);
  EXPECT_NEAR(robot->GetDrivetrain().Distance(), 2.0, 0.02);
  EXPECT_EQ(world::PwmOutput{0}.GetSpeed(), 0.0) << "stopped once there";
  EXPECT_NEAR(robot->GetArm().Angle(), 90.0, 1.5);
}

TEST_F(MyRobotTest, TheLimitSwitchStopsTheArmRising) {
  Run(Mode::kTeleop, 0.2);
  ASSERT_GT(world::PwmOutput{2}.GetSpeed(), 0.0) << "rising toward its target";
  world::DigitalLine{0}.Set(true);  // the switch closes
  Run(Mode::kTeleop, 0.02);
  EXPECT_EQ(world::PwmOutput{2}.GetSpeed(), 0.0);
  const double angle = robot->GetArm().Angle();
  Run(Mode::kTeleop, 1.0);
  EXPECT_DOUBLE_EQ(robot->GetArm().Angle(), angle) << "no higher while it is closed";
  world::DigitalLine{0}.Set(false);
  Run(Mode::kTeleop, 0.02);
  EXPECT_GT(world::PwmOutput{2}.GetSpeed(), 0.0) << "rising again once it opens";
}

TEST_F(MyRobotTest, DisabledNothingMoves) {
  Run(Mode::kDisabled, 1.0);
  EXPECT_EQ(world::PwmOutput{0}.GetSpeed(), 0.0);
  EXPECT_EQ(world::PwmOutput{2}.GetSpeed(), 0.0);
  EXPECT_EQ(robot->GetArm().Angle(), 0.0);
}

}  // namespace
