#pragma once

// What one server did with the change stream.

#include <string>

namespace korvane::bench::peer {

struct PeerResult {
  /// The server's process CPU time while the stream ran (see ProcessCpu.h), in seconds.
  double cpuStatSeconds = 0.0;
  double cpuSchedSeconds = 0.0;
  /// Of that, what the process making the stream spent pacing it (ours makes it in the
  /// server's process; mosquitto's publisher is a process of its own, not counted).
  double pacingSeconds = 0.0;
  /// How long the stream ran.
  double seconds = 0.0;
  /// Whether every subscriber ended holding the last value of every entry.
  bool allReceived = false;
  /// Empty when the run went through; otherwise what failed.
  std::string error;
};

/// Our table server in a process of its own (this program, started with kServeArgument),
/// with 50 clients of the client library subscribed.
PeerResult RunOstrel(const std::string& self);
/// The child's side: serves and makes the stream; returns the exit code.
int ServeOstrel();
inline constexpr const char* kServeArgument = "--serve-ostrel";

/// mosquitto on a free loopback port, with 50 MQTT subscribers and one publisher that
/// either coalesces each entry to its latest value every update interval or relays every
/// change as it comes.
PeerResult RunMosquitto(const std::string& program, bool coalesce);

}  // namespace korvane::bench::peer
