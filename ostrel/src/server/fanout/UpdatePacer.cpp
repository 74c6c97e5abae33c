/*
 * Moves one client between idle, scheduled and held: changes schedule a flush, the due time sends
 * it or holds it, and a free writer schedules a held one again. Being held or over the byte bound
 * runs one shared stall clock.
 */
#include "server/fanout/UpdatePacer.h"

#include <algorithm>

namespace ostrel::detail::server {

UpdatePacer::TimePoint UpdatePacer::DueAt(TimePoint now, Duration period, TimePoint changedAt) {
  // With a batch delay of 20, a period of 100 and a send at 0, a change made at 50 gives 70, so
  // the flush waits until 100. One made at 200 but handled at 230 gives 220, already past, so it
  // goes out at 230.
  const TimePoint batched = std::min(changedAt, now) + m_batchDelay;
  m_quiet = !m_lastSent || *m_lastSent + period <= batched;
  return std::max(m_quiet ? batched : *m_lastSent + period, now);
}

std::optional<UpdatePacer::TimePoint> UpdatePacer::OnChanges(TimePoint now, Duration period,
                                                             TimePoint changedAt) {
  if (m_state != State::kIdle) return std::nullopt;
  m_state = State::kScheduled;
  return DueAt(now, period, changedAt);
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
  // Counted from the drain: the changes held meanwhile are as recent as now.
  return DueAt(now, period, now);
}

void UpdatePacer::OnBacklog(TimePoint now, bool overBound) {
  m_overBound = overBound;
  UpdateBehind(now);
}

void UpdatePacer::UpdateBehind(TimePoint now) {
  // The start time is kept while either cause lasts, so passing from one to the other does not
  // restart the grace time.
  const bool behind = m_state == State::kHeld || m_overBound;
  if (!behind) {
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
