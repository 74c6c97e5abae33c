#pragma once

// The options every command of the ostrel tool shares.

#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>

#include "ostrel/client/Client.h"

namespace ostrel::cli {

struct GlobalOptions {
  std::string host = "127.0.0.1";
  std::uint16_t port = 1735;
  /// One JSON object per line instead of text for people.
  bool json = false;
  /// Seconds to wait for the connection and for each answer, from kMinTimeoutSeconds to
  /// kMaxTimeoutSeconds (the command line refuses others).
  double timeoutSeconds = 5.0;

  static constexpr double kMinTimeoutSeconds = 0.001;
  static constexpr double kMaxTimeoutSeconds = 86400.0;  // a day

  /// The timeout in whole milliseconds, rounded up; within the range above it cannot
  /// overflow.
  client::Timeout Timeout() const {
    return client::Timeout{static_cast<client::Timeout::rep>(std::ceil(timeoutSeconds * 1000.0))};
  }
};

}  // namespace ostrel::cli
