/*
 * Decides when simulated time may move and how far, from an anchor that pairs a simulated time
 * with a wall time. DueAt turns a tick into a wall time, Advance takes the tick once that has
 * come, and the commands change phase or speed. Whatever changes how ticks fall due sets the
 * anchor anew, so wall time spent under the old setting is not counted under the new one.
 */
#include "clock/ClockRule.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace halsim::clock {
namespace {

constexpr std::int64_t kMinPeriodNs = 1'000'000;
constexpr std::int64_t kMaxPeriodNs = 1'000'000'000;
// Wall offsets beyond this (a century) are taken as this, so that a time point never
// overflows however slow and far the tick.
constexpr double kFarestWallNs = 3.2e18;

}  // namespace

// Time and anchor both start at 0, so at speed 1 a tick at 20 ms is due 20 ms after now.
ClockRule::ClockRule(const HALSIM_ClockSettings& settings, WallTime now) noexcept
    : m_phase{settings.paused != 0 ? HALSIM_CLOCK_PAUSED : HALSIM_CLOCK_PLAYING},
      m_unthrottled{settings.unthrottled != 0},
      m_speed{settings.speed},
      m_periodNs{settings.periodNs},
      m_endNs{settings.endNs},
      m_anchorWall{now} {}

HALSIM_ClockResult ClockRule::Check(const HALSIM_ClockSettings& settings) noexcept {
  if (settings.periodNs < kMinPeriodNs || settings.periodNs > kMaxPeriodNs) {
    return HALSIM_CLOCK_BAD_PERIOD;
  }
  if (const HALSIM_ClockResult speed = CheckSpeed(settings.speed); speed != HALSIM_CLOCK_OK) {
    return speed;
  }
  // -1 means no end; 0 is valid and ends the run at the first tick beyond time 0.
  if (settings.endNs < -1) return HALSIM_CLOCK_BAD_END;
  return HALSIM_CLOCK_OK;
}

HALSIM_ClockResult ClockRule::CheckSpeed(double speed) noexcept {
  // Written so that NaN fails both comparisons.
  const bool within = speed >= HALSIM_CLOCK_MIN_SPEED && speed <= HALSIM_CLOCK_MAX_SPEED;
  return within ? HALSIM_CLOCK_OK : HALSIM_CLOCK_BAD_SPEED;
}

ClockReport ClockRule::Report() const noexcept {
  return {m_phase, m_unthrottled, m_speed, m_timeNs, m_periodNs, m_endNs, m_change, m_lateTicks};
}

// With the anchor at 40 ms and speed 2, a tick at 60 ms is due 10 ms of wall time after
// m_anchorWall. The earliest time point stands for "at once", as no reading of the clock comes
// before it.
std::optional<WallTime> ClockRule::DueAt(std::int64_t tick) const noexcept {
  switch (m_phase) {
    case HALSIM_CLOCK_PAUSED:
    case HALSIM_CLOCK_ENDED:
      return std::nullopt;
    case HALSIM_CLOCK_STEPPING:
      return WallTime::min();
    case HALSIM_CLOCK_PLAYING:
      break;
  }
  if (m_unthrottled) return WallTime::min();
  if (tick <= m_anchorNs) return m_anchorWall;
  // Rounded up: the first wall nanosecond at which the tick's time has been reached.
  const double wallNs = std::ceil(static_cast<double>(tick - m_anchorNs) / m_speed);
  // Capped before the cast, because converting a double too large for the integer is undefined: a
  // tick near the 64-bit maximum at speed 0.1 gives about 9.2e19.
  const auto offset = static_cast<std::int64_t>(std::min(wallNs, kFarestWallNs));
  return m_anchorWall + std::chrono::nanoseconds{offset};
}

