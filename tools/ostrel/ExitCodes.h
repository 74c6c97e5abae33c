#pragma once

// The tool's exit codes, which scripts rely on, and how a client error maps to them.

#include <string_view>

#include "ostrel/client/Result.h"

namespace ostrel::cli {

enum ExitCode : int {
  kExitOk = 0,
  /// The server could not be reached, did not answer in time, or dropped the connection.
  kExitConnection = 1,
  /// The path names no entry.
  kExitUnknownPath = 2,
  /// The value was refused: wrong type for the entry, or not a value of the type.
  kExitBadValue = 3,
  /// Any other error the server reported, or a reply the tool could not understand.
  kExitOtherError = 4,
};

/// The exit code for a failed client call.
ExitCode ExitCodeFor(const client::Error& error) noexcept;

}  // namespace ostrel::cli
