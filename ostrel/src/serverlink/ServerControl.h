#pragma once

// The server side of one instance as the store sees it: its configuration, the running
// server (if any) with its persistence, and the last start error. Every call on the
// ServerHandle and the PersistenceHandle is made under this object's lock, one at a time,
// except the persistence's Status, which /status reads from the server's own thread: it
// takes a lock of its own, which a stop never holds while it waits for that thread.
//
// Order: the network server listens first (a port in use is one line, and nothing else is
// done), then the persistence opens and loads its file, then the server accepts, so that
// the first client finds the loaded entries; the persistence stops after the server, so
// that the last clients' changes are in its last save.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "ostrel/HandleFunctions.h"
#include "ostrel/Handles.h"
#include "ostrel/Recording.h"
#include "serverlink/PersistenceHandle.h"
#include "serverlink/RecorderHandle.h"
#include "serverlink/ServerHandle.h"

namespace ostrel::detail {

class ServerControl {
 public:
  explicit ServerControl(InstanceHandle instance) noexcept : m_instance{instance} {}
  ServerControl(const ServerControl&) = delete;
  ServerControl& operator=(const ServerControl&) = delete;
  ~ServerControl();

  /// Starts a server with these options, stopping a running one first, and with it the
  /// recorder when the options name a record file. Refused after Shutdown. A failure is
  /// reported on standard error and kept for Status (the recorder's for RecordingStatus).
  void Start(const ServerOptions& options);
  /// The four-argument StartServer: options from ServerOptionsFromEnvironment.
  void Start(std::string_view persistFilename, const char* listenAddress, unsigned int port) {
    Start(ServerOptionsFromEnvironment(persistFilename, listenAddress, port));
  }
  /// Stops the running server and recorder, if any; the recording is completed.
  void Stop();
  /// Records the update rate and forwards it to a running server.
  void SetUpdateRate(double interval);
  ServerStatus Status() const;
  /// The running persistence's status; nullopt when none runs.
  std::optional<PersistenceStatus> Persistence() const;
  /// The running recorder's status, else the last one's as it stopped.
  ::ostrel::RecordingStatus RecordingStatus() const;
  /// Stops the running server and refuses every later Start.
  void Shutdown();

 private:
  /// Stops and frees the server, then the recorder, then the persistence; m_mutex must be
  /// held.
  void StopLocked();
  /// Starts the recorder of `options`; m_mutex must be held.
  void StartRecorderLocked(const ServerOptions& options);
  /// Opens the persistence file (StartPersistence); m_mutex must be held.
  void StartPersistenceLocked(const std::string& file);
  void StopPersistenceLocked();
  /// Records `error` and prints it as one line on standard error; m_mutex must be held.
  void FailLocked(std::string error);

  const InstanceHandle m_instance;
  mutable std::mutex m_mutex;
  /// The update rate in force: the last that SetUpdateRate or a start's options gave.
  double m_updateRate = 0.1;
  std::unique_ptr<ServerHandle> m_server;
  std::string m_lastError;
  std::unique_ptr<RecorderHandle> m_recorder;
  /// The last recorder's status as it stopped, or why it could not start.
  ::ostrel::RecordingStatus m_lastRecording;
  bool m_shutDown = false;
  /// Guards m_persistence alone (see above).
  mutable std::mutex m_persistenceMutex;
  std::shared_ptr<PersistenceHandle> m_persistence;
};

}  // namespace ostrel::detail
