/*
 * Connects and subscribes the clients one after another on the caller's thread, then gives each a
 * reader thread that passes entries to the shared callback until it is stopped or its connection
 * fails.
 */
#include "ClientFleet.h"

namespace korvane::bench {

using namespace std::chrono_literals;

bool ClientFleet::Start(std::size_t count, std::uint16_t port, const std::string& prefix,
                        OnEntry onEntry, std::string& error, ostrel::client::Encoding encoding) {
  Stop();
  m_onEntry = std::move(onEntry);
  m_stop = false;
  m_closed = 0;
  m_firstCloseReason.clear();
  m_clients.clear();
  m_clients.resize(count);
  m_closeReasons.assign(count, {});
  for (auto& client : m_clients) {
    if (auto hello = client.Connect("127.0.0.1", port, 5s, encoding); !hello) {
      error = hello.error().message;
      return false;
    }
    if (auto snapshot = client.Subscribe(prefix, 5s); !snapshot) {
      error = snapshot.error().message;
      return false;
    }
  }
  // Readers start only once all clients are subscribed, so a failed Start leaves no thread
  // running.
  for (std::size_t i = 0; i < count; ++i) m_threads.emplace_back([this, i] { Read(i); });
  return true;
}

void ClientFleet::Read(std::size_t index) {
  ostrel::client::Client& client = m_clients[index];
  while (!m_stop.load(std::memory_order_relaxed)) {
    auto update = client.NextUpdate(50ms);
    const auto arrival = Clock::now();
    if (!update) {
      // A timeout only means no update came within 50 ms; looping rechecks m_stop.
      if (update.error().kind == ostrel::client::ErrorKind::kTimeout) continue;
      m_closeReasons[index] = update.error().message;
      ++m_closed;
      return;
    }
    for (const auto& entry : *update) m_onEntry(index, entry, arrival);
  }
}

void ClientFleet::Stop() {
  m_stop = true;
  // Joining first lets the reasons be read without a lock and the clients be closed unused.
  for (auto& thread : m_threads) thread.join();
  m_threads.clear();
  // Picks the lowest client index with a reason, not the earliest close.
  for (const auto& reason : m_closeReasons) {
    if (!reason.empty() && m_firstCloseReason.empty()) m_firstCloseReason = reason;
  }
  for (auto& client : m_clients) client.Close();
  m_clients.clear();
}

}  // namespace korvane::bench
