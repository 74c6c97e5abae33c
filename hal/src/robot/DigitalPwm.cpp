// A digital PWM generator: a duty cycle on a DIO pin.

#include "halsim/robot/DigitalPwm.h"

#include "halsim/DigitalPWMData.h"
#include "robot/Clamp.h"

namespace halsim::robot {

DigitalPwm::DigitalPwm(int generator) : m_claim{DeviceFamily::kDigitalPwm, generator} {
  // Zeroed before the flag goes up, so that whoever sees the generator initialized does not find
  // an earlier duty cycle.
  HALSIM_SetDigitalPWMDutyCycle(generator, 0.0);
  HALSIM_SetDigitalPWMInitialized(generator, 1);
}

DigitalPwm::~DigitalPwm() {
  // The generator is still claimed here, since members are destroyed after this body.
  HALSIM_SetDigitalPWMDutyCycle(Channel(), 0.0);
  HALSIM_SetDigitalPWMPin(Channel(), 0);
  HALSIM_SetDigitalPWMInitialized(Channel(), 0);
}

void DigitalPwm::SetDutyCycle(double dutyCycle) {
  // A fraction, not a percentage: 1.5 becomes 1.0, and NaN becomes 0.0.
  HALSIM_SetDigitalPWMDutyCycle(Channel(), detail::ClampOr(dutyCycle, 0.0, 1.0, 0.0));
}

double DigitalPwm::GetDutyCycle() const { return HALSIM_GetDigitalPWMDutyCycle(Channel()); }

void DigitalPwm::SetPin(int pin) { HALSIM_SetDigitalPWMPin(Channel(), pin); }

int DigitalPwm::GetPin() const { return HALSIM_GetDigitalPWMPin(Channel()); }

}  // namespace halsim::robot
