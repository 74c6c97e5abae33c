#pragma once

// A TCP connection to 127.0.0.1 for the session fuzzer: raw bytes in and out, every wait
// bounded by a deadline, and the three ways of ending a connection (reset, half-close,
// close).

#include <chrono>
#include <string>
#include <string_view>

namespace ostrel::fuzz {

using Clock = std::chrono::steady_clock;

class RawSocket {
 public:
  enum class Read { kData, kEof, kTimeout, kError };

  /// Connects to 127.0.0.1:`port`; Connected() says whether it worked.
  explicit RawSocket(unsigned int port);
  RawSocket(const RawSocket&) = delete;
  RawSocket& operator=(const RawSocket&) = delete;
  /// Closes the connection normally (a FIN) if it is still open.
  ~RawSocket();

  bool Connected() const noexcept { return m_fd >= 0; }
  /// Why the connection could not be made (the connect's errno text); empty once connected.
  const std::string& ConnectError() const noexcept { return m_connectError; }
  /// Writes all of `bytes` unless the peer stops taking them before `deadline` or the
  /// connection fails; returns whether everything was written.
  bool WriteAll(std::string_view bytes, Clock::time_point deadline);
  /// Appends whatever arrives to `out`, waiting for it until `deadline`.
  Read ReadSome(std::string& out, Clock::time_point deadline);
  /// Sends a FIN and keeps reading possible.
  void ShutdownWrite();
  /// Drops the connection with a RST (SO_LINGER of 0).
  void Reset();

 private:
  int m_fd = -1;
  std::string m_connectError;
};

}  // namespace ostrel::fuzz
