/*
 * Loads the plug-in, restarts the default instance's server on a system-chosen port and polls with
 * short-lived clients until one connects. A failure at any step gives port 0 and a message.
 */
#include "PluginServer.h"

#include <chrono>
#include <thread>

#include "halsim/Callbacks.h"
#include "halsim/Extensions.h"
#include "ostrel/HandleFunctions.h"
#include "ostrel/client/Client.h"

namespace korvane::bench {

using namespace std::chrono_literals;

std::uint16_t LoadPluginOnFreePort(const char* pluginPath, std::string& error) {
  char loadError[512] = {};
  if (HALSIM_LoadExtension(pluginPath, loadError, sizeof loadError) != HALSIM_LOAD_OK) {
    error = loadError;
    return 0;
  }
  const ostrel::InstanceHandle instance = ostrel::GetDefaultInstance();
  ostrel::StartServer(instance, "", "127.0.0.1", 0);
  // With port 0 requested, the status is where the actual port is learned.
  const ostrel::ServerStatus status = ostrel::GetServerStatus(instance);
  if (!status.running || status.port == 0) {
    error = "the plug-in's server does not listen: " + status.error;
    return 0;
  }
  const auto port = static_cast<std::uint16_t>(status.port);
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    ostrel::client::Client probe;
    // A fresh client is used for each try. The deadline is checked only between tries, so the last
    // one can run past it.
    if (probe.Connect("127.0.0.1", port, 1s)) return port;
    std::this_thread::sleep_for(20ms);
  }
  error = "the plug-in's server does not answer on port " + std::to_string(port);
  return 0;
}

void UnloadPlugin() {
  ostrel::Shutdown(ostrel::GetDefaultInstance());
  HALSIM_CancelAllRegistrations();
}

}  // namespace korvane::bench
