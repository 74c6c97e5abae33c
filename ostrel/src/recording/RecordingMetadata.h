#pragma once

// The Metadata records of a recording: what wrote it and when it began ("recording",
// written first), and how it ended ("recording_end", written at Close), so that a viewer's
// metadata panel and any script can tell a lossless recording from a coalesced one and see
// what was lost.

#include <cstdint>
#include <optional>
#include <string>

#include "mcap/Records.h"

namespace ostrel::detail::recording {

/// A run on a simulated clock, as a recording's metadata tells it: its log times are the
/// run's wall-clock start plus the simulated time.
struct SimulatedStart {
  /// The wall clock at simulated time 0, nanoseconds since the Unix epoch.
  std::uint64_t runStartNs = 0;
  /// The simulated time when the recording began, nanoseconds.
  std::uint64_t simulatedNs = 0;
  /// The wall clock when the recording began.
  std::uint64_t wallNs = 0;
};

struct RecordingStart {
  /// The server's name and version, "ostrel/0.1.0".
  std::string server;
  /// The log time of the recording's start, nanoseconds since the Unix epoch: the wall
  /// clock, or the run's start plus the simulated time.
  std::uint64_t startNs = 0;
  /// The server's update period, in seconds.
  double updateRate = 0.0;
  /// "in-process" or "network".
  std::string recorder;
  /// One sentence on what the messages hold: every change, or the server's updates.
  std::string mode;
};

/// How a simulated clock ran during a recording.
struct SimulatedEnd {
  /// The simulated time when the recording ended, nanoseconds.
  std::uint64_t simulatedNs = 0;
  /// The wall clock then.
  std::uint64_t wallNs = 0;
  /// The clock's changes meanwhile, as ClockChanges::Text gives them, and those not kept.
  std::string changes;
  std::uint64_t changesDropped = 0;
};

struct RecordingEnd {
  /// The log time of the end.
  std::uint64_t endNs = 0;
  std::uint64_t messages = 0;
  /// Changes the recorder could not keep (its queue was full).
  std::uint64_t droppedChanges = 0;
  /// Why the recording ended early, or empty.
  std::string stoppedBy;
  /// The server's update period at the end, in seconds; 0 when not known.
  double updateRate = 0.0;
};

/// "recording": server, start_time and start_time_ns (the first log time), update_rate_s,
/// recorder and mode; on a simulated clock also clock ("simulated"), run_start_time and
/// run_start_time_ns (the wall clock at simulated time 0),
/// start_simulated_s and start_wall_time_ns (when the recording began, on each clock).
mcap::Metadata StartMetadata(const RecordingStart& start,
                             const std::optional<SimulatedStart>& simulated = std::nullopt);
/// "recording_end": end_time and end_time_ns (the last log time), messages,
/// dropped_changes, stopped_by and update_rate_s when known; on a simulated clock also
/// end_simulated_s, end_wall_time_ns, clock_changes (a JSON array) and
/// clock_changes_dropped.
mcap::Metadata EndMetadata(const RecordingEnd& end,
                           const std::optional<SimulatedEnd>& simulated = std::nullopt);

/// Nanoseconds since the Unix epoch as RFC 3339 UTC: "2024-05-01T12:00:00.123456789Z".
std::string UtcTimeText(std::uint64_t ns);

/// The wall clock now, in nanoseconds since the Unix epoch.
std::uint64_t WallClockNs() noexcept;

}  // namespace ostrel::detail::recording
