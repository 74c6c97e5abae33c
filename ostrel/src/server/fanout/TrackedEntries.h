#pragma once

// The dense index the server gives every entry it has seen, so that each client's
// per-entry flags are a plain vector.
//
// Threads. QueueUnresolved runs on setter threads inside the store's lock, for an entry the
// change feed does not know yet: it only queues the handle under this room's mutex. The I/O
// thread takes the queue (TakeUnresolved), asks the store for each one's path and tracks
// it. Every other member runs on the I/O thread (a reference returned by At stays valid for
// the index's lifetime: the entries live in a deque).

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ostrel/Handles.h"

namespace ostrel::detail::server {

struct TrackedEntry {
  EntryHandle handle = 0;
  std::string path;
};

class TrackedEntries {
 public:
  /// Any thread. Queues the handle; true when the caller must have the queue taken (the
  /// first handle queued since it was last taken).
  bool QueueUnresolved(EntryHandle handle);
  /// The handles queued since the last call.
  std::vector<EntryHandle> TakeUnresolved();

  /// The entry's index, made on first sight; `second` tells whether it was made now.
  std::pair<std::uint32_t, bool> Track(EntryHandle handle, const std::string& path);
  const TrackedEntry& At(std::uint32_t index) const { return m_entries[index]; }

 private:
  std::mutex m_mutex;
  std::vector<EntryHandle> m_unresolved;
  bool m_resolvePending = false;

  // I/O thread only.
  std::unordered_map<EntryHandle, std::uint32_t> m_indexOf;
  std::deque<TrackedEntry> m_entries;
};

std::string EntryPathOf(EntryHandle handle);

}  // namespace ostrel::detail::server
