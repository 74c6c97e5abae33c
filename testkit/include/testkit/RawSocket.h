#pragma once

// A TCP connection to 127.0.0.1 for tests, fuzzers and benchmarks that send what no
// well-behaved client would: raw bytes in and out, every wait bounded by a deadline, and
// the three ways of ending a connection (reset, half-close, close). Reading and writing
// may go on at once on two threads; every other call belongs to one thread.

#include <string>
#include <string_view>

#include "testkit/WaitUntil.h"

namespace testkit {

class RawSocket {
 public:
  enum class Read { kData, kEof, kTimeout, kError };

  /// Connects to 127.0.0.1:`port`; Connected() says whether it worked. A `receiveBuffer`
  /// above 0 is set as the socket's receive buffer first: a small one makes a client that
  /// does not read fall behind sooner. A `sourceAddress` (an IPv4 address of this machine,
  /// such as another of 127.0.0.0/8) is the one it connects from; empty: the system's choice.
  explicit RawSocket(unsigned int port, int receiveBuffer = 0, std::string_view sourceAddress = {});
  RawSocket(const RawSocket&) = delete;
  RawSocket& operator=(const RawSocket&) = delete;
  /// Closes the connection normally (a FIN) if it is still open.
  ~RawSocket();

  bool Connected() const noexcept { return m_fd >= 0; }
  /// The port connected to.
  unsigned int Port() const noexcept { return m_port; }
  /// Why the connection could not be made (the connect's errno text); empty once connected.
  const std::string& ConnectError() const noexcept { return m_connectError; }
  /// Writes all of `bytes` unless the peer stops taking them before `deadline` or the
  /// connection fails; returns whether everything was written.
  bool WriteAll(std::string_view bytes, Clock::time_point deadline);
  /// Appends whatever arrives to `out`, waiting for it until `deadline`.
  Read ReadSome(std::string& out, Clock::time_point deadline);
  /// Reads into `out` until it holds `marker`; false when the connection ends or fails, or
  /// `deadline` passes, first.
  bool ReadUntil(std::string& out, std::string_view marker, Clock::time_point deadline);
  /// Sends a FIN and keeps reading possible.
  void ShutdownWrite();
  /// Drops the connection with a RST (SO_LINGER of 0).
  void Reset();
  /// Closes the connection normally (a FIN), as the destructor does.
  void Close();

 private:
  const unsigned int m_port;
  int m_fd = -1;
  std::string m_connectError;
};

}  // namespace testkit
