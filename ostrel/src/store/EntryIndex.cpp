/*
 * Fills the hash array that look-ups probe. Add first makes room, copying the filled slots into an
 * array twice the size and publishing it, and then places the new entry with the same Insert that
 * did the copying.
 */
#include "store/EntryIndex.h"

namespace ostrel::detail {
namespace {

constexpr std::size_t kFirstSize = 8;

}  // namespace

void EntryIndex::Insert(Slots& into, const Slot& from) noexcept {
  EntryRecord* entry = from.entry.load(std::memory_order_relaxed);
  for (std::size_t i = from.hash & into.mask;; i = (i + 1) & into.mask) {
    Slot& slot = into.slots[i];
    if (slot.entry.load(std::memory_order_relaxed) == nullptr) {
      slot.hash = from.hash;
      slot.length = from.length;
      slot.name = from.name;
      // Stored last, with release: a reader whose acquire load sees the entry also sees the hash,
      // length and name written above.
      slot.entry.store(entry, std::memory_order_release);
      return;
    }
  }
}

void EntryIndex::Add(std::string_view key, EntryRecord* entry) {
  const std::size_t size = m_arrays.empty() ? 0 : m_arrays.back()->mask + 1;
  // At most half full, so that probes stay short and always meet an empty slot.
  if (2 * (m_count + 1) > size) {
    // Eight slots take four entries; the fifth makes 2 * 5 exceed 8, so the array grows to 16.
    auto grown = std::make_unique<Slots>(size == 0 ? kFirstSize : 2 * size);
    if (size != 0) {
      const Slots& old = *m_arrays.back();
      for (std::size_t i = 0; i < size; ++i) {
        if (old.slots[i].entry.load(std::memory_order_relaxed) != nullptr) {
          Insert(*grown, old.slots[i]);
        }
      }
    }
    m_arrays.push_back(std::move(grown));
    m_current.store(m_arrays.back().get(), std::memory_order_release);
  }
  Slot added;
  added.hash = Hash(key);
  added.length = key.size();
  added.name = key.data();
  added.entry.store(entry, std::memory_order_relaxed);
  Insert(*m_arrays.back(), added);
  ++m_count;
}

}  // namespace ostrel::detail
