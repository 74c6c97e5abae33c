/*
 * Writes the playback state into the entries under replay/ and converts between log times in
 * nanoseconds and seconds from the data's start. The constructor sets the values that stay fixed;
 * Publish and PublishTime write the others as playback moves.
 */
#include "replay/ReplayTable.h"

#include <cmath>

#include "ostrel/HandleFunctions.h"
#include "replay/ReplayWritePolicy.h"

namespace ostrel::detail::replay {

ReplayTable::ReplayTable(InstanceHandle instance, DataRange data, const std::string& file)
    : m_data{data},
      m_time{GetEntry(instance, kTimePath)},
      m_playing{GetEntry(instance, kPlayingPath)},
      m_speed{GetEntry(instance, kSpeedPath)},
      m_loop{GetEntry(instance, kLoopPath)},
      m_state{GetEntry(instance, kStatePath)} {
  // Start and end are whole log times in seconds, while the duration counts from the start: data
  // from 5e9 to 8e9 gives 5, 8 and 3.
  SetEntryValue(GetEntry(instance, kStartPath),
                Value::MakeDouble(static_cast<double>(data.start) / 1e9));
  SetEntryValue(GetEntry(instance, kEndPath),
                Value::MakeDouble(static_cast<double>(data.end) / 1e9));
  SetEntryValue(GetEntry(instance, kDurationPath), Value::MakeDouble(ToSeconds(data.end)));
  SetEntryValue(GetEntry(instance, kFilePath), Value::MakeString(file));
}

void ReplayTable::Publish(const PlaybackState& state, bool loop) const {
  SetEntryValue(m_playing, Value::MakeBoolean(state.phase == PlaybackPhase::kPlaying));
  SetEntryValue(m_speed, Value::MakeDouble(state.speed));
  SetEntryValue(m_loop, Value::MakeBoolean(loop));
  SetEntryValue(m_state, Value::MakeString(PhaseName(state.phase)));
  PublishTime(state.timeNs);
}

void ReplayTable::PublishTime(std::uint64_t logTime) const {
  SetEntryValue(m_time, Value::MakeDouble(ToSeconds(logTime)));
}

double ReplayTable::ToSeconds(std::uint64_t logTime) const noexcept {
  // The test comes first because the unsigned subtraction would wrap for a time before the start.
  return logTime <= m_data.start ? 0.0 : static_cast<double>(logTime - m_data.start) / 1e9;
}

std::uint64_t ReplayTable::ToLogTime(double seconds) const noexcept {
  const double span = static_cast<double>(m_data.end - m_data.start);
  if (!(seconds > 0.0)) return m_data.start;  // also NaN
  const double ns = std::round(seconds * 1e9);
  // Compared as doubles before the cast, so a huge or infinite value gives the end and is not
  // converted to an integer it does not fit.
  if (ns >= span) return m_data.end;
  return m_data.start + static_cast<std::uint64_t>(ns);
}

const char* PhaseName(PlaybackPhase phase) noexcept {
  switch (phase) {
    case PlaybackPhase::kPlaying:
      return "playing";
    case PlaybackPhase::kPaused:
      return "paused";
    case PlaybackPhase::kEnded:
      return "ended";
  }
  return "paused";
}

}  // namespace ostrel::detail::replay
