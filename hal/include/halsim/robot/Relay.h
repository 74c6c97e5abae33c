#pragma once

// A relay (a spike): two outputs, forward and reverse, on one relay header.

#include "halsim/robot/Export.h"
#include "halsim/robot/detail/ChannelClaim.h"

namespace halsim::robot {

/// A relay header. Claims the header and marks the sides it uses initialised when
/// constructed (throws ChannelError when the header is out of range or in use); off and
/// free again when destroyed.
class HALSIM_ROBOT_API Relay {
 public:
  /// Which outputs a relay drives.
  enum class Sides { kBoth, kForwardOnly, kReverseOnly };
  /// What the outputs show: kOn is both sides at once.
  enum class State { kOff, kForward, kReverse, kOn };

  explicit Relay(int channel, Sides sides = Sides::kBoth);
  ~Relay();
  Relay(const Relay&) = delete;
  Relay& operator=(const Relay&) = delete;

  /// Sets the outputs. A side the relay does not use stays off: with kForwardOnly, kOn
  /// and kForward turn the forward side on, kReverse and kOff turn it off (and the reverse
  /// way round with kReverseOnly).
  void Set(State state);
  /// What the outputs show now.
  State Get() const;

  int Channel() const noexcept { return m_claim.Channel(); }
  Sides UsedSides() const noexcept { return m_sides; }

 private:
  detail::ChannelClaim m_claim;
  Sides m_sides;
};

}  // namespace halsim::robot
