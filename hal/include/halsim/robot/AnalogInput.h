#pragma once

// An analog input: a potentiometer, a pressure sensor.

#include "halsim/robot/Export.h"
#include "halsim/robot/detail/ChannelClaim.h"

namespace halsim::robot {

/// An analog input, 0 to 5 V. Claims the channel and marks it initialised, averaging over
/// 2^7 samples, when constructed (throws ChannelError when out of range or in use); free
/// again when destroyed. Its voltage comes from the simulated world: a client's write of
/// the channel's voltage, or a physics model (world::AnalogInput).
class HALSIM_ROBOT_API AnalogInput {
 public:
  /// The number of averaging bits a new input uses.
  static constexpr int kDefaultAverageBits = 7;

  explicit AnalogInput(int channel);
  ~AnalogInput();
  AnalogInput(const AnalogInput&) = delete;
  AnalogInput& operator=(const AnalogInput&) = delete;

  /// The voltage the channel reads now.
  double GetVoltage() const;
  /// The voltage averaged over 2^GetAverageBits() samples. A simulated input holds its
  /// voltage between changes and has no noise, so this equals GetVoltage().
  double GetAverageVoltage() const;
  /// Sets the number of averaging bits, clamped to 0..12.
  void SetAverageBits(int bits);
  int GetAverageBits() const;
  /// Sets the number of oversampling bits, clamped to 0..12.
  void SetOversampleBits(int bits);
  int GetOversampleBits() const;

  int Channel() const noexcept { return m_claim.Channel(); }

 private:
  detail::ChannelClaim m_claim;
};

}  // namespace halsim::robot
