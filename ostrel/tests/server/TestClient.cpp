/*
 * Drives a server under test over a raw socket, once per plain HTTP request or as a longer-lived
 * WebSocket client. The WebSocket constructor performs the upgrade and keeps any bytes that
 * followed the answer's head in m_pending; ReadText takes frames from there before reading the
 * socket again. Read adds JSON parsing to ReadText, and ReadUntil loops over Read, with ReadOp and
 * Call supplying the field to match. A failed read inside ReadText goes through Ended, which
 * records the reason and closes the socket, so later sends and reads return at once.
 */
#include "TestClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>

#include "testkit/WebSocketFrames.h"
#include "wire/ExactJson.h"

namespace ostrel::testing {
namespace json = boost::json;

namespace {

// The key of every upgrade request, and the accept value a server must answer it with
// (RFC 6455's own example).
constexpr std::string_view kKey = "dGhlIHNhbXBsZSBub25jZQ==";
constexpr std::string_view kAccept = "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=";

// Header names compare without regard to case. The casts matter because std::tolower is undefined
// for a negative char.
bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// The value of header `name` in an answer's head; nullopt when it has none.
std::optional<std::string> HeaderOf(const std::string& head, std::string_view name) {
  // Starting at the first CRLF skips the status line. Each header is the text between two CRLFs,
  // so the head passed in must keep the CRLF after its last header or that header is not found.
  for (std::size_t at = head.find("\r\n"); at != std::string::npos;) {
    const std::size_t start = at + 2;
    const std::size_t end = head.find("\r\n", start);
    if (end == std::string::npos || end == start) break;
    const std::string_view line{head.data() + start, end - start};
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos && SameName(line.substr(0, colon), name)) {
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      return std::string{value};
    }
    // `end` sits on the CRLF that closes this line, which is also the one that opens the next.
    at = end;
  }
  return std::nullopt;
}

// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or values past
// U+10FFFF), as a WebSocket text message must be.
bool ValidUtf8(std::string_view text) {
  // Each pass reads one character: the lead byte fixes the length and gives the top bits of the
  // code, and each continuation byte adds six more. Lead bytes 0xC0 and 0xC1 could only start
  // overlong forms and those above 0xF4 only values past U+10FFFF, so they fall through to the
  // refusal.
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char c = byte(i);
    std::size_t length = 0;
    std::uint32_t code = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
      code = c & 0x1Fu;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      code = c & 0x0Fu;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      code = c & 0x07u;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((byte(i + k) & 0xC0) != 0x80) return false;
      code = (code << 6) | (byte(i + k) & 0x3Fu);
    }
    // The lead byte alone can't rule these out. E0 80 80 decodes to 0, below the 0x800 that needs
    // three bytes; ED A0 80 decodes to the surrogate 0xD800; F4 90 80 80 decodes to 0x110000.
    if ((length == 3 && code < 0x800) || (length == 4 && code < 0x10000) || code > 0x10FFFF ||
        (code >= 0xD800 && code <= 0xDFFF)) {
      return false;
    }
    i += length;
  }
  return true;
}

// The body of a chunked answer, put together; nullopt when the chunks are cut short.
std::optional<std::string> Unchunked(std::string_view rest) {
  std::string body;
  for (;;) {
    const std::size_t line = rest.find("\r\n");
    if (line == std::string_view::npos) return std::nullopt;
    std::size_t size = 0;
    // The size is hexadecimal, and parsing stops at the first other character, so an extension
    // after ";" is ignored. "1a;x=y" gives 26.
    std::from_chars(rest.data(), rest.data() + line, size, 16);
    rest.remove_prefix(line + 2);
    if (size == 0) return body;
    // The two extra bytes are the CRLF that follows the chunk's data, which is skipped but not
    // added to the body.
    if (rest.size() < size + 2) return std::nullopt;
    body.append(rest.substr(0, size));
    rest.remove_prefix(size + 2);
  }
}

}  // namespace

