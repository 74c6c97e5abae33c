#pragma once

// The options every command of the ostrel tool shares.

#include <chrono>
#include <cstdint>
#include <string>

#include "ostrel/client/Client.h"

namespace ostrel::cli {

struct GlobalOptions {
  std::string host = "127.0.0.1";
  std::uint16_t port = 1735;
  /// One JSON object per line instead of text for people.
  bool json = false;
  /// Seconds to wait for the connection and for each answer.
  double timeoutSeconds = 5.0;

  client::Timeout Timeout() const {
    return std::chrono::duration_cast<client::Timeout>(
        std::chrono::duration<double>{timeoutSeconds});
  }
};

}  // namespace ostrel::cli
