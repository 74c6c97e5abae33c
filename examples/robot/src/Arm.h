#pragma once

// An arm on a motor (PWM 2) whose angle a potentiometer measures (analog input 0), with a
// limit switch at its top (DIO 0): it holds the angle asked for and never drives up into
// the switch.

#include <halsim/robot/AnalogInput.h>
#include <halsim/robot/DigitalInput.h>
#include <halsim/robot/PwmMotor.h>

#include "Tunable.h"

namespace robot {

class Arm {
 public:
  /// Degrees per volt of the potentiometer: 0 V is straight down, 5 V straight up.
  static constexpr double kDegreesPerVolt = 36.0;

  /// Drives toward the target angle (robot/Arm/target), at a speed the gain sets
  /// (robot/Arm/kp, kept across restarts), never upward while the limit switch is closed.
  void Hold();
  /// Stops the motor.
  void Stop();
  /// The angle the potentiometer measures, in degrees.
  double Angle() const;
  /// Whether the limit switch is closed.
  bool AtLimit() const;
  /// The motor's speed now.
  double Speed() const;

  /// Shows the arm's values in robot/Arm. Every period.
  void Show();
  /// The simulated world: the motor turns the arm (and the potentiometer) for `seconds`.
  void Physics(double seconds);

 private:
  halsim::robot::PwmMotor m_motor{2};
  halsim::robot::AnalogInput m_potentiometer{0};
  halsim::robot::DigitalInput m_limitSwitch{0};
  Tunable m_target{"Arm/target", 90.0};
  Tunable m_gain{"Arm/kp", 0.02, Tunable::Keep::kAcrossRestarts};
  Shown m_angle{"Arm/angle"};
  Shown m_atLimit{"Arm/at_limit?"};
};

}  // namespace robot
