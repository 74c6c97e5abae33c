#pragma once

// A simulated clock's changes during a recording (play, pause, steps, speeds, the end),
// kept for the closing metadata, so that a reader can tell from the file how the log
// times relate to the wall clock: when the run was paused, stepped or sped up.
//
// Threads. Add from the clock's listener calls, Text from the recorder's stop; one mutex.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "ostrel/SimulationClock.h"

namespace ostrel::detail::recording {

class ClockChanges {
 public:
  /// The most changes kept; later ones are counted only.
  static constexpr std::size_t kMostKept = 10000;

  /// `status` took effect at `wallNs` (nanoseconds since the Unix epoch).
  void Add(const ClockStatus& status, std::uint64_t wallNs);
  /// The changes as a JSON array, oldest first: [{"simulated_s":12.5,"wall_time_ns":...,
  /// "state":"paused","speed":1,"fast":false}, ...].
  std::string Text() const;
  /// Changes not kept, past kMostKept.
  std::uint64_t Dropped() const;

 private:
  struct Change {
    ClockStatus status;
    std::uint64_t wallNs = 0;
  };

  mutable std::mutex m_mutex;
  std::vector<Change> m_changes;
  std::uint64_t m_dropped = 0;
};

}  // namespace ostrel::detail::recording
