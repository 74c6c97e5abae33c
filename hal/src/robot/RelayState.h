#pragma once

// What a relay header's two outputs show, read by the robot's relay and by the world.

#include "halsim/RelayData.h"
#include "halsim/robot/Relay.h"

namespace halsim::robot::detail {

inline Relay::State RelayStateOf(int channel) {
  const bool forward = HALSIM_GetRelayForward(channel) != 0;
  const bool reverse = HALSIM_GetRelayReverse(channel) != 0;
  if (forward && reverse) return Relay::State::kOn;
  if (forward) return Relay::State::kForward;
  return reverse ? Relay::State::kReverse : Relay::State::kOff;
}

}  // namespace halsim::robot::detail
