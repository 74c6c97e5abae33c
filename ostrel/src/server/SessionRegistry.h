#pragma once

// Every connection of one server: the clients that hear of changes (and are listed in
// /status), the live client sessions (closed with 1001 when the server stops), the plain
// HTTP connections, and the count of sessions that max_clients limits.
//
// Threads. MarkChanged runs on setter threads inside the store's lock and Statuses on the
// I/O thread; both take only the clients' mutex, and never call the store while holding it.
// SessionCount may be read from any thread. Every other member runs on the I/O thread.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "ClientQueue.h"

namespace ostrel::detail::server {

class ClientSession;
class HttpSession;

class SessionRegistry {
 public:
  /// Hands a change of the entry at `index` to every registered client.
  void MarkChanged(std::uint32_t index, std::string_view path) noexcept;

  void Register(std::shared_ptr<ClientQueue> client);
  void Unregister(const ClientQueue* client);
  std::vector<ClientStatus> Statuses() const;

  /// Client sessions alive, closing ones included; counted by their constructor and
  /// destructor, so that a session still held by a pending operation keeps its slot.
  std::size_t SessionCount() const noexcept { return m_sessionCount.load(); }
  void SessionCreated() noexcept { ++m_sessionCount; }
  void SessionDestroyed() noexcept { --m_sessionCount; }
  std::uint64_t NextClientId() noexcept { return ++m_lastClientId; }

  void Add(const std::shared_ptr<ClientSession>& session);
  void Remove(const ClientSession* session);
  void Add(const std::shared_ptr<HttpSession>& session);
  void Remove(const HttpSession* session);

  /// Closes every client session (1001) and every HTTP connection.
  void CloseAll();

 private:
  mutable std::mutex m_clientsMutex;
  std::vector<std::shared_ptr<ClientQueue>> m_clients;

  std::atomic<std::size_t> m_sessionCount{0};
  std::uint64_t m_lastClientId = 0;
  std::vector<std::pair<const ClientSession*, std::weak_ptr<ClientSession>>> m_sessions;
  std::vector<std::pair<const HttpSession*, std::weak_ptr<HttpSession>>> m_httpSessions;
};

}  // namespace ostrel::detail::server
