#pragma once

// The Metadata records of a recording: what wrote it and when it began ("recording",
// written first), and how it ended ("recording_end", written at Close), so that a viewer's
// metadata panel and any script can tell a lossless recording from a coalesced one and see
// what was lost.

#include <cstdint>
#include <string>

#include "mcap/Records.h"

namespace ostrel::detail::recording {

struct RecordingStart {
  /// The server's name and version, "ostrel/0.1.0".
  std::string server;
  /// Wall clock, nanoseconds since the Unix epoch.
  std::uint64_t startNs = 0;
  /// The server's update period, in seconds.
  double updateRate = 0.0;
  /// "in-process" or "network".
  std::string recorder;
  /// One sentence on what the messages hold: every change, or the server's updates.
  std::string mode;
};

struct RecordingEnd {
  std::uint64_t endNs = 0;
  std::uint64_t messages = 0;
  /// Changes the recorder could not keep (its queue was full).
  std::uint64_t droppedChanges = 0;
  /// Why the recording ended early, or empty.
  std::string stoppedBy;
  /// The server's update period at the end, in seconds; 0 when not known.
  double updateRate = 0.0;
};

mcap::Metadata StartMetadata(const RecordingStart& start);
mcap::Metadata EndMetadata(const RecordingEnd& end);

/// Nanoseconds since the Unix epoch as RFC 3339 UTC: "2024-05-01T12:00:00.123456789Z".
std::string UtcTimeText(std::uint64_t ns);

/// The wall clock now, in nanoseconds since the Unix epoch.
std::uint64_t WallClockNs() noexcept;

}  // namespace ostrel::detail::recording
