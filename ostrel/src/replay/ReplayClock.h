#pragma once

// Where a replay is in its recording, and what its clients are to be told: the whole
// playback rule in one state machine with no clock, thread or timer of its own, so that it
// can be driven step by step. The caller passes the wall time (a steady clock) to every
// call; log times are the recording's nanoseconds.
//
// The rule:
// - it starts playing at the data's start at 1x;
// - while playing, replay time runs at `speed` times the wall time from the last command
//   (never ahead: the nanoseconds are rounded down), and stops at the data's end; pause
//   holds it; a seek moves it to any time, clamped to the data's range, and keeps playing
//   or paused as it was (from the end, it pauses there); a step is a seek while paused;
// - the speed is 0.1x to 10x; other factors are refused and change nothing;
// - at the end, playback ends; with loop on it wraps to the start instead, which is a seek
//   (the time past the end carries on from the start). Play after the end starts again
//   from the start, also a seek;
// - time messages: at most one per kTimeMessagePeriod while playing, none while paused or
//   ended, and always one right after a seek, a pause or the end;
// - every command answers with the playback state a client should be told.
//
// How a replay drives it, each time it wakes at `now`:
//   1. play the messages whose log time is at or before TimeAt(now);
//   2. Advance(now): an end or a wrap to announce (a wrap: seek the tables to its time);
//   3. TakeTimeMessage(now): a time message to send;
//   4. sleep until NextWake(now, next message's log time), or until a command when none.
// Step 1 comes first so that the messages at the very end are played before it ends.
//
// Not thread-safe: one replay uses it, from one thread at a time.

#include <chrono>
#include <cstdint>
#include <optional>

#include "serverlink/Playback.h"

namespace ostrel::detail::replay {

/// The log times of a recording's first and last messages; an end before the start is taken
/// as the start.
struct DataRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};

class ReplayClock {
 public:
  using Clock = std::chrono::steady_clock;
  using TimePoint = Clock::time_point;
  using Duration = std::chrono::nanoseconds;

  static constexpr double kMinSpeed = 0.1;
  static constexpr double kMaxSpeed = 10.0;
  /// Time messages while playing: about 60 a second.
  static constexpr Duration kTimeMessagePeriod{16'666'667};

  /// Plays `data` from its start at 1x, from `now` on.
  ReplayClock(DataRange data, TimePoint now, bool loop = false) noexcept;

  DataRange Data() const noexcept { return m_data; }
  bool Loop() const noexcept { return m_loop; }

  /// The replay time at `now`, within the data's range.
  std::uint64_t TimeAt(TimePoint now) const noexcept;
  /// The playback state at `now`, with didSeek false.
  PlaybackState StateAt(TimePoint now) const noexcept;
  /// The first wall time at which the replay time reaches `logTime` (a time beyond the end:
  /// when the end is reached); nullopt while paused or ended.
  std::optional<TimePoint> DueAt(std::uint64_t logTime) const noexcept;

  PlaybackState Play(TimePoint now) noexcept;
  PlaybackState Pause(TimePoint now) noexcept;
  PlaybackState Seek(std::uint64_t logTime, TimePoint now) noexcept;
  PlaybackAnswer SetSpeed(double speed, TimePoint now);
  PlaybackState SetLoop(bool loop, TimePoint now) noexcept;
  /// A client's request: the speed first (a refused speed refuses it all), then the seek,
  /// then play or pause.
  PlaybackAnswer Control(const PlaybackRequest& request, TimePoint now);

  /// Applies the end once replay time has reached it: the state to announce (ended, or a
  /// wrap with didSeek), or nullopt when nothing happened.
  std::optional<PlaybackState> Advance(TimePoint now) noexcept;

  /// The replay time to send in a time message now, or nullopt; a time taken counts as sent.
  std::optional<std::uint64_t> TakeTimeMessage(TimePoint now) noexcept;
  /// When the replay must wake next (never before `now`): the next message due (when
  /// `nextLogTime` is given), the end, the next time message. nullopt while paused or ended
  /// with nothing left to send: only a command changes anything then.
  std::optional<TimePoint> NextWake(TimePoint now,
                                    std::optional<std::uint64_t> nextLogTime) const noexcept;

  /// Whether `speed` is within kMinSpeed to kMaxSpeed; if not, the refusal saying so.
  static Result<void, PlaybackRefusal> CheckSpeed(double speed);

 private:
  enum class AtEnd { kNotYet, kEnded, kWrapped };

  // A request whose speed is known to be allowed.
  PlaybackState Apply(const PlaybackRequest& request, TimePoint now) noexcept;
  // Holds the replay time at `now` and counts from there.
  void Anchor(TimePoint now) noexcept;
  // Ends or wraps when playing and the end is reached by `now`.
  AtEnd ReachEnd(TimePoint now) noexcept;
  PlaybackState State(TimePoint now, bool didSeek) const noexcept;

  DataRange m_data;
  bool m_loop;
  double m_speed = 1.0;
  PlaybackPhase m_phase = PlaybackPhase::kPlaying;
  // Replay time m_anchorLog at wall time m_anchorWall; frozen there unless playing.
  std::uint64_t m_anchorLog;
  TimePoint m_anchorWall;
  // A time message is owed at once (a seek, a pause, the end, the start).
  bool m_timeOwed = true;
  std::optional<TimePoint> m_lastTimeSent;
};

}  // namespace ostrel::detail::replay
