/*
 * Passes each robot period on to the drivetrain and the arm, which do the work.
 */
#include "MyRobot.h"

namespace robot {

// DriveTo measures from the last reset, so each autonomous run starts at zero.
void MyRobot::EnterAutonomous() { m_drivetrain.ResetDistance(); }

void MyRobot::AutonomousPeriod() {
  m_drivetrain.DriveTo(m_autoDistance.Get());
  m_arm.Hold();
}

void MyRobot::TeleopPeriod() {
  m_drivetrain.Drive(0.0, 0.0);
  m_arm.Hold();
}

void MyRobot::DisabledPeriod() {
  m_drivetrain.Drive(0.0, 0.0);
  m_arm.Stop();
}

void MyRobot::EveryPeriod() {
  m_drivetrain.Show();
  m_arm.Show();
}

void MyRobot::PhysicsPeriod(double seconds) {
  m_drivetrain.Physics(seconds);
  m_arm.Physics(seconds);
}

}  // namespace robot
