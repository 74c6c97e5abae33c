#pragma once

// The demo robot: a small robot program on the robot API (halsim/robot/), so that a client
// sees a living robot and every writable entry changes something. It reads the driver
// station that the host plays (MatchPlayer: disabled, autonomous, teleop on repeat) and
//
//   - drives the wheels on PWM 0 and 1, a scripted path in autonomous and a weave in
//     teleop; encoders 0 and 1 count their motion;
//   - drives the arm on PWM 2 toward the target set by analog input 0 (a potentiometer,
//     0 to 5 V) and stops it while DIO 0 (a limit switch, an input) reads true; encoder 2 is
//     the arm's position, so writing its count moves the arm's idea of where it is;
//   - resets the encoders at each press of the controller's button (heard as it happens,
//     so a release and a press between two periods still count);
//   - lights relay 0 while enabled (forward) and while the limit switch is pressed
//     (reverse), shows the arm's target on digital PWM 0, its position on analog output 0
//     and the distance driven on analog output 1.
//
// Its physics model (PhysicsPeriod) is the simulated world around it: the motors turn the
// encoders, and the battery sags with their draw. A direction a client writes to an encoder
// is taken as a sign that the encoder counts the wrong way round: the demo flips the
// encoder's reverse flag, and it counts the other way from then on.

#include <array>

#include <halsim/robot/AnalogInput.h>
#include <halsim/robot/AnalogOutput.h>
#include <halsim/robot/Controller.h>
#include <halsim/robot/DigitalInput.h>
#include <halsim/robot/DigitalPwm.h>
#include <halsim/robot/Encoder.h>
#include <halsim/robot/PwmMotor.h>
#include <halsim/robot/Relay.h>
#include <halsim/robot/Robot.h>
#include <halsim/robot/World.h>

namespace demo {

class DemoRobot : public halsim::robot::Robot {
 public:
  DemoRobot();

 protected:
  void StartUp() override;
  void EnterAutonomous() override { m_modeStart = Time(); }
  void EnterTeleop() override { m_modeStart = Time(); }
  void EveryPeriod() override;
  void PhysicsPeriod(double seconds) override;

 private:
  // What the physics model keeps of each encoder's motion between periods.
  struct Wheel {
    halsim::robot::world::PulseAccumulator pulses;
    bool lastDirection = true;  // the direction the world last reported
  };

  void Drive(bool enabled);
  double DriveArm(bool enabled, bool limit);
  void TurnEncoder(std::size_t index, double seconds);

  std::array<halsim::robot::PwmMotor, 3> m_motors;  // left, right, arm
  std::array<halsim::robot::Encoder, 3> m_encoders;
  halsim::robot::DigitalInput m_limitSwitch{0};
  halsim::robot::AnalogInput m_potentiometer{0};
  halsim::robot::Relay m_status{0};
  halsim::robot::DigitalPwm m_targetGauge{0};
  halsim::robot::AnalogOutput m_armGauge{0};
  halsim::robot::AnalogOutput m_odometer{1};
  halsim::robot::Controller m_controller;

  double m_modeStart = 0.0;  // loop time the current mode began
  std::array<Wheel, 3> m_wheels{};
};

}  // namespace demo
