#include "Arm.h"

#include <algorithm>
#include <cmath>

#include <halsim/robot/World.h>

namespace robot {
namespace {

constexpr double kMaxSpeed = 0.6;
constexpr double kCloseEnough = 1.0;         // degrees
constexpr double kDegreesPerSecond = 120.0;  // at full speed
constexpr double kHighestAngle = 180.0;

}  // namespace

void Arm::Hold() {
  const double error = m_target.Get() - Angle();
  double speed = 0.0;
  if (std::abs(error) > kCloseEnough)
    speed = std::clamp(m_gain.Get() * error, -kMaxSpeed, kMaxSpeed);
  if (AtLimit() && speed > 0.0) speed = 0.0;
  m_motor.Set(speed);
}

void Arm::Stop() { m_motor.Set(0.0); }

double Arm::Angle() const { return m_potentiometer.GetVoltage() * kDegreesPerVolt; }

bool Arm::AtLimit() const { return m_limitSwitch.Get(); }

double Arm::Speed() const { return m_motor.Get(); }

void Arm::Show() {
  m_angle.Set(Angle());
  m_atLimit.Set(AtLimit());
}

// The arm turns from where the potentiometer says it is, so that a voltage written from the
// dashboard moves it as a hand would. The limit switch is the world's too, left to you:
// close it from the dashboard and the arm stops rising.
void Arm::Physics(double seconds) {
  const double angle = Angle() + m_motor.Get() * kDegreesPerSecond * seconds;
  halsim::robot::world::AnalogInput{m_potentiometer.Channel()}.SetVoltage(
      std::clamp(angle, 0.0, kHighestAngle) / kDegreesPerVolt);
}

}  // namespace robot
