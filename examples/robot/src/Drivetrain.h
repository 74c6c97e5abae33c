#pragma once

// Two wheels, each a motor on a PWM output with an encoder measuring how far it turned.

#include <halsim/robot/Encoder.h>
#include <halsim/robot/PwmMotor.h>
#include <halsim/robot/World.h>

#include "Tunable.h"

namespace robot {

class Drivetrain {
 public:
  /// Metres the robot moves per encoder pulse.
  static constexpr double kMetresPerPulse = 0.001;

  Drivetrain();

  /// Drives both sides at `left` and `right`, -1 to 1.
  void Drive(double left, double right);
  /// Drives straight until the robot has gone `metres` from its last reset, then stops;
  /// returns whether it is there.
  bool DriveTo(double metres);
  /// Forgets the distance driven.
  void ResetDistance();
  /// Metres driven: the mean of both sides.
  double Distance() const;

  /// Shows the drivetrain's values in robot/Drive. Every period.
  void Show();
  /// The simulated world: the wheels turn their encoders for `seconds`.
  void Physics(double seconds);

 private:
  halsim::robot::PwmMotor m_left{0};
  halsim::robot::PwmMotor m_right{1};
  halsim::robot::Encoder m_leftEncoder{0};
  halsim::robot::Encoder m_rightEncoder{1};
  Tunable m_speed{"Drive/speed", 0.5};  // how fast DriveTo goes
  Shown m_distance{"Drive/distance"};

  // The world's remainders of pulses between periods.
  halsim::robot::world::PulseAccumulator m_leftPulses, m_rightPulses;
};

}  // namespace robot
