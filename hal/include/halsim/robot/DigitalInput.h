#pragma once

// A DIO line the robot reads: a switch, a beam break.

#include "halsim/robot/Export.h"
#include "halsim/robot/detail/ChannelClaim.h"

namespace halsim::robot {

/// A DIO line used as an input. Claims the line as an input and marks it initialised when
/// constructed (throws ChannelError when out of range, in use, or used as an output); free
/// again when destroyed. Its level comes from the simulated world: a client's write of the
/// line's value, or a physics model (world::DigitalInput).
class HALSIM_ROBOT_API DigitalInput {
 public:
  explicit DigitalInput(int channel);
  ~DigitalInput();
  DigitalInput(const DigitalInput&) = delete;
  DigitalInput& operator=(const DigitalInput&) = delete;

  /// The line's level: true when high.
  bool Get() const;

  int Channel() const noexcept { return m_claim.Channel(); }

 private:
  detail::ChannelClaim m_claim;
};

}  // namespace halsim::robot
