// A robot library that loads and starts: it claims PWM 0 and drives it at a quarter speed
// in autonomous, half speed in teleop.

#include <halsim/robot/PwmMotor.h>
#include <halsim/robot/Robot.h>
#include <halsim/robot/RobotLibrary.h>

namespace {

class GoodRobot : public halsim::robot::Robot {
 protected:
  void DisabledPeriod() override { m_motor.Set(0.0); }
  void AutonomousPeriod() override { m_motor.Set(0.25); }
  void TeleopPeriod() override { m_motor.Set(0.5); }

 private:
  halsim::robot::PwmMotor m_motor{0};
};

}  // namespace

HALSIM_EXPORT_ROBOT(GoodRobot)
