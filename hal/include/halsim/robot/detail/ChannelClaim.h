#pragma once

// The claim a device holds on its channel for as long as it lives. Part of the devices'
// layout, not of the API a robot program uses.

#include "halsim/robot/ChannelError.h"
#include "halsim/robot/Export.h"

namespace halsim::robot::detail {

/// How a DIO line is used; other families have one use only.
enum class LineUse { kAny, kInput, kOutput };

/// Claims `channel` of `family` in its constructor, or throws ChannelError; releases it in
/// its destructor. Claims are process-wide and may be made from any thread.
class HALSIM_ROBOT_API ChannelClaim {
 public:
  ChannelClaim(DeviceFamily family, int channel, LineUse use = LineUse::kAny);
  ~ChannelClaim();
  ChannelClaim(const ChannelClaim&) = delete;
  ChannelClaim& operator=(const ChannelClaim&) = delete;

  DeviceFamily Family() const noexcept { return m_family; }
  int Channel() const noexcept { return m_channel; }

 private:
  DeviceFamily m_family;
  int m_channel;
};

}  // namespace halsim::robot::detail
