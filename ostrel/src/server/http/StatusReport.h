#pragma once

// The body of GET /status: the server, its update rate, the tree's size, every client and
// the persistence file.

#include <string>

namespace ostrel::detail::server {

class ServerState;

/// Calls into the store (for the entry count and the persistence); I/O thread.
std::string StatusReport(const ServerState& state);

}  // namespace ostrel::detail::server
