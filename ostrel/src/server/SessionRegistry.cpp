/*
 * Holds the server's connections in two ways. Clients that hear of changes are owned through
 * shared pointers in a list guarded by a mutex, because changes arrive from other threads. Client
 * and HTTP sessions are only observed through weak pointers, so being listed never keeps one
 * alive. CloseAll walks the observed sessions at shutdown.
 */
#include "SessionRegistry.h"

#include <algorithm>

#include "ClientSession.h"
#include "HttpSession.h"

namespace ostrel::detail::server {

void SessionRegistry::MarkChanged(std::uint32_t index, std::string_view path) noexcept {
  // The mutex is held across the calls, so a client's MarkChanged must not come back into Register
  // or Unregister: the mutex is not recursive.
  std::lock_guard lock{m_clientsMutex};
  for (const auto& client : m_clients) client->MarkChanged(index, path);
}

void SessionRegistry::Register(std::shared_ptr<ClientQueue> client) {
  std::lock_guard lock{m_clientsMutex};
  m_clients.push_back(std::move(client));
}

void SessionRegistry::Unregister(const ClientQueue* client) {
  std::lock_guard lock{m_clientsMutex};
  // Matches by address alone, so a client that was already removed, or never registered, changes
  // nothing.
  std::erase_if(m_clients, [client](const auto& c) { return c.get() == client; });
}

std::vector<ClientStatus> SessionRegistry::Statuses() const {
  std::vector<ClientStatus> out;
  std::lock_guard lock{m_clientsMutex};
  out.reserve(m_clients.size());
  for (const auto& client : m_clients) out.push_back(client->Status());
  return out;
}

void SessionRegistry::Add(const std::shared_ptr<ClientSession>& session) {
  // The raw pointer is the key for Remove: while a session is being destroyed its weak pointer can
  // no longer be locked, but its address still matches.
  m_sessions.emplace_back(session.get(), session);
}

void SessionRegistry::Remove(const ClientSession* session) {
  std::erase_if(m_sessions, [session](const auto& s) { return s.first == session; });
}

void SessionRegistry::Add(const std::shared_ptr<HttpSession>& session) {
  m_httpSessions.emplace_back(session.get(), session);
}

void SessionRegistry::Remove(const HttpSession* session) {
  std::erase_if(m_httpSessions, [session](const auto& s) { return s.first == session; });
}

void SessionRegistry::CloseAll() {
  // Copies: closing may end a session at once, which removes it from these lists.
  const auto sessions = m_sessions;
  for (const auto& [raw, weak] : sessions) {
    // Locking skips sessions already gone and keeps a live one in existence until its close call
    // returns.
    if (auto s = weak.lock()) s->CloseGoingAway();
  }
  const auto httpSessions = m_httpSessions;
  for (const auto& [raw, weak] : httpSessions) {
    if (auto s = weak.lock()) s->Close();
  }
}

}  // namespace ostrel::detail::server
