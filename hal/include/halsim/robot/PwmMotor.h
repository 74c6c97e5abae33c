#pragma once

// A motor controller (or a servo) on a PWM output.

#include "halsim/robot/Export.h"
#include "halsim/robot/detail/ChannelClaim.h"

namespace halsim::robot {

/// A PWM output. Its three values are views of one pulse: the speed (-1 full reverse to 1
/// full forward), the position (0 to 1, for a servo) and the raw pulse width (1000 to
/// 2000 microseconds, 1500 at rest). Setting any one sets the other two to match.
///
/// Claims the channel and marks it initialised, stopped, when constructed (throws
/// ChannelError when the channel is out of range or in use); on destruction the channel
/// is free again and reads as an unconfigured one. Any thread may call it.
class HALSIM_ROBOT_API PwmMotor {
 public:
  explicit PwmMotor(int channel);
  ~PwmMotor();
  PwmMotor(const PwmMotor&) = delete;
  PwmMotor& operator=(const PwmMotor&) = delete;

  /// Sets the speed, clamped to -1..1; a value that is no number stops the motor.
  void Set(double speed);
  /// The speed last set.
  double Get() const;
  /// Sets the position, clamped to 0..1 (0.5 is the speed 0); no number: 0.5.
  void SetPosition(double position);
  /// The position last set.
  double GetPosition() const;
  /// Sets the raw pulse width in microseconds, clamped to 1000..2000.
  void SetRaw(int microseconds);
  /// The raw pulse width last set.
  int GetRaw() const;
  /// Stops the motor (speed 0).
  void StopMotor() { Set(0.0); }

  int Channel() const noexcept { return m_claim.Channel(); }

 private:
  detail::ChannelClaim m_claim;
};

}  // namespace halsim::robot
