/*
 * Computes a replay's position from an anchor, a log time paired with a wall time, plus the wall
 * time since then multiplied by the speed. Every command but SetLoop goes through Apply, which
 * first settles an end already reached and then moves the anchor or the phase. TimeAt and DueAt
 * map between wall and log time in opposite directions. ReachEnd, shared by Apply, SetLoop and
 * Advance, is where playback ends or wraps.
 */
#include "replay/ReplayClock.h"

#include <algorithm>
#include <cmath>

#include "wire/ValueJson.h"

namespace ostrel::detail::replay {
namespace {

// Waits this long or longer count as never: beyond them a steady clock's time_point would
// overflow (about 292 years of nanoseconds).
constexpr double kNeverNs = 9.0e18;

}  // namespace

// An end before the start is raised to it, so that the unsigned difference of end and start cannot
// wrap around.
ReplayClock::ReplayClock(DataRange data, TimePoint now, bool loop) noexcept
    : m_data{data.start, std::max(data.start, data.end)},
      m_loop{loop},
      m_anchorLog{m_data.start},
      m_anchorWall{now} {}

std::uint64_t ReplayClock::TimeAt(TimePoint now) const noexcept {
  if (m_phase != PlaybackPhase::kPlaying || now <= m_anchorWall) return m_anchorLog;
  const double elapsed = static_cast<double>((now - m_anchorWall).count());
  // Rounded down: 15 ns at 0.1x is 1.5 and advances the replay by 1.
  const double advance = std::floor(elapsed * m_speed);
  const std::uint64_t room = m_data.end - m_anchorLog;
  // Compared as doubles before the cast below, which is undefined for a value too large for 64
  // bits.
  if (advance >= static_cast<double>(room)) return m_data.end;
  return m_anchorLog + static_cast<std::uint64_t>(advance);
}

PlaybackState ReplayClock::StateAt(TimePoint now) const noexcept { return State(now, false); }

std::optional<ReplayClock::TimePoint> ReplayClock::DueAt(std::uint64_t logTime) const noexcept {
  if (m_phase != PlaybackPhase::kPlaying) return std::nullopt;
  const std::uint64_t target = std::min(logTime, m_data.end);
  if (target <= m_anchorLog) return m_anchorWall;
  // Rounded up to undo TimeAt's rounding down: 10 ns of log time at 0.3x is 33.3, so 34, where
  // TimeAt has advanced by 10; at 33 it has advanced by only 9.
  const double wait = std::ceil(static_cast<double>(target - m_anchorLog) / m_speed);
  if (wait >= kNeverNs) return TimePoint::max();
  // The division's rounding may be a nanosecond off either way: settle on the first wall
  // time that TimeAt maps to `target` or later.
  TimePoint due = m_anchorWall + Duration{static_cast<Duration::rep>(wait)};
  // The first loop moves on until the target is reached, the second back while the nanosecond
  // before reaches it too.
  const Duration ns{1};
  while (TimeAt(due) < target) due += ns;
  while (due > m_anchorWall && TimeAt(due - ns) >= target) due -= ns;
  return due;
}

PlaybackState ReplayClock::Play(TimePoint now) noexcept {
  PlaybackRequest request;
  request.play = true;
  return Apply(request, now);
}

PlaybackState ReplayClock::Pause(TimePoint now) noexcept {
  PlaybackRequest request;
  request.play = false;
  return Apply(request, now);
}

PlaybackState ReplayClock::Seek(std::uint64_t logTime, TimePoint now) noexcept {
  PlaybackRequest request;
  request.seekToNs = logTime;
  return Apply(request, now);
}

PlaybackAnswer ReplayClock::SetSpeed(double speed, TimePoint now) {
  PlaybackRequest request;
  request.speed = speed;
  return Control(request, now);
}

PlaybackState ReplayClock::SetLoop(bool loop, TimePoint now) noexcept {
  // An end already reached follows the setting it was reached under.
  const bool wrapped = ReachEnd(now) == AtEnd::kWrapped;
  // Set only after ReachEnd has run under the old setting. Turning loop on once playback has ended
  // does not restart it.
  m_loop = loop;
  return State(now, wrapped);
}

PlaybackAnswer ReplayClock::Control(const PlaybackRequest& request, TimePoint now) {
  if (request.speed) {
    // Checked before Apply, so that a refused speed also leaves the request's seek and its play or
    // pause undone.
    if (auto checked = CheckSpeed(*request.speed); !checked) return std::move(checked).error();
  }
  return Apply(request, now);
}

PlaybackState ReplayClock::Apply(const PlaybackRequest& request, TimePoint now) noexcept {
  // First what happened by itself since the last call, so that the command starts from
  // where playback really is.
  bool didSeek = ReachEnd(now) == AtEnd::kWrapped;
  if (request.speed) {
    // Without this, time already played would count at the new speed: 100 ns played at 1x would
    // become 200 on a switch to 2x.
    Anchor(now);
    m_speed = *request.speed;
  }
  if (request.seekToNs) {
    m_anchorLog = std::clamp(*request.seekToNs, m_data.start, m_data.end);
    m_anchorWall = now;
    if (m_phase == PlaybackPhase::kEnded) m_phase = PlaybackPhase::kPaused;
    didSeek = true;
    m_timeOwed = true;
  }
  // play is optional: when empty it equals neither true nor false, and this step leaves the phase
  // alone.
  if (request.play == true) {
    if (m_phase == PlaybackPhase::kEnded) {
      m_anchorLog = m_data.start;
      didSeek = true;
      m_timeOwed = true;
    }
    if (m_phase != PlaybackPhase::kPlaying) {
      m_anchorWall = now;
      m_phase = PlaybackPhase::kPlaying;
    }
  } else if (request.play == false) {
    if (m_phase == PlaybackPhase::kPlaying) {
      Anchor(now);
      m_phase = PlaybackPhase::kPaused;
    }
    // Owed even when playback was already paused or had ended.
    m_timeOwed = true;
  }
  // A seek to the end, or play from there, reaches it at once.
  if (ReachEnd(now) == AtEnd::kWrapped) didSeek = true;
  return State(now, didSeek);
}

std::optional<PlaybackState> ReplayClock::Advance(TimePoint now) noexcept {
  switch (ReachEnd(now)) {
    case AtEnd::kNotYet:
      return std::nullopt;
    case AtEnd::kEnded:
      return State(now, false);
    case AtEnd::kWrapped:
      return State(now, true);
  }
  return std::nullopt;
}

std::optional<std::uint64_t> ReplayClock::TakeTimeMessage(TimePoint now) noexcept {
  const bool periodOver = !m_lastTimeSent || now - *m_lastTimeSent >= kTimeMessagePeriod;
  if (!m_timeOwed && !(m_phase == PlaybackPhase::kPlaying && periodOver)) return std::nullopt;
  m_timeOwed = false;
  m_lastTimeSent = now;
  return TimeAt(now);
}

std::optional<ReplayClock::TimePoint> ReplayClock::NextWake(
    TimePoint now, std::optional<std::uint64_t> nextLogTime) const noexcept {
  if (m_timeOwed) return now;
  if (m_phase != PlaybackPhase::kPlaying) return std::nullopt;
  TimePoint wake = m_lastTimeSent ? *m_lastTimeSent + kTimeMessagePeriod : now;
  if (const auto end = DueAt(m_data.end)) wake = std::min(wake, *end);
  if (nextLogTime) {
    if (const auto due = DueAt(*nextLogTime)) wake = std::min(wake, *due);
  }
  // A due time already past becomes `now`, so the caller wakes at once to catch up.
  return std::max(wake, now);
}

Result<void, PlaybackRefusal> ReplayClock::CheckSpeed(double speed) {
  if (std::isfinite(speed) && speed >= kMinSpeed && speed <= kMaxSpeed) return {};
  std::string text;
  wire::AppendDoubleText(text, speed, wire::IntegralForm::kPlain);
  return PlaybackRefusal{"speed " + text + " is outside 0.1 to 10"};
}

void ReplayClock::Anchor(TimePoint now) noexcept {
  // The log time comes first because TimeAt reads the old anchor; with the wall time moved first,
  // the time played since would be lost.
  m_anchorLog = TimeAt(now);
  m_anchorWall = now;
}

ReplayClock::AtEnd ReplayClock::ReachEnd(TimePoint now) noexcept {
  if (m_phase != PlaybackPhase::kPlaying) return AtEnd::kNotYet;
  const std::optional<TimePoint> endAt = DueAt(m_data.end);
  if (!endAt || *endAt > now) return AtEnd::kNotYet;
  m_timeOwed = true;
  const std::uint64_t span = m_data.end - m_data.start;
  // An empty span ends even with loop on: a wrap would land on the end again at once, and the fmod
  // below would divide by zero.
  if (m_loop && span > 0) {
    // The replay time past the end carries on from the start.
    const double past = std::floor(static_cast<double>((now - *endAt).count()) * m_speed);
    // Whole laps are dropped: with data from 100 to 200 and 250 ns of replay time past the end,
    // `over` is 50 and playback carries on at 150.
    const std::uint64_t over =
        past >= static_cast<double>(span)
            ? static_cast<std::uint64_t>(std::fmod(past, static_cast<double>(span)))
            : static_cast<std::uint64_t>(past);
    m_anchorLog = m_data.start + over;
    m_anchorWall = now;
    return AtEnd::kWrapped;
  }
  m_anchorLog = m_data.end;
  m_anchorWall = now;
  m_phase = PlaybackPhase::kEnded;
  return AtEnd::kEnded;
}

PlaybackState ReplayClock::State(TimePoint now, bool didSeek) const noexcept {
  return {m_phase, TimeAt(now), m_speed, didSeek, 0};
}

}  // namespace ostrel::detail::replay
