// A robot that runs but troubles its loop: every period takes 3 ms (an overrun at a 1 ms
// period) and its DisabledPeriod throws each time.

#include <chrono>
#include <stdexcept>
#include <thread>

#include <halsim/robot/Robot.h>
#include <halsim/robot/RobotLibrary.h>

namespace {

class TroubledRobot : public halsim::robot::Robot {
 protected:
  void DisabledPeriod() override { throw std::runtime_error{"the arm is missing"}; }
  // Slow work, as a robot's own can be: the loop must count it, not pile periods up.
  void EveryPeriod() override { std::this_thread::sleep_for(std::chrono::milliseconds{3}); }
};

}  // namespace

HALSIM_EXPORT_ROBOT(TroubledRobot)
