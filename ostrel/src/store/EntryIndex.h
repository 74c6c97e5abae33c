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
//
// The look-up is inline: a publication makes several per channel, each as cheap as a hash
// of the key, one probe and one comparison of its bytes.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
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
  /// of a sub-table: no name of this table holds one) and for the empty key. Any thread, no
  /// lock, no allocation.
  EntryRecord* Find(std::string_view key) const noexcept {
    const Slots* current = m_current.load(std::memory_order_acquire);
    if (current == nullptr) return nullptr;
    const uint64_t hash = Hash(key);
    for (std::size_t i = hash & current->mask;; i = (i + 1) & current->mask) {
      const Slot& slot = current->slots[i];
      EntryRecord* entry = slot.entry.load(std::memory_order_acquire);
      if (entry == nullptr) return nullptr;  // the array is never full: probing ends
      if (slot.hash == hash && slot.length == key.size() && SameBytes(slot.name, key)) {
        return entry;
      }
    }
  }

  /// Adds `entry` under the name `key`, which must stay readable as long as the index (the
  /// entry's own path holds it). Only under the instance's lock.
  void Add(std::string_view key, EntryRecord* entry);

 private:
  struct Slot {
    /// Written before `entry` is published, never afterwards: the name's hash, length and
    /// bytes (in the entry's path).
    uint64_t hash = 0;
    std::size_t length = 0;
    const char* name = nullptr;
    std::atomic<EntryRecord*> entry{nullptr};
  };
  struct Slots {
    explicit Slots(std::size_t size) : mask{size - 1}, slots{std::make_unique<Slot[]>(size)} {}
    const std::size_t mask;  // size - 1, the size a power of two
    const std::unique_ptr<Slot[]> slots;
  };

  static uint64_t Load64(const char* p) noexcept {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  static uint64_t Load32(const char* p) noexcept {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  /// The last 1 to 8 bytes of a key in one word: two overlapping 4-byte reads from 4 bytes
  /// on, the first, middle and last byte below that (which are all of them). Equal bytes
  /// of equal length give equal words.
  static uint64_t TailWord(const char* p, std::size_t n) noexcept {
    if (n >= 4) return Load32(p) | (Load32(p + n - 4) << 32);
    return static_cast<unsigned char>(p[0]) |
           (uint64_t{static_cast<unsigned char>(p[n / 2])} << 8) |
           (uint64_t{static_cast<unsigned char>(p[n - 1])} << 16);
  }
  static constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
  static uint64_t Fold(uint64_t hash, uint64_t word) noexcept {
    hash = (hash ^ word) * kMultiplier;
    return hash ^ (hash >> 29);
  }
  /// Keys are short names: eight bytes per multiply, with the length in the seed. The last
  /// fold brings high bits down to the low ones that pick the slot.
  static uint64_t Hash(std::string_view key) noexcept {
    const char* p = key.data();
    std::size_t n = key.size();
    uint64_t hash = (n + 1) * kMultiplier;
    for (; n > 8; p += 8, n -= 8) hash = Fold(hash, Load64(p));
    if (n > 0) hash = Fold(hash, TailWord(p, n));
    return Fold(hash, hash >> 32);
  }
  /// Whether the `key.size()` bytes at `name` are `key`'s.
  static bool SameBytes(const char* name, std::string_view key) noexcept {
    const char* p = key.data();
    std::size_t n = key.size();
    for (; n > 8; name += 8, p += 8, n -= 8) {
      if (Load64(name) != Load64(p)) return false;
    }
    return n == 0 || TailWord(name, n) == TailWord(p, n);
  }

  static void Insert(Slots& into, const Slot& from) noexcept;

  std::atomic<const Slots*> m_current{nullptr};
  /// Every array made, the current one last; the writer's alone.
  std::vector<std::unique_ptr<Slots>> m_arrays;
  std::size_t m_count = 0;
};

}  // namespace ostrel::detail