// `result` is filled in only after the whole answer has been read and checked, so each early
// return hands back status 0 with an empty body and content type.
HttpResult HttpRequest(unsigned int port, std::string_view method, std::string_view target,
                       const Headers& headers, std::optional<std::string> host) {
  HttpResult result;
  testkit::RawSocket socket{port};
  if (!socket.Connected()) return result;
  std::string request = std::string{method} + " " + std::string{target} + " HTTP/1.1\r\n";
  const std::string hostValue = host.value_or("127.0.0.1:" + std::to_string(port));
  if (!hostValue.empty()) request += "Host: " + hostValue + "\r\n";
  for (const auto& [name, value] : headers) request += name + ": " + value + "\r\n";
  // Asking for the close is what lets the loop below treat end of stream as the end of the answer.
  // Without it, a server that keeps the connection open would run the read into its deadline.
  request += "Connection: close\r\n\r\n";
  // One deadline covers the write and all the reads together; it is not renewed as data arrives.
  const auto deadline = testkit::Clock::now() + kNetWait;
  if (!socket.WriteAll(request, deadline)) return result;
  // The server closes the connection after its answer.
  std::string answer;
  for (;;) {
    const testkit::RawSocket::Read read = socket.ReadSome(answer, deadline);
    if (read == testkit::RawSocket::Read::kEof) break;
    if (read != testkit::RawSocket::Read::kData) return result;
  }
  const std::size_t end = answer.find("\r\n\r\n");
  // "HTTP/1.1 " takes 9 characters, so the three status digits are at 9 to 11 and the answer needs
  // at least 12.
  if (end == std::string::npos || !answer.starts_with("HTTP/1.1 ") || answer.size() < 12) {
    return result;
  }
  // Keeps the first CRLF of the blank line, which HeaderOf needs to find the end of the last
  // header.
  const std::string head = answer.substr(0, end + 2);
  std::string_view rest{answer};
  rest.remove_prefix(end + 4);
  // Chunked coding is looked at before Content-Length. With neither header, the body is whatever
  // came before the close.
  if (const auto encoding = HeaderOf(head, "Transfer-Encoding"); encoding == "chunked") {
    const auto body = Unchunked(rest);
    if (!body) return result;
    result.body = *body;
  } else if (const auto length = HeaderOf(head, "Content-Length")) {
    std::size_t size = 0;
    std::from_chars(length->data(), length->data() + length->size(), size);
    if (rest.size() < size) return result;
    result.body = std::string{rest.substr(0, size)};
  } else {
    result.body = std::string{rest};
  }
  result.contentType = HeaderOf(head, "Content-Type").value_or("");
  std::from_chars(answer.data() + 9, answer.data() + 12, result.status);
  return result;
}

WsClient::WsClient(unsigned int port, ClientOptions options)
    : m_socket{port, options.receiveBuffer, options.sourceAddress} {
  if (!m_socket.Connected()) {
    m_lastError = "cannot connect: " + m_socket.ConnectError();
    return;
  }
  // A browser's request, with the test's headers set over it (an empty value removes one).
  Headers request{{"Host", "127.0.0.1:" + std::to_string(port)},
                  {"Upgrade", "websocket"},
                  {"Connection", "Upgrade"},
                  {"Sec-WebSocket-Key", std::string{kKey}},
                  {"Sec-WebSocket-Version", "13"}};
  // The search covers headers added by earlier passes too, so a name given twice in the options is
  // sent once, with its later value.
  for (const auto& [name, value] : options.headers) {
    const auto held = std::find_if(request.begin(), request.end(), [&](const auto& header) {
      return SameName(header.first, name);
    });
    if (value.empty()) {
      if (held != request.end()) request.erase(held);
    } else if (held != request.end()) {
      held->second = value;
    } else {
      request.emplace_back(name, value);
    }
  }
  std::string text = "GET " + options.target + " HTTP/1.1\r\n";
  for (const auto& [name, value] : request) text += name + ": " + value + "\r\n";
  text += "\r\n";
  const auto deadline = testkit::Clock::now() + kNetWait;
  std::string head;
  if (!m_socket.WriteAll(text, deadline) || !m_socket.ReadUntil(head, "\r\n\r\n", deadline)) {
    m_lastError = "no answer to the upgrade: " + head;
    Drop();
    return;
  }
  const std::size_t end = head.find("\r\n\r\n") + 4;
  // The read may have gone past the head, and those bytes can already be the server's first
  // frames. Dropping them would lose messages or leave the next read in the middle of a frame.
  m_pending = head.substr(end);
  head.resize(end);
  int status = 0;
  if (head.starts_with("HTTP/1.1 ") && head.size() >= 12) {
    std::from_chars(head.data() + 9, head.data() + 12, status);
  }
  if (status != 101) {
    // Stays 0 when the answer does not begin with a readable HTTP/1.1 status line.
    m_refusedStatus = status;
    m_lastError = "upgrade refused: " + head.substr(0, head.find("\r\n"));
    Drop();
    return;
  }
  // A wrong accept value marks the test as failed but does not stop it: the client still counts as
  // connected.
  EXPECT_EQ(HeaderOf(head, "Sec-WebSocket-Accept"), std::string{kAccept}) << head;
  m_connected = true;
}