Moved ClockRule::Advance(std::int64_t tick, WallTime now) noexcept {
  const std::optional<WallTime> due = DueAt(tick);
  if (!due || now < *due || tick <= m_timeNs) return Moved::kNothing;
  // A tick exactly at the end time is still taken as an ordinary one.
  if (m_endNs >= 0 && tick > m_endNs) {
    m_timeNs = std::max(m_timeNs, m_endNs);
    m_phase = HALSIM_CLOCK_ENDED;
    Anchor(now);
    Changed();
    return Moved::kEnded;
  }
  // With a target of 60 ms the tick at 60 is taken normally; only when all wait for a later one,
  // say 80, does the clock pause, with time still 60.
  if (m_phase == HALSIM_CLOCK_STEPPING && tick > m_stepTargetNs) {
    m_timeNs = std::max(m_timeNs, m_stepTargetNs);
    m_phase = HALSIM_CLOCK_PAUSED;
    Anchor(now);
    Changed();
    return Moved::kStepDone;
  }
  m_timeNs = tick;
  if (m_phase == HALSIM_CLOCK_PLAYING && !m_unthrottled) {
    // Late by more than a period: count on from here rather than run the missed ticks
    // back to back.
    const double periodWallNs = static_cast<double>(m_periodNs) / m_speed;
    // At a 20 ms period and speed 2 the limit is 10 ms of wall time. A tick 8 ms late keeps the
    // anchor, so the following ones make up the delay; one 12 ms late moves it.
    if (static_cast<double>((now - *due).count()) > periodWallNs) {
      Anchor(now);
      ++m_lateTicks;
    }
  } else {
    // Lateness is not computed here: due is the earliest time point, and subtracting it would
    // overflow.
    Anchor(now);
  }
  return Moved::kToTick;
}

HALSIM_ClockResult ClockRule::Play(WallTime now) noexcept {
  if (m_phase == HALSIM_CLOCK_ENDED) return HALSIM_CLOCK_HAS_ENDED;
  if (m_phase == HALSIM_CLOCK_PLAYING) return HALSIM_CLOCK_OK;
  m_phase = HALSIM_CLOCK_PLAYING;
  Anchor(now);
  Changed();
  return HALSIM_CLOCK_OK;
}

HALSIM_ClockResult ClockRule::Pause(WallTime now) noexcept {
  // Pausing during a step abandons the rest of it; an ended clock stays ended.
  if (m_phase != HALSIM_CLOCK_PLAYING && m_phase != HALSIM_CLOCK_STEPPING) {
    return HALSIM_CLOCK_OK;
  }
  m_phase = HALSIM_CLOCK_PAUSED;
  Anchor(now);
  Changed();
  return HALSIM_CLOCK_OK;
}

HALSIM_ClockResult ClockRule::SetSpeed(double speed, WallTime now) noexcept {
  if (const HALSIM_ClockResult checked = CheckSpeed(speed); checked != HALSIM_CLOCK_OK) {
    return checked;
  }
  // The current speed still counts as a change while unthrottled, because setting a speed also
  // turns throttling back on.
  if (speed == m_speed && !m_unthrottled) return HALSIM_CLOCK_OK;
  // Without this, going from speed 1 to 2 after 10 s would put the tick at 10.02 s at 5.01 s after
  // the old anchor, long past.
  Anchor(now);
  m_speed = speed;
  m_unthrottled = false;
  Changed();
  return HALSIM_CLOCK_OK;
}

HALSIM_ClockResult ClockRule::SetUnthrottled(bool unthrottled, WallTime now) noexcept {
  if (unthrottled == m_unthrottled) return HALSIM_CLOCK_OK;
  Anchor(now);
  m_unthrottled = unthrottled;
  Changed();
  return HALSIM_CLOCK_OK;
}

HALSIM_ClockResult ClockRule::Step(std::int64_t periods, WallTime now) noexcept {
  if (periods < 1 || periods > HALSIM_CLOCK_MAX_STEPS) return HALSIM_CLOCK_BAD_STEPS;
  if (m_phase == HALSIM_CLOCK_ENDED) return HALSIM_CLOCK_HAS_ENDED;
  const std::int64_t span = periods * m_periodNs;
  // A step during a step extends its target: 60 ms plus two periods of 20 gives 100. Otherwise it
  // counts from the period's start: from 47 ms, one period leads to 60.
  const std::int64_t from =
      m_phase == HALSIM_CLOCK_STEPPING ? m_stepTargetNs : m_timeNs / m_periodNs * m_periodNs;
  constexpr std::int64_t kLatest = std::numeric_limits<std::int64_t>::max();
  // Compared by subtraction, since from + span itself could overflow.
  m_stepTargetNs = from > kLatest - span ? kLatest : from + span;
  m_phase = HALSIM_CLOCK_STEPPING;
  Anchor(now);
  Changed();
  return HALSIM_CLOCK_OK;
}

void ClockRule::Anchor(WallTime now) noexcept {
  m_anchorNs = m_timeNs;
  m_anchorWall = now;
}

}  // namespace halsim::clock
