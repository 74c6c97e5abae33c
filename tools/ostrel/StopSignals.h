#pragma once

// Ctrl-C and SIGTERM as a request to stop, for the commands that run until told to (watch,
// record, replay): they look at the flag between waits and end cleanly. A second signal
// ends the process at once (exit code 130), with the line the command gave for it: a stop
// that is slow (a server that does not answer, a disk that does not take the last chunk)
// never keeps a user waiting on a second Ctrl-C.

#include <string_view>

namespace ostrel::cli {

/// Makes SIGINT and SIGTERM set the stop flag instead of ending the process, and a second
/// one end it at once.
void InstallStopHandlers();
/// Whether SIGINT or SIGTERM has arrived since InstallStopHandlers.
bool StopRequested() noexcept;
/// The line printed on standard error when a second signal ends the process at once (say,
/// where the file recorded so far is); none by default. Lines longer than 500 bytes are cut.
void SetLineForStopAtOnce(std::string_view line) noexcept;

}  // namespace ostrel::cli
