// A PWM output: speed, position and raw pulse width kept as views of one pulse.

#include "halsim/robot/PwmMotor.h"

#include <algorithm>
#include <cmath>

#include "halsim/PWMData.h"
#include "robot/Clamp.h"

namespace halsim::robot {
namespace {

constexpr int kRestMicroseconds = 1500;
constexpr int kSpanMicroseconds = 500;  // from rest to either end

// Every view of the pulse for one speed, -1..1.
void WritePulse(int channel, double speed) {
  // At speed 0.5 the position is 0.75 and the raw width 1500 + 500 * 0.5 = 1750. The speed must
  // already be in range, as nothing is clamped here.
  HALSIM_SetPWMSpeed(channel, speed);
  HALSIM_SetPWMPosition(channel, (speed + 1.0) / 2.0);
  HALSIM_SetPWMRawValue(
      channel, static_cast<int32_t>(std::lround(kRestMicroseconds + kSpanMicroseconds * speed)));
}

}  // namespace

PwmMotor::PwmMotor(int channel) : m_claim{DeviceFamily::kPwm, channel} {
  HALSIM_SetPWMInitialized(channel, 1);
  WritePulse(channel, 0.0);
}

PwmMotor::~PwmMotor() {
  const int channel = m_claim.Channel();
  // Written one by one because WritePulse(0) would leave the rest pulse, position 0.5 and 1500,
  // where a released channel shows zeros.
  HALSIM_SetPWMSpeed(channel, 0.0);
  HALSIM_SetPWMPosition(channel, 0.0);
  HALSIM_SetPWMRawValue(channel, 0);
  HALSIM_SetPWMInitialized(channel, 0);
}

void PwmMotor::Set(double speed) { WritePulse(Channel(), detail::ClampOr(speed, -1.0, 1.0, 0.0)); }

double PwmMotor::Get() const { return HALSIM_GetPWMSpeed(Channel()); }

void PwmMotor::SetPosition(double position) {
  // Position 0.25 becomes speed -0.5, a width of 1250. The fallback of 0.5 turns NaN into speed 0,
  // at rest.
  WritePulse(Channel(), detail::ClampOr(position, 0.0, 1.0, 0.5) * 2.0 - 1.0);
}

double PwmMotor::GetPosition() const { return HALSIM_GetPWMPosition(Channel()); }

void PwmMotor::SetRaw(int microseconds) {
  const int raw = std::clamp(microseconds, kRestMicroseconds - kSpanMicroseconds,
                             kRestMicroseconds + kSpanMicroseconds);
  // The cast comes before the division, which in integers would drop the fraction: 1750 gives 0.5,
  // and 2300 is first clamped to 2000 and gives 1.0.
  WritePulse(Channel(), static_cast<double>(raw - kRestMicroseconds) / kSpanMicroseconds);
}

int PwmMotor::GetRaw() const { return HALSIM_GetPWMRawValue(Channel()); }

}  // namespace halsim::robot
