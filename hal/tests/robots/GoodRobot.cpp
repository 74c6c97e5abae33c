// A robot library that loads and starts: it claims PWM 0 and drives it in teleop.

#include <halsim/robot/PwmMotor.h>
#include <halsim/robot/Robot.h>
#include <halsim/robot/RobotLibrary.h>

namespace {

class GoodRobot : public halsim::robot::Robot {
 protected:
  void TeleopPeriod() override { m_motor.Set(0.25); }

 private:
  halsim::robot::PwmMotor m_motor{0};
};

}  // namespace

HALSIM_EXPORT_ROBOT(GoodRobot)
