#pragma once

// What one server did with the change stream.

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "Percentiles.h"

namespace korvane::bench::peer {

/// The arrivals one subscriber saw: when each value came, and which change set it.
struct Arrival {
  std::chrono::steady_clock::time_point at;
  long long change = 0;
};

struct PeerResult {
  std::size_t subscribers = 0;
  /// The server's process CPU time while the stream ran (see ProcessCpu.h), in seconds.
  double cpuStatSeconds = 0.0;
  double cpuSchedSeconds = 0.0;
  /// Of that, what the process making the stream spent pacing it (ours makes it in the
  /// server's process; mosquitto's publisher is a process of its own, not counted).
  double pacingSeconds = 0.0;
  /// How long the stream ran.
  double seconds = 0.0;
  /// Whether every subscriber ended holding the last value of every entry, none of them
  /// disconnected.
  bool allReceived = false;
  /// How old each value was when it reached a subscriber (milliseconds since the change
  /// that set it was due), over every arrival at every subscriber.
  Summary staleness;
  /// Ours: bytes the server wrote per entry value it sent while the stream ran (the
  /// messages' payloads), and its resident memory per subscriber connected and subscribed
  /// before the stream began (kB). Zero where not measured.
  double bytesPerValue = 0.0;
  double idleKilobytesPerClient = 0.0;
  /// Empty when the run went through; otherwise what failed.
  std::string error;
};

/// Staleness of every arrival: when it came against when its change was due, the stream
/// having started at `start` (ms).
Summary Staleness(const std::vector<std::vector<Arrival>>& arrivals,
                  std::chrono::steady_clock::time_point start);

/// Our table server in a process of its own (this program, started with kServeArgument),
/// with `subscribers` clients of the client library, in the compact encoding or JSON,
/// subscribed; with `stalled`, one client more subscribes and never reads.
PeerResult RunOstrel(const std::string& self, std::size_t subscribers, bool compact,
                     bool stalled = false);
/// The child's side: serves and makes the stream once `subscribers` are connected; returns
/// the exit code.
int ServeOstrel(std::size_t subscribers);
inline constexpr const char* kServeArgument = "--serve-ostrel";

/// mosquitto on a free loopback port, with `subscribers` MQTT subscribers and one publisher
/// that either coalesces each entry to its latest value every update interval or relays
/// every change as it comes.
PeerResult RunMosquitto(const std::string& program, bool coalesce, std::size_t subscribers);

}  // namespace korvane::bench::peer
