/*
 * Holds one client's pending entries twice, as a list in order of first change and as a flag per
 * entry index; MarkChanged fills both and TakePending empties both.
 */
#include "server/fanout/ClientQueue.h"

namespace ostrel::detail::server {

ClientQueue::ClientQueue(std::uint64_t id, std::string peer, std::string protocol, Waker waker)
    : m_id{id},
      m_peer{std::move(peer)},
      m_protocol{std::move(protocol)},
      m_waker{std::move(waker)} {}

bool ClientQueue::MarkChanged(std::uint32_t index, std::uint32_t skipped,
                              TimePoint changedAt) noexcept {
  if (m_closing) return false;
  // An entry still pending that comes with `skipped` 2 adds 3 in all: these two and the one below.
  m_coalesced += skipped;
  try {
    if (index >= m_dirty.size()) m_dirty.resize(std::size_t{index} + 1, 0);
    if (m_dirty[index] != 0) {
      ++m_coalesced;
      return false;
    }
    if (m_pending.empty()) m_oldestPending = changedAt;
    // Pushed before its flag is set: if the push throws, the flag stays 0 and a later change can
    // still queue the entry.
    m_pending.push_back(index);
    m_dirty[index] = 1;
  } catch (...) {
    // Out of memory while growing the flags: this change is lost for this client only.
    return false;
  }
  if (m_flushRequested) return false;
  m_flushRequested = true;
  return true;
}

void ClientQueue::Wake() { m_waker(); }

void ClientQueue::TakePending(std::vector<std::uint32_t>& out) {
  out.clear();
  // The caller's emptied vector becomes the new list, so its storage is reused.
  out.swap(m_pending);
  for (const std::uint32_t index : out) m_dirty[index] = 0;
  m_flushRequested = false;
}

void ClientQueue::SetListedSubscriptions(std::vector<std::string> listed) {
  m_listed = std::move(listed);
}

ClientStatus ClientQueue::Status() const {
  ClientStatus s;
  s.id = m_id;
  s.peer = m_peer;
  s.protocol = m_protocol;
  // A listed set, even an empty one, replaces the prefixes.
  s.subscriptions = m_listed ? *m_listed : m_subscriptions;
  s.sent = m_sent;
  s.coalesced = m_coalesced;
  s.bytes = m_bytes;
  s.pending = m_pending.size();
  s.closing = m_closing;
  return s;
}

}  // namespace ostrel::detail::server
