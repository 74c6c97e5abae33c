#pragma once

// The tool's commands. Each returns the process's exit code (see ExitCodes.h).

#include <cstddef>
#include <optional>
#include <string>

#include "Options.h"

namespace ostrel::cli {

/// Prints every entry under `prefix`, in the dashboard's order of paths; nothing under it is
/// an unknown path.
int RunList(const GlobalOptions& options, const std::string& prefix);

/// Prints the value of the entry at `path`; for a table, says so and names what is under it.
int RunGet(const GlobalOptions& options, const std::string& path);

struct SetArguments {
  std::string path;
  std::string value;
  /// "boolean", "double" or "string"; empty: take the type of the existing entry.
  std::string type;
  /// Marks the entry persistent (true) or not (false) with the value; unset: as it is.
  std::optional<bool> persistent;
};
/// Sets an entry, parsing the value as the entry's type (or the given one), then watches
/// what becomes of the write (see WriteSettling.h): a value the simulation put back is a
/// refused value. With --json prints what the table then holds.
int RunSet(const GlobalOptions& options, const SetArguments& arguments);

struct PersistArguments {
  std::string path;
  /// Whether to mark the entry persistent or clear the mark.
  bool persistent = true;
};
/// Marks the entry at a path persistent, or clears the mark, leaving its value alone.
int RunPersist(const GlobalOptions& options, const PersistArguments& arguments);

struct WatchArguments {
  std::string prefix;
  /// Stop after this many entry changes (lines after the snapshot); 0 watches until SIGINT
  /// or SIGTERM.
  std::size_t count = 0;
};
/// Prints the entries under a prefix as `ls` does, then each change as it arrives, one line
/// in the same columns: a new value, a new entry, or a persistent mark set or cleared (a
/// value the server sends again unchanged is no change). With nothing under the prefix
/// yet, says that it waits for entries to appear.
int RunWatch(const GlobalOptions& options, const WatchArguments& arguments);

struct RecordArguments {
  std::string file;
  std::string prefix;
  /// Stop after this many seconds; 0 records until SIGINT or SIGTERM.
  double durationSeconds = 0.0;
  bool overwrite = false;
};
/// Records the entries under a prefix, then every update, to an MCAP file (see
/// ostrel/client/Recorder.h), showing progress on standard error, until the duration has
/// passed or SIGINT or SIGTERM; the file is complete then. An existing file is refused
/// unless `overwrite`.
int RunRecord(const GlobalOptions& options, const RecordArguments& arguments);

struct PlaybackArguments {
  /// "play", "pause", "seek", "speed" or "loop".
  std::string action;
  /// Seconds for seek, the factor for speed, on or off for loop; empty for play and pause.
  std::string value;
};
/// Controls the replay a server serves (see ostrel replay) by writing its replay/ table:
/// play, pause, seek to a time, set the speed, turn looping on or off. A server without a
/// replay is an unknown path; a write the replay refuses, a refused value.
int RunPlayback(const GlobalOptions& options, const PlaybackArguments& arguments);

struct ClockArguments {
  /// "play", "pause", "step" or "speed"; empty: show the clock.
  std::string action;
  /// Periods for step (1 when empty), the factor for speed; empty for play and pause.
  std::string value;
};
/// Shows or controls the simulated clock a server runs, through its clock/ table: prints
/// its state, or plays, pauses, steps N robot periods or sets the speed (0.1 to 10), waits
/// until the clock shows the command taken (a step: its iterations have run and the clock
/// has paused), then prints the state. A server without a clock is an unknown path; a
/// value the clock refuses, a refused value.
int RunClock(const GlobalOptions& options, const ClockArguments& arguments);

}  // namespace ostrel::cli
