/*
 * Handles cross from setter threads to the I/O thread through a mutex-guarded queue, and Track
 * then numbers them densely in order of first sight.
 */
#include "server/fanout/TrackedEntries.h"

#include "ostrel/HandleFunctions.h"

namespace ostrel::detail::server {

std::string EntryPathOf(EntryHandle handle) { return GetEntryName(handle); }

bool TrackedEntries::QueueUnresolved(EntryHandle handle) {
  std::lock_guard lock{m_mutex};
  m_unresolved.push_back(handle);
  const bool first = !m_resolvePending;
  m_resolvePending = true;
  return first;
}

std::vector<EntryHandle> TrackedEntries::TakeUnresolved() {
  std::vector<EntryHandle> handles;
  std::lock_guard lock{m_mutex};
  // Emptying the queue and clearing the flag under one lock makes the next handle queued report
  // true again.
  handles.swap(m_unresolved);
  m_resolvePending = false;
  return handles;
}

std::pair<std::uint32_t, bool> TrackedEntries::Track(EntryHandle handle, const std::string& path) {
  auto [it, inserted] = m_indexOf.try_emplace(handle, static_cast<std::uint32_t>(m_entries.size()));
  if (inserted) {
    try {
      m_entries.push_back(TrackedEntry{handle, path});
    } catch (...) {
      // Left in place, the mapping would name an index that has no entry.
      m_indexOf.erase(it);
      throw;
    }
  }
  return {it->second, inserted};
}

}  // namespace ostrel::detail::server
