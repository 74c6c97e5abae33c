// A robot whose constructor fails: it claims PWM 3 twice.

#include <halsim/robot/PwmMotor.h>
#include <halsim/robot/Robot.h>
#include <halsim/robot/RobotLibrary.h>

namespace {

class ClaimRefusedRobot : public halsim::robot::Robot {
 private:
  halsim::robot::PwmMotor m_left{3};
  halsim::robot::PwmMotor m_right{3};  // the same channel: refused
};

}  // namespace

HALSIM_EXPORT_ROBOT(ClaimRefusedRobot)
