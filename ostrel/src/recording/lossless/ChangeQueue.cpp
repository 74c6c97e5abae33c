#include "recording/lossless/ChangeQueue.h"

#include <bit>
#include <utility>

namespace ostrel::detail::recording {

ChangeQueue::ChangeQueue(std::size_t capacity)
    : m_slots(std::bit_ceil(capacity < 2 ? std::size_t{2} : capacity)), m_mask{m_slots.size() - 1} {
  for (std::size_t i = 0; i < m_slots.size(); ++i) {
    m_slots[i].turn.store(i, std::memory_order_relaxed);
  }
}

bool ChangeQueue::Push(QueuedChange& change) noexcept {
  std::size_t at = m_pushAt.load(std::memory_order_relaxed);
  for (;;) {
    Slot& slot = m_slots[at & m_mask];
    const std::size_t turn = slot.turn.load(std::memory_order_acquire);
    const auto lead = static_cast<std::ptrdiff_t>(turn - at);
    if (lead == 0) {
      // The slot is free for position `at`: claim the position, then fill the slot.
      if (m_pushAt.compare_exchange_weak(at, at + 1, std::memory_order_relaxed)) {
        slot.change = std::move(change);
        slot.turn.store(at + 1, std::memory_order_release);
        return true;
      }
    } else if (lead < 0) {
      // The slot still holds the change of one lap before: the queue is full.
      m_dropped.fetch_add(1, std::memory_order_relaxed);
      return false;
    } else {
      at = m_pushAt.load(std::memory_order_relaxed);
    }
  }
}

bool ChangeQueue::Pop(QueuedChange& change) noexcept {
  Slot& slot = m_slots[m_popAt & m_mask];
  if (slot.turn.load(std::memory_order_acquire) != m_popAt + 1) return false;
  change = std::move(slot.change);
  slot.change.string.reset();
  // Free for the push one lap later.
  slot.turn.store(m_popAt + m_slots.size(), std::memory_order_release);
  ++m_popAt;
  return true;
}

}  // namespace ostrel::detail::recording
