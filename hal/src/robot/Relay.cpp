// A relay header: two sides, each on or off.

#include "halsim/robot/Relay.h"

#include "halsim/RelayData.h"
#include "robot/RelayState.h"

namespace halsim::robot {
namespace {

// Each test excludes only the opposite one-sided value, so a relay with both sides passes both.
bool UsesForward(Relay::Sides sides) { return sides != Relay::Sides::kReverseOnly; }
bool UsesReverse(Relay::Sides sides) { return sides != Relay::Sides::kForwardOnly; }

}  // namespace

// Outputs are zeroed before a side is marked initialized, so whoever sees the mark finds the side
// off. With kForwardOnly the marks are forward 1, reverse 0.
Relay::Relay(int channel, Sides sides) : m_claim{DeviceFamily::kRelay, channel}, m_sides{sides} {
  HALSIM_SetRelayForward(channel, 0);
  HALSIM_SetRelayReverse(channel, 0);
  HALSIM_SetRelayInitializedForward(channel, UsesForward(sides) ? 1 : 0);
  HALSIM_SetRelayInitializedReverse(channel, UsesReverse(sides) ? 1 : 0);
}

// The body runs before m_claim is destroyed, so the channel is still held while its outputs are
// cleared.
Relay::~Relay() {
  const int channel = m_claim.Channel();
  HALSIM_SetRelayForward(channel, 0);
  HALSIM_SetRelayReverse(channel, 0);
  HALSIM_SetRelayInitializedForward(channel, 0);
  HALSIM_SetRelayInitializedReverse(channel, 0);
}

void Relay::Set(State state) {
  // A side the relay does not use stays off.
  const bool forward = UsesForward(m_sides) && (state == State::kForward || state == State::kOn);
  // On a kForwardOnly relay, kOn gives forward 1 and reverse 0, so Get then returns kForward.
  const bool reverse = UsesReverse(m_sides) && (state == State::kReverse || state == State::kOn);
  HALSIM_SetRelayForward(Channel(), forward ? 1 : 0);
  HALSIM_SetRelayReverse(Channel(), reverse ? 1 : 0);
}

Relay::State Relay::Get() const { return detail::RelayStateOf(Channel()); }

}  // namespace halsim::robot
