// Feeds a whole server session with raw bytes over loopback, through the library's public
// API and plain sockets only.
//
// The first byte of an input picks the mode, how the connection ends, the protocol and
// whether the greeting is read first; the rest is sent in one write, or in several where
// it holds the marker "<pause>": before each part after the first, the harness reads what
// the server sends until it goes quiet, as a client that answers the server would.
//   mode 0: JSON messages, one per line, each in a masked text frame, after a handshake;
//   mode 1: raw WebSocket frames after a handshake;
//   mode 2: raw HTTP bytes, no handshake.
//   ending 0: reset (RST) right after the write;
//   ending 1: half-close, then read until the server closes;
//   ending 2: read until the server's close frame (or a short quiet time), then reset;
//   ending 3: a close frame (WebSocket modes), read until the server closes or goes quiet,
//             then close.
//   protocol 0: the server's own; 1: Foxglove's (the handshake offers its subprotocol).
//   greeting 0: the input follows the handshake at once; 1: the server's greeting (hello,
//             or serverInfo and advertise) is read first, so that the session reads the
//             input whatever the ending.
// The byte is mode + 3 * ending + 12 * protocol + 24 * greeting.
// After every input a fresh client of each protocol must be served (a hello and a pong;
// serverInfo and an answer to getParameters), every session must have left the server
// (GetServerStatus and GET /status) within the server's close deadline, and the server
// must have written no line of its own to standard error (StderrWatch.h). Any failure
// aborts, which libFuzzer reports with the input.
#include <stdio.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <boost/json.hpp>

#include "StderrWatch.h"
#include "ostrel/HandleFunctions.h"
#include "ostrel/Value.h"
#include "testkit/RawSocket.h"
#include "testkit/WebSocketFrames.h"

