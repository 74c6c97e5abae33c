// DIO lines as the robot uses them: an input it reads, an output it drives.

#include "halsim/DIOData.h"
#include "halsim/robot/DigitalInput.h"
#include "halsim/robot/DigitalOutput.h"

namespace halsim::robot {

DigitalInput::DigitalInput(int channel)
    : m_claim{DeviceFamily::kDio, channel, detail::LineUse::kInput} {
  HALSIM_SetDIOIsInput(channel, 1);
  HALSIM_SetDIOInitialized(channel, 1);
}

// The level stays: it is the world's, not the robot's.
DigitalInput::~DigitalInput() { HALSIM_SetDIOInitialized(Channel(), 0); }

bool DigitalInput::Get() const { return HALSIM_GetDIOValue(Channel()) != 0; }

DigitalOutput::DigitalOutput(int channel)
    : m_claim{DeviceFamily::kDio, channel, detail::LineUse::kOutput} {
  HALSIM_SetDIOIsInput(channel, 0);
  HALSIM_SetDIOValue(channel, 0);
  HALSIM_SetDIOInitialized(channel, 1);
}

// Back to what an unconfigured line is: a low input.
DigitalOutput::~DigitalOutput() {
  HALSIM_SetDIOValue(Channel(), 0);
  HALSIM_SetDIOIsInput(Channel(), 1);
  HALSIM_SetDIOInitialized(Channel(), 0);
}

void DigitalOutput::Set(bool high) { HALSIM_SetDIOValue(Channel(), high ? 1 : 0); }

bool DigitalOutput::Get() const { return HALSIM_GetDIOValue(Channel()) != 0; }

}  // namespace halsim::robot
