#include "ServerState.h"

#include <algorithm>
#include <cmath>

#include <boost/asio/post.hpp>

#include "HttpSession.h"
#include "Listener.h"
#include "WebSocketSession.h"

namespace ostrel::detail::server {

ServerState::ServerState(boost::asio::io_context& ioc, ServerSettings settings)
    : m_ioc{ioc}, m_settings{std::move(settings)}, m_updateRate{m_settings.updateRate} {}

void ServerState::SetUpdateRate(double interval) noexcept {
  // Non-finite or negative intervals are ignored; 0 sends every change as it comes.
  if (std::isfinite(interval) && interval >= 0.0) {
    m_updateRate.store(interval, std::memory_order_relaxed);
  }
}

void ServerState::OnEntryChanged(EntryHandle entry, bool /*remote*/) noexcept {
  try {
    const TrackedEntry* tracked = nullptr;
    std::uint32_t index = 0;
    bool post = false;
    {
      std::lock_guard lock{m_entriesMutex};
      if (auto it = m_indexOf.find(entry); it != m_indexOf.end()) {
        index = it->second;
        tracked = &m_entries[index];
      } else {
        // Its path cannot be asked for here (the store's lock is held): the I/O thread
        // looks it up and marks the entry then.
        m_unresolved.push_back(entry);
        post = !m_resolvePosted;
        m_resolvePosted = true;
      }
    }
    if (tracked != nullptr) {
      MarkForClients(index, tracked->path);
    } else if (post) {
      boost::asio::post(m_ioc, [self = shared_from_this()] { self->ResolveNewEntries(); });
    }
  } catch (...) {
    // Out of memory: the change is lost for the clients; the setter goes on.
  }
}

void ServerState::ResolveNewEntries() {
  std::vector<EntryHandle> handles;
  {
    std::lock_guard lock{m_entriesMutex};
    handles.swap(m_unresolved);
    m_resolvePosted = false;
  }
  for (const EntryHandle handle : handles) {
    const std::string path = GetEntryName(handle);
    if (path.empty()) continue;
    const std::uint32_t index = Track(handle, path);
    MarkForClients(index, EntryAt(index).path);
  }
}

std::uint32_t ServerState::Track(EntryHandle handle, const std::string& path) {
  std::lock_guard lock{m_entriesMutex};
  auto [it, inserted] = m_indexOf.try_emplace(handle, static_cast<std::uint32_t>(m_entries.size()));
  if (inserted) m_entries.push_back(TrackedEntry{handle, path});
  return it->second;
}

const TrackedEntry& ServerState::EntryAt(std::uint32_t index) {
  std::lock_guard lock{m_entriesMutex};
  return m_entries[index];
}

void ServerState::MarkForClients(std::uint32_t index, const std::string& path) noexcept {
  std::lock_guard lock{m_clientsMutex};
  for (const auto& client : m_clients) client->MarkChanged(index, path);
}

void ServerState::Register(std::shared_ptr<ClientQueue> client) {
  std::lock_guard lock{m_clientsMutex};
  m_clients.push_back(std::move(client));
}

void ServerState::Unregister(const ClientQueue* client) {
  std::lock_guard lock{m_clientsMutex};
  std::erase_if(m_clients, [client](const auto& c) { return c.get() == client; });
}

std::vector<ClientStatus> ServerState::ClientStatuses() const {
  std::vector<ClientStatus> out;
  std::lock_guard lock{m_clientsMutex};
  out.reserve(m_clients.size());
  for (const auto& client : m_clients) out.push_back(client->Status());
  return out;
}

std::string ServerState::StatusJson() const {
  StatusInfo info;
  info.server = m_settings.serverName;
  info.updateRate = UpdateRate();
  info.entries = GetEntryCount(m_settings.instance);
  info.clients = ClientStatuses();
  return EncodeStatus(info);
}

void ServerState::AddSession(const std::shared_ptr<WebSocketSession>& session) {
  m_sessions.emplace_back(session.get(), session);
}

void ServerState::RemoveSession(const WebSocketSession* session) {
  std::erase_if(m_sessions, [session](const auto& s) { return s.first == session; });
}

void ServerState::AddHttpSession(const std::shared_ptr<HttpSession>& session) {
  m_httpSessions.emplace_back(session.get(), session);
}

void ServerState::RemoveHttpSession(const HttpSession* session) {
  std::erase_if(m_httpSessions, [session](const auto& s) { return s.first == session; });
}

void ServerState::SetListener(std::shared_ptr<Listener> listener) {
  m_listener = std::move(listener);
}

void ServerState::BeginStop() {
  m_stopping = true;
  if (m_listener) m_listener->Close();
  m_listener.reset();
  // Copies: closing may end a session at once, which removes it from these lists.
  const auto sessions = m_sessions;
  for (const auto& [raw, weak] : sessions) {
    if (auto s = weak.lock()) s->CloseGoingAway();
  }
  const auto httpSessions = m_httpSessions;
  for (const auto& [raw, weak] : httpSessions) {
    if (auto s = weak.lock()) s->Close();
  }
}

}  // namespace ostrel::detail::server
