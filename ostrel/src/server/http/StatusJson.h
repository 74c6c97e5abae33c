#pragma once

// The body of GET /status as JSON, from its parts. A pure function; StatusReport gathers
// the parts from a running server.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/fanout/ClientStatus.h"
#include "serverlink/PersistenceStatus.h"

namespace ostrel::detail::server {

struct StatusInfo {
  std::string_view server;
  double updateRate = 0.0;
  std::size_t entries = 0;
  std::vector<ClientStatus> clients;
  /// The persistence file's state; nullopt when the server runs without one.
  std::optional<PersistenceStatus> persistence{};
};
/// The body of GET /status.
std::string EncodeStatus(const StatusInfo& status);

}  // namespace ostrel::detail::server
