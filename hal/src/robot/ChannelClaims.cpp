// The process-wide record of which channels the robot's devices hold, and the refusals.

#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "halsim/ChannelCounts.h"
#include "halsim/robot/ChannelError.h"
#include "halsim/robot/detail/ChannelClaim.h"
#include "robot/ChannelClaims.h"

namespace halsim::robot {
namespace {

int ChannelCount(DeviceFamily family) {
  switch (family) {
    case DeviceFamily::kPwm:
      return HAL_GetNumPWMChannels();
    case DeviceFamily::kDigitalPwm:
      return HAL_GetNumDigitalPWMOutputs();
    case DeviceFamily::kDio:
      return HAL_GetNumDigitalChannels();
    case DeviceFamily::kAnalogInput:
      return HAL_GetNumAnalogInputs();
    case DeviceFamily::kAnalogOutput:
      return HAL_GetNumAnalogOutputs();
    case DeviceFamily::kEncoder:
      return HAL_GetNumEncoders();
    case DeviceFamily::kRelay:
      return HAL_GetNumRelayHeaders();
  }
  // Reached only by a value outside the enumerators; a count of 0 makes the claim refuse whatever
  // channel was asked for.
  return 0;
}

// Whatever is not kInput reads as an output, so the caller must rule out kAny first.
const char* UseName(detail::LineUse use) {
  return use == detail::LineUse::kInput ? "an input" : "an output";
}

std::string ChannelName(DeviceFamily family, int channel) {
  return std::string{FamilyName(family)} + " channel " + std::to_string(channel);
}

// Never destroyed: a robot made static may release its channels while the process exits.
struct Claims {
  std::mutex mutex;
  // The key pairs family with channel, so PWM 3 and DIO 3 are separate entries. The value is the
  // holder's use, which decides how a later claim is refused.
  std::map<std::pair<DeviceFamily, int>, detail::LineUse> held;
};

Claims& TheClaims() {
  static Claims* const claims = new Claims();
  return *claims;
}

}  // namespace

const char* FamilyName(DeviceFamily family) noexcept {
  switch (family) {
    case DeviceFamily::kPwm:
      return "PWM";
    case DeviceFamily::kDigitalPwm:
      return "dPWM";
    case DeviceFamily::kDio:
      return "DIO";
    case DeviceFamily::kAnalogInput:
      return "AI";
    case DeviceFamily::kAnalogOutput:
      return "AO";
    case DeviceFamily::kEncoder:
      return "Encoder";
    case DeviceFamily::kRelay:
      return "Relay";
  }
  return "?";
}

ChannelError::ChannelError(DeviceFamily family, int channel, ClaimRefusal refusal,
                           const std::string& message)
    : std::runtime_error{message}, m_family{family}, m_channel{channel}, m_refusal{refusal} {}

ChannelError::~ChannelError() = default;

namespace detail {

// Either records the channel or throws. When it throws, the destructor does not run for this
// object, so a refused claim never erases the entry of the device that holds the channel.
ChannelClaim::ChannelClaim(DeviceFamily family, int channel, LineUse use)
    : m_family{family}, m_channel{channel} {
  const int count = ChannelCount(family);
  if (channel < 0 || channel >= count) {
    // A count of 10 reads "channels 0 to 9"; a count of 0 has its own wording, since it would
    // otherwise read "0 to -1".
    const std::string range =
        count == 0 ? "this controller has no " + std::string{FamilyName(family)} + " channel"
                   : "this controller has " + std::string{FamilyName(family)} + " channels 0 to " +
                         std::to_string(count - 1);
    throw ChannelError{family, channel, ClaimRefusal::kOutOfRange,
                       ChannelName(family, channel) + " is out of range: " + range};
  }
  Claims& claims = TheClaims();
  std::lock_guard lock{claims.mutex};
  // Looks up and inserts in one step under the lock, so two threads cannot both get a channel. An
  // existing entry is left as it was, and `it` then points to the holder's.
  const auto [it, claimed] = claims.held.try_emplace({family, channel}, use);
  if (claimed) return;
  // The direction is to blame only when both sides name one and they differ, as input against
  // output. With kAny on either side, or the same use twice, the refusal is kInUse.
  if (use != LineUse::kAny && it->second != LineUse::kAny && it->second != use) {
    throw ChannelError{family, channel, ClaimRefusal::kOtherDirection,
                       ChannelName(family, channel) + " is already in use as " +
                           UseName(it->second) + ": a line cannot be both an input and an output"};
  }
  throw ChannelError{family, channel, ClaimRefusal::kInUse,
                     ChannelName(family, channel) + " is already in use by another device"};
}

// The answer holds for the moment of the lock; another thread may claim or release right after.
bool AnyChannelClaimed() {
  Claims& claims = TheClaims();
  std::lock_guard lock{claims.mutex};
  return !claims.held.empty();
}

ChannelClaim::~ChannelClaim() {
  Claims& claims = TheClaims();
  std::lock_guard lock{claims.mutex};
  claims.held.erase({m_family, m_channel});
}

}  // namespace detail
}  // namespace halsim::robot
