#pragma once

// What every session of one server shares: the instance, the settings, the registry of
// clients that the store's change observer feeds, and the entry index.
//
// Threads and locks. OnEntryChanged runs on setter threads inside the store's lock; every
// other member runs on the server's single I/O thread unless it says otherwise. To rule out
// a lock-order deadlock with the store, no server mutex is ever held while calling into the
// store: the store's lock may be taken first and a server mutex second, never the reverse.

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "ChangeObserver.h"
#include "ClientQueue.h"
#include "HostCheck.h"

namespace ostrel::detail::server {

class HttpSession;
class Listener;
class WebSocketSession;

/// One entry the server has seen, under the dense index that clients' flags use.
struct TrackedEntry {
  EntryHandle handle = 0;
  std::string path;
};

struct ServerSettings {
  InstanceHandle instance = 0;
  std::string serverName;  // "ostrel/<version>"
  HostPolicy hosts;
  std::filesystem::path webRoot;
  double updateRate = 0.1;
};

class ServerState final : public ChangeObserver, public std::enable_shared_from_this<ServerState> {
 public:
  ServerState(boost::asio::io_context& ioc, ServerSettings settings);

  InstanceHandle Instance() const noexcept { return m_settings.instance; }
  const std::string& ServerName() const noexcept { return m_settings.serverName; }
  const HostPolicy& Hosts() const noexcept { return m_settings.hosts; }
  const std::filesystem::path& WebRoot() const noexcept { return m_settings.webRoot; }

  /// Any thread.
  double UpdateRate() const noexcept { return m_updateRate.load(std::memory_order_relaxed); }
  void SetUpdateRate(double interval) noexcept;

  /// The store tells of an accepted change; setter thread, store lock held.
  void OnEntryChanged(EntryHandle entry, bool remote) noexcept override;

  /// The dense index of an entry, made on first sight.
  std::uint32_t Track(EntryHandle handle, const std::string& path);
  /// The entry at a dense index; the reference stays valid for the server's lifetime.
  const TrackedEntry& EntryAt(std::uint32_t index);

  /// Clients that hear of changes (and are listed in /status).
  void Register(std::shared_ptr<ClientQueue> client);
  void Unregister(const ClientQueue* client);
  std::vector<ClientStatus> ClientStatuses() const;
  /// The body of GET /status; calls into the store.
  std::string StatusJson() const;

  /// WebSocket sessions alive (closing ones included); any thread.
  std::size_t SessionCount() const noexcept { return m_sessionCount.load(); }
  /// Counted by WebSocketSession's constructor and destructor.
  void SessionCreated() noexcept { ++m_sessionCount; }
  void SessionDestroyed() noexcept { --m_sessionCount; }
  std::uint64_t NextClientId() noexcept { return ++m_lastClientId; }
  void AddSession(const std::shared_ptr<WebSocketSession>& session);
  void RemoveSession(const WebSocketSession* session);
  void AddHttpSession(const std::shared_ptr<HttpSession>& session);
  void RemoveHttpSession(const HttpSession* session);
  void SetListener(std::shared_ptr<Listener> listener);

  /// Closes the listener, every HTTP connection and every client (1001).
  void BeginStop();
  bool Stopping() const noexcept { return m_stopping; }

 private:
  // Hands a change at `index` to every registered client.
  void MarkForClients(std::uint32_t index, const std::string& path) noexcept;
  // Finds the paths of entries first seen by OnEntryChanged (I/O thread).
  void ResolveNewEntries();

  boost::asio::io_context& m_ioc;
  const ServerSettings m_settings;
  std::atomic<double> m_updateRate;
  std::atomic<std::size_t> m_sessionCount{0};

  std::mutex m_entriesMutex;
  std::unordered_map<EntryHandle, std::uint32_t> m_indexOf;
  std::deque<TrackedEntry> m_entries;  // a deque: elements never move
  std::vector<EntryHandle> m_unresolved;
  bool m_resolvePosted = false;

  mutable std::mutex m_clientsMutex;
  std::vector<std::shared_ptr<ClientQueue>> m_clients;

  // I/O thread only.
  std::uint64_t m_lastClientId = 0;
  std::vector<std::pair<const WebSocketSession*, std::weak_ptr<WebSocketSession>>> m_sessions;
  std::vector<std::pair<const HttpSession*, std::weak_ptr<HttpSession>>> m_httpSessions;
  std::shared_ptr<Listener> m_listener;
  bool m_stopping = false;
};

}  // namespace ostrel::detail::server
