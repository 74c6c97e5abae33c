#pragma once

// The changed entries of one server, each recorded once however often it changes, until the
// I/O thread collects them.
//
// Threads. Record runs on setter threads, possibly several at once for different entries,
// inside the store's lock of the entry. It takes no lock in steady state: it finds the
// entry's slot by the index bits of its handle (chunks of slots published through atomic
// pointers) and counts the change in the slot with one atomic add; only the first change of
// an entry since the last collection takes the small mutex of the changed list. Track and
// Take run on the I/O thread; WakeLost on any.
//
// Why a change is never lost: Take clears the flags of the entries it takes before anyone
// reads their values. A change accepted before that is read with the value; one accepted
// after it finds its flag clear and records the entry again for the next collection.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "ostrel/Handles.h"
#include "store/HandleCodec.h"

namespace ostrel::detail::server {

class ChangeFeed {
 public:
  using Clock = std::chrono::steady_clock;

  enum class Recorded {
    kUntracked,       // the entry has no slot yet: the caller resolves it another way
    kAlreadyPending,  // recorded since the last collection: nothing to do
    kQueued,          // recorded now; a collection is due already, or comes with a flush
    kWake,            // recorded now, the first since the last collection: wake the collector
  };

  /// An entry taken by a collection, with how many changes were recorded for it since the
  /// last one (the first and those that found it pending already).
  struct Changed {
    std::uint32_t entry = 0;
    std::uint32_t changes = 0;
  };

  ChangeFeed() = default;
  ~ChangeFeed();
  ChangeFeed(const ChangeFeed&) = delete;
  ChangeFeed& operator=(const ChangeFeed&) = delete;

  /// Any thread; never throws, never blocks beyond the changed list's short mutex.
  Recorded Record(EntryHandle handle) noexcept;

  /// I/O thread. Gives `handle` a slot that records its changes as `tracked` (the server's
  /// dense index of the entry). Throws std::bad_alloc when a chunk cannot be made.
  void Track(EntryHandle handle, std::uint32_t tracked);
  /// I/O thread. Moves the entries changed since the last collection into `out` (emptied
  /// first), in the order first recorded, and clears their flags: their next change is
  /// recorded again and asks for another wake. Returns when the first of them was recorded
  /// (a default time point when there were none), so that a client's batching delay can
  /// count from the change rather than from when the I/O thread got to it.
  Clock::time_point Take(std::vector<Changed>& out);
  /// Any thread. The wake that kWake asked for could not be sent, or its collection could
  /// not take the list: the next change asks again.
  void WakeLost() noexcept;
  /// I/O thread. Whether a first change wakes the collector: not while every client has a
  /// flush coming, since each flush collects first. Returns true when a change came in
  /// meanwhile without a wake and `wanted` is true: the caller schedules the collection.
  bool SetWakeWanted(bool wanted) noexcept;

 private:
  static constexpr std::uint32_t kChunkBits = 10;
  static constexpr std::uint32_t kChunkSize = 1u << kChunkBits;
  static constexpr std::uint32_t kChunkCount = kIndexLimit / kChunkSize;

  // A cache line each: setters of neighbouring entries count changes in their own slots
  // without taking each other's line away.
  struct alignas(64) Slot {
    std::atomic<EntryHandle> handle{0};  // 0 while untracked; set last, with release
    std::atomic<std::uint32_t> tracked{0};
    // Changes recorded since the last collection; not 0 means pending. One word for both,
    // so that a change is counted exactly once: as the one that queued the entry, or as
    // one that found it queued.
    std::atomic<std::uint32_t> changes{0};
  };
  struct Chunk {
    std::array<Slot, kChunkSize> slots;
  };

  Slot* SlotOf(EntryHandle handle) const noexcept;

  std::array<std::atomic<Chunk*>, kChunkCount> m_chunks{};

  std::mutex m_mutex;
  std::vector<Slot*> m_changed;
  Clock::time_point m_firstRecorded{};  // of m_changed's first entry
  bool m_collectionDue = false;
  bool m_wakeWanted = true;
  bool m_wakeSkipped = false;  // a collection is due that no wake asks for
  std::vector<Slot*> m_taken;  // I/O thread only
};

}  // namespace ostrel::detail::server
