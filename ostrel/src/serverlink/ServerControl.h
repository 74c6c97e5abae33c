#pragma once

// The server side of one instance as the store sees it: its configuration, the running
// server (if any) and the last start error. Every call on the ServerHandle is made under
// this object's lock, one at a time.

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "ostrel/HandleFunctions.h"
#include "ostrel/Handles.h"
#include "ostrel/Recording.h"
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
  /// The running recorder's status, else the last one's as it stopped.
  ::ostrel::RecordingStatus RecordingStatus() const;
  /// Stops the running server and refuses every later Start.
  void Shutdown();

 private:
  /// Stops and frees the server and the recorder; m_mutex must be held.
  void StopLocked();
  /// Starts the recorder of `options`; m_mutex must be held.
  void StartRecorderLocked(const ServerOptions& options);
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
};

}  // namespace ostrel::detail
