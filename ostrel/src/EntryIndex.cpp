#include "EntryIndex.h"

#include "EntryRecord.h"

namespace ostrel::detail {
namespace {

constexpr std::size_t kFirstSize = 8;

}  // namespace

uint64_t EntryIndex::Hash(std::string_view key) noexcept {
  // FNV-1a: keys are short names, for which it is quick and spreads well enough.
  uint64_t hash = 14695981039346656037ull;
  for (const char c : key) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  return hash;
}

bool EntryIndex::Names(const EntryRecord& entry, std::string_view key) noexcept {
  // Every entry of one table has the table's path followed by '/' and its key (the root's
  // entries: just the key), so the path's last name tells the entries apart.
  const std::string_view path = entry.path;
  if (!path.ends_with(key)) return false;
  return path.size() == key.size() || path[path.size() - key.size() - 1] == '/';
}

EntryRecord* EntryIndex::Find(std::string_view key) const noexcept {
  // A key with '/' reaches into a sub-table: not this index's to answer (and the path's
  // last names could match it wrongly).
  if (key.empty() || key.find('/') != std::string_view::npos) return nullptr;
  const Slots* current = m_current.load(std::memory_order_acquire);
  if (current == nullptr) return nullptr;
  const uint64_t hash = Hash(key);
  for (std::size_t i = hash & current->mask;; i = (i + 1) & current->mask) {
    const Slot& slot = current->slots[i];
    EntryRecord* entry = slot.entry.load(std::memory_order_acquire);
    if (entry == nullptr) return nullptr;  // the array is never full: probing ends
    if (slot.hash == hash && Names(*entry, key)) return entry;
  }
}

void EntryIndex::Insert(Slots& into, uint64_t hash, EntryRecord* entry) noexcept {
  for (std::size_t i = hash & into.mask;; i = (i + 1) & into.mask) {
    Slot& slot = into.slots[i];
    if (slot.entry.load(std::memory_order_relaxed) == nullptr) {
      slot.hash = hash;
      slot.entry.store(entry, std::memory_order_release);
      return;
    }
  }
}

void EntryIndex::Add(std::string_view key, EntryRecord* entry) {
  const std::size_t size = m_arrays.empty() ? 0 : m_arrays.back()->mask + 1;
  // At most half full, so that probes stay short and always meet an empty slot.
  if (2 * (m_count + 1) > size) {
    auto grown = std::make_unique<Slots>(size == 0 ? kFirstSize : 2 * size);
    if (size != 0) {
      const Slots& old = *m_arrays.back();
      for (std::size_t i = 0; i < size; ++i) {
        if (EntryRecord* e = old.slots[i].entry.load(std::memory_order_relaxed)) {
          Insert(*grown, old.slots[i].hash, e);
        }
      }
    }
    m_arrays.push_back(std::move(grown));
    m_current.store(m_arrays.back().get(), std::memory_order_release);
  }
  Insert(*m_arrays.back(), Hash(key), entry);
  ++m_count;
}

}  // namespace ostrel::detail
