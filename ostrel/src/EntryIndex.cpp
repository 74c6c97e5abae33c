#include "EntryIndex.h"

#include <cstring>

#include "EntryRecord.h"

namespace ostrel::detail {
namespace {

constexpr std::size_t kFirstSize = 8;

uint64_t Load64(const char* p) noexcept {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

uint32_t Load32(const char* p) noexcept {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

/// The last 1 to 8 bytes of a key in one word: whole words where they fit (two overlapping
/// 4-byte reads from 4 bytes on), bytes below that. Equal tails of equal length give equal
/// words.
uint64_t TailWord(const char* p, std::size_t n) noexcept {
  if (n >= 4) return Load32(p) | (uint64_t{Load32(p + n - 4)} << 32);
  return static_cast<unsigned char>(p[0]) | (uint64_t{static_cast<unsigned char>(p[n / 2])} << 8) |
         (uint64_t{static_cast<unsigned char>(p[n - 1])} << 16);
}

constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;

uint64_t Fold(uint64_t hash, uint64_t word) noexcept {
  hash = (hash ^ word) * kMultiplier;
  return hash ^ (hash >> 29);
}

}  // namespace

uint64_t EntryIndex::Hash(std::string_view key) noexcept {
  // Keys are short names: eight bytes per multiply, and the length in the seed so that a
  // key and its prefix padded out differ. The last fold brings high bits down to the low
  // ones that pick the slot.
  const char* p = key.data();
  std::size_t n = key.size();
  uint64_t hash = (n + 1) * kMultiplier;
  for (; n > 8; p += 8, n -= 8) hash = Fold(hash, Load64(p));
  if (n > 0) hash = Fold(hash, TailWord(p, n));
  return Fold(hash, hash >> 32);
}

bool EntryIndex::Names(const EntryRecord& entry, std::string_view key) noexcept {
  // Every entry of one table has the table's path followed by '/' and its name (the root's
  // entries: just the name), so the path's last key.size() bytes are the entry's name.
  const std::string_view path = entry.path;
  const char* name = path.data() + (path.size() - key.size());
  const char* p = key.data();
  std::size_t n = key.size();
  for (; n > 8; name += 8, p += 8, n -= 8) {
    if (Load64(name) != Load64(p)) return false;
  }
  return n == 0 || TailWord(name, n) == TailWord(p, n);
}

EntryRecord* EntryIndex::Find(std::string_view key) const noexcept {
  const Slots* current = m_current.load(std::memory_order_acquire);
  if (current == nullptr) return nullptr;
  // Names hold no '/', so a key with one (a sub-table's entry) matches no slot; nor does
  // the empty key. Either is left to the locked path.
  const uint64_t hash = Hash(key);
  for (std::size_t i = hash & current->mask;; i = (i + 1) & current->mask) {
    const Slot& slot = current->slots[i];
    EntryRecord* entry = slot.entry.load(std::memory_order_acquire);
    if (entry == nullptr) return nullptr;  // the array is never full: probing ends
    if (slot.hash == hash && slot.length == key.size() && Names(*entry, key)) return entry;
  }
}

void EntryIndex::Insert(Slots& into, const Slot& from) noexcept {
  EntryRecord* entry = from.entry.load(std::memory_order_relaxed);
  for (std::size_t i = from.hash & into.mask;; i = (i + 1) & into.mask) {
    Slot& slot = into.slots[i];
    if (slot.entry.load(std::memory_order_relaxed) == nullptr) {
      slot.hash = from.hash;
      slot.length = from.length;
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
  added.entry.store(entry, std::memory_order_relaxed);
  Insert(*m_arrays.back(), added);
  ++m_count;
}

}  // namespace ostrel::detail
