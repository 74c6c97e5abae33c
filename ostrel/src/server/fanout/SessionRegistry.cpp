#include "server/fanout/SessionRegistry.h"

#include <algorithm>

namespace ostrel::detail::server {
namespace {

/// Whether a client waits for the next collection of the feed: it hears of changes and has
/// no flush coming that would collect them. A client subscribed to nothing needs none, so
/// that a client that only sets does not make every change of its own wake a collection.
bool WaitsForChanges(const ClientQueue& client) noexcept {
  return !client.FlushRequested() && !client.Subscriptions().empty();
}

}  // namespace

std::size_t SessionRegistry::Deliver(const std::vector<ChangeFeed::Changed>& changed,
                                     ChangeFeed::Clock::time_point changedAt) noexcept {
  std::size_t woken = 0;
  std::size_t stopsWaiting = 0;
  for (const ChangeFeed::Changed& c : changed) {
    for (const std::uint32_t key : m_coverage.ClientsOf(c.entry)) {
      ClientQueue& client = *m_clients[key];
      const bool idle = WaitsForChanges(client);
      // The changes beyond the first were replaced before anyone could be sent them.
      if (client.MarkChanged(c.entry, c.changes > 0 ? c.changes - 1 : 0, changedAt)) {
        try {
          m_woken.push_back(m_clients[key]);
          ++woken;
        } catch (...) {
          // Out of memory: the client's next change asks again.
          client.FlushNotAsked();
        }
      }
      if (idle && !WaitsForChanges(client)) ++stopsWaiting;
    }
  }
  if (stopsWaiting != 0) AddIdle(-static_cast<int>(stopsWaiting));
  return woken;
}

void SessionRegistry::TakeWoken(std::vector<std::shared_ptr<ClientQueue>>& out) noexcept {
  out.clear();
  out.swap(m_woken);
}

void SessionRegistry::WakeFailed(ClientQueue& client) noexcept {
  const bool idle = WaitsForChanges(client);
  client.FlushNotAsked();
  if (!idle && WaitsForChanges(client) && client.Key()) AddIdle(1);
}

void SessionRegistry::DropWoken() noexcept {
  std::vector<std::shared_ptr<ClientQueue>> woken;
  woken.swap(m_woken);
  for (const auto& client : woken) WakeFailed(*client);
}

void SessionRegistry::TakePending(ClientQueue& client, std::vector<std::uint32_t>& out) {
  const bool idle = WaitsForChanges(client);
  client.TakePending(out);
  if (!idle && WaitsForChanges(client) && client.Key()) AddIdle(1);
}

void SessionRegistry::AddIdle(int delta) {
  const bool before = m_idle != 0;
  m_idle = static_cast<std::size_t>(static_cast<long>(m_idle) + delta);
  if (const bool after = m_idle != 0; after != before && m_idleChanged) m_idleChanged(after);
}

void SessionRegistry::AddEntry(std::uint32_t index, const std::string& path) {
  m_coverage.AddEntry(index, path);
}

std::optional<std::uint32_t> SessionRegistry::FreeKey() const noexcept {
  for (std::size_t key = 0; key < m_clients.size(); ++key) {
    if (!m_clients[key]) return static_cast<std::uint32_t>(key);
  }
  return std::nullopt;
}

void SessionRegistry::SetSubscriptions(ClientQueue& client, std::vector<std::string> prefixes) {
  const bool idle = WaitsForChanges(client);
  client.SetSubscriptions(std::move(prefixes));
  const auto key = client.Key();
  if (!key) return;
  m_coverage.SetPrefixes(*key, client.Subscriptions());
  if (const bool nowIdle = WaitsForChanges(client); nowIdle != idle) AddIdle(nowIdle ? 1 : -1);
}

void SessionRegistry::Register(std::shared_ptr<ClientQueue> client) {
  if (client->Key()) return;
  auto key = FreeKey();
  if (!key) {
    key = static_cast<std::uint32_t>(m_clients.size());
    m_clients.emplace_back();
  }
  m_coverage.SetPrefixes(*key, client->Subscriptions());
  const bool idle = WaitsForChanges(*client);
  client->SetKey(key);
  m_clients[*key] = std::move(client);
  if (idle) AddIdle(1);
}

void SessionRegistry::Unregister(ClientQueue* client) {
  const auto key = client->Key();
  if (!key) return;
  m_coverage.RemoveClient(*key);
  const bool idle = WaitsForChanges(*client);
  client->SetKey(std::nullopt);
  m_clients[*key].reset();
  if (idle) AddIdle(-1);
}

std::vector<ClientStatus> SessionRegistry::Statuses() const {
  std::vector<ClientStatus> out;
  out.reserve(m_clients.size());
  for (const auto& client : m_clients) {
    if (client) out.push_back(client->Status());
  }
  // Keys are reused; ids tell the order in which the clients came.
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
  return out;
}

std::size_t SessionRegistry::SessionsFrom(const std::string& address) const {
  std::lock_guard lock{m_perAddressMutex};
  const auto it = m_perAddress.find(address);
  return it == m_perAddress.end() ? 0 : it->second;
}

void SessionRegistry::SessionCreated(const std::string& address) {
  {
    std::lock_guard lock{m_perAddressMutex};
    ++m_perAddress[address];
  }
  ++m_sessionCount;
}

void SessionRegistry::SessionDestroyed(const std::string& address) noexcept {
  --m_sessionCount;
  std::lock_guard lock{m_perAddressMutex};
  const auto it = m_perAddress.find(address);
  if (it != m_perAddress.end() && --it->second == 0) m_perAddress.erase(it);
}

void SessionRegistry::Add(const std::shared_ptr<Connection>& connection) {
  m_connections.emplace_back(connection.get(), connection);
}

void SessionRegistry::Remove(const Connection* connection) {
  std::erase_if(m_connections, [connection](const auto& c) { return c.first == connection; });
}

void SessionRegistry::CloseAll() {
  // A copy: closing may end a connection at once, which removes it from the list.
  const auto connections = m_connections;
  for (const auto& [raw, weak] : connections) {
    if (auto c = weak.lock()) c->CloseGoingAway();
  }
}

}  // namespace ostrel::detail::server