namespace {
namespace json = boost::json;
using namespace std::chrono_literals;
using testkit::Clock;
using testkit::EncodeFrame;
using testkit::Frame;
using testkit::kOpClose;
using testkit::kOpText;
using testkit::NormalCloseFrame;
using testkit::RawSocket;
using testkit::TakeFrame;

/// The server's documented close deadline: every session must be gone within it.
constexpr auto kCloseDeadline = 10s;
/// How long a reader waits for more once the server has gone quiet, where nothing says
/// that more must come.
constexpr auto kQuietTime = 100ms;
/// Once the server has answered, how long a pause waits for the rest of its answer.
constexpr auto kQuietGap = 5ms;
/// Splits an input into separate writes; only the first few count, so that an input costs
/// a bounded number of quiet times.
constexpr std::string_view kPause = "<pause>";
constexpr int kMaxPauses = 4;

enum class Mode { kJson, kFrames, kHttp };
enum class Ending { kReset, kHalfClose, kReadThenReset, kClose };

struct Server {
  ostrel::InstanceHandle instance = 0;
  unsigned int port = 0;
};
Server g_server;

constexpr std::string_view kFoxglove = "foxglove.websocket.v1";

[[noreturn]] void Fail(const std::string& what) {
  // Straight to the real standard error: the process ends before the watch could copy it.
  dprintf(fuzz::RealStderr(), "session fuzzer: %s\n", what.c_str());
  std::abort();
}

// Upgrades `socket`, offering `subprotocol` if one is given; returns the bytes that came
// after the 101 response (frames already sent). A correct handshake must be accepted.
std::string Handshake(RawSocket& socket, Clock::time_point deadline,
                      std::string_view subprotocol = {}) {
  testkit::Upgrade upgrade = testkit::UpgradeToWebSocket(socket, deadline, subprotocol);
  if (upgrade.head.empty()) Fail("no answer to a correct handshake");
  if (!upgrade.accepted) Fail("a correct handshake was refused: " + upgrade.head.substr(0, 200));
  return std::move(upgrade.rest);
}

// Reads frames into `buffer` until one satisfies `wanted`; false at EOF or the deadline.
template <typename Wanted>
bool ReadFrameUntil(RawSocket& socket, std::string& buffer, Clock::time_point deadline,
                    Wanted wanted) {
  for (;;) {
    while (auto frame = TakeFrame(buffer)) {
      if (wanted(*frame)) return true;
    }
    if (socket.ReadSome(buffer, deadline) != RawSocket::Read::kData) return false;
  }
}

// Reads and drops what the server sends until it closes the connection (true), or until
// `deadline`, or until it has been quiet for kQuietTime when `quietEnds`.
bool DrainUntilEof(RawSocket& socket, Clock::time_point deadline, bool quietEnds) {
  std::string sink;
  for (;;) {
    const auto until = quietEnds ? std::min(deadline, Clock::now() + kQuietTime) : deadline;
    sink.clear();
    switch (socket.ReadSome(sink, until)) {
      case RawSocket::Read::kData:
        break;
      case RawSocket::Read::kEof:
      case RawSocket::Read::kError:
        return true;
      case RawSocket::Read::kTimeout:
        return false;
    }
  }
}

// Appends what the server sends to `pending`: whatever comes within kQuietTime, then
// more for as long as it keeps coming without a gap of kQuietGap.
void ReadUntilQuiet(RawSocket& socket, std::string& pending, Clock::time_point deadline) {
  auto wait = kQuietTime;
  while (socket.ReadSome(pending, std::min(deadline, Clock::now() + wait)) ==
         RawSocket::Read::kData) {
    wait = kQuietGap;
  }
}

void End(RawSocket& socket, Mode mode, Ending ending, std::string& pending) {
  const auto deadline = Clock::now() + kCloseDeadline;
  switch (ending) {
    case Ending::kReset:
      socket.Reset();
      return;
    case Ending::kHalfClose:
      socket.ShutdownWrite();
      if (!DrainUntilEof(socket, deadline, false)) {
        Fail("the server kept a half-closed connection open beyond the close deadline");
      }
      return;
    case Ending::kReadThenReset:
      if (mode == Mode::kHttp) {
        DrainUntilEof(socket, deadline, true);
      } else {
        // Waits for the close frame only while the server keeps talking.
        for (;;) {
          while (auto frame = TakeFrame(pending)) {
            if (frame->opcode == kOpClose) {
              socket.Reset();
              return;
            }
          }
          if (socket.ReadSome(pending, std::min(deadline, Clock::now() + kQuietTime)) !=
              RawSocket::Read::kData) {
            break;
          }
        }
      }
      socket.Reset();
      return;
    case Ending::kClose:
      if (mode != Mode::kHttp) socket.WriteAll(NormalCloseFrame(), deadline);
      DrainUntilEof(socket, deadline, true);
      return;  // the destructor closes with a FIN
  }
}

std::string MessagesAsFrames(std::string_view lines) {
  std::string out;
  for (;;) {
    const std::size_t nl = lines.find('\n');
    out += EncodeFrame({.opcode = kOpText, .payload = std::string{lines.substr(0, nl)}});
    if (nl == std::string_view::npos) return out;
    lines.remove_prefix(nl + 1);
  }
}

json::value ParseOrFail(std::string_view text, const char* what) {
  boost::system::error_code ec;
  json::value v = json::parse(json::string_view{text.data(), text.size()}, ec);
  if (ec || !v.is_object()) Fail(std::string{what} + " is not a JSON object: " + std::string{text});
  return v;
}

// The "op" of a text frame holding a JSON object; empty for anything else.
std::string OpOf(const Frame& frame) {
  if (frame.opcode != kOpText) return {};
  boost::system::error_code ec;
  const json::value v = json::parse(frame.payload, ec);
  const json::object* obj = ec ? nullptr : v.if_object();
  const json::value* op = obj != nullptr ? obj->if_contains("op") : nullptr;
  return op != nullptr && op->is_string() ? std::string{op->get_string()} : std::string{};
}

// Reads what the server greets a new session with: the own protocol's hello, or
// Foxglove's serverInfo up to its first advertise.
void ReadGreeting(RawSocket& socket, std::string& buffer, bool foxglove,
                  Clock::time_point deadline) {
  const std::string_view last = foxglove ? "advertise" : "hello";
  if (!ReadFrameUntil(socket, buffer, deadline, [&](const Frame& f) { return OpOf(f) == last; })) {
    Fail(std::string{"a new session got no "} + std::string{last});
  }
}

// The client `who` closes: the server answers its close frame and ends the connection.
void CloseCleanly(RawSocket& client, std::string& buffer, const std::string& who,
                  Clock::time_point deadline) {
  client.WriteAll(NormalCloseFrame(), deadline);
  if (!ReadFrameUntil(client, buffer, deadline,
                      [](const Frame& f) { return f.opcode == kOpClose; })) {
    Fail(who + "'s close was not answered");
  }
  if (!DrainUntilEof(client, deadline, false)) {
    Fail(who + "'s connection stayed open after its close");
  }
}

// A Foxglove client that connects now gets its serverInfo, an answer to getParameters and
// a clean close.
void CheckFreshFoxgloveClient(Clock::time_point deadline) {
  RawSocket client{g_server.port};
  if (!client.Connected()) Fail("a fresh Foxglove client cannot connect: " + client.ConnectError());
  std::string buffer = Handshake(client, deadline, kFoxglove);
  ReadGreeting(client, buffer, true, deadline);
  const std::string request =
      R"({"op":"getParameters","id":"fresh","parameterNames":["sim/speed"]})";
  if (!client.WriteAll(EncodeFrame({.opcode = kOpText, .payload = request}), deadline)) {
    Fail("a fresh Foxglove client cannot send getParameters");
  }
  if (!ReadFrameUntil(client, buffer, deadline, [](const Frame& f) {
        return OpOf(f) == "parameterValues" &&
               f.payload.find(R"("id":"fresh")") != std::string::npos;
      })) {
    Fail("a fresh Foxglove client got no answer to getParameters");
  }
  CloseCleanly(client, buffer, "a fresh Foxglove client", deadline);
}

// A client that connects now gets its hello, an answer to a ping, and a clean close.
void CheckFreshClient(Clock::time_point deadline) {
  RawSocket client{g_server.port};
  if (!client.Connected()) Fail("a fresh client cannot connect: " + client.ConnectError());
  std::string buffer = Handshake(client, deadline);
  const auto text = [](const Frame& f) { return f.opcode == kOpText; };
  std::string hello;
  if (!ReadFrameUntil(client, buffer, deadline, [&](const Frame& f) {
        if (text(f)) hello = f.payload;
        return text(f);
      })) {
    Fail("a fresh client got no hello");
  }
  if (ParseOrFail(hello, "hello").as_object().at("op") != "hello")
    Fail("first message is no hello: " + hello);

  if (!client.WriteAll(EncodeFrame({.opcode = kOpText, .payload = R"({"op":"ping","id":424242})"}),
                       deadline)) {
    Fail("a fresh client cannot send a ping");
  }
  if (!ReadFrameUntil(client, buffer, deadline, [](const Frame& f) {
        return f.opcode == kOpText && f.payload == R"({"op":"pong","id":424242})";
      })) {
    Fail("a fresh client got no pong");
  }
  CloseCleanly(client, buffer, "a fresh client", deadline);
}

// GET /status, its body once the server has closed the connection.
std::string StatusBody(Clock::time_point deadline) {
  RawSocket http{g_server.port};
  const std::string request =
      "GET /status HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(g_server.port) +
      "\r\nConnection: close\r\n\r\n";
  if (!http.Connected()) Fail("cannot connect to ask for /status: " + http.ConnectError());
  if (!http.WriteAll(request, deadline)) Fail("cannot ask for /status");
  std::string in;
  for (;;) {
    const auto got = http.ReadSome(in, deadline);
    if (got == RawSocket::Read::kEof) break;
    if (got != RawSocket::Read::kData) Fail("no whole answer to GET /status: " + in);
  }
  const std::size_t body = in.find("\r\n\r\n");
  if (!in.starts_with("HTTP/1.1 200") || body == std::string::npos)
    Fail("GET /status failed: " + in);
  return in.substr(body + 4);
}

// Every session has ended: none counted by the server, none listed by /status.
void CheckNoSessionLeft(Clock::time_point deadline) {
  std::string last;
  for (;;) {
    const ostrel::ServerStatus status = ostrel::GetServerStatus(g_server.instance);
    if (!status.running) Fail("the server stopped running");
    if (status.clients == 0) {
      last = StatusBody(deadline);
      if (ParseOrFail(last, "/status").as_object().at("clients").as_array().empty()) return;
    }
    if (Clock::now() >= deadline) {
      Fail("a session outlived its close by the close deadline; /status: " +
           (last.empty() ? StatusBody(Clock::now() + kCloseDeadline) : last));
    }
    std::this_thread::sleep_for(200us);
  }
}

// The server wrote nothing of its own to standard error.
void CheckServerSaidNothing() {
  const std::vector<std::string> lines = fuzz::TakeServerLines();
  if (!lines.empty()) Fail("the server wrote: " + lines.front());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::WatchStderr();
  g_server.instance = ostrel::CreateInstance();
  // A few entries of each type, one of them writable, for messages to reach.
  const auto flag = ostrel::GetEntry(g_server.instance, "sim/flag");
  ostrel::SetEntryValue(flag, ostrel::Value::MakeBoolean(true));
  ostrel::AddEntryListener(
      flag, [](const ostrel::EntryNotification&) {}, ostrel::kNotifyRemote);
  ostrel::SetEntryValue(ostrel::GetEntry(g_server.instance, "sim/speed"),
                        ostrel::Value::MakeDouble(0.5));
  ostrel::SetEntryValue(ostrel::GetEntry(g_server.instance, "sim/name"),
                        ostrel::Value::MakeString("robot"));
  // Updates go out at once, so that a session's replies and updates interleave.
  ostrel::SetUpdateRate(g_server.instance, 0.001);
  ostrel::StartServer(g_server.instance, "", "127.0.0.1", 0);
  const ostrel::ServerStatus status = ostrel::GetServerStatus(g_server.instance);
  if (!status.running || status.port == 0) Fail("the server did not start: " + status.error);
  g_server.port = status.port;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto mode = static_cast<Mode>(data[0] % 3);
  const auto ending = static_cast<Ending>((data[0] / 3) % 4);
  const bool foxglove = (data[0] / 12) % 2 == 1;
  const bool greeted = (data[0] / 24) % 2 == 1;
  const std::string_view body{reinterpret_cast<const char*>(data) + 1, size - 1};

  {
    RawSocket peer{g_server.port};
    if (!peer.Connected()) Fail("cannot connect to the server: " + peer.ConnectError());
    const auto deadline = Clock::now() + kCloseDeadline;
    std::string pending;
    if (mode != Mode::kHttp) {
      pending = Handshake(peer, deadline, foxglove ? kFoxglove : std::string_view{});
      if (greeted) ReadGreeting(peer, pending, foxglove, deadline);
    }
    // The server may close before taking everything: what it does with the rest is its own.
    std::string_view rest = body;
    for (int pauses = 0;; ++pauses) {
      const std::size_t pause = pauses < kMaxPauses ? rest.find(kPause) : std::string_view::npos;
      std::string_view part = rest.substr(0, pause);
      if (mode == Mode::kJson) {
        // The marker stands on a line of its own: the newlines around it part no message.
        if (pauses > 0 && part.starts_with('\n')) part.remove_prefix(1);
        if (pause != std::string_view::npos && part.ends_with('\n')) part.remove_suffix(1);
      }
      peer.WriteAll(mode == Mode::kJson ? MessagesAsFrames(part) : std::string{part}, deadline);
      if (pause == std::string_view::npos) break;
      rest.remove_prefix(pause + kPause.size());
      ReadUntilQuiet(peer, pending, deadline);
    }
    End(peer, mode, ending, pending);
  }
  const auto deadline = Clock::now() + kCloseDeadline;
  CheckFreshClient(deadline);
  CheckFreshFoxgloveClient(deadline);
  CheckNoSessionLeft(deadline);
  CheckServerSaidNothing();
  return 0;
}
