#pragma once

// The replay's own table, "replay/" (see ostrel/Replay.h): where playback is, published as
// the process's own values after every command, at every end and wrap, and as time moves.

#include <cstdint>
#include <string>

#include "ostrel/Handles.h"
#include "replay/ReplayClock.h"

namespace ostrel::detail::replay {

class ReplayTable {
 public:
  /// Makes the entries and sets those that never change.
  ReplayTable(InstanceHandle instance, DataRange data, const std::string& file);

  /// Publishes `state` (replay/time, replay/playing, replay/speed, replay/state) and `loop`.
  void Publish(const PlaybackState& state, bool loop) const;
  /// Publishes replay/time alone.
  void PublishTime(std::uint64_t logTime) const;

  EntryHandle Time() const noexcept { return m_time; }
  EntryHandle Playing() const noexcept { return m_playing; }
  EntryHandle Speed() const noexcept { return m_speed; }
  EntryHandle Loop() const noexcept { return m_loop; }

  /// Seconds from the data's start.
  double ToSeconds(std::uint64_t logTime) const noexcept;
  /// The log time `seconds` from the data's start, clamped to the data.
  std::uint64_t ToLogTime(double seconds) const noexcept;

 private:
  DataRange m_data;
  EntryHandle m_time;
  EntryHandle m_playing;
  EntryHandle m_speed;
  EntryHandle m_loop;
  EntryHandle m_state;
};

/// "playing", "paused" or "ended".
const char* PhaseName(PlaybackPhase phase) noexcept;

}  // namespace ostrel::detail::replay
