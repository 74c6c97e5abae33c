// The simulated world around a robot: views of its channels for physics models, hosts and
// tests.

#include "halsim/robot/World.h"

#include <cmath>
#include <limits>
#include <stdexcept>

#include "halsim/AnalogInData.h"
#include "halsim/AnalogOutData.h"
#include "halsim/ChannelCounts.h"
#include "halsim/DIOData.h"
#include "halsim/DigitalPWMData.h"
#include "halsim/DriverStationData.h"
#include "halsim/EncoderData.h"
#include "halsim/PWMData.h"
#include "halsim/RoboRioData.h"
#include "robot/ChannelClaims.h"
#include "robot/Rails.h"
#include "robot/RelayState.h"

namespace halsim::robot::world {
using detail::kController;

// These views keep no copy of the output: each call reads the simulated channel anew.
double PwmOutput::GetSpeed() const { return HALSIM_GetPWMSpeed(m_channel); }
double PwmOutput::GetPosition() const { return HALSIM_GetPWMPosition(m_channel); }
int PwmOutput::GetRaw() const { return HALSIM_GetPWMRawValue(m_channel); }
bool PwmOutput::IsInitialized() const { return HALSIM_GetPWMInitialized(m_channel) != 0; }

// Decoded by the same function as the robot-side Relay::Get, so both sides agree on what the two
// outputs mean.
Relay::State RelayOutput::Get() const { return detail::RelayStateOf(m_channel); }

bool DigitalLine::Get() const { return HALSIM_GetDIOValue(m_channel) != 0; }

// Only a line that is currently an input can be driven from the world. For an output it returns
// false and leaves the value alone.
bool DigitalLine::Set(bool high) {
  if (!IsInput()) return false;
  HALSIM_SetDIOValue(m_channel, high ? 1 : 0);
  return true;
}

bool DigitalLine::IsInput() const { return HALSIM_GetDIOIsInput(m_channel) != 0; }

double AnalogInput::GetVoltage() const { return HALSIM_GetAnalogInVoltage(m_channel); }
void AnalogInput::SetVoltage(double volts) { HALSIM_SetAnalogInVoltage(m_channel, volts); }

double AnalogOutput::GetVoltage() const { return HALSIM_GetAnalogOutVoltage(m_channel); }

double DigitalPwm::GetDutyCycle() const { return HALSIM_GetDigitalPWMDutyCycle(m_generator); }

int Encoder::GetCount() const { return HALSIM_GetEncoderCount(m_channel); }
void Encoder::SetCount(int count) { HALSIM_SetEncoderCount(m_channel, count); }
// One call does the whole addition, so steps added by several threads are all kept. GetCount
// followed by SetCount would drop whatever another thread added in between.
int Encoder::AddCount(int pulses) { return HALSIM_AddEncoderCount(m_channel, pulses); }
void Encoder::SetPeriod(double seconds) { HALSIM_SetEncoderPeriod(m_channel, seconds); }
double Encoder::GetPeriod() const { return HALSIM_GetEncoderPeriod(m_channel); }
void Encoder::SetDirection(bool forward) { HALSIM_SetEncoderDirection(m_channel, forward ? 1 : 0); }
bool Encoder::GetDirection() const { return HALSIM_GetEncoderDirection(m_channel) != 0; }
bool Encoder::IsReversed() const { return HALSIM_GetEncoderReverseDirection(m_channel) != 0; }
double Encoder::GetMaxPeriod() const { return HALSIM_GetEncoderMaxPeriod(m_channel); }

// Turns fractional movement into whole pulses and carries the fraction to the next call. Two calls
// with 0.75 return 0 and then 1, leaving 0.5. Truncation is toward zero, so -1.25 from an empty
// remainder returns -1 and leaves -0.25.
int PulseAccumulator::Take(double pulses) noexcept {
  // Returns before m_remainder is touched: a NaN added to it would stay there and spoil every
  // later total.
  if (!std::isfinite(pulses)) return 0;
  const double total = m_remainder + pulses;
  const double whole = std::trunc(total);
  m_remainder = total - whole;
  // An absurd movement counts as far as an int goes; the remainder is then meaningless.
  if (whole >= static_cast<double>(std::numeric_limits<int>::max())) {
    m_remainder = 0.0;
    return std::numeric_limits<int>::max();
  }
  if (whole <= static_cast<double>(std::numeric_limits<int>::min())) {
    m_remainder = 0.0;
    return std::numeric_limits<int>::min();
  }
  // Both limits have returned above, so the value fits; casting a double outside int's range would
  // be undefined.
  return static_cast<int>(whole);
}

void ControllerPower::SetBatteryVoltage(double volts) {
  HALSIM_SetRoboRioVInVoltage(kController, volts);
}

void ControllerPower::SetInputCurrent(double amperes) {
  HALSIM_SetRoboRioVInCurrent(kController, amperes);
}

void ControllerPower::SetRailVoltage(Rail rail, double volts) {
  // RailOf selects the rail's set of functions, so the three rail setters need no switch of their
  // own.
  detail::RailOf(rail).setVoltage(kController, volts);
}

void ControllerPower::SetRailCurrent(Rail rail, double amperes) {
  detail::RailOf(rail).setCurrent(kController, amperes);
}

void ControllerPower::SetRailFaults(Rail rail, int faults) {
  detail::RailOf(rail).setFaults(kController, faults);
}

void ControllerPower::SetUserButton(bool pressed) {
  HALSIM_SetRoboRioFPGAButton(kController, pressed ? 1 : 0);
}

// A mode is spread over three flags, and teleop is the one with autonomous 0, test 0 and enabled
// 1. Enabled is written last so that leaving kDisabled for autonomous or test does not show an
// enabled teleop in between.
void DriverStation::SetMode(Mode mode) {
  HALSIM_SetDriverStationAutonomous(mode == Mode::kAutonomous ? 1 : 0);
  HALSIM_SetDriverStationTest(mode == Mode::kTest ? 1 : 0);
  HALSIM_SetDriverStationEnabled(mode == Mode::kDisabled ? 0 : 1);
}

void DriverStation::SetEStop(bool stopped) { HALSIM_SetDriverStationEStop(stopped ? 1 : 0); }

void DriverStation::SetAttached(bool attached) {
  HALSIM_SetDriverStationDsAttached(attached ? 1 : 0);
}

void DriverStation::SetFmsAttached(bool attached) {
  HALSIM_SetDriverStationFmsAttached(attached ? 1 : 0);
}

void DriverStation::SetMatchTime(double seconds) { HALSIM_SetDriverStationMatchTime(seconds); }

// Accepts stations 1 to 3 of a known alliance; otherwise it returns false and the stored station
// is unchanged.
bool DriverStation::SetStation(Alliance alliance, int station) {
  if (alliance == Alliance::kUnknown || station < 1 || station > 3) return false;
  const int first =
      alliance == Alliance::kRed ? HAL_AllianceStationID_kRed1 : HAL_AllianceStationID_kBlue1;
  // Relies on each alliance's three ids being consecutive: blue station 2 becomes kBlue1 + 1.
  SetStationId(first + station - 1);
  return true;
}

// Passes the id on without a range check, unlike SetStation.
void DriverStation::SetStationId(int id) { HALSIM_SetDriverStationAllianceStationId(id); }

// Refuses with std::logic_error while a channel is claimed. Devices write some fields only when
// made, as Relay does with its initialized marks, so a reset beneath a live device would wipe them
// with nothing to set them again.
void ResetSimulation() {
  if (detail::AnyChannelClaimed()) {
    throw std::logic_error{
        "the simulation cannot be reset while a device holds its channel: reset it before "
        "making the robot"};
  }
  HALSIM_ResetSimulation();
}

}  // namespace halsim::robot::world
