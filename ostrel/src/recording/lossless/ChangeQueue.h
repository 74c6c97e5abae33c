#pragma once

// The bounded queue between the setters and the recorder's writer thread: many threads push,
// one thread pops. A push never waits and never allocates: it claims a slot with one
// compare-and-swap and fills it, or, when every slot is taken, refuses and counts the
// change as dropped. The slots are made once, at construction (a bounded multi-producer
// queue after Dmitry Vyukov's: each slot's sequence number says whose turn it is).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "ostrel/Handles.h"
#include "ostrel/Value.h"

namespace ostrel::detail::recording {

/// One change as the setter's thread hands it over.
struct QueuedChange {
  EntryHandle entry = 0;
  /// Type and time; content for booleans and doubles.
  OSTREL_Value plain{};
  /// A string's Value; null otherwise.
  std::shared_ptr<Value> string;
  /// Wall clock, nanoseconds since the Unix epoch.
  std::uint64_t timeNs = 0;
};

class ChangeQueue {
 public:
  /// Room for `capacity` changes, rounded up to a power of two (at least 2).
  explicit ChangeQueue(std::size_t capacity);
  ChangeQueue(const ChangeQueue&) = delete;
  ChangeQueue& operator=(const ChangeQueue&) = delete;

  /// Any thread. Moves `change` in, or counts it as dropped and returns false when full.
  bool Push(QueuedChange& change) noexcept;
  /// The consumer's thread only. Moves the oldest change out; false when empty.
  bool Pop(QueuedChange& change) noexcept;

  std::size_t Capacity() const noexcept { return m_slots.size(); }
  /// Changes refused so far; any thread.
  std::uint64_t Dropped() const noexcept { return m_dropped.load(std::memory_order_relaxed); }

 private:
  // A cache line each, so that a setter filling one slot and the writer emptying the one
  // before never share a line.
  struct alignas(64) Slot {
    std::atomic<std::size_t> turn{0};
    QueuedChange change;
  };

  std::vector<Slot> m_slots;
  const std::size_t m_mask;
  // Apart, so that the producers' counter and the consumer's do not share a cache line.
  alignas(64) std::atomic<std::size_t> m_pushAt{0};
  alignas(64) std::size_t m_popAt = 0;
  alignas(64) std::atomic<std::uint64_t> m_dropped{0};
};

}  // namespace ostrel::detail::recording
