#pragma once

// The protocol's version and its own limits, the same for every server and client.

#include <cstddef>

namespace ostrel::detail::wire {

/// The protocol version both ends speak; a client refuses a server that speaks another.
inline constexpr int kProtocolVersion = 1;
/// Largest message a client may send (a server closes the connection with 1009 on a larger one).
inline constexpr std::size_t kMaxMessageBytes = 65536;
/// Longest path a client may name, in bytes.
inline constexpr std::size_t kMaxPathBytes = 255;

}  // namespace ostrel::detail::wire
