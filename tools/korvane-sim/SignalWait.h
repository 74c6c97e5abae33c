#pragma once

// Waiting for the signals that stop the host.
//
// SIGINT, SIGTERM and SIGUSR1 are blocked in the main thread before anything else runs, so
// every thread an extension starts inherits the block and no signal handler ever runs on
// some arbitrary thread: the signals stay pending until the main thread takes one with
// WaitForTerminationSignal. SIGUSR1 is how the host stops itself (RequestStop: the run has
// reached its end time); from outside it stops the host as SIGTERM does.

#include <chrono>

namespace korvane::sim {

/// Blocks SIGINT, SIGTERM and SIGUSR1 in the calling thread (and so in every thread it starts), and
/// ignores SIGPIPE so that a write to a closed socket or pipe fails instead of killing the
/// host. Call first thing in main.
void BlockTerminationSignals();

/// Waits until SIGINT, SIGTERM or SIGUSR1 arrives; returns its number.
int WaitForTerminationSignal();

/// Waits at most `limit` for SIGINT, SIGTERM or SIGUSR1; returns its number, or 0 when none
/// came.
int WaitForTerminationSignalFor(std::chrono::milliseconds limit);

/// Makes the waits above return, from any thread (SIGUSR1 to the process). Async-signal-safe.
void RequestStop();

}  // namespace korvane::sim
