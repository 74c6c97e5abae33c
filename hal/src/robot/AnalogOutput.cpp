// An analog output: a voltage the robot sets.

#include "halsim/robot/AnalogOutput.h"

#include "halsim/AnalogOutData.h"
#include "robot/Clamp.h"

namespace halsim::robot {

AnalogOutput::AnalogOutput(int channel) : m_claim{DeviceFamily::kAnalogOutput, channel} {
  // Runs only once m_claim has the channel: a refused claim throws before this body and leaves the
  // holder's voltage alone.
  HALSIM_SetAnalogOutVoltage(channel, 0.0);
  HALSIM_SetAnalogOutInitialized(channel, 1);
}

AnalogOutput::~AnalogOutput() {
  HALSIM_SetAnalogOutVoltage(Channel(), 0.0);
  HALSIM_SetAnalogOutInitialized(Channel(), 0);
}

void AnalogOutput::SetVoltage(double volts) {
  // Beyond either end the nearer end is written, and NaN gives 0 V.
  HALSIM_SetAnalogOutVoltage(Channel(), detail::ClampOr(volts, 0.0, kMaxVolts, 0.0));
}

double AnalogOutput::GetVoltage() const { return HALSIM_GetAnalogOutVoltage(Channel()); }

}  // namespace halsim::robot
