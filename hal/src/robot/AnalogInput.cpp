// An analog input: the voltage the world puts on it.

#include "halsim/robot/AnalogInput.h"

#include <algorithm>

#include "halsim/AnalogInData.h"

namespace halsim::robot {
namespace {

constexpr int kMaxBits = 12;

}  // namespace

AnalogInput::AnalogInput(int channel) : m_claim{DeviceFamily::kAnalogInput, channel} {
  HALSIM_SetAnalogInAverageBits(channel, kDefaultAverageBits);
  HALSIM_SetAnalogInOversampleBits(channel, 0);
  HALSIM_SetAnalogInInitialized(channel, 1);
}

// The voltage stays: it is the world's, not the robot's.
AnalogInput::~AnalogInput() {
  HALSIM_SetAnalogInAverageBits(Channel(), 0);
  HALSIM_SetAnalogInInitialized(Channel(), 0);
}

double AnalogInput::GetVoltage() const { return HALSIM_GetAnalogInVoltage(Channel()); }

double AnalogInput::GetAverageVoltage() const { return GetVoltage(); }

void AnalogInput::SetAverageBits(int bits) {
  HALSIM_SetAnalogInAverageBits(Channel(), std::clamp(bits, 0, kMaxBits));
}

int AnalogInput::GetAverageBits() const { return HALSIM_GetAnalogInAverageBits(Channel()); }

void AnalogInput::SetOversampleBits(int bits) {
  HALSIM_SetAnalogInOversampleBits(Channel(), std::clamp(bits, 0, kMaxBits));
}

int AnalogInput::GetOversampleBits() const { return HALSIM_GetAnalogInOversampleBits(Channel()); }

}  // namespace halsim::robot
