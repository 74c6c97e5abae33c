/*
 * Derives the deadline from just the first and last change times of a burst.
 */
#include "persistence/SaveScheduler.h"

#include <algorithm>

namespace ostrel::detail::persistence {

void SaveScheduler::OnChange(TimePoint changedAt) noexcept {
  if (!m_first) {
    m_first = changedAt;
    // OnSnapshot clears only m_first, so m_last is stale here.
    m_last = changedAt;
    return;
  }
  m_first = std::min(*m_first, changedAt);
  m_last = std::max(m_last, changedAt);
}

std::optional<SaveScheduler::TimePoint> SaveScheduler::DueAt() const noexcept {
  if (!m_first) return std::nullopt;
  // With 1 s and 5 s, changes from 0 to 4.5 s give 5, not 5.5.
  return std::min(m_last + m_quiet, *m_first + m_longest);
}

bool SaveScheduler::Due(TimePoint now) const noexcept {
  const std::optional<TimePoint> due = DueAt();
  return due && now >= *due;
}

}  // namespace ostrel::detail::persistence
