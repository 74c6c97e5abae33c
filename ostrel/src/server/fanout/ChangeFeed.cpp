#include "server/fanout/ChangeFeed.h"

namespace ostrel::detail::server {

ChangeFeed::~ChangeFeed() {
  for (auto& chunk : m_chunks) delete chunk.load(std::memory_order_relaxed);
}

ChangeFeed::Slot* ChangeFeed::SlotOf(EntryHandle handle) const noexcept {
  const std::uint32_t index = IndexOfObject(handle);
  Chunk* chunk = m_chunks[index >> kChunkBits].load(std::memory_order_acquire);
  return chunk != nullptr ? &chunk->slots[index & (kChunkSize - 1)] : nullptr;
}

ChangeFeed::Recorded ChangeFeed::Record(EntryHandle handle) noexcept {
  Slot* slot = SlotOf(handle);
  // The whole handle, not just its index: a handle of another instance misses.
  if (slot == nullptr || handle == 0 || slot->handle.load(std::memory_order_acquire) != handle) {
    return Recorded::kUntracked;
  }
  // Counted even when pending already, so that /status can say how many values a client
  // never saw; the collection's exchange makes the next change the first again.
  if (slot->changes.fetch_add(1) != 0) return Recorded::kAlreadyPending;
  try {
    std::lock_guard lock{m_mutex};
    // One clock read per collection: only the change that starts the list is timed.
    if (m_changed.empty()) m_firstRecorded = Clock::now();
    m_changed.push_back(slot);
    if (m_collectionDue) return Recorded::kQueued;
    m_collectionDue = true;
    if (m_wakeWanted) return Recorded::kWake;
    m_wakeSkipped = true;
    return Recorded::kQueued;
  } catch (...) {
    // Out of memory: this change is lost for the clients; the next one tries again.
    slot->changes.store(0);
    return Recorded::kAlreadyPending;
  }
}

void ChangeFeed::Track(EntryHandle handle, std::uint32_t tracked) {
  const std::uint32_t index = IndexOfObject(handle);
  auto& chunkPtr = m_chunks[index >> kChunkBits];
  Chunk* chunk = chunkPtr.load(std::memory_order_relaxed);
  if (chunk == nullptr) {
    chunk = new Chunk;
    chunkPtr.store(chunk, std::memory_order_release);
  }
  Slot& slot = chunk->slots[index & (kChunkSize - 1)];
  slot.tracked.store(tracked, std::memory_order_relaxed);
  slot.handle.store(handle, std::memory_order_release);
}

void ChangeFeed::WakeLost() noexcept {
  std::lock_guard lock{m_mutex};
  m_collectionDue = false;
}

bool ChangeFeed::SetWakeWanted(bool wanted) noexcept {
  std::lock_guard lock{m_mutex};
  m_wakeWanted = wanted;
  if (!wanted || !m_wakeSkipped) return false;
  m_wakeSkipped = false;
  return true;
}

ChangeFeed::Clock::time_point ChangeFeed::Take(std::vector<Changed>& out) {
  out.clear();
  Clock::time_point firstRecorded{};
  {
    std::lock_guard lock{m_mutex};
    // Room first: a failure to make it leaves the list as it was, for the next collection.
    out.reserve(m_changed.size());
    m_taken.swap(m_changed);
    if (!m_taken.empty()) firstRecorded = m_firstRecorded;
    m_collectionDue = false;
    m_wakeSkipped = false;
  }
  for (Slot* slot : m_taken) {
    // Cleared before any value is read: a change from here on queues the entry again.
    const std::uint32_t changes = slot->changes.exchange(0);
    out.push_back({slot->tracked.load(std::memory_order_relaxed), changes});
  }
  // Kept for the next collection, so that the list does not grow its storage again.
  m_taken.clear();
  return firstRecorded;
}

}  // namespace ostrel::detail::server
