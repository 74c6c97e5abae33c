#pragma once

// What the rest of the robot API asks of the record of claimed channels.

namespace halsim::robot::detail {

/// Whether any device holds a channel now.
bool AnyChannelClaimed();

}  // namespace halsim::robot::detail
