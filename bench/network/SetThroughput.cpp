// (d) Remote sets on one connection: a client sends `set` messages for one double entry of
// its own back to back, keeping a window of them unanswered, and counts the acks. Each
// batch of frames goes out in one write, so the figure is the server's, not the sending
// client's. Afterwards a second client reads the entry: it must hold the last value sent.
//
// Run twice: as a plain client, and as one that acknowledges every TCP segment at once
// (TCP_QUICKACK). A server that leaves Nagle's algorithm on holds each small ack back
// until its previous one is acknowledged, which a plain client's delayed ACK puts off by
// up to 40 ms; the second run shows what the server does without that wait.

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "Measurements.h"
#include "Summary.h"
#include "ostrel/client/Client.h"

namespace korvane::bench {
namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;
namespace websocket = boost::beast::websocket;

constexpr auto kRunLength = 2s;
constexpr int kWindow = 512;  // sets unanswered at most
constexpr const char* kPath = "bench/remote/value";

double ValueOf(long long i) { return static_cast<double>(i) * 1e-3; }

// Appends one masked text frame (a client's frames must be masked; a zero key leaves the
// payload as it is) holding `payload`, which is shorter than 64 KiB.
void AppendFrame(std::string& out, const std::string& payload) {
  out.push_back(static_cast<char>(0x81));  // FIN, text
  if (payload.size() < 126) {
    out.push_back(static_cast<char>(0x80 | payload.size()));
  } else {
    out.push_back(static_cast<char>(0x80 | 126));
    out.push_back(static_cast<char>(payload.size() >> 8));
    out.push_back(static_cast<char>(payload.size() & 0xff));
  }
  out.append(4, '\0');
  out += payload;
}

std::string SetMessage(long long i) {
  char text[160];
  std::snprintf(text, sizeof text,
                R"({"op":"set","id":%lld,"path":"%s","type":"double","value":%.17g})", i + 1, kPath,
                ValueOf(i));
  return text;
}

struct Outcome {
  long long acked = 0;
  double seconds = 0.0;
  std::string error;
};

Outcome Pipeline(std::uint16_t port, bool quickAck) {
  Outcome outcome;
  asio::io_context io;
  websocket::stream<asio::ip::tcp::socket> ws{io};
  boost::system::error_code ec;
  asio::ip::tcp::endpoint server{asio::ip::make_address("127.0.0.1"), port};
  // Asio's blocking connect gives up when a signal interrupts it; the asynchronous one goes on.
  ws.next_layer().async_connect(server, [&](const boost::system::error_code& e) { ec = e; });
  io.run();
  if (!ec) ws.next_layer().set_option(asio::ip::tcp::no_delay{true}, ec);
  if (!ec) ws.handshake("127.0.0.1:" + std::to_string(port), "/ws", ec);
  boost::beast::flat_buffer buffer;
  if (!ec) ws.read(buffer, ec);  // the hello
  if (ec) {
    outcome.error = "cannot connect: " + ec.message();
    return outcome;
  }
  buffer.clear();

  long long sent = 0;
  std::string batch;
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  auto last = start;
  // Fill the window, then take half of it back before sending the next half.
  while (true) {
    const bool running = Clock::now() - start < kRunLength;
    if (running && sent - outcome.acked <= kWindow / 2) {
      batch.clear();
      while (sent - outcome.acked < kWindow) AppendFrame(batch, SetMessage(sent++));
      asio::write(ws.next_layer(), asio::buffer(batch), ec);
      if (ec) break;
    }
    if (!running && sent == outcome.acked) break;
    if (quickAck) {
      // Linux clears the flag again after a while; setting it before every read keeps it.
      const int on = 1;
      ::setsockopt(ws.next_layer().native_handle(), IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
    }
    ws.read(buffer, ec);
    if (ec) break;
    const std::string reply = boost::beast::buffers_to_string(buffer.data());
    buffer.clear();
    if (reply.find(R"("op":"ack")") == std::string::npos) {
      outcome.error = "unexpected reply: " + reply;
      break;
    }
    ++outcome.acked;
    last = Clock::now();
  }
  if (ec) outcome.error = "connection: " + ec.message();
  outcome.seconds = std::chrono::duration<double>(last - start).count();
  ws.close(websocket::close_code::normal, ec);
  return outcome;
}

bool Run(std::uint16_t port, bool quickAck) {
  const Outcome outcome = Pipeline(port, quickAck);
  if (!outcome.error.empty()) {
    std::fprintf(stderr, "sets: %s (after %lld acks)\n", outcome.error.c_str(), outcome.acked);
    return false;
  }
  // The last value sent must be the one stored.
  ostrel::client::Client reader;
  const bool connected = static_cast<bool>(reader.Connect("127.0.0.1", port, 5s));
  auto got = reader.Get(kPath, 5s);
  if (!connected || !got || got->value->GetDouble() != ValueOf(outcome.acked - 1)) {
    std::fprintf(stderr, "sets: the entry does not hold the last value sent\n");
    return false;
  }
  const double rate = static_cast<double>(outcome.acked) / outcome.seconds;
  const char* const client = quickAck ? "client acks every segment" : "plain client";
  std::printf("  %-26s %9lld sets acked in %.2f s: %9.0f sets/s\n", client, outcome.acked,
              outcome.seconds, rate);
  PrintSummary((std::string("remote sets on one connection, ") + client).c_str(), rate, "/s");
  return true;
}

}  // namespace

bool MeasureSetThroughput(std::uint16_t port) {
  std::printf("\n(d) remote sets on one connection (%s, %d unanswered at most, %lld s)\n", kPath,
              kWindow, static_cast<long long>(kRunLength.count()));
  // A plain client first, then one that acknowledges every segment at once.
  constexpr std::array kQuickAck{false, true};
  return std::ranges::all_of(kQuickAck, [port](bool quickAck) { return Run(port, quickAck); });
}

}  // namespace korvane::bench
