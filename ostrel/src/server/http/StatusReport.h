#pragma once

// The body of GET /status: the server, its update rate, the tree's size and every client.

#include <string>

namespace ostrel::detail::server {

class ServerState;

/// Calls into the store (for the entry count); I/O thread.
std::string StatusReport(const ServerState& state);

}  // namespace ostrel::detail::server
