#pragma once

// What one server serves over HTTP besides /status: the files of its web root, and the two
// WebSocket protocols an upgrade may become, each with what its sessions share. Made once
// by the server's listener and shared by every HTTP connection it accepts.

#include <filesystem>
#include <memory>

#include "server/ServerSettings.h"
#include "server/foxglove/FoxgloveShared.h"
#include "server/json/JsonShared.h"

namespace ostrel::detail::server {

struct Endpoints {
  explicit Endpoints(const ServerSettings& settings);

  /// The options' web root, or the installed dashboard's when they name none.
  const std::filesystem::path webRoot;
  const std::shared_ptr<JsonShared> json;
  const std::shared_ptr<foxglove::FoxgloveShared> foxglove;
};

}  // namespace ostrel::detail::server
