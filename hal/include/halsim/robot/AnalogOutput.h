#pragma once

// An analog output: a voltage the robot sets.

#include "halsim/robot/Export.h"
#include "halsim/robot/detail/ChannelClaim.h"

namespace halsim::robot {

/// An analog output, 0 to 5 V. Claims the channel and marks it initialised when
/// constructed (throws ChannelError when out of range or in use); free again, at 0 V, when
/// destroyed.
class HALSIM_ROBOT_API AnalogOutput {
 public:
  /// The highest voltage the output reaches.
  static constexpr double kMaxVolts = 5.0;

  explicit AnalogOutput(int channel);
  ~AnalogOutput();
  AnalogOutput(const AnalogOutput&) = delete;
  AnalogOutput& operator=(const AnalogOutput&) = delete;

  /// Sets the voltage, clamped to 0..kMaxVolts; no number: 0.
  void SetVoltage(double volts);
  /// The voltage last set.
  double GetVoltage() const;

  int Channel() const noexcept { return m_claim.Channel(); }

 private:
  detail::ChannelClaim m_claim;
};

}  // namespace halsim::robot
