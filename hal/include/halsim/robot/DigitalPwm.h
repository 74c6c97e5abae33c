#pragma once

// A digital PWM generator: a duty cycle on a DIO pin.

#include "halsim/robot/Export.h"
#include "halsim/robot/detail/ChannelClaim.h"

namespace halsim::robot {

/// A digital PWM generator. Claims the generator and marks it initialised when
/// constructed (throws ChannelError when out of range or in use); free again, at duty
/// cycle 0, when destroyed.
class HALSIM_ROBOT_API DigitalPwm {
 public:
  explicit DigitalPwm(int generator);
  ~DigitalPwm();
  DigitalPwm(const DigitalPwm&) = delete;
  DigitalPwm& operator=(const DigitalPwm&) = delete;

  /// Sets the duty cycle, clamped to 0..1; no number: 0.
  void SetDutyCycle(double dutyCycle);
  /// The duty cycle last set.
  double GetDutyCycle() const;
  /// Sets the DIO pin the generator drives.
  void SetPin(int pin);
  /// The DIO pin the generator drives.
  int GetPin() const;

  int Channel() const noexcept { return m_claim.Channel(); }

 private:
  detail::ChannelClaim m_claim;
};

}  // namespace halsim::robot
