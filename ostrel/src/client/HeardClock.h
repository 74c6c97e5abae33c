#pragma once

// A server's simulated clock as a client hears it, through the clock's table (clock/time,
// clock/start_wall_time, clock/state, ...): the time a recording stamps what it hears with,
// the run's wall-clock start plus the latest clock/time heard, and the clock's changes
// heard, for the recording's closing metadata.
//
// clock/time travels with the changes of its tick, so an update's entries are stamped with
// the clock/time of that same update: at worst one coalescing period late (the simulated
// time that ran meanwhile: at a speed X, X times the update period; unthrottled, however
// far the simulation went in it).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ostrel/SimulationClock.h"
#include "ostrel/client/Client.h"
#include "recording/ClockChanges.h"

namespace ostrel::client::detail {

class HeardClock {
 public:
  /// Takes the clock's entries of a snapshot or an update, heard at `wallNs` (the wall
  /// clock, nanoseconds since the Unix epoch); other entries are passed over. A change of
  /// state, speed or fastness from the last heard is kept as a clock change, except in the
  /// first entries taken (the clock as it was when the recording began).
  void Take(const std::vector<EntryValue>& entries, std::uint64_t wallNs);

  /// Whether the server serves a simulated clock: its start and its time were heard, and
  /// its controls take clients' writes. A replay of a recording that holds a clock's table
  /// serves that table read only: it is the recording's, not a clock of the server's.
  bool Simulated() const noexcept { return m_startWallNs && m_timeNs && m_controlled; }
  /// The wall clock at simulated time 0, nanoseconds since the Unix epoch.
  std::uint64_t StartWallNs() const noexcept { return m_startWallNs.value_or(0); }
  /// The latest simulated time heard, nanoseconds.
  std::uint64_t TimeNs() const noexcept { return m_timeNs.value_or(0); }
  /// The log time of what is heard now: the run's start plus the simulated time.
  std::uint64_t LogNs() const noexcept { return StartWallNs() + TimeNs(); }

  const ostrel::detail::recording::ClockChanges& Changes() const noexcept { return m_changes; }

 private:
  std::optional<std::uint64_t> m_startWallNs;
  std::optional<std::uint64_t> m_timeNs;
  bool m_controlled = false;
  ClockStatus m_status;
  bool m_taken = false;
  ostrel::detail::recording::ClockChanges m_changes;
};

}  // namespace ostrel::client::detail
