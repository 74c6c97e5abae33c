// The public ways to start a server with options, and the one place where the server's
// settings are read from the environment.
#include "ostrel/ServerOptions.h"

#include <cstdlib>

#include "InstanceRegistry.h"

namespace ostrel {
namespace {

const char* Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

}  // namespace

ServerOptions ServerOptionsFromEnvironment(std::string_view persistFilename,
                                           const char* listenAddress, unsigned int port) {
  ServerOptions options;
  options.persistFilename.assign(persistFilename);
  if (listenAddress != nullptr && *listenAddress != '\0') {
    options.listenAddress = listenAddress;
  } else if (const char* env = Environment("OSTREL_LISTEN_ADDRESS")) {
    options.listenAddress = env;
  }
  options.port = port;
  if (const char* env = Environment("OSTREL_WEB_ROOT")) options.webRoot = env;
  return options;
}

void StartServer(InstanceHandle instance, const ServerOptions& options) {
  if (auto* store = detail::FindInstance(instance); store != nullptr) {
    store->Server().Start(options);
  }
}

}  // namespace ostrel
