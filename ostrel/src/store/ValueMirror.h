#pragma once

// A copy of an entry's boolean or double value (type, content and time) that any thread
// may compare with without the entry's mutex: a set that would leave the value exactly as
// it is, and that no listener hears, then costs a comparison and takes no lock. A
// publication rewrites whole channels, so most of its sets are of that kind.
//
// A sequence lock: the writer (holding the entry's mutex) makes the count odd, writes, and
// makes it even again; a reader that sees an odd count, or a count that changed while it
// read, does not trust what it read and takes the locked path.

#include <atomic>
#include <bit>
#include <cstdint>

#include "ostrel/Value.h"

namespace ostrel::detail {

class ValueMirror {
 public:
  /// Copies `plain`, the value now held. Only under the entry's mutex.
  void Publish(const OSTREL_Value& plain) noexcept {
    const std::uint32_t sequence = m_sequence.load(std::memory_order_relaxed);
    m_sequence.store(sequence + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    m_type.store(plain.type, std::memory_order_relaxed);
    m_bits.store(BitsOf(plain), std::memory_order_relaxed);
    m_time.store(plain.last_change, std::memory_order_relaxed);
    m_sequence.store(sequence + 2, std::memory_order_release);
  }

  /// Whether the entry surely holds this very boolean or double, time included. False
  /// whenever that cannot be told without the lock (a string, or a set in progress).
  bool Matches(const OSTREL_Value& plain) const noexcept {
    if (plain.type != OSTREL_BOOLEAN && plain.type != OSTREL_DOUBLE) return false;
    const std::uint32_t before = m_sequence.load(std::memory_order_acquire);
    if ((before & 1) != 0) return false;
    const bool same = m_type.load(std::memory_order_relaxed) == plain.type &&
                      m_bits.load(std::memory_order_relaxed) == BitsOf(plain) &&
                      m_time.load(std::memory_order_relaxed) == plain.last_change;
    std::atomic_thread_fence(std::memory_order_acquire);
    return same && m_sequence.load(std::memory_order_relaxed) == before;
  }

 private:
  static std::uint64_t BitsOf(const OSTREL_Value& plain) noexcept {
    if (plain.type == OSTREL_DOUBLE) return std::bit_cast<std::uint64_t>(plain.data.v_double);
    if (plain.type == OSTREL_BOOLEAN) return plain.data.v_boolean != 0 ? 1 : 0;
    return 0;
  }

  std::atomic<std::uint32_t> m_sequence{0};
  std::atomic<unsigned int> m_type{OSTREL_UNASSIGNED};
  std::atomic<std::uint64_t> m_bits{0};
  std::atomic<std::uint64_t> m_time{0};
};

}  // namespace ostrel::detail
