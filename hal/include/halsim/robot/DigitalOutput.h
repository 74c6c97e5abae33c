#pragma once

// A DIO line the robot drives.

#include "halsim/robot/Export.h"
#include "halsim/robot/detail/ChannelClaim.h"

namespace halsim::robot {

/// A DIO line used as an output. Claims the line as an output, marks it initialised and
/// low when constructed (throws ChannelError when out of range, in use, or used as an
/// input); when destroyed the line is free again and reads as an unconfigured input.
/// A client cannot change an output's level: only the robot drives it.
class HALSIM_ROBOT_API DigitalOutput {
 public:
  explicit DigitalOutput(int channel);
  ~DigitalOutput();
  DigitalOutput(const DigitalOutput&) = delete;
  DigitalOutput& operator=(const DigitalOutput&) = delete;

  /// Drives the line high (true) or low.
  void Set(bool high);
  /// The level last set.
  bool Get() const;

  int Channel() const noexcept { return m_claim.Channel(); }

 private:
  detail::ChannelClaim m_claim;
};

}  // namespace halsim::robot
