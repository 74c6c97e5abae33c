/*
 * Gives the sessions of a server their common starting state, with the allow-list already in the
 * form OriginListed compares against.
 */
#include "server/foxglove/FoxgloveShared.h"

#include <chrono>
#include <random>

#include "server/foxglove/Handshake.h"

namespace ostrel::detail::server::foxglove {

std::uint64_t SystemWallClockNs() {
  // The system clock's tick length varies by platform, so the count is converted to nanoseconds
  // first.
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count());
}

FoxgloveShared::FoxgloveShared(const std::vector<std::string>& allowed)
    : origins{NormalizeOrigins(allowed)},
      runId{MakeSessionId(SystemWallClockNs(), std::random_device{}())} {}

}  // namespace ostrel::detail::server::foxglove