WsClient::~WsClient() { Drop(); }

// Runs again from the destructor after an earlier Drop, so it must stay harmless when repeated.
// The close code, reason and last error are left alone and can still be read afterwards.
void WsClient::Drop() {
  m_socket.Close();
  m_connected = false;
}

// A failed write is only reported to the caller; it does not mark the client as disconnected.
bool WsClient::SendFrame(std::uint8_t opcode, std::string_view payload) {
  if (!m_connected) return false;
  const std::string frame =
      testkit::EncodeFrame({.opcode = opcode, .payload = std::string{payload}});
  return m_socket.WriteAll(frame, testkit::Clock::now() + kNetWait);
}

bool WsClient::Send(std::string_view text) { return SendFrame(testkit::kOpText, text); }

bool WsClient::SendBinary(std::string_view data) { return SendFrame(testkit::kOpBinary, data); }

// Returns nullopt so that a failing read can record its reason, close and return in one statement.
std::optional<std::string> WsClient::Ended(std::string why) {
  m_lastError = std::move(why);
  Drop();
  return std::nullopt;
}

// The deadline is set once, so pings and fragments don't extend it. A timeout ends the connection
// as well, so a test can't use a short timeout to see that nothing arrives and then carry on with
// the same client.
std::optional<std::string> WsClient::ReadText(std::chrono::milliseconds timeout) {
  if (!m_connected) return std::nullopt;
  const auto deadline = testkit::Clock::now() + timeout;
  std::string message;
  std::optional<std::uint8_t> kind;  // the opcode of the message being put together
  for (;;) {
    // Whole frames already buffered are used up before the socket is read; otherwise a message
    // that had already arrived could wait for more data and time out.
    while (auto frame = testkit::TakeFrame(m_pending)) {
      switch (frame->opcode) {
        case testkit::kOpPing:
          SendFrame(testkit::kOpPong, frame->payload);
          // `continue` goes on to the next buffered frame and leaves `message` and `kind`
          // untouched, so a ping or pong between two fragments does not disturb the message.
          continue;
        case testkit::kOpPong:
          continue;
        case testkit::kOpClose:
          // The code is two bytes, high byte first: 0x03 0xE8 gives 1000. A shorter payload
          // carries no code, and m_closeCode stays as it was.
          if (frame->payload.size() >= 2) {
            m_closeCode = (static_cast<unsigned char>(frame->payload[0]) << 8) |
                          static_cast<unsigned char>(frame->payload[1]);
            m_closeReason = frame->payload.substr(2);
          }
          // The closing handshake answered, as a browser does; the server may be gone.
          SendFrame(testkit::kOpClose, frame->payload.substr(0, 2));
          return Ended("the server closed the connection with " + std::to_string(m_closeCode));
        case testkit::kOpText:
        case testkit::kOpBinary:
          if (kind) return Ended("a new message began inside a fragmented one");
          kind = frame->opcode;
          break;
        case testkit::kOpContinuation:
          if (!kind) return Ended("a continuation frame outside any message");
          break;
        default:
          return Ended("a frame of unknown opcode " + std::to_string(frame->opcode));
      }
      message += frame->payload;
      if (!frame->fin) continue;
      // Checked only on the joined message, because a fragment may end in the middle of a
      // character. Binary messages skip the check.
      if (*kind == testkit::kOpText && !ValidUtf8(message)) {
        ADD_FAILURE() << "the server sent a text message that is not UTF-8";
        return Ended("a text message that is not UTF-8");
      }
      return message;
    }
    switch (m_socket.ReadSome(m_pending, deadline)) {
      case testkit::RawSocket::Read::kData:
        break;
      case testkit::RawSocket::Read::kTimeout:
        return Ended("no message in time");
      case testkit::RawSocket::Read::kEof:
        return Ended("the server closed the connection without a close frame");
      case testkit::RawSocket::Read::kError:
        return Ended("the connection failed");
    }
  }
}

