#pragma once

// Every connection of one server: the clients that hear of changes (and are listed in
// /status) with which entries each one's subscriptions cover, the live connections (client
// sessions and plain HTTP ones, closed when the server stops), and the count of sessions
// that max_clients limits.
//
// Threads. SessionCount, SessionsFrom and the session counting may run on any thread (a
// session's last owner may go on the thread that stops the server); every other member runs
// on the I/O thread (setter threads record changes in the change feed only, never here).

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "server/fanout/ChangeFeed.h"
#include "server/fanout/ClientQueue.h"
#include "server/fanout/Coverage.h"

namespace ostrel::detail::server {

class SessionRegistry {
 public:
  /// A live connection as the registry closes it when the server stops: a client session
  /// with 1001, a plain HTTP connection at once. I/O thread.
  class Connection {
   public:
    virtual void CloseGoingAway() = 0;

   protected:
    ~Connection() = default;
  };

  /// Hands each collected change to the registered clients whose subscriptions cover it;
  /// the first of them was made at `changedAt`. Returns how many clients it woke (each asks
  /// for a flush): they wait in the wake list until the I/O thread runs them (TakeWoken), so
  /// that one post serves every client of a collection, not one post each.
  std::size_t Deliver(const std::vector<ChangeFeed::Changed>& changed,
                      ChangeFeed::Clock::time_point changedAt) noexcept;
  /// Moves the clients woken since the last call into `out` (emptied first), in the order
  /// they were woken.
  void TakeWoken(std::vector<std::shared_ptr<ClientQueue>>& out) noexcept;
  /// The wake of `client` could not be run: its next change asks again.
  void WakeFailed(ClientQueue& client) noexcept;
  /// The woken clients cannot be run at all (no memory to post them): WakeFailed for each.
  void DropWoken() noexcept;
  /// An entry has just been tracked: works out which clients cover it.
  void AddEntry(std::uint32_t index, const std::string& path);
  /// Replaces the prefixes whose changes `client` hears of.
  void SetSubscriptions(ClientQueue& client, std::vector<std::string> prefixes);
  /// The client's flush takes its pending entries.
  void TakePending(ClientQueue& client, std::vector<std::uint32_t>& out);
  /// Called with true when a registered client comes to have no flush coming while every
  /// other one had, and with false when the last such client asks for a flush.
  void OnIdleChange(std::function<void(bool anyIdle)> changed) {
    m_idleChanged = std::move(changed);
  }

  void Register(std::shared_ptr<ClientQueue> client);
  void Unregister(ClientQueue* client);
  std::vector<ClientStatus> Statuses() const;

  /// Client sessions alive, closing ones included; counted by their constructor and
  /// destructor, so that a session still held by a pending operation keeps its slot.
  std::size_t SessionCount() const noexcept { return m_sessionCount.load(); }
  /// Of those, the sessions of clients at the peer address `address` ("127.0.0.1").
  std::size_t SessionsFrom(const std::string& address) const;
  void SessionCreated(const std::string& address);
  void SessionDestroyed(const std::string& address) noexcept;
  std::uint64_t NextClientId() noexcept { return ++m_lastClientId; }

  void Add(const std::shared_ptr<Connection>& connection);
  void Remove(const Connection* connection);

  /// Closes every live connection.
  void CloseAll();

 private:
  /// A key no registered client holds, or nullopt when every one is taken.
  std::optional<std::uint32_t> FreeKey() const noexcept;
  void AddIdle(int delta);

  // By coverage key; null where a client has left (its key is given to the next one).
  std::vector<std::shared_ptr<ClientQueue>> m_clients;
  std::vector<std::shared_ptr<ClientQueue>> m_woken;  // asked for a flush, not yet woken
  Coverage m_coverage;
  std::size_t m_idle = 0;  // registered clients that wait for changes (WaitsForChanges)
  std::function<void(bool)> m_idleChanged;

  std::atomic<std::size_t> m_sessionCount{0};
  mutable std::mutex m_perAddressMutex;
  std::unordered_map<std::string, std::size_t> m_perAddress;  // addresses with sessions only
  std::uint64_t m_lastClientId = 0;
  std::vector<std::pair<const Connection*, std::weak_ptr<Connection>>> m_connections;
};

}  // namespace ostrel::detail::server
