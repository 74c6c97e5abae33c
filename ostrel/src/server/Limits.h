#pragma once

// The server's fixed limits and timings; those a server may be started with are in
// ostrel::ServerLimits (ostrel/ServerOptions.h).

#include <chrono>
#include <cstddef>

#include "wire/ProtocolLimits.h"

namespace ostrel::detail::server {

/// The protocol's own limits (its version, message and path sizes) are the wire's.
using wire::kMaxMessageBytes;

/// An update message is closed and a new one started past this size, so that clients with
/// modest message limits can follow a busy tree.
inline constexpr std::size_t kUpdateSplitBytes = 65536;
/// The window of the change feed's collections: under a flood of changes, at most one per
/// window.
inline constexpr std::chrono::microseconds kCollectionWindow{100};
/// How long a change after a quiet time waits for others: not at all. The flush collects
/// the feed first, so that the rest of a publication made before the I/O thread got to it
/// (a provider writes a whole channel at once, in microseconds) travels with it; the
/// pacing coalesces only what comes within a period of the last update.
inline constexpr std::chrono::microseconds kQuietBatchDelay{0};
/// At most one line per this interval tells of clients refused for want of room.
inline constexpr std::chrono::seconds kRefusalLogInterval{10};
/// How long Stop waits for the connections to close before abandoning them.
inline constexpr std::chrono::milliseconds kStopGrace{2000};

/// Limits of plain HTTP requests: header and body sizes and the time to read one request.
inline constexpr std::size_t kMaxHttpHeaderBytes = 8192;
inline constexpr std::size_t kMaxHttpBodyBytes = 8192;
inline constexpr std::chrono::seconds kHttpReadTimeout{30};

}  // namespace ostrel::detail::server
