#include "DemoRobot.h"

#include <algorithm>
#include <cmath>

namespace demo {
namespace {

using halsim::robot::Encoder;
using halsim::robot::Mode;
using halsim::robot::PwmMotor;
using halsim::robot::Rail;
using halsim::robot::Relay;
namespace world = halsim::robot::world;

constexpr std::size_t kLeft = 0, kRight = 1, kArm = 2;
constexpr int kTargetPin = 10;  // the DIO pin digital PWM 0 shows the arm's target on

constexpr double kDriveCountsPerSecond = 2000.0;  // at full speed
constexpr double kArmCountsPerSecond = 800.0;
constexpr double kArmRangeCounts = 1000.0;  // encoder 2 from arm down (0) to arm up
constexpr double kArmGain = 0.005;          // speed per count of error
constexpr double kArmDeadbandCounts = 4.0;
constexpr double kPotentiometerVolts = 5.0;

double Clamp(double value, double low, double high) { return std::min(std::max(value, low), high); }

/// The drive pattern of each mode, `t` seconds into it: a scripted path in autonomous, a
/// steady weave in teleop.
void DriveSpeeds(Mode mode, double t, double& left, double& right) {
  left = right = 0.0;
  if (mode == Mode::kAutonomous) {
    if (t < 5.0) {
      left = right = 0.5;  // out of the start zone
    } else if (t < 8.0) {
      left = 0.4;  // turn on the spot
      right = -0.4;
    } else {
      left = right = 0.7 * std::min(1.0, (t - 8.0) / 2.0);  // ramp up toward the target
    }
  } else if (mode != Mode::kDisabled) {
    const double weave = 0.25 * std::sin(0.4 * t);
    left = 0.6 + weave;
    right = 0.6 - weave;
  }
}

Relay::State StatusLights(bool enabled, bool limit) {
  if (enabled && limit) return Relay::State::kOn;
  if (enabled) return Relay::State::kForward;
  return limit ? Relay::State::kReverse : Relay::State::kOff;
}

}  // namespace

DemoRobot::DemoRobot()
    : m_motors{PwmMotor{0}, PwmMotor{1}, PwmMotor{2}},
      m_encoders{Encoder{0}, Encoder{1}, Encoder{2}} {}

void DemoRobot::StartUp() {
  m_targetGauge.SetPin(kTargetPin);
  // The world the robot starts in: the arm half way up, every encoder still. A potentiometer
  // the simulation has already turned (a client, or a voltage kept across a restart, which
  // may reach the simulation before or after this) is left where it is.
  world::AnalogInput potentiometer{0};
  if (potentiometer.GetVoltage() == 0.0) potentiometer.SetVoltage(kPotentiometerVolts / 2);
  for (std::size_t i = 0; i < m_encoders.size(); ++i) {
    world::Encoder pulses{m_encoders[i].Channel()};
    pulses.SetPeriod(m_encoders[i].GetMaxPeriod());
    pulses.SetDirection(true);
  }
}

void DemoRobot::EveryPeriod() {
  const bool enabled = CurrentMode() != Mode::kDisabled;
  // On each press, not while held: several presses since the last period reset once.
  if (m_controller.TakeUserButtonPresses() != 0) {
    for (std::size_t i = 0; i < m_encoders.size(); ++i) {
      m_encoders[i].Reset();
      m_wheels[i].pulses.Clear();
    }
  }
  Drive(enabled);
  const bool limit = m_limitSwitch.Get();
  const double target = DriveArm(enabled, limit);

  m_status.Set(StatusLights(enabled, limit));
  m_targetGauge.SetDutyCycle(target / kArmRangeCounts);
  m_armGauge.SetVoltage(Clamp(m_encoders[kArm].GetCount() / kArmRangeCounts, 0.0, 1.0) *
                        kPotentiometerVolts);
  const double distance =
      std::abs(m_encoders[kLeft].GetCount() / 2.0 + m_encoders[kRight].GetCount() / 2.0);
  m_odometer.SetVoltage(std::fmod(distance / 1000.0, 5.0));
}

void DemoRobot::Drive(bool enabled) {
  double left = 0.0, right = 0.0;
  if (enabled) DriveSpeeds(CurrentMode(), Time() - m_modeStart, left, right);
  m_motors[kLeft].Set(left);
  m_motors[kRight].Set(right);
}

// Drives the arm toward the potentiometer's target, never past the limit switch; returns
// the target in counts.
double DemoRobot::DriveArm(bool enabled, bool limit) {
  const double volts = m_potentiometer.GetVoltage();
  const double target = Clamp(volts / kPotentiometerVolts, 0.0, 1.0) * kArmRangeCounts;
  const double error = target - m_encoders[kArm].GetCount();
  double arm = 0.0;
  if (enabled && !limit && std::abs(error) > kArmDeadbandCounts) {
    arm = Clamp(error * kArmGain, -1.0, 1.0);
  }
  m_motors[kArm].Set(arm);
  return target;
}

void DemoRobot::PhysicsPeriod(double seconds) {
  for (std::size_t i = 0; i < m_encoders.size(); ++i) TurnEncoder(i, seconds);
  // Power: the battery sags with the motors' draw; the user rails carry the sensors.
  const double left = std::abs(m_motors[kLeft].Get());
  const double right = std::abs(m_motors[kRight].Get());
  const double arm = std::abs(m_motors[kArm].Get());
  const double current = 2.0 + 40.0 * (left + right) + 25.0 * arm;
  world::ControllerPower::SetInputCurrent(current);
  world::ControllerPower::SetBatteryVoltage(12.6 - 0.02 * current);
  world::ControllerPower::SetRailCurrent(Rail::k6V, 0.4 + 0.2 * arm);
  world::ControllerPower::SetRailVoltage(Rail::k6V, 6.0 - 0.05 * arm);
  world::ControllerPower::SetRailCurrent(Rail::k5V, 0.35);
  world::ControllerPower::SetRailCurrent(Rail::k3V3, 0.12);
}

// One encoder turned by its motor for `seconds` at the speed the robot set last period.
void DemoRobot::TurnEncoder(std::size_t index, double seconds) {
  Wheel& wheel = m_wheels[index];
  Encoder& encoder = m_encoders[index];
  world::Encoder pulses{encoder.Channel()};
  // A direction that differs from the one the world reported was written by someone else:
  // take it as a request to count the other way.
  const bool direction = pulses.GetDirection();
  if (direction != wheel.lastDirection) {
    encoder.SetReverseDirection(!encoder.GetReverseDirection());
    wheel.lastDirection = direction;
  }
  const double speed = m_motors[index].Get();
  const double countsPerSecond = index == kArm ? kArmCountsPerSecond : kDriveCountsPerSecond;
  const double signedSpeed = pulses.IsReversed() ? -speed : speed;
  // One call that adds, rather than a read and a set: a count a client writes in between is
  // counted on from instead of overwritten.
  pulses.AddCount(wheel.pulses.Take(signedSpeed * countsPerSecond * seconds));
  const double maxPeriod = encoder.GetMaxPeriod();
  if (std::abs(speed) > 0.01) {
    pulses.SetPeriod(std::min(maxPeriod, 1.0 / (std::abs(speed) * countsPerSecond)));
    wheel.lastDirection = signedSpeed >= 0;
    pulses.SetDirection(wheel.lastDirection);
  } else {
    pulses.SetPeriod(maxPeriod);
  }
}

}  // namespace demo
