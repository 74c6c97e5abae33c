#pragma once

// A table's entries by key, for look-ups that take no lock: an open-addressing hash array
// of atomic pointers that any thread may probe while the one writer (holding the instance's
// lock) adds to it. A full array is replaced by a copy twice its size, published with one
// atomic store; the old arrays are kept until the index goes, so that a reader still
// probing one never reads freed memory. Entries are never removed, and a slot, once
// filled, never changes.
//
// Example of the race this avoids: thread A looks up "speed" while thread B adds "raw" and
// the array grows. A holds the old array (still alive, still holding "speed") or the new
// one (holding everything the old one did); either way it finds "speed".

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace ostrel::detail {

struct EntryRecord;

class EntryIndex {
 public:
  EntryIndex() = default;
  EntryIndex(const EntryIndex&) = delete;
  EntryIndex& operator=(const EntryIndex&) = delete;

  /// The entry named `key`, or null; null too for a key with '/' (one that names an entry
  /// of a sub-table: no name of this table holds one). Any thread, no lock, no allocation.
  EntryRecord* Find(std::string_view key) const noexcept;
  /// Adds `entry`, whose path ends in the name `key`. Only under the instance's lock.
  void Add(std::string_view key, EntryRecord* entry);

 private:
  struct Slot {
    /// Written before `entry` is published, never afterwards: the key's hash and length.
    uint64_t hash = 0;
    std::size_t length = 0;
    std::atomic<EntryRecord*> entry{nullptr};
  };
  struct Slots {
    explicit Slots(std::size_t size) : mask{size - 1}, slots{std::make_unique<Slot[]>(size)} {}
    const std::size_t mask;  // size - 1, the size a power of two
    const std::unique_ptr<Slot[]> slots;
  };

  static uint64_t Hash(std::string_view key) noexcept;
  /// Whether `entry`, whose name has `key`'s length, is named `key`.
  static bool Names(const EntryRecord& entry, std::string_view key) noexcept;
  static void Insert(Slots& into, const Slot& from) noexcept;

  std::atomic<const Slots*> m_current{nullptr};
  /// Every array made, the current one last; the writer's alone.
  std::vector<std::unique_ptr<Slots>> m_arrays;
  std::size_t m_count = 0;
};

}  // namespace ostrel::detail
