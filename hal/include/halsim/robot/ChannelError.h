#pragma once

// Why a device could not claim its channel.
//
// Every device of the robot API claims one channel of its family when it is constructed
// and releases it when destroyed. A claim is refused, with a ChannelError thrown from the
// device's constructor, when the channel is outside the controller's range, when another
// device holds it already, or when a DIO line held as an input is claimed as an output
// (or the other way round). The message names the family and the channel:
//
//     PWM channel 3 is already in use by another device
//     AI channel 9 is out of range: this controller has AI channels 0 to 7
//     DIO channel 0 is already in use as an input: a line cannot be both an input and an output

#include <stdexcept>
#include <string>

#include "halsim/robot/Export.h"

namespace halsim::robot {

/// The device families whose channels a robot claims, named as the simulation's tables
/// name them (sim/PWM, sim/DIO, ...).
enum class DeviceFamily { kPwm, kDigitalPwm, kDio, kAnalogInput, kAnalogOutput, kEncoder, kRelay };

/// The family's short name as the tables show it: "PWM", "dPWM", "DIO", "AI", "AO",
/// "Encoder" or "Relay".
HALSIM_ROBOT_API const char* FamilyName(DeviceFamily family) noexcept;

/// Why a claim was refused.
enum class ClaimRefusal {
  kOutOfRange,      ///< no such channel on this controller
  kInUse,           ///< another device holds the channel
  kOtherDirection,  ///< a DIO line held as an input claimed as an output, or the reverse
};

/// Thrown by a device's constructor when its channel cannot be claimed.
class HALSIM_ROBOT_API ChannelError : public std::runtime_error {
 public:
  ChannelError(DeviceFamily family, int channel, ClaimRefusal refusal, const std::string& message);
  ~ChannelError() override;
  ChannelError(const ChannelError&) = default;
  ChannelError& operator=(const ChannelError&) = default;

  DeviceFamily Family() const noexcept { return m_family; }
  int Channel() const noexcept { return m_channel; }
  ClaimRefusal Refusal() const noexcept { return m_refusal; }

 private:
  DeviceFamily m_family;
  int m_channel;
  ClaimRefusal m_refusal;
};

}  // namespace halsim::robot
