#pragma once

// The changes waiting for one client, coalesced per entry.
//
// Threads. Every member runs on the server's I/O thread: the server's collection of the
// change feed hands a changed entry to the clients covering it (MarkChanged), the clients
// it woke are woken together once the collection is over (Wake), and the client's session
// takes the changes when its pacing lets an update go. The pending set can never
// grow beyond one slot per entry: a second change of an entry still pending only bumps
// `coalesced`.
//
// Entries are known by a dense index the server gives each entry handle (TrackedEntries), so
// that the per-entry flags are a plain vector: after an entry's first change, marking it
// makes no allocation.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "server/fanout/ClientStatus.h"

namespace ostrel::detail::server {

class ClientQueue {
 public:
  /// Asks the client's session for a flush; must not block. It runs after the collection
  /// that woke the client, never inside it (SessionRegistry::OnWake posts the wakes of one
  /// collection together), so that no session runs or ends in the middle of a collection.
  using Waker = std::function<void()>;
  using TimePoint = std::chrono::steady_clock::time_point;

  ClientQueue(std::uint64_t id, std::string peer, std::string protocol, Waker waker);

  std::uint64_t Id() const noexcept { return m_id; }

  /// Notes a change of the entry at `index`, which the client's subscriptions cover;
  /// `skipped` more changes of it were replaced before the collection that brought it, and
  /// the first of the collection's changes was made at `changedAt`. Returns true when the
  /// client asks for a flush now (the first change since its last one took the pending
  /// entries): the caller wakes it, or calls FlushNotAsked when it cannot.
  bool MarkChanged(std::uint32_t index, std::uint32_t skipped, TimePoint changedAt) noexcept;
  /// Runs the waker, for the flush MarkChanged asked for.
  void Wake();
  /// The wake MarkChanged asked for cannot be sent: the next change asks again.
  void FlushNotAsked() noexcept { m_flushRequested = false; }
  /// The client's key in the session registry while it is registered.
  std::optional<std::uint32_t> Key() const noexcept { return m_key; }
  void SetKey(std::optional<std::uint32_t> key) noexcept { m_key = key; }
  /// When the oldest of the pending changes was made (while any are pending): the batching
  /// delay of the flush they ask for counts from there.
  TimePoint OldestPendingChange() const noexcept { return m_oldestPending; }

  /// The prefixes whose changes the client hears of (the session registry works out which
  /// entries they cover).
  const std::vector<std::string>& Subscriptions() const noexcept { return m_subscriptions; }
  void SetSubscriptions(std::vector<std::string> prefixes) {
    m_subscriptions = std::move(prefixes);
  }
  /// Moves the pending entries into `out` (emptied first), oldest first, and clears them:
  /// the next change of any entry asks for a flush again. Through the session registry,
  /// which counts the clients with no flush coming.
  void TakePending(std::vector<std::uint32_t>& out);
  /// Whether the client has asked its session for a flush that has not taken the pending
  /// entries yet.
  bool FlushRequested() const noexcept { return m_flushRequested; }
  /// What the status lists as the client's subscriptions, when they are not the prefixes
  /// collected (a Foxglove client collects everything and lists its topics).
  void SetListedSubscriptions(std::vector<std::string> listed);
  /// Counts entry values sent in updates.
  void AddSent(std::uint64_t count) noexcept { m_sent += count; }
  /// Counts the bytes of a message written to the client.
  void AddBytes(std::uint64_t count) noexcept { m_bytes += count; }
  /// From now on nothing is collected; the status shows the client as closing.
  void MarkClosing() noexcept { m_closing = true; }

  ClientStatus Status() const;

 private:
  const std::uint64_t m_id;
  const std::string m_peer;
  const std::string m_protocol;
  const Waker m_waker;

  std::vector<std::string> m_subscriptions;
  std::optional<std::vector<std::string>> m_listed;
  std::vector<std::uint8_t> m_dirty;  // by entry index
  std::vector<std::uint32_t> m_pending;
  TimePoint m_oldestPending{};
  bool m_flushRequested = false;
  bool m_closing = false;
  std::optional<std::uint32_t> m_key;
  std::uint64_t m_sent = 0;
  std::uint64_t m_coalesced = 0;
  std::uint64_t m_bytes = 0;
};

}  // namespace ostrel::detail::server
