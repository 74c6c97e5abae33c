#pragma once

// What every connection of one server shares, each part in a room of its own: the settings
// (ServerSettings), the entry index (TrackedEntries), the connections (SessionRegistry), and
// the change observer that joins the store to them. The /status body is StatusReport's.
//
// Threads and locks. OnEntryChanged runs on setter threads inside the store's lock; every
// other member runs on the server's single I/O thread unless it says otherwise. To rule out
// a lock-order deadlock with the store, no server mutex is ever held while calling into the
// store: the store's lock may be taken first and a server mutex second, never the reverse.

#include <memory>

#include <boost/asio/io_context.hpp>

#include "ChangeObserver.h"
#include "ServerSettings.h"
#include "SessionRegistry.h"
#include "TrackedEntries.h"
#include "foxglove/ChannelCatalog.h"

namespace ostrel::detail::server {

class Listener;

class ServerState final : public ChangeObserver, public std::enable_shared_from_this<ServerState> {
 public:
  ServerState(boost::asio::io_context& ioc, ServerSettings settings);

  const ServerSettings& Settings() const noexcept { return m_settings; }
  InstanceHandle Instance() const noexcept { return m_settings.instance; }
  /// Any thread.
  UpdateRate& Rate() noexcept { return m_rate; }
  const UpdateRate& Rate() const noexcept { return m_rate; }
  TrackedEntries& Entries() noexcept { return m_entries; }
  SessionRegistry& Sessions() noexcept { return m_sessions; }
  const SessionRegistry& Sessions() const noexcept { return m_sessions; }
  /// The Foxglove channels of this run, shared by every Foxglove session.
  foxglove::ChannelCatalog& FoxgloveCatalog() noexcept { return m_foxgloveCatalog; }

  /// The store tells of an accepted change; setter thread, store lock held.
  void OnEntryChanged(EntryHandle entry, bool remote) noexcept override;

  void SetListener(std::shared_ptr<Listener> listener);
  /// Closes the listener, every HTTP connection and every client (1001).
  void BeginStop();
  bool Stopping() const noexcept { return m_stopping; }

 private:
  boost::asio::io_context& m_ioc;
  const ServerSettings m_settings;
  UpdateRate m_rate;
  TrackedEntries m_entries;
  SessionRegistry m_sessions;
  // I/O thread only.
  foxglove::ChannelCatalog m_foxgloveCatalog;
  std::shared_ptr<Listener> m_listener;
  bool m_stopping = false;
};

}  // namespace ostrel::detail::server
