// Loading a robot library by file: each refusal is one line naming the file and the cause,
// from deliberately broken robots (tests/robots/), and a robot that loads runs.

#include "halsim/robot/RobotLibrary.h"

#include <gtest/gtest.h>

#include <string>

#include "CallbackRecorder.h"
#include "halsim/PWMData.h"
#include "halsim/robot/RobotLoop.h"
#include "halsim/robot/World.h"

namespace halsim_test {
namespace {

using halsim::robot::LoadRobotLibrary;
using halsim::robot::RobotLoadResult;

// Loads robot libraries from paths set by the build and checks what LoadRobotLibrary hands back: a
// result code, a robot or null, and an error text that is empty on success. Loading creates the
// robot, and with it the robot's devices, but does not run its StartUp; that happens when a
// RobotLoop is started on it. PWM marks in the simulation show when the robot's devices come and
// go.
class RobotLoaderTest : public SimulationTest {};

TEST_F(RobotLoaderTest, EachRefusalSaysWhatIsWrongWithTheFile) {
  const std::string missing = "/nonexistent/librobot.so";
  const std::string source = HALSIM_TEST_ROBOT_SOURCE;
  const std::string noEntry = HALSIM_TEST_ROBOT_NO_ENTRY;
  const std::string refused = HALSIM_TEST_ROBOT_CLAIM_REFUSED;
  const struct {
    // A reference to one of the strings above, which must therefore outlive the table.
    const std::string& path;
    RobotLoadResult result;
    std::string message;  // the whole line, or its start for the loader's own words
    bool whole;
  } cases[] = {
      {missing, RobotLoadResult::kFileNotFound, "cannot load robot '" + missing + "': no such file",
       true},
      {source, RobotLoadResult::kNotALibrary,
       "cannot load robot '" + source + "': not a loadable shared library (", false},
      {noEntry, RobotLoadResult::kNoEntryPoint,
       "cannot load robot '" + noEntry +
           "': it does not export HALSIM_CreateRobot (add HALSIM_EXPORT_ROBOT(YourRobot) to one "
           "of its sources)",
       true},
      {refused, RobotLoadResult::kCreateFailed,
       "cannot load robot '" + refused +
           "': the robot could not be made: PWM channel 3 is already in use by another device",
       true},
  };
  for (const auto& c : cases) {
    const auto loaded = LoadRobotLibrary(c.path);
    EXPECT_EQ(loaded.result, c.result) << c.path;
    EXPECT_EQ(loaded.robot, nullptr) << c.path;
    if (c.whole) {
      EXPECT_EQ(loaded.error, c.message) << c.path;
    } else {
      // Searching backwards from position 0 can match only at the very start, so a result of 0
      // means that the text begins with the message.
      EXPECT_EQ(loaded.error.rfind(c.message, 0), 0u) << loaded.error;
    }
    // Matters most for the row compared by its start alone, where the rest of the text comes from
    // the system's loader.
    EXPECT_EQ(loaded.error.find('\n'), std::string::npos) << "one line: " << loaded.error;
  }
  // The refused robot's first claim was released with it.
  EXPECT_EQ(HALSIM_GetPWMInitialized(3), 0);
}

TEST_F(RobotLoaderTest, ALoadedRobotHoldsItsDevicesAndRuns) {
  auto loaded = LoadRobotLibrary(HALSIM_TEST_ROBOT_GOOD);
  ASSERT_EQ(loaded.result, RobotLoadResult::kOk) << loaded.error;
  ASSERT_NE(loaded.robot, nullptr);
  EXPECT_EQ(loaded.error, "");
  // The motor is claimed by loading alone, before any loop exists.
  EXPECT_EQ(HALSIM_GetPWMInitialized(0), 1);
  // Set before the loop runs, so that its single period is a teleop one and drives the motor.
  halsim::robot::world::DriverStation::SetMode(halsim::robot::Mode::kTeleop);
  halsim::robot::RobotLoop loop{*loaded.robot};
  ASSERT_TRUE(loop.RunPeriods(1));
  EXPECT_DOUBLE_EQ(HALSIM_GetPWMSpeed(0), 0.5);
  // Destroying the robot is what frees the channel: the loop is still in scope. The loop was built
  // on this robot, so it must not be run after this.
  loaded.robot.reset();
  EXPECT_EQ(HALSIM_GetPWMInitialized(0), 0);
}

// An exception in StartUp is not a loading error: the result is kOk, and the failure appears
// later, when Start returns false and fills in the text instead of letting the exception out.
TEST_F(RobotLoaderTest, ARobotWhoseStartUpThrowsLoadsButDoesNotStart) {
  auto loaded = LoadRobotLibrary(HALSIM_TEST_ROBOT_START_UP_FAILS);
  ASSERT_EQ(loaded.result, RobotLoadResult::kOk) << loaded.error;
  halsim::robot::RobotLoop loop{*loaded.robot};
  std::string error;
  EXPECT_FALSE(loop.Start(&error));
  EXPECT_EQ(error, "StartUp threw: the gyro did not answer");
}

}  // namespace
}  // namespace halsim_test
