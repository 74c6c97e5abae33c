#pragma once

// Limits of the Foxglove endpoint where they differ from the server's own protocol.

#include <cstddef>

namespace ostrel::detail::server::foxglove {

/// Largest message a Foxglove client may send: the apps list every parameter name in one
/// subscribeParameterUpdates, which a large tree takes past the own protocol's limit.
inline constexpr std::size_t kMaxClientMessageBytes = std::size_t{4} << 20;

}  // namespace ostrel::detail::server::foxglove
