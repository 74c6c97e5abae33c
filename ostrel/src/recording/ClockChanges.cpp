/*
 * Gathers clock changes under a mutex, up to a fixed bound, and renders them as JSON on request;
 * rendering clears nothing.
 */
#include "recording/ClockChanges.h"

#include <cstdio>

namespace ostrel::detail::recording {

void ClockChanges::Add(const ClockStatus& status, std::uint64_t wallNs) {
  std::lock_guard lock{m_mutex};
  // Once full, the list keeps the earliest changes, so memory stays bounded: the 10001st only
  // raises the count to 1.
  if (m_changes.size() >= kMostKept) {
    ++m_dropped;
    return;
  }
  m_changes.push_back({status, wallNs});
}

std::string ClockChanges::Text() const {
  std::lock_guard lock{m_mutex};
  std::string text = "[";
  for (const Change& change : m_changes) {
    char item[192];
    // The text is just "[" before the first item, so only later items get a leading comma.
    std::snprintf(item, sizeof item,
                  "%s{\"simulated_s\":%.9f,\"wall_time_ns\":%llu,\"state\":\"%s\",\"speed\":%g,"
                  "\"fast\":%s}",
                  text.size() > 1 ? "," : "", static_cast<double>(change.status.timeNs) / 1e9,
                  static_cast<unsigned long long>(change.wallNs),
                  ClockPhaseName(change.status.phase), change.status.speed,
                  change.status.unthrottled ? "true" : "false");
    text += item;
  }
  return text + "]";
}

std::uint64_t ClockChanges::Dropped() const {
  std::lock_guard lock{m_mutex};
  return m_dropped;
}

}  // namespace ostrel::detail::recording
