// An encoder as the robot reads it: the world's pulses, scaled to distance and rate.

#include "halsim/robot/Encoder.h"

#include <algorithm>

#include "halsim/EncoderData.h"
#include "robot/EncoderResets.h"

namespace halsim::robot {
namespace {

constexpr int kMaxSamples = 127;

}  // namespace

Encoder::Encoder(int channel) : m_claim{DeviceFamily::kEncoder, channel} {
  HALSIM_SetEncoderMaxPeriod(channel, kDefaultMaxPeriod);
  HALSIM_SetEncoderInitialized(channel, 1);
}

// The count stays: it is the world's.
Encoder::~Encoder() {
  HALSIM_SetEncoderReverseDirection(Channel(), 0);
  HALSIM_SetEncoderInitialized(Channel(), 0);
}

int Encoder::GetCount() const { return HALSIM_GetEncoderCount(Channel()); }

// Scaled at each read and not stored, so a new distance per pulse applies to the whole count,
// pulses already counted included.
double Encoder::GetDistance() const { return GetCount() * m_distancePerPulse; }

bool Encoder::GetStopped() const {
  const double period = HALSIM_GetEncoderPeriod(Channel());
  // Written as a negation so that NaN counts as stopped, along with zero and negative periods. A
  // period equal to the maximum is stopped as well.
  return !(period > 0.0) || period >= HALSIM_GetEncoderMaxPeriod(Channel());
}

double Encoder::GetRate() const {
  // Also keeps a zero period out of the division below.
  if (GetStopped()) return 0.0;
  // Distance per pulse over seconds per pulse: 0.01 per pulse every 0.002 s is 5.0 per second,
  // negated when the direction flag is off.
  const double rate = m_distancePerPulse / HALSIM_GetEncoderPeriod(Channel());
  return GetDirection() ? rate : -rate;
}

bool Encoder::GetDirection() const { return HALSIM_GetEncoderDirection(Channel()) != 0; }

void Encoder::Reset() {
  HALSIM_SetEncoderCount(Channel(), 0);
  // Leaves the flag up until LowerEncoderResets runs.
  detail::RaiseEncoderReset(Channel());
}

void Encoder::SetReverseDirection(bool reverse) {
  HALSIM_SetEncoderReverseDirection(Channel(), reverse ? 1 : 0);
}

bool Encoder::GetReverseDirection() const {
  return HALSIM_GetEncoderReverseDirection(Channel()) != 0;
}

void Encoder::SetMaxPeriod(double seconds) { HALSIM_SetEncoderMaxPeriod(Channel(), seconds); }

double Encoder::GetMaxPeriod() const { return HALSIM_GetEncoderMaxPeriod(Channel()); }

void Encoder::SetSamplesToAverage(int samples) {
  // 0 becomes 1, and 500 becomes 127.
  HALSIM_SetEncoderSamplesToAverage(Channel(), std::clamp(samples, 1, kMaxSamples));
}

int Encoder::GetSamplesToAverage() const { return HALSIM_GetEncoderSamplesToAverage(Channel()); }

}  // namespace halsim::robot
