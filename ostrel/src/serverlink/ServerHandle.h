#pragma once

// The running network server as the store sees it, and the one call that makes it.

#include <memory>
#include <string>

#include "ostrel/HandleFunctions.h"
#include "ostrel/Handles.h"
#include "ostrel/ServerOptions.h"

namespace ostrel::detail {

/// The server side of an instance: made by StartServer, stopped by StopServer and Shutdown.
/// The store keeps one per instance and forwards these calls to it, one at a time under the
/// store's server lock: they need no locking of their own against each other, and must not
/// call StartServer, StopServer, SetUpdateRate, GetServerStatus or Shutdown of the same
/// instance (nor wait for a thread that does). They may use the store otherwise: Stop may
/// call RemoveChangeObserver, for one. Stop is called once, before the handle is freed.
class ServerHandle {
 public:
  virtual ~ServerHandle() = default;
  /// Starts accepting clients on the port StartNetworkServer bound; called once, right
  /// after it, once the persistence file is loaded.
  virtual void Accept() = 0;
  virtual void SetUpdateRate(double interval) = 0;
  virtual void Stop() = 0;
  virtual ServerStatus Status() const = 0;
};

/// Starts the network server of `instance` (implemented by the server, src/server) with
/// the caller's options, whose `updateRate` the store has set to the rate in force: it
/// listens, and accepts once Accept is called. Returns null and sets `error` to a one-line
/// reason when it cannot listen.
std::unique_ptr<ServerHandle> StartNetworkServer(InstanceHandle instance,
                                                 const ServerOptions& options, std::string& error);

}  // namespace ostrel::detail
