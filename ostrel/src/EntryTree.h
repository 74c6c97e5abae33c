#pragma once

// The tree of tables and entries of one instance. Not synchronised: the instance's lock
// guards every call.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string_view>
#include <vector>

#include "EntryRecord.h"
#include "TableNode.h"
#include "ostrel/Handles.h"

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

  /// The entry with this handle's index, or null.
  EntryRecord* EntryAt(EntryHandle handle) noexcept;
  std::size_t Count() const noexcept { return m_entries.size(); }

  /// The entries with a value under `prefix` (by whole names), sorted by path.
  std::vector<EntryRecord*> CollectWithValue(std::string_view prefix);

 private:
  InstanceHandle m_instance;
  TableNode m_root;
  /// Entries in creation order; a deque so that growing never moves an entry.
  std::deque<EntryRecord> m_entries;
};

}  // namespace ostrel::detail
