#pragma once

// A loopback port with nothing listening on it, for tests of refused connections.

#include <cstdint>

namespace testkit {

/// Binds an ephemeral port on 127.0.0.1 and closes it again: until someone else binds it,
/// a connection there is refused. Returns 0 when no socket could be made.
std::uint16_t UnusedLoopbackPort();

}  // namespace testkit
