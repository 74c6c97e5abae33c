#include "client/HeardClock.h"

#include <cmath>

#include "wire/ClockPaths.h"

namespace ostrel::client::detail {
namespace {

namespace clock = ostrel::detail::clock;

/// Seconds as whole nanoseconds; nullopt for a value no clock shows (negative, not finite).
std::optional<std::uint64_t> Nanoseconds(const Value& value) {
  if (value.type() != OSTREL_DOUBLE) return std::nullopt;
  const double seconds = value.GetDouble();
  if (!std::isfinite(seconds) || seconds < 0.0 || seconds > 1.8e10) return std::nullopt;
  return static_cast<std::uint64_t>(std::llround(seconds * 1e9));
}

/// The phase clock/state names, or nullopt for a name it never shows.
std::optional<ClockPhase> PhaseNamed(std::string_view name) {
  for (const ClockPhase phase :
       {ClockPhase::kPlaying, ClockPhase::kPaused, ClockPhase::kStepping, ClockPhase::kEnded}) {
    if (name == ClockPhaseName(phase)) return phase;
  }
  return std::nullopt;
}

}  // namespace

void HeardClock::Take(const std::vector<EntryValue>& entries, std::uint64_t wallNs) {
  ClockStatus status = m_status;
  for (const EntryValue& entry : entries) {
    if (!entry.value) continue;
    const Value& value = *entry.value;
    if (entry.path == clock::kTimePath) {
      if (const auto ns = Nanoseconds(value)) m_timeNs = std::max(*ns, m_timeNs.value_or(0));
    } else if (entry.path == clock::kStartWallTimePath) {
      // Fixed for a run: the first heard holds, so that log times never jump.
      if (!m_startWallNs) m_startWallNs = Nanoseconds(value);
    } else if (entry.path == clock::kPlayingPath) {
      // Told in a snapshot; an update tells it only of an entry new since then.
      if (entry.writable) m_controlled = *entry.writable;
    } else if (entry.path == clock::kStatePath && value.type() == OSTREL_STRING) {
      if (const auto phase = PhaseNamed(value.GetString())) status.phase = *phase;
    } else if (entry.path == clock::kSpeedPath && value.type() == OSTREL_DOUBLE) {
      status.speed = value.GetDouble();
    } else if (entry.path == clock::kFastPath && value.type() == OSTREL_BOOLEAN) {
      status.unthrottled = value.GetBoolean();
    }
  }
  status.timeNs = TimeNs();
  const bool changed = status.phase != m_status.phase || status.speed != m_status.speed ||
                       status.unthrottled != m_status.unthrottled;
  if (m_taken && changed) {
    status.change = m_status.change + 1;
    m_changes.Add(status, wallNs);
  }
  m_status = status;
  m_taken = true;
}

}  // namespace ostrel::client::detail
