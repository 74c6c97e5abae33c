/*
 * Decides when a client's next update is due and how long the client has been behind, without
 * timers of its own: callers pass in the time and act on the times returned. Changes move it from
 * idle to scheduled; a due update goes out if the writer is free, or is held until OnWriterFree
 * schedules it again.
 */
#include "UpdatePacer.h"

#include <algorithm>

namespace ostrel::detail::server {

UpdatePacer::TimePoint UpdatePacer::DueAt(TimePoint now, Duration period) const {
  const TimePoint soonest = now + m_batchDelay;
  if (!m_lastSent) return soonest;
  // With a period of 100 ms and a batch delay of 10 ms, a change 30 ms after the last send is due
  // at 100 ms, and one 500 ms after it at 510 ms.
  return std::max(*m_lastSent + period, soonest);
}

std::optional<UpdatePacer::TimePoint> UpdatePacer::OnChanges(TimePoint now, Duration period) {
  if (m_state != State::kIdle) return std::nullopt;
  m_state = State::kScheduled;
  return DueAt(now, period);
}

bool UpdatePacer::OnDue(TimePoint now, bool writerFree) {
  if (m_state != State::kScheduled) return false;
  m_state = writerFree ? State::kIdle : State::kHeld;
  UpdateBehind(now);
  return writerFree;
}

std::optional<UpdatePacer::TimePoint> UpdatePacer::OnWriterFree(TimePoint now, Duration period) {
  if (m_state != State::kHeld) return std::nullopt;
  m_state = State::kScheduled;
  UpdateBehind(now);
  return DueAt(now, period);
}

void UpdatePacer::OnBacklog(TimePoint now, bool overBound) {
  m_overBound = overBound;
  UpdateBehind(now);
}

void UpdatePacer::UpdateBehind(TimePoint now) {
  const bool behind = m_state == State::kHeld || m_overBound;
  if (!behind) {
    // The start time is kept while either cause lasts, so going from held to over the bound does
    // not restart the grace.
    m_behindSince.reset();
  } else if (!m_behindSince) {
    m_behindSince = now;
  }
}

std::optional<UpdatePacer::TimePoint> UpdatePacer::StallDeadline() const {
  if (!m_behindSince || m_state == State::kStopped) return std::nullopt;
  return *m_behindSince + m_stallGrace;
}

bool UpdatePacer::Stalled(TimePoint now) const {
  const std::optional<TimePoint> deadline = StallDeadline();
  return deadline && now >= *deadline;
}

}  // namespace ostrel::detail::server
