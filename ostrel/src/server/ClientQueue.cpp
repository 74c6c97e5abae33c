/*
 * Gathers the indices of changed entries under one mutex until the I/O thread takes them as a
 * batch. A flag per entry keeps an index from being listed twice, and m_flushRequested limits a
 * batch to one wake. TakePending resets both under the same lock, so a change arriving just after
 * it starts a new batch and wakes the client again.
 */
#include "ClientQueue.h"

#include <algorithm>

namespace ostrel::detail::server {

ClientQueue::ClientQueue(std::uint64_t id, std::string peer, std::string protocol, Waker waker)
    : m_id{id},
      m_peer{std::move(peer)},
      m_protocol{std::move(protocol)},
      m_waker{std::move(waker)} {}

void ClientQueue::MarkChanged(std::uint32_t index, std::string_view path) noexcept {
  bool wake = false;
  try {
    std::lock_guard lock{m_mutex};
    if (m_closing) return;
    const bool covered = std::any_of(m_subscriptions.begin(), m_subscriptions.end(),
                                     [&](const std::string& p) { return PrefixCovers(p, path); });
    if (!covered) return;
    if (index >= m_dirty.size()) m_dirty.resize(std::size_t{index} + 1, 0);
    if (m_dirty[index] != 0) {
      ++m_coalesced;
      return;
    }
    m_dirty[index] = 1;
    m_pending.push_back(index);
    wake = !m_flushRequested;
    m_flushRequested = true;
  } catch (...) {
    // Out of memory while growing the flags: this change is lost for this client only,
    // and the setter is not disturbed.
    return;
  }
  // Called with the mutex released, so that a waker which reaches back into this queue cannot
  // deadlock.
  if (wake) {
    try {
      m_waker();
    } catch (...) {
      // Takes the request back so that the next entry to become pending tries the waker again; the
      // entries already listed stay pending.
      std::lock_guard lock{m_mutex};
      m_flushRequested = false;
    }
  }
}

void ClientQueue::SetSubscriptions(const std::vector<std::string>& prefixes) {
  std::lock_guard lock{m_mutex};
  m_subscriptions = prefixes;
}

void ClientQueue::TakePending(std::vector<std::uint32_t>& out) {
  out.clear();
  std::lock_guard lock{m_mutex};
  // The swap also gives the queue the caller's emptied vector, so its capacity is reused for the
  // next batch.
  out.swap(m_pending);
  for (const std::uint32_t index : out) m_dirty[index] = 0;
  m_flushRequested = false;
}

void ClientQueue::SetListedSubscriptions(std::vector<std::string> listed) {
  std::lock_guard lock{m_mutex};
  m_listed = std::move(listed);
}

void ClientQueue::AddSent(std::uint64_t count) {
  std::lock_guard lock{m_mutex};
  m_sent += count;
}

void ClientQueue::MarkClosing() {
  std::lock_guard lock{m_mutex};
  m_closing = true;
}

ClientStatus ClientQueue::Status() const {
  ClientStatus s;
  s.id = m_id;
  s.peer = m_peer;
  s.protocol = m_protocol;
  std::lock_guard lock{m_mutex};
  // A list that was set wins even when it is empty.
  s.subscriptions = m_listed ? *m_listed : m_subscriptions;
  s.sent = m_sent;
  s.coalesced = m_coalesced;
  s.pending = m_pending.size();
  s.closing = m_closing;
  return s;
}

}  // namespace ostrel::detail::server
