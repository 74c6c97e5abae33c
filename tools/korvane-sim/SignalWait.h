#pragma once

// Waiting for the signals that stop the host.
//
// SIGINT and SIGTERM are blocked in the main thread before anything else runs, so every
// thread an extension starts inherits the block and no signal handler ever runs on some
// arbitrary thread: the signals stay pending until the main thread takes one with
// WaitForTerminationSignal.

#include <chrono>

namespace korvane::sim {

/// Blocks SIGINT and SIGTERM in the calling thread (and so in every thread it starts), and
/// ignores SIGPIPE so that a write to a closed socket or pipe fails instead of killing the
/// host. Call first thing in main.
void BlockTerminationSignals();

/// Waits until SIGINT or SIGTERM arrives; returns its number.
int WaitForTerminationSignal();

/// Waits at most `limit` for SIGINT or SIGTERM; returns its number, or 0 when none came.
int WaitForTerminationSignalFor(std::chrono::milliseconds limit);

}  // namespace korvane::sim
