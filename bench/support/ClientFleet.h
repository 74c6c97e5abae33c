#pragma once

// A set of clients, each reading its updates on a thread of its own, as separate dashboard
// processes would.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ostrel/client/Client.h"

namespace korvane::bench {

using Clock = std::chrono::steady_clock;

class ClientFleet {
 public:
  /// Called on client `index`'s own thread for every entry of every update it reads, with
  /// the time the update was read. Per-client state indexed by `index` needs no lock.
  using OnEntry =
      std::function<void(std::size_t index, const ostrel::client::EntryValue&, Clock::time_point)>;

  ClientFleet() = default;
  ClientFleet(const ClientFleet&) = delete;
  ClientFleet& operator=(const ClientFleet&) = delete;
  ~ClientFleet() { Stop(); }

  /// Connects `count` clients to 127.0.0.1:`port` in `encoding`, subscribes each to
  /// `prefix` and starts their readers. Returns false with `error` set when one cannot
  /// connect or subscribe.
  bool Start(std::size_t count, std::uint16_t port, const std::string& prefix, OnEntry onEntry,
             std::string& error,
             ostrel::client::Encoding encoding = ostrel::client::Encoding::kCompact);
  /// Stops and joins the readers, then closes the clients.
  void Stop();

  /// How many clients saw their connection end while reading.
  std::size_t Closed() const noexcept { return m_closed.load(); }
  /// The first reason a connection ended, once Stop returned.
  const std::string& FirstCloseReason() const noexcept { return m_firstCloseReason; }

 private:
  void Read(std::size_t index);

  OnEntry m_onEntry;
  std::vector<ostrel::client::Client> m_clients;
  std::vector<std::string> m_closeReasons;
  std::vector<std::thread> m_threads;
  std::atomic<bool> m_stop{false};
  std::atomic<std::size_t> m_closed{0};
  std::string m_firstCloseReason;
};

}  // namespace korvane::bench
