#pragma once

// Loads the built plug-in through the HAL loader, then moves its table server from its
// fixed port to a free loopback port, so that a benchmark runs beside a korvane-sim (or a
// test) that holds port 1735.

#include <cstdint>
#include <string>

namespace korvane::bench {

/// Loads the plug-in at `pluginPath` and restarts the default instance's server on a free
/// loopback port, waiting until a client can connect. Returns that port, or 0 with `error`
/// set.
std::uint16_t LoadPluginOnFreePort(const char* pluginPath, std::string& error);

/// Stops the default instance (server and notifier) and the plug-in's HAL callbacks.
void UnloadPlugin();

}  // namespace korvane::bench
