#pragma once

// When the writer closes its open chunk: a small rule with no clock, timer or thread of its
// own. The caller passes "now" in nanoseconds on a steady clock of its choosing (not the
// messages' log times, which are data).
//
// The rule. A chunk is closed
// - when it holds `maxBytes` of uncompressed records or more, or
// - when its first message is `maxAgeNs` old,
// so that a process killed at any instant loses at most the last `maxAgeNs` of messages. The
// age is checked when a message comes (OnMessage) and when the caller's timer, armed at
// DueAt(), fires (Due): a quiet recording still has its last messages on disk in time.
// Not thread-safe: the writer's one thread uses it.

#include <cstdint>
#include <optional>

namespace ostrel::detail::mcap {

class ChunkPolicy {
 public:
  struct Limits {
    std::uint64_t maxBytes = std::uint64_t{1} << 20;
    std::uint64_t maxAgeNs = 1'000'000'000;
  };

  explicit ChunkPolicy(Limits limits) noexcept : m_limits{limits} {}

  /// A message went into the open chunk at `nowNs` (the first one opens it); the chunk now
  /// holds `chunkBytes` uncompressed. Returns whether to close it now.
  bool OnMessage(std::uint64_t nowNs, std::uint64_t chunkBytes) noexcept;
  /// Whether the open chunk is to be closed at `nowNs`; false when none is open.
  bool Due(std::uint64_t nowNs) const noexcept;
  /// When the open chunk is to be closed; nullopt when none is open.
  std::optional<std::uint64_t> DueAt() const noexcept;
  /// The open chunk was closed; the next message opens another.
  void OnClosed() noexcept { m_openedAt.reset(); }

  const Limits& limits() const noexcept { return m_limits; }

 private:
  Limits m_limits;
  std::optional<std::uint64_t> m_openedAt;
};

}  // namespace ostrel::detail::mcap
