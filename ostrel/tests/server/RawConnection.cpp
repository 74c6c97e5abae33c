#include "RawConnection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>

#include "TestClient.h"

namespace ostrel::testing {

std::string EncodeFrame(const RawFrame& frame) {
  std::string out;
  out +=
      static_cast<char>((frame.fin ? 0x80 : 0) | (frame.rsv1 ? 0x40 : 0) | (frame.opcode & 0x0f));
  const std::uint64_t length = frame.declaredLength >= 0
                                   ? static_cast<std::uint64_t>(frame.declaredLength)
                                   : frame.payload.size();
  const char maskBit = frame.masked ? static_cast<char>(0x80) : 0;
  if (length < 126) {
    out += static_cast<char>(maskBit | static_cast<char>(length));
  } else if (length <= 0xffff) {
    out += static_cast<char>(maskBit | 126);
    out += static_cast<char>(length >> 8);
    out += static_cast<char>(length & 0xff);
  } else {
    out += static_cast<char>(maskBit | 127);
    for (int shift = 56; shift >= 0; shift -= 8) out += static_cast<char>((length >> shift) & 0xff);
  }
  const char key[4] = {0x11, 0x22, 0x33, 0x44};
  if (frame.masked) out.append(key, 4);
  for (std::size_t i = 0; i < frame.payload.size(); ++i) {
    out += frame.masked ? static_cast<char>(frame.payload[i] ^ key[i % 4]) : frame.payload[i];
  }
  return out;
}

RawConnection::RawConnection(unsigned int port) {
  m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (m_fd < 0) return;
  timeval timeout{};
  timeout.tv_sec = static_cast<time_t>(kNetWait.count() / 1000);
  ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  ::setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(m_fd);
    m_fd = -1;
  }
}

RawConnection::~RawConnection() {
  if (m_fd >= 0) ::close(m_fd);
}

bool RawConnection::Write(std::string_view bytes) {
  while (m_fd >= 0 && !bytes.empty()) {
    const ssize_t n = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return m_fd >= 0;
}

bool RawConnection::Upgrade(std::string_view subprotocol) {
  std::string request =
      "GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n";
  if (!subprotocol.empty()) {
    request += "Sec-WebSocket-Protocol: ";
    request += subprotocol;
    request += "\r\n";
  }
  request += "\r\n";
  if (!Write(request)) return false;
  // Byte by byte, so that nothing after the head (the hello) is taken from the stream.
  std::string head;
  char c = 0;
  while (head.size() < 8192 && !head.ends_with("\r\n\r\n")) {
    const ssize_t n = ::recv(m_fd, &c, 1, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    head += c;
  }
  return head.starts_with("HTTP/1.1 101");
}

std::string RawConnection::ReadToEnd() {
  std::string got;
  char buf[4096];
  while (m_fd >= 0 && got.size() < (std::size_t{1} << 20)) {
    const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

bool RawConnection::ReadUntilClose() {
  const std::vector<ServerFrame> frames = ReadFrames();
  return !frames.empty() && frames.back().opcode == 0x8;
}

std::vector<ServerFrame> RawConnection::ReadFrames(std::size_t most) {
  std::vector<ServerFrame> frames;
  std::string got;
  std::size_t frameStart = 0;
  char buf[4096];
  while (m_fd >= 0 && got.size() < (std::size_t{1} << 24)) {
    // Whole frames from frameStart on: the server's are unmasked.
    for (;;) {
      const std::size_t left = got.size() - frameStart;
      if (left < 2) break;
      const auto* p = reinterpret_cast<const unsigned char*>(got.data() + frameStart);
      std::uint64_t length = p[1] & 0x7f;
      std::size_t header = 2;
      if (length == 126 || length == 127) {
        const std::size_t bytes = length == 126 ? 2 : 8;
        if (left < 2 + bytes) break;
        length = 0;
        for (std::size_t i = 0; i < bytes; ++i) length = (length << 8) | p[2 + i];
        header += bytes;
      }
      if (left < header + length) break;
      const auto opcode = static_cast<std::uint8_t>(p[0] & 0x0f);
      frames.push_back({opcode, got.substr(frameStart + header, static_cast<std::size_t>(length))});
      if (opcode == 0x8 || frames.size() >= most) return frames;
      frameStart += header + static_cast<std::size_t>(length);
    }
    const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return frames;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return frames;
}

void RawConnection::HalfClose() {
  if (m_fd >= 0) ::shutdown(m_fd, SHUT_WR);
}

void RawConnection::Reset() {
  if (m_fd < 0) return;
  const linger abort{1, 0};
  ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  ::close(m_fd);
  m_fd = -1;
}

}  // namespace ostrel::testing
