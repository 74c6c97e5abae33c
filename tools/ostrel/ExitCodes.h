#pragma once

// The tool's exit codes, which scripts rely on, and how a client error maps to them.

#include <string_view>

#include "ostrel/client/Result.h"

namespace ostrel::cli {

enum ExitCode : int {
  kExitOk = 0,
  /// The server could not be reached, did not answer in time, or dropped the connection.
  kExitConnection = 1,
  /// The path names no entry (a table is no entry), or nothing is under the prefix; for
  /// `playback`, the server serves no replay.
  kExitUnknownPath = 2,
  /// The value was refused: wrong type for the entry, not a value of the type, or put back
  /// by the simulation, which kept its own.
  kExitBadValue = 3,
  /// Any other error the server reported (a path it cannot hold: empty, over 255 bytes, with
  /// control characters, not UTF-8; an entry that is read only, as an output of the
  /// simulation and every recorded entry of a replay are; a persistent mark on a server that
  /// keeps no persistence file), or a reply the tool could not understand.
  kExitOtherError = 4,
  /// `replay`: the file cannot be replayed (missing, not MCAP, nothing replayable in it).
  kExitCannotReplay = 5,
  /// `replay`: the table server could not start (the port in use, an address not of this
  /// machine).
  kExitCannotServe = 6,
  /// A usage error: an unknown command or option, a missing or malformed argument. Not 2,
  /// which scripts take for an unknown path: sysexits' EX_USAGE.
  kExitUsage = 64,
};

/// The exit code for a failed client call.
ExitCode ExitCodeFor(const client::Error& error) noexcept;

}  // namespace ostrel::cli
