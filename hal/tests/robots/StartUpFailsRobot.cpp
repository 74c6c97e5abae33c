// A robot whose StartUp throws.

#include <stdexcept>

#include <halsim/robot/Robot.h>
#include <halsim/robot/RobotLibrary.h>

namespace {

class StartUpFailsRobot : public halsim::robot::Robot {
 protected:
  // Throws from an override, not a constructor, so the robot is already fully built when this
  // fails.
  void StartUp() override { throw std::runtime_error{"the gyro did not answer"}; }
};

}  // namespace

HALSIM_EXPORT_ROBOT(StartUpFailsRobot)
