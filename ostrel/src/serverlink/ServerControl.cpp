/*
 * Runs the network server, recorder and persistence of one instance as a unit. Start brings them
 * up in stages and StopLocked takes them down, while the Locked helpers rely on the public caller
 * already holding m_mutex. Exceptions from starting, stopping or asking a handle become lines on
 * standard error or error texts in a status. The update rate, the last start error and the last
 * recording's status are kept apart from the handles, so they can still be read after a stop and
 * the rate carries over to the next start.
 */
#include "serverlink/ServerControl.h"

#include <cmath>
#include <cstdio>
#include <exception>

namespace ostrel::detail {
namespace {

void PrintError(const std::string& error) {
  const std::string line = "ostrel: " + error + "\n";
  std::fputs(line.c_str(), stderr);
}

// Rethrows to recover the exception's type, so `thrown` must not be null; callers pass
// std::current_exception() from inside a catch block.
std::string Describe(const std::exception_ptr& thrown) {
  try {
    std::rethrow_exception(thrown);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "an exception of unknown type";
  }
}

}  // namespace

// Member destruction alone would call no Stop here, and would release the persistence first and
// the server last, the reverse of StopLocked's order.
ServerControl::~ServerControl() {
  std::lock_guard lock{m_mutex};
  StopLocked();
}

void ServerControl::Start(const ServerOptions& options) {
  std::lock_guard lock{m_mutex};
  if (m_shutDown) {
    FailLocked("server not started: the instance has been shut down");
    return;
  }
  // Checked before StopLocked, so a bad rate leaves a running server untouched. The isfinite test
  // is needed because NaN <= 0.0 is false and infinity is positive.
  if (options.updateRate && (!std::isfinite(*options.updateRate) || *options.updateRate <= 0.0)) {
    FailLocked("server not started: update rate must be a positive number of seconds, got " +
               std::to_string(*options.updateRate));
    return;
  }
  // A second start replaces the running server, so that the new address and port hold.
  StopLocked();
  // The rate outlives this server: after a start with 0.05, a later start that names none runs at
  // 0.05 too.
  if (options.updateRate) m_updateRate = *options.updateRate;
  ServerOptions resolved = options;
  resolved.updateRate = m_updateRate;
  const unsigned int port = options.port;
  std::string error;
  try {
    m_server = StartNetworkServer(m_instance, resolved, error);
  } catch (...) {
    m_server.reset();
    error = "server failed to start: " + Describe(std::current_exception());
  }
  // The recording does not depend on the port: a server that cannot listen still records.
  if (!options.recordFile.empty()) StartRecorderLocked(resolved);
  if (m_server) {
    m_lastError.clear();
    // Listening, not accepting yet: the first client finds what the file held.
    if (!options.persistFilename.empty()) StartPersistenceLocked(options.persistFilename);
    try {
      m_server->Accept();
      return;
    } catch (...) {
      error = "server failed to start: " + Describe(std::current_exception());
    }
    // Unlike a failure to listen, a failed Accept also ends the recorder and persistence just
    // started.
    StopLocked();
  }
  // Covers a null server returned without a reason.
  if (error.empty()) {
    error = "server failed to start on port " + std::to_string(port) +
            "; check the address and that the port is free";
  }
  FailLocked(std::move(error));
}

void ServerControl::Stop() {
  std::lock_guard lock{m_mutex};
  StopLocked();
}

void ServerControl::SetUpdateRate(double interval) {
  std::lock_guard lock{m_mutex};
  if (!std::isfinite(interval) || interval <= 0.0) {
    PrintError("update rate must be a positive number of seconds, got " + std::to_string(interval) +
               "; keeping " + std::to_string(m_updateRate));
    return;
  }
  // Stored before it is forwarded, so the next start uses it even if the running server refuses
  // it.
  m_updateRate = interval;
  if (m_recorder) m_recorder->SetUpdateRate(interval);
  if (!m_server) return;
  try {
    m_server->SetUpdateRate(interval);
  } catch (...) {
    PrintError("server refused the update rate: " + Describe(std::current_exception()));
  }
}

ServerStatus ServerControl::Status() const {
  std::lock_guard lock{m_mutex};
  ServerStatus status;
  if (m_server) {
    try {
      status = m_server->Status();
    } catch (...) {
      status = {};
      status.error = "server status unavailable: " + Describe(std::current_exception());
    }
  }
  // The running server's own error comes first; the last start error only fills an empty one.
  if (status.error.empty()) status.error = m_lastError;
  status.updateRate = m_updateRate;
  return status;
}

std::optional<PersistenceStatus> ServerControl::Persistence() const {
  std::shared_ptr<PersistenceHandle> persistence;
  {
    // The copied pointer keeps the handle alive if a stop drops m_persistence while Status runs,
    // with neither mutex held.
    std::lock_guard lock{m_persistenceMutex};
    persistence = m_persistence;
  }
  if (!persistence) return std::nullopt;
  return persistence->Status();
}

::ostrel::RecordingStatus ServerControl::RecordingStatus() const {
  std::lock_guard lock{m_mutex};
  if (!m_recorder) return m_lastRecording;
  try {
    return m_recorder->Status();
  } catch (...) {
    ::ostrel::RecordingStatus status = m_lastRecording;
    status.error = "recording status unavailable: " + Describe(std::current_exception());
    return status;
  }
}

void ServerControl::StartRecorderLocked(const ServerOptions& options) {
  std::string error;
  try {
    auto started = StartRecorder(m_instance, options);
    if (started) {
      m_recorder = std::move(started).value();
      return;
    }
    error = std::move(started).error();
  } catch (...) {
    error = "recording not started: " + Describe(std::current_exception());
  }
  m_recorder.reset();
  m_lastRecording = {};
  m_lastRecording.file = options.recordFile.string();
  m_lastRecording.error = error;
  PrintError(m_lastRecording.error);
}

void ServerControl::Shutdown() {
  std::lock_guard lock{m_mutex};
  // Set in the same hold of the lock as the stop, so a Start waiting for the mutex finds it and
  // cannot bring a server back.
  m_shutDown = true;
  StopLocked();
}

// Each part has its own catch, so one that throws does not keep the later ones from stopping. With
// nothing running this does nothing.
void ServerControl::StopLocked() {
  if (m_server) {
    try {
      m_server->Stop();
    } catch (...) {
      PrintError("server failed to stop cleanly: " + Describe(std::current_exception()));
    }
    m_server.reset();
  }
  // After the server, so that the clients' last writes are in the recording too.
  if (m_recorder) {
    try {
      m_recorder->Stop();
      // Read between Stop and reset: the final status needs the recorder finished but still there.
      m_lastRecording = m_recorder->Status();
    } catch (...) {
      PrintError("recording failed to stop cleanly: " + Describe(std::current_exception()));
    }
    m_recorder.reset();
  }
  StopPersistenceLocked();
}

void ServerControl::StartPersistenceLocked(const std::string& file) {
  std::shared_ptr<PersistenceHandle> persistence;
  try {
    // Opened before m_persistenceMutex is taken, so a status reader does not wait for the file to
    // load.
    persistence = StartPersistence(m_instance, file);
  } catch (...) {
    PrintError("persistence: " + file + " is not used: " + Describe(std::current_exception()) +
               "; the server runs without persistence");
    return;
  }
  std::lock_guard lock{m_persistenceMutex};
  m_persistence = std::move(persistence);
}

void ServerControl::StopPersistenceLocked() {
  std::shared_ptr<PersistenceHandle> persistence;
  {
    std::lock_guard lock{m_persistenceMutex};
    // Leaves m_persistence null, so Persistence() answers nullopt while the handle is still
    // stopping.
    persistence = std::move(m_persistence);
  }
  if (!persistence) return;
  try {
    persistence->Stop();
  } catch (...) {
    PrintError("persistence failed to stop cleanly: " + Describe(std::current_exception()));
  }
}

void ServerControl::FailLocked(std::string error) {
  PrintError(error);
  m_lastError = std::move(error);
}

}  // namespace ostrel::detail
