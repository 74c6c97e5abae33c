#pragma once

// What one running server was started with, resolved: fixed for the server's lifetime
// except the update rate, which SetUpdateRate may change from any thread.

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "ostrel/Handles.h"
#include "ostrel/ServerOptions.h"
#include "server/HostCheck.h"

namespace ostrel::detail::server {

struct ServerSettings {
  InstanceHandle instance = 0;
  std::string serverName;  // "ostrel/<version>"
  HostPolicy hosts;
  /// As the options give it; empty: the installed dashboard's (http/Endpoints.h).
  std::filesystem::path webRoot;
  double updateRate = 0.1;
  ServerLimits limits;
  /// Foreign origins a Foxglove client may connect from, as the options give them.
  std::vector<std::string> foxgloveOrigins;
};

/// The update rate in force; any thread.
class UpdateRate {
 public:
  explicit UpdateRate(double seconds) noexcept : m_seconds{seconds} {}
  double Seconds() const noexcept { return m_seconds.load(std::memory_order_relaxed); }
  /// Non-finite or negative intervals are ignored; 0 sends every change as it comes.
  void Set(double seconds) noexcept;

 private:
  std::atomic<double> m_seconds;
};

}  // namespace ostrel::detail::server