std::optional<json::object> WsClient::Read(std::chrono::milliseconds timeout) {
  const std::optional<std::string> text = ReadText(timeout);
  if (!text) return std::nullopt;
  json::value doc;
  std::string error;
  const bool parsed = detail::wire::ParseJsonExact(*text, doc, error);
  EXPECT_TRUE(parsed) << "server sent invalid JSON (" << error << "): " << *text;
  EXPECT_TRUE(doc.is_object()) << "server sent a non-object: " << *text;
  // The expectations above don't stop the test, so this return keeps get_object from being used on
  // anything but an object. The connection stays open in this case.
  if (!parsed || !doc.is_object()) return std::nullopt;
  return std::move(doc.get_object());
}

std::optional<json::object> WsClient::ReadUntil(
    std::string_view key, const std::function<bool(const json::value&)>& matches,
    std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Each Read gets only the time that remains: with a 1000 ms timeout and an unwanted message
    // after 300 ms, the next one gets 700. The cast rounds down, so less than 1 ms counts as none,
    // and the loop then ends without closing the connection.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    std::optional<json::object> msg = Read(left);
    if (!msg) return std::nullopt;
    const json::value* got = msg->if_contains(key);
    if (got != nullptr && matches(*got)) return msg;
  }
}

std::optional<json::object> WsClient::ReadOp(std::string_view op,
                                             std::chrono::milliseconds timeout) {
  return ReadUntil(
      "op", [op](const json::value& v) { return v.is_string() && v.get_string() == op; }, timeout);
}

// Messages that arrive before the reply are discarded, so a test that needs an update must not
// expect to read it after a Call that passed over it.
std::optional<json::object> WsClient::Call(std::string_view request, std::int64_t id) {
  if (!Send(request)) return std::nullopt;
  return ReadUntil(
      "id", [id](const json::value& v) { return v.is_int64() && v.get_int64() == id; }, kNetWait);
}

// The client is returned even when the upgrade was refused, so callers get a non-null pointer and
// can still ask for its status.
std::unique_ptr<WsClient> ConnectFoxglove(unsigned int port) {
  ClientOptions options;
  options.target = "/";
  options.headers = {{"Sec-WebSocket-Protocol", "foxglove.websocket.v1"}};
  auto client = std::make_unique<WsClient>(port, std::move(options));
  EXPECT_TRUE(client->Connected()) << "refused with HTTP " << client->RefusedStatus();
  return client;
}

// JSON has no number for NaN or the infinities, so these come back as strings with their quotes
// included.
std::string DoubleLiteral(double value) {
  if (std::isnan(value)) return "\"NaN\"";
  if (std::isinf(value)) return value > 0 ? "\"Infinity\"" : "\"-Infinity\"";
  char buf[32];
  // Without a precision, to_chars writes the fewest digits that read back as the same double, so
  // 3.0 becomes "3". It adds no terminating null, which is why the string is built up to r.ptr.
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

// Comparing bits tells 0.0 from -0.0, which == does not, and lets a NaN equal another with the
// same pattern.
std::uint64_t Bits(double value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

}  // namespace ostrel::testing
