#pragma once

// The changes waiting for one client, coalesced per entry.
//
// Threads. MarkChanged runs on whatever thread set the entry, inside the store's lock (see
// ChangeObserver), so it only takes this queue's own mutex, sets a flag and, when the
// client has no flush coming, calls the waker, which posts to the client's strand. Every
// other member runs on the server's I/O thread. The pending set can never grow beyond one
// slot per entry: a second change of an entry still pending only bumps `coalesced`.
//
// Entries are known by a dense index the server gives each entry handle (TrackedEntries), so
// that the per-entry flags are a plain vector: after an entry's first change, marking it
// makes no allocation.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Protocol.h"

namespace ostrel::detail::server {

class ClientQueue {
 public:
  /// Asks the client's session for a flush; called from any thread, must not block.
  using Waker = std::function<void()>;

  ClientQueue(std::uint64_t id, std::string peer, std::string protocol, Waker waker);

  std::uint64_t Id() const noexcept { return m_id; }

  /// Notes a change of the entry at `index` with path `path` if a subscription covers it.
  void MarkChanged(std::uint32_t index, std::string_view path) noexcept;

  /// Replaces the prefixes whose changes are collected.
  void SetSubscriptions(const std::vector<std::string>& prefixes);
  /// Moves the pending entries into `out` (emptied first), oldest first, and clears them:
  /// the next change of any entry asks for a flush again.
  void TakePending(std::vector<std::uint32_t>& out);
  /// What the status lists as the client's subscriptions, when they are not the prefixes
  /// collected (a Foxglove client collects everything and lists its topics).
  void SetListedSubscriptions(std::vector<std::string> listed);
  /// Counts entry values sent in updates.
  void AddSent(std::uint64_t count);
  /// From now on nothing is collected; the status shows the client as closing.
  void MarkClosing();

  ClientStatus Status() const;

 private:
  const std::uint64_t m_id;
  const std::string m_peer;
  const std::string m_protocol;
  const Waker m_waker;

  mutable std::mutex m_mutex;
  std::vector<std::string> m_subscriptions;
  std::optional<std::vector<std::string>> m_listed;
  std::vector<std::uint8_t> m_dirty;  // by entry index
  std::vector<std::uint32_t> m_pending;
  bool m_flushRequested = false;
  bool m_closing = false;
  std::uint64_t m_sent = 0;
  std::uint64_t m_coalesced = 0;
};

}  // namespace ostrel::detail::server
