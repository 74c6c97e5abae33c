/*
 * Gives each entry handle a small, stable index and queues the handles that have none yet. Find
 * either answers at once or queues, TakeUnresolved empties the queue, and Track assigns the index.
 */
#include "TrackedEntries.h"

#include "ostrel/HandleFunctions.h"

namespace ostrel::detail::server {

std::string EntryPathOf(EntryHandle handle) { return GetEntryName(handle); }

std::optional<TrackedEntries::Found> TrackedEntries::Find(EntryHandle handle, bool& resolveNeeded) {
  resolveNeeded = false;
  std::lock_guard lock{m_mutex};
  if (auto it = m_indexOf.find(handle); it != m_indexOf.end()) {
    return Found{it->second, &m_entries[it->second]};
  }
  // A handle that changes again before it is resolved is queued twice; Track then returns the same
  // index both times.
  m_unresolved.push_back(handle);
  resolveNeeded = !m_resolvePending;
  m_resolvePending = true;
  return std::nullopt;
}

std::vector<EntryHandle> TrackedEntries::TakeUnresolved() {
  std::vector<EntryHandle> handles;
  std::lock_guard lock{m_mutex};
  handles.swap(m_unresolved);
  // Cleared under the same lock as the swap, so a handle queued afterwards asks for a new run.
  m_resolvePending = false;
  return handles;
}

std::uint32_t TrackedEntries::Track(EntryHandle handle, const std::string& path) {
  std::lock_guard lock{m_mutex};
  // The new index is the entry's position in m_entries: with 3 entries held, the next gets 3.
  auto [it, inserted] = m_indexOf.try_emplace(handle, static_cast<std::uint32_t>(m_entries.size()));
  if (inserted) m_entries.push_back(TrackedEntry{handle, path});
  return it->second;
}

const TrackedEntry& TrackedEntries::At(std::uint32_t index) {
  std::lock_guard lock{m_mutex};
  return m_entries[index];
}

}  // namespace ostrel::detail::server
