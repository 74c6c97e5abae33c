#pragma once

// The tree of tables and entries of one instance. Not synchronised: the instance's lock
// guards every call except EntryAt, which any thread may call without it (a set finds its
// entry by handle that way).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string_view>
#include <vector>

#include "ostrel/Handles.h"
#include "store/EntryRecord.h"
#include "store/HandleCodec.h"
#include "store/TableNode.h"

namespace ostrel::detail {

class EntryTree {
 public:
  explicit EntryTree(InstanceHandle instance);

  TableNode& Root() noexcept { return m_root; }

  /// The table at `path` below `from`, or null; never makes one and never allocates.
  static TableNode* FindNode(TableNode& from, std::string_view path) noexcept;
  /// The table at `path` below `from`, made with every missing table on the way.
  TableNode& GetOrMakeNode(TableNode& from, std::string_view path);

  /// The entry at `path` below `from`, or null; never makes one and never allocates.
  static EntryRecord* FindEntry(TableNode& from, std::string_view path) noexcept;
  /// The entry at `path` below `from`, made (with its tables) if missing. Null when the path
  /// holds no name or the instance already holds the most entries a handle can address.
  EntryRecord* GetOrMakeEntry(TableNode& from, std::string_view path);

  /// The entry with this handle's index, or null. Any thread, no lock; inline, as every
  /// set starts here.
  EntryRecord* EntryAt(EntryHandle handle) const noexcept {
    const auto index = IndexOfObject(handle);
    const Chunk* chunk = m_chunks[index >> kChunkBits].load(std::memory_order_acquire);
    if (chunk == nullptr) return nullptr;
    return chunk->entries[index & (kChunkSize - 1)].load(std::memory_order_acquire);
  }
  std::size_t Count() const noexcept { return m_entries.size(); }

  /// Calls `f(entry)` for every entry, in creation order.
  template <class F>
  void ForEach(F&& f) {
    for (EntryRecord& entry : m_entries) f(entry);
  }

  /// The entries with a value under `prefix` (by whole names), sorted by path.
  std::vector<EntryRecord*> CollectWithValue(std::string_view prefix);

 private:
  InstanceHandle m_instance;
  TableNode m_root;
  /// Entries in creation order; a deque so that growing never moves an entry.
  std::deque<EntryRecord> m_entries;

  /// The same entries by index, for EntryAt without the lock: chunks of pointers, each
  /// published with one atomic store once its first entry is made and never moved or freed
  /// before the tree goes.
  static constexpr uint32_t kChunkBits = 10;
  static constexpr uint32_t kChunkSize = 1u << kChunkBits;
  struct Chunk {
    std::atomic<EntryRecord*> entries[kChunkSize] = {};
  };
  std::unique_ptr<std::atomic<Chunk*>[]> m_chunks;
  std::vector<std::unique_ptr<Chunk>> m_ownedChunks;
};

}  // namespace ostrel::detail
