#pragma once

// The simulated clock's whole rule as a state machine with no clock, thread or timer of its
// own, so that it can be driven step by step: the caller passes the wall time (a steady
// clock) to every call and moves time on when it is told it may.
//
// The rule:
// - time is whole nanoseconds since the start, and moves only by Advance, to the earliest
//   time a waiter waits for (a tick): never a sum of floating-point steps, never back;
// - playing at a speed, a tick is due once the wall clock has run (tick - anchor) / speed
//   since the anchor (the last command, or the start); a tick taken more than a period of
//   wall time late becomes the new anchor, so that a slow loop is not caught up in a burst;
// - playing unthrottled, and stepping, every tick is due at once;
// - paused and ended, no tick is due: only a command changes anything;
// - a step of N periods from time t runs to floor(t / period) * period + N * period: its
//   ticks are due at once, and the first tick beyond its target pauses the clock at the
//   target (the iteration of the target's tick has run by then);
// - with an end time, the first tick beyond it ends the run at the end time;
// - a speed outside 0.1 to 10, a step of no period or too many, and play or step once ended
//   are refused and change nothing.
//
// Not thread-safe: one SimClock uses it, under its lock.

#include <chrono>
#include <cstdint>
#include <optional>
#include <variant>

#include "halsim/Clock.h"

namespace halsim::clock {

using WallTime = std::chrono::steady_clock::time_point;

/// What clients are told of the clock (the public state without the wall start).
struct ClockReport {
  HALSIM_ClockPhase phase = HALSIM_CLOCK_PLAYING;
  bool unthrottled = false;
  double speed = 1.0;
  std::int64_t timeNs = 0;
  std::int64_t periodNs = 0;
  std::int64_t endNs = -1;
  std::uint64_t change = 0;
  std::uint64_t lateTicks = 0;

  friend bool operator==(const ClockReport&, const ClockReport&) = default;
};

/// What Advance did.
enum class Moved {
  kNothing,   // the tick was not beyond the time, or none is due
  kToTick,    // time is at the tick
  kStepDone,  // the tick lies beyond the step: paused at the step's target
  kEnded,     // the tick lies beyond the end: ended at the end time
};

class ClockRule {
 public:
  /// A clock at time 0 from `now`, as `settings` say; they must pass Check.
  ClockRule(const HALSIM_ClockSettings& settings, WallTime now) noexcept;

  /// Why `settings` cannot start a clock, or HALSIM_CLOCK_OK.
  static HALSIM_ClockResult Check(const HALSIM_ClockSettings& settings) noexcept;
  static HALSIM_ClockResult CheckSpeed(double speed) noexcept;

  std::int64_t TimeNs() const noexcept { return m_timeNs; }
  ClockReport Report() const noexcept;

  /// When a tick at `tick` is due: at once (the earliest time) unthrottled or stepping, at a
  /// wall time playing at a speed, never (nullopt) paused or ended.
  std::optional<WallTime> DueAt(std::int64_t tick) const noexcept;
  /// Takes the tick at `tick`, the earliest one waited for, once due at `now`.
  Moved Advance(std::int64_t tick, WallTime now) noexcept;

  // Commands. Each answers the result; one that changes the state counts a change.
  HALSIM_ClockResult Play(WallTime now) noexcept;
  HALSIM_ClockResult Pause(WallTime now) noexcept;
  HALSIM_ClockResult SetSpeed(double speed, WallTime now) noexcept;
  HALSIM_ClockResult SetUnthrottled(bool unthrottled, WallTime now) noexcept;
  HALSIM_ClockResult Step(std::int64_t periods, WallTime now) noexcept;

 private:
  // Counts from time now at `now`.
  void Anchor(WallTime now) noexcept;
  void Changed() noexcept { ++m_change; }

  HALSIM_ClockPhase m_phase;
  bool m_unthrottled;
  double m_speed;
  std::int64_t m_periodNs;
  std::int64_t m_endNs;  // -1: none
  std::int64_t m_timeNs = 0;
  // Time m_anchorNs was due at wall time m_anchorWall; ticks are due from there.
  std::int64_t m_anchorNs = 0;
  WallTime m_anchorWall;
  std::int64_t m_stepTargetNs = 0;  // while stepping
  std::uint64_t m_change = 0;
  std::uint64_t m_lateTicks = 0;
};

}  // namespace halsim::clock
