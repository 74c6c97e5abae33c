#pragma once

// A stand-in for the network server, linked into the tests of the store's server control:
// it records what the store asks of it and fails on request.

#include <mutex>
#include <string>
#include <vector>

#include "serverlink/ServerHandle.h"

namespace ostrel::testing {

struct FakeServerState {
  std::mutex mutex;
  /// "start <address>:<port> rate=<r> persist=<file>", "rate <r>", "stop <port>", and
  /// the fake persistence's "open <file>", "persistence stop <file>".
  std::vector<std::string> events;
  /// When not empty, the next start fails with this error.
  std::string failNextStart;
  /// When set, the next start throws.
  bool throwNextStart = false;
};

/// The one fake's state; Reset() before each test.
FakeServerState& FakeServer();
void ResetFakeServer();
std::vector<std::string> FakeServerEvents();
/// Adds an event to the list, in the order the fakes are called.
void RecordFakeEvent(const std::string& event);

}  // namespace ostrel::testing
