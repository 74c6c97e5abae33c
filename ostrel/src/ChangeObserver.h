#pragma once

// The store's hook for the network server: how the server hears of every accepted change
// without the store knowing anything about sockets.

#include <memory>
#include <string>

#include "ostrel/Core.h"
#include "ostrel/Handles.h"

namespace ostrel::detail {

/// Told of every accepted set of an instance that changes an entry's value (a set to the
/// value already held is not a change for clients), in the order the store accepted them.
///
/// OnEntryChanged runs on the setting thread while the store holds the instance's lock, so
/// it must be quick, must not throw, must not block on I/O and must not call back into the
/// store. The server uses it only to mark the entry dirty for each client.
class ChangeObserver {
 public:
  virtual void OnEntryChanged(EntryHandle entry, bool remote) noexcept = 0;

 protected:
  ~ChangeObserver() = default;
};

/// Adds an observer to an instance. The observer must stay alive until removed.
void AddChangeObserver(InstanceHandle instance, ChangeObserver* observer);
/// Removes an observer; once this returns, OnEntryChanged is not running for it and is not
/// called again.
void RemoveChangeObserver(InstanceHandle instance, ChangeObserver* observer);

/// The server side of an instance: made by StartServer, stopped by StopServer and Shutdown.
/// The store keeps one per instance and forwards these calls to it, one at a time under the
/// store's server lock: they need no locking of their own against each other, and must not
/// call StartServer, StopServer, SetUpdateRate, GetServerStatus or Shutdown of the same
/// instance (nor wait for a thread that does). They may use the store otherwise: Stop may
/// call RemoveChangeObserver, for one. Stop is called once, before the handle is freed.
class ServerHandle {
 public:
  virtual ~ServerHandle() = default;
  virtual void SetUpdateRate(double interval) = 0;
  virtual void Stop() = 0;
  virtual ServerStatus Status() const = 0;
};

/// What StartServer was given, plus the update rate in force.
struct ServerConfig {
  std::string persistFilename;
  std::string listenAddress;
  unsigned int port = 0;
  double updateRate = 0.1;
};

/// Starts the network server of `instance` (implemented by the server, src/server).
/// Returns null and sets `error` to a one-line reason when it cannot listen.
std::unique_ptr<ServerHandle> StartNetworkServer(InstanceHandle instance,
                                                 const ServerConfig& config, std::string& error);

}  // namespace ostrel::detail
