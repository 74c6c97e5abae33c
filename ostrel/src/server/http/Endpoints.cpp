/*
 * Settles the web root, using the default when the settings leave it empty, and creates each
 * protocol's shared state.
 */
#include "server/http/Endpoints.h"

#include "server/http/WebRoot.h"

namespace ostrel::detail::server {

Endpoints::Endpoints(const ServerSettings& settings)
    : webRoot{settings.webRoot.empty() ? DefaultWebRoot() : settings.webRoot},
      json{std::make_shared<JsonShared>()},
      foxglove{std::make_shared<foxglove::FoxgloveShared>(settings.foxgloveOrigins)} {}

}  // namespace ostrel::detail::server
