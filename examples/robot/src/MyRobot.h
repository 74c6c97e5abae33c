#pragma once

// The robot: in autonomous it drives out a set distance (robot/Auto/distance) while the arm
// rises to its target; in teleop it stands and holds the arm; disabled, everything stops.
// Its physics model moves the simulated world so that the sensors follow the motors.

#include <halsim/robot/Robot.h>

#include "Arm.h"
#include "Drivetrain.h"
#include "Tunable.h"

namespace robot {

class MyRobot : public halsim::robot::Robot {
 public:
  const Arm& GetArm() const { return m_arm; }
  const Drivetrain& GetDrivetrain() const { return m_drivetrain; }

 protected:
  void EnterAutonomous() override;
  void AutonomousPeriod() override;
  void TeleopPeriod() override;
  void DisabledPeriod() override;
  void EveryPeriod() override;
  void PhysicsPeriod(double seconds) override;

 private:
  Drivetrain m_drivetrain;
  Arm m_arm;
  Tunable m_autoDistance{"Auto/distance", 2.0};
};

}  // namespace robot
