#include "DemoRobot.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include <halsim/AnalogInData.h>
#include <halsim/AnalogOutData.h>
#include <halsim/DIOData.h>
#include <halsim/DigitalPWMData.h>
#include <halsim/DriverStationData.h>
#include <halsim/EncoderData.h>
#include <halsim/PWMData.h>
#include <halsim/RelayData.h>
#include <halsim/RoboRioData.h>

#include "MatchCycle.h"

namespace demo {
namespace {

constexpr int32_t kLeftMotor = 0, kRightMotor = 1, kArmMotor = 2;
constexpr int32_t kLeftEncoder = 0, kRightEncoder = 1, kArmEncoder = 2;
constexpr int32_t kLimitSwitch = 0;
constexpr int32_t kPotentiometer = 0;
constexpr int32_t kStatusRelay = 0;
constexpr int32_t kTargetGauge = 0;                   // digital PWM generator
constexpr int32_t kArmGauge = 0, kOdometerGauge = 1;  // analog outputs

constexpr double kDriveCountsPerSecond = 2000.0;  // at full speed
constexpr double kArmCountsPerSecond = 800.0;
constexpr double kArmRangeCounts = 1000.0;  // encoder 2 from arm down (0) to arm up
constexpr double kArmGain = 0.005;          // speed per count of error
constexpr double kArmDeadbandCounts = 4.0;
constexpr double kMaxPeriod = 0.5;
constexpr double kPotentiometerVolts = 5.0;

double Clamp(double value, double low, double high) { return std::min(std::max(value, low), high); }

/// A motor controller's outputs for one speed.
void SetMotor(int32_t channel, double speed) {
  HALSIM_SetPWMSpeed(channel, speed);
  HALSIM_SetPWMPosition(channel, (speed + 1.0) / 2.0);
  HALSIM_SetPWMRawValue(channel, static_cast<int32_t>(std::lround(1500.0 + 500.0 * speed)));
}

/// The drive pattern of each mode: a scripted path in autonomous, a steady weave in teleop.
void DriveSpeeds(bool enabled, bool autonomous, double t, double& left, double& right) {
  left = right = 0.0;
  if (!enabled) return;
  if (autonomous) {
    if (t < 5.0) {
      left = right = 0.5;  // out of the start zone
    } else if (t < 8.0) {
      left = 0.4;  // turn on the spot
      right = -0.4;
    } else {
      left = right = 0.7 * std::min(1.0, (t - 8.0) / 2.0);  // ramp up toward the target
    }
    return;
  }
  const double weave = 0.25 * std::sin(0.4 * t);
  left = 0.6 + weave;
  right = 0.6 - weave;
}

// A whole number of counts as the 32-bit step the simulation adds.
int32_t CountStep(double whole) {
  return static_cast<int32_t>(
      Clamp(whole, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

}  // namespace

DemoRobot::DemoRobot(RobotOptions options) : m_options{options} {}

DemoRobot::~DemoRobot() {
  Stop();
  HALSIM_CancelRoboRioAllCallbacks(0, &DemoRobot::OnControllerChange, this);
}

void DemoRobot::OnControllerChange(const char* name, void* robot, const HAL_Value* value) {
  if (std::strcmp(name, "FPGAButton") == 0 && value->type == HAL_BOOLEAN &&
      value->data.v_boolean != 0) {
    static_cast<DemoRobot*>(robot)->m_presses.fetch_add(1, std::memory_order_relaxed);
  }
}

void DemoRobot::Init() {
  for (int32_t motor : {kLeftMotor, kRightMotor, kArmMotor}) {
    HALSIM_SetPWMInitialized(motor, 1);
    SetMotor(motor, 0.0);
  }
  HALSIM_SetDIOIsInput(kLimitSwitch, 1);
  HALSIM_SetDIOInitialized(kLimitSwitch, 1);
  HALSIM_SetAnalogInInitialized(kPotentiometer, 1);
  HALSIM_SetAnalogInAverageBits(kPotentiometer, 7);
  HALSIM_SetAnalogInVoltage(kPotentiometer, kPotentiometerVolts / 2);  // arm half way up
  for (int32_t encoder : {kLeftEncoder, kRightEncoder, kArmEncoder}) {
    HALSIM_SetEncoderInitialized(encoder, 1);
    HALSIM_SetEncoderMaxPeriod(encoder, kMaxPeriod);
    HALSIM_SetEncoderPeriod(encoder, kMaxPeriod);
    HALSIM_SetEncoderDirection(encoder, 1);
    m_wheels[static_cast<std::size_t>(encoder)].reversed =
        HALSIM_GetEncoderReverseDirection(encoder) != 0;
  }
  HALSIM_SetRelayInitializedForward(kStatusRelay, 1);
  HALSIM_SetRelayInitializedReverse(kStatusRelay, 1);
  HALSIM_SetDigitalPWMInitialized(kTargetGauge, 1);
  HALSIM_SetDigitalPWMPin(kTargetGauge, 10);
  HALSIM_SetAnalogOutInitialized(kArmGauge, 1);
  HALSIM_SetAnalogOutInitialized(kOdometerGauge, 1);
  HALSIM_SetDriverStationDsAttached(1);
  HALSIM_SetDriverStationAllianceStationId(m_options.allianceStation);
  // Once, however often Init runs; a button already held at start-up is no press.
  HALSIM_CancelRoboRioAllCallbacks(0, &DemoRobot::OnControllerChange, this);
  m_presses.store(0, std::memory_order_relaxed);
  HALSIM_RegisterRoboRioAllCallbacks(0, &DemoRobot::OnControllerChange, this, 0);
}

void DemoRobot::RunMatch(double elapsed, bool& enabled, bool& autonomous, double& periodTime) {
  const MatchState match = MatchAt(elapsed, m_options.disabledSeconds);
  enabled = match.mode != MatchMode::kDisabled;
  autonomous = match.mode == MatchMode::kAutonomous;
  periodTime = match.periodTime;
  HALSIM_SetDriverStationDsAttached(1);
  HALSIM_SetDriverStationAllianceStationId(m_options.allianceStation);
  HALSIM_SetDriverStationAutonomous(autonomous ? 1 : 0);
  HALSIM_SetDriverStationTest(0);
  HALSIM_SetDriverStationEnabled(enabled ? 1 : 0);
  HALSIM_SetDriverStationMatchTime(match.matchTime);
}

void DemoRobot::HandleButton() {
  // On each press, not while held: several presses since the last iteration reset once.
  const bool reset = m_presses.exchange(0, std::memory_order_relaxed) != 0;
  for (int32_t encoder : {kLeftEncoder, kRightEncoder, kArmEncoder}) {
    if (reset) {
      HALSIM_SetEncoderCount(encoder, 0);
      m_wheels[static_cast<std::size_t>(encoder)].fraction = 0.0;
    }
    HALSIM_SetEncoderReset(encoder, reset ? 1 : 0);
  }
}

void DemoRobot::DriveEncoder(int32_t encoder, double speed) {
  Wheel& wheel = m_wheels[static_cast<std::size_t>(encoder)];
  // A direction that differs from the one the robot reported was written by someone
  // else: take it as a request to count the other way.
  const bool direction = HALSIM_GetEncoderDirection(encoder) != 0;
  if (direction != wheel.lastDirection) {
    wheel.reversed = !wheel.reversed;
    wheel.lastDirection = direction;
    HALSIM_SetEncoderReverseDirection(encoder, wheel.reversed ? 1 : 0);
  }
  const double countsPerSecond =
      encoder == kArmEncoder ? kArmCountsPerSecond : kDriveCountsPerSecond;
  const double signedSpeed = wheel.reversed ? -speed : speed;
  const double counts = signedSpeed * countsPerSecond * m_options.period + wheel.fraction;
  const double whole = std::trunc(counts);
  wheel.fraction = counts - whole;
  // One call that adds, rather than a read and a set: a count a client writes in between is
  // counted on from instead of overwritten.
  HALSIM_AddEncoderCount(encoder, CountStep(whole));
  if (std::abs(speed) > 0.01) {
    HALSIM_SetEncoderPeriod(encoder,
                            std::min(kMaxPeriod, 1.0 / (std::abs(speed) * countsPerSecond)));
    wheel.lastDirection = signedSpeed >= 0;
    HALSIM_SetEncoderDirection(encoder, wheel.lastDirection ? 1 : 0);
  } else {
    HALSIM_SetEncoderPeriod(encoder, kMaxPeriod);
  }
}

void DemoRobot::Step(double elapsed) {
  bool enabled = false, autonomous = false;
  double periodTime = 0.0;
  RunMatch(elapsed, enabled, autonomous, periodTime);
  HandleButton();

  double left = 0.0, right = 0.0;
  DriveSpeeds(enabled, autonomous, periodTime, left, right);
  SetMotor(kLeftMotor, left);
  SetMotor(kRightMotor, right);
  DriveEncoder(kLeftEncoder, left);
  DriveEncoder(kRightEncoder, right);

  // The arm: drive toward the potentiometer's target, never past the limit switch.
  const bool limit = HALSIM_GetDIOValue(kLimitSwitch) != 0;
  const double volts = HALSIM_GetAnalogInVoltage(kPotentiometer);
  const double target = Clamp(volts / kPotentiometerVolts, 0.0, 1.0) * kArmRangeCounts;
  const double position = HALSIM_GetEncoderCount(kArmEncoder);
  const double error = target - position;
  double arm = 0.0;
  if (enabled && !limit && std::abs(error) > kArmDeadbandCounts) {
    arm = Clamp(error * kArmGain, -1.0, 1.0);
  }
  SetMotor(kArmMotor, arm);
  DriveEncoder(kArmEncoder, arm);

  // Indicators of the robot's state.
  HALSIM_SetRelayForward(kStatusRelay, enabled ? 1 : 0);
  HALSIM_SetRelayReverse(kStatusRelay, limit ? 1 : 0);
  HALSIM_SetDigitalPWMDutyCycle(kTargetGauge, target / kArmRangeCounts);
  HALSIM_SetAnalogOutVoltage(
      kArmGauge,
      Clamp(HALSIM_GetEncoderCount(kArmEncoder) / kArmRangeCounts, 0.0, 1.0) * kPotentiometerVolts);
  const double distance = std::abs(HALSIM_GetEncoderCount(kLeftEncoder) / 2.0 +
                                   HALSIM_GetEncoderCount(kRightEncoder) / 2.0);
  HALSIM_SetAnalogOutVoltage(kOdometerGauge, std::fmod(distance / 1000.0, 5.0));

  // Power: the battery sags with the motors' draw; the user rails carry the sensors.
  const double current = 2.0 + 40.0 * (std::abs(left) + std::abs(right)) + 25.0 * std::abs(arm);
  HALSIM_SetRoboRioVInCurrent(0, current);
  HALSIM_SetRoboRioVInVoltage(0, 12.6 - 0.02 * current);
  HALSIM_SetRoboRioUserCurrent6V(0, 0.4 + 0.2 * std::abs(arm));
  HALSIM_SetRoboRioUserVoltage6V(0, 6.0 - 0.05 * std::abs(arm));
  HALSIM_SetRoboRioUserCurrent5V(0, 0.35);
  HALSIM_SetRoboRioUserCurrent3V3(0, 0.12);
}

void DemoRobot::Start() {
  Stop();
  Init();
  // Joined here, so that the clock does not move on before the loop first waits.
  m_waiter = HALSIM_JoinClock();
  m_thread = std::thread{[this, waiter = m_waiter] { Run(waiter); }};
}

void DemoRobot::Stop() {
  if (m_waiter == nullptr) return;
  HALSIM_InterruptClockWaiter(m_waiter);
  if (m_thread.joinable()) m_thread.join();
  HALSIM_LeaveClock(m_waiter);
  m_waiter = nullptr;
}

void DemoRobot::Run(HALSIM_ClockWaiter* waiter) {
  // Ticks are whole multiples of the period from the clock's time at the start, in whole
  // nanoseconds, never a sum of floating-point periods.
  const std::int64_t period = std::llround(m_options.period * 1e9);
  const std::int64_t start = HALSIM_GetClockTimeNs();
  for (std::int64_t k = 0;; ++k) {
    const std::int64_t tick = start + k * period;
    if (HALSIM_WaitForClock(waiter, tick) != HALSIM_CLOCK_WAIT_REACHED) return;
    Step(static_cast<double>(tick - start) / 1e9);
  }
}

}  // namespace demo
