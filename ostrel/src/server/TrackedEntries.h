#pragma once

// The dense index the server gives every entry it has seen, so that each client's
// per-entry flags are a plain vector.
//
// Threads. Find runs on setter threads inside the store's lock: it never calls the store.
// An entry first seen there is queued; ResolveNew, on the I/O thread, asks the store for
// its path and indexes it. Every other member runs on the I/O thread (a reference returned
// by At stays valid for the index's lifetime: the entries live in a deque).

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "ostrel/Handles.h"

namespace ostrel::detail::server {

struct TrackedEntry {
  EntryHandle handle = 0;
  std::string path;
};

class TrackedEntries {
 public:
  struct Found {
    std::uint32_t index = 0;
    const TrackedEntry* entry = nullptr;
  };

  /// The entry's index if it has one. Otherwise queues the handle for ResolveNew and sets
  /// `resolveNeeded` when the caller must have ResolveNew run (the first handle queued).
  std::optional<Found> Find(EntryHandle handle, bool& resolveNeeded);
  /// Indexes the queued handles; calls `changed` with each one's index and entry.
  template <typename Fn>
  void ResolveNew(Fn&& changed);

  /// The entry's index, made on first sight.
  std::uint32_t Track(EntryHandle handle, const std::string& path);
  const TrackedEntry& At(std::uint32_t index);

 private:
  std::vector<EntryHandle> TakeUnresolved();

  std::mutex m_mutex;
  std::unordered_map<EntryHandle, std::uint32_t> m_indexOf;
  std::deque<TrackedEntry> m_entries;
  std::vector<EntryHandle> m_unresolved;
  bool m_resolvePending = false;
};

std::string EntryPathOf(EntryHandle handle);

template <typename Fn>
void TrackedEntries::ResolveNew(Fn&& changed) {
  for (const EntryHandle handle : TakeUnresolved()) {
    const std::string path = EntryPathOf(handle);
    if (path.empty()) continue;
    const std::uint32_t index = Track(handle, path);
    changed(index, At(index));
  }
}

}  // namespace ostrel::detail::server
