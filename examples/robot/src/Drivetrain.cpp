/*
 * Drives both wheels toward a distance measured by their encoders, and simulates those encoders
 * from the motor speeds. Physics feeds the counts that Distance averages, which closes the loop
 * for DriveTo.
 */
#include "Drivetrain.h"

#include <algorithm>
#include <cmath>

namespace robot {
namespace {

namespace world = halsim::robot::world;

constexpr double kPulsesPerSecond = 2000.0;  // an encoder at full speed
constexpr double kStopWithin = 0.01;         // metres from the goal that count as there

}  // namespace

Drivetrain::Drivetrain() {
  m_leftEncoder.SetDistancePerPulse(kMetresPerPulse);
  m_rightEncoder.SetDistancePerPulse(kMetresPerPulse);
}

void Drivetrain::Drive(double left, double right) {
  m_left.Set(left);
  m_right.Set(right);
}

bool Drivetrain::DriveTo(double metres) {
  // Metres still to go, not the left side; negative once past the goal.
  const double left = metres - Distance();
  if (std::abs(left) <= kStopWithin) {
    Drive(0.0, 0.0);
    return true;
  }
  // Slow down over the last half metre.
  const double speed = std::min(m_speed.Get(), std::abs(left) * 2.0 + 0.05);
  // With 0.1 m to go and m_speed at 0.5, speed is min(0.5, 0.25) = 0.25; an overshoot makes it
  // negative, backing up.
  const double signedSpeed = std::copysign(speed, left);
  Drive(signedSpeed, signedSpeed);
  return false;
}

void Drivetrain::ResetDistance() {
  m_leftEncoder.Reset();
  m_rightEncoder.Reset();
}

double Drivetrain::Distance() const {
  return (m_leftEncoder.GetDistance() + m_rightEncoder.GetDistance()) / 2.0;
}

void Drivetrain::Show() { m_distance.Set(Distance()); }

void Drivetrain::Physics(double seconds) {
  const auto turn = [seconds](const halsim::robot::PwmMotor& motor,
                              const halsim::robot::Encoder& encoder,
                              world::PulseAccumulator& pulses) {
    world::Encoder wheel{encoder.Channel()};
    const double speed = wheel.IsReversed() ? -motor.Get() : motor.Get();
    // Half speed for 0.02 s gives 0.5 * 2000 * 0.02 = 20 pulses.
    wheel.AddCount(pulses.Take(speed * kPulsesPerSecond * seconds));
    if (std::abs(speed) > 0.0) {
      // Seconds per pulse: 0.001 at half speed.
      wheel.SetPeriod(1.0 / (std::abs(speed) * kPulsesPerSecond));
      wheel.SetDirection(speed > 0.0);
    } else {
      // At zero speed the division above has no finite result, so the maximum period is used.
      wheel.SetPeriod(encoder.GetMaxPeriod());
    }
  };
  turn(m_left, m_leftEncoder, m_leftPulses);
  turn(m_right, m_rightEncoder, m_rightPulses);
}

}  // namespace robot
