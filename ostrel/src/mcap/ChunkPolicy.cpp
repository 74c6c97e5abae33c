/*
 * Times a chunk from its first message and calls for closing on size or age; DueAt alone computes
 * the deadline, which Due and OnMessage share.
 */
#include "mcap/ChunkPolicy.h"

#include <limits>

namespace ostrel::detail::mcap {

bool ChunkPolicy::OnMessage(std::uint64_t nowNs, std::uint64_t chunkBytes) noexcept {
  if (!m_openedAt) m_openedAt = nowNs;
  return chunkBytes >= m_limits.maxBytes || Due(nowNs);
}

bool ChunkPolicy::Due(std::uint64_t nowNs) const noexcept {
  const auto dueAt = DueAt();
  return dueAt && nowNs >= *dueAt;
}

std::optional<std::uint64_t> ChunkPolicy::DueAt() const noexcept {
  if (!m_openedAt) return std::nullopt;
  // Saturates rather than wraps for a caller's clock near its end.
  const std::uint64_t left = std::numeric_limits<std::uint64_t>::max() - *m_openedAt;
  // Opened 5 before the maximum with an age of 10, left is 5 and the deadline is the maximum.
  return *m_openedAt + (m_limits.maxAgeNs < left ? m_limits.maxAgeNs : left);
}

}  // namespace ostrel::detail::mcap
