#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "ostrel/Entry.h"
#include "ostrel/Export.h"
#include "ostrel/HandleFunctions.h"
#include "ostrel/Table.h"

namespace ostrel {

/// A handle to one tree of tables with its notifier and its server.
class OSTREL_API Instance final {
 public:
  Instance() = default;
  explicit Instance(InstanceHandle handle) noexcept : m_handle{handle} {}

  /// The default instance (GetDefaultInstance).
  static Instance GetDefault() { return Instance{GetDefaultInstance()}; }

  InstanceHandle GetHandle() const noexcept { return m_handle; }
  explicit operator bool() const noexcept { return m_handle != 0; }

  /// The top-level table `name` (a path with '/' reaches deeper tables; "" is the root),
  /// made if needed. Null for an invalid instance or a name that is not valid UTF-8.
  std::shared_ptr<Table> GetTable(std::string_view name) const;
  /// The entry at `path` (see ostrel::GetEntry).
  Entry GetEntry(std::string_view path) const { return Entry{ostrel::GetEntry(m_handle, path)}; }

  /// Starts the server (see ostrel::StartServer).
  void StartServer(std::string_view persistFilename, const char* listenAddress, unsigned int port) {
    ostrel::StartServer(m_handle, persistFilename, listenAddress, port);
  }
  /// Stops the server.
  void StopServer() { ostrel::StopServer(m_handle); }
  /// Sets the shortest interval, in seconds, between two updates sent to one client.
  void SetUpdateRate(double interval) { ostrel::SetUpdateRate(m_handle, interval); }
  /// Stops server and notifier (see ostrel::Shutdown).
  void Shutdown() { ostrel::Shutdown(m_handle); }

  /// Adds a listener for every entry under `prefix` (see AddPrefixListener).
  ListenerHandle AddListener(std::string_view prefix, EntryListenerCallback callback,
                             unsigned int flags) const {
    return AddPrefixListener(m_handle, prefix, std::move(callback), flags);
  }

 private:
  InstanceHandle m_handle = 0;
};

}  // namespace ostrel
