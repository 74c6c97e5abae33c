#pragma once

// Ctrl-C and SIGTERM as a request to stop, for the commands that run until told to (watch,
// record): they look at the flag between waits and end cleanly.

namespace ostrel::cli {

/// Makes SIGINT and SIGTERM set the stop flag instead of ending the process.
void InstallStopHandlers();
/// Whether SIGINT or SIGTERM has arrived since InstallStopHandlers.
bool StopRequested() noexcept;

}  // namespace ostrel::cli
