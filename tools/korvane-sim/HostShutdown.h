#pragma once

// The host's orderly stop, once a termination signal has arrived.

#include <functional>

namespace korvane::sim {

/// Stops everything that could still call into an extension, in this order:
///  1. `stopRobotProgram`, when given: the robot program that drives the simulation, so
///     that no setter runs any more;
///  2. the default table instance's server and notifier thread, so that no client's write
///     reaches a table listener (and from there a setter);
///  3. every HAL change callback, so that nothing left can call into an extension.
/// The extensions' own static objects are destroyed afterwards, when main returns.
void ShutDownHost(const std::function<void()>& stopRobotProgram);

}  // namespace korvane::sim
