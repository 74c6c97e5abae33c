#pragma once

// The server's fixed limits, as announced to every client in its hello.

#include <chrono>
#include <cstddef>

#include "wire/ProtocolLimits.h"

namespace ostrel::detail::server {

/// The protocol's own limits (its version, message and path sizes) are the wire's.
using wire::kMaxMessageBytes;
/// Largest number of entries in the tree that a client's set may create.
inline constexpr std::size_t kMaxEntries = 10000;
/// Largest number of prefixes one client may be subscribed to at once.
inline constexpr std::size_t kMaxSubscriptions = 32;
/// Largest number of WebSocket clients at once.
inline constexpr std::size_t kMaxClients = 64;

/// An update message is closed and a new one started past this size, so that clients with
/// modest message limits can follow a busy tree.
inline constexpr std::size_t kUpdateSplitBytes = 65536;
/// Outgoing bytes waiting for one client above which no new update is built for it, and
/// which, held for longer than kSlowClientGrace, get it closed with 1008.
/// After an idle period a change goes out this soon, so that the rest of the same
/// publication (a provider writes a whole channel at once) goes out with it.
inline constexpr std::chrono::milliseconds kIdleBatchDelay{1};
inline constexpr std::size_t kMaxQueuedBytes = std::size_t{4} << 20;
inline constexpr std::chrono::milliseconds kSlowClientGrace{3000};
/// How long a closing handshake may take before the socket is simply closed.
inline constexpr std::chrono::milliseconds kCloseDeadline{10000};
/// How long Stop waits for the connections to close before abandoning them.
inline constexpr std::chrono::milliseconds kStopGrace{2000};

/// Limits of plain HTTP requests: header and body sizes and the time to read one request.
inline constexpr std::size_t kMaxHttpHeaderBytes = 8192;
inline constexpr std::size_t kMaxHttpBodyBytes = 8192;
inline constexpr std::chrono::seconds kHttpReadTimeout{30};

}  // namespace ostrel::detail::server
