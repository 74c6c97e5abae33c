// Our side of the comparison. The child process runs the table server on a free loopback
// port and sets the stream's entries itself (the store's work is part of its CPU figure);
// this process holds the subscribed clients.

#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/json.hpp>

#include "ChangeStream.h"
#include "ClientFleet.h"
#include "PeerResult.h"
#include "ProcessCpu.h"
#include "ostrel/HandleFunctions.h"
#include "testkit/ChildProcess.h"
#include "testkit/RawSocket.h"
#include "testkit/WebSocketFrames.h"

namespace korvane::bench::peer {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Lines the child prints, in this order.
// Each line that carries a number ends with its unit in parentheses, so that a wait for
// the unit finds the whole number.
constexpr const char* kListening = "listening ";  // followed by the port and "(port)"
// Followed by the server's resident memory in kB before any client connected, and once
// every subscriber is connected and subscribed.
constexpr const char* kResidentBefore = "resident-before ";
constexpr const char* kResidentIdle = "resident-idle ";
constexpr const char* kStreaming = "streaming ";  // the stream's start, then "(ns)"
constexpr const char* kStreamed = "streamed\n";
// Printed just before kStreamed, followed by seconds: the CPU time the streaming thread
// spent pacing the stream (sleeping until each change is due), outside its sets. mosquitto's
// publisher does the same in a process of its own, which its figure leaves out.
constexpr const char* kPacing = "pacing ";

// Counts only the time the calling thread spends on the CPU, so the time it sleeps between changes
// adds nothing by itself.
double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

long ResidentKilobytes() {
  std::ifstream status{"/proc/self/status"};
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

bool WaitForClients(ostrel::InstanceHandle instance, std::size_t count) {
  const auto deadline = Clock::now() + 120s;
  while (ostrel::GetServerStatus(instance).clients != count) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// The number after `key` in the child's output.
double NumberAfter(const std::string& out, const char* key) {
  const auto at = out.find(key);
  return at == std::string::npos ? 0.0 : std::stod(out.substr(at + std::strlen(key)));
}

// Bytes written and values sent to every client so far, from GET /status.
struct Written {
  double bytes = 0.0;
  double values = 0.0;
};
Written WrittenSoFar(std::uint16_t port) {
  testkit::RawSocket http{port};
  const auto deadline = Clock::now() + 10s;
  const std::string request = "GET /status HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                              "\r\nConnection: close\r\n\r\n";
  std::string in;
  if (!http.WriteAll(request, deadline)) return {};
  while (http.ReadSome(in, deadline) == testkit::RawSocket::Read::kData) {
  }
  const auto body = in.find("\r\n\r\n");
  if (body == std::string::npos) return {};
  boost::system::error_code ec;
  const boost::json::value doc = boost::json::parse(in.substr(body + 4), ec);
  if (ec || !doc.is_object()) return {};
  Written w;
  for (const auto& c : doc.at("clients").as_array()) {
    w.bytes += c.at("bytes").to_number<double>();
    w.values += c.at("sent").to_number<double>();
  }
  return w;
}

}  // namespace

Summary Staleness(const std::vector<std::vector<Arrival>>& arrivals, Clock::time_point start) {
  std::vector<double> ms;
  for (const auto& subscriber : arrivals) {
    for (const Arrival& a : subscriber) {
      const auto due = start + a.change * kPeriod;
      ms.push_back(std::chrono::duration<double, std::milli>(a.at - due).count());
    }
  }
  return Summarize(std::move(ms));
}

int ServeOstrel(std::size_t subscribers) {
  const ostrel::InstanceHandle instance = ostrel::GetDefaultInstance();
  std::vector<ostrel::EntryHandle> entries;
  for (std::size_t e = 0; e < kEntries; ++e) {
    entries.push_back(ostrel::GetEntry(instance, PathOf(e)));
    ostrel::SetEntryValue(entries.back(), ostrel::Value::MakeDouble(-1.0));
  }
  ostrel::SetUpdateRate(instance, std::chrono::duration<double>(kUpdateInterval).count());
  ostrel::StartServer(instance, "", "127.0.0.1", 0);
  const ostrel::ServerStatus status = ostrel::GetServerStatus(instance);
  if (!status.running) {
    std::fprintf(stderr, "peer server: cannot listen: %s\n", status.error.c_str());
    return 1;
  }
  std::printf("%s%ld\n%s%u (port)\n", kResidentBefore, ResidentKilobytes(), kListening,
              status.port);
  std::fflush(stdout);
  if (!WaitForClients(instance, subscribers)) {
    std::fprintf(stderr, "peer server: the subscribers did not all connect\n");
    return 1;
  }
  const auto start = Clock::now() + 100ms;  // the last snapshots on their way meanwhile
  std::printf("%s%ld\n%s%lld (ns)\n", kResidentIdle, ResidentKilobytes(), kStreaming,
              static_cast<long long>(start.time_since_epoch().count()));
  std::fflush(stdout);
  std::this_thread::sleep_until(start);
  const double cpuBefore = ThreadCpuSeconds();
  double inSets = 0.0;
  for (long long k = 0; k < kChanges; ++k) {
    std::this_thread::sleep_until(start + k * kPeriod);
    const double setBegins = ThreadCpuSeconds();
    ostrel::SetEntryValue(entries[static_cast<std::size_t>(k) % kEntries],
                          ostrel::Value::MakeDouble(ValueOf(k)));
    inSets += ThreadCpuSeconds() - setBegins;
  }
  std::printf("%s%.6f\n%s", kPacing, ThreadCpuSeconds() - cpuBefore - inSets, kStreamed);
  std::fflush(stdout);
  const bool left = WaitForClients(instance, 0);
  ostrel::Shutdown(instance);
  return left ? 0 : 1;
}

PeerResult RunOstrel(const std::string& self, std::size_t subscribers, bool compact, bool stalled) {
  PeerResult result;
  result.subscribers = subscribers;
  std::string error;
  const std::size_t connections = subscribers + (stalled ? 1 : 0);
  // Every subscriber comes from 127.0.0.1: no limit per address, and room for them all.
  auto child = korvane::testing::ChildProcess::Start(
      {self, kServeArgument, std::to_string(connections)}, true, error,
      {{"OSTREL_MAX_CLIENTS_PER_PEER", "0"},
       {"OSTREL_MAX_CLIENTS", std::to_string(connections + 16)}});
  if (!child) {
    result.error = "cannot start the server process: " + error;
    return result;
  }
  if (!child->WaitForOutput("(port)\n", 10s)) {
    result.error = "the server process did not start listening: " + child->Errors();
    return result;
  }
  const auto port = static_cast<std::uint16_t>(NumberAfter(child->Output(), kListening));

  // held[client * kEntries + entry], written by that client's reader; so is arrivals[client].
  auto held = std::make_unique<std::atomic<double>[]>(subscribers * kEntries);
  std::vector<std::vector<Arrival>> arrivals(subscribers);
  ClientFleet fleet;
  const auto onEntry = [&](std::size_t client, const ostrel::client::EntryValue& entry,
                           Clock::time_point when) {
    const std::size_t e = EntryOf(entry.path);
    if (e >= kEntries) return;
    const double value = entry.value->GetDouble();
    held[client * kEntries + e].store(value);
    if (value >= 0.0) arrivals[client].push_back({when, ChangeOf(value)});
  };
  const auto encoding =
      compact ? ostrel::client::Encoding::kCompact : ostrel::client::Encoding::kJson;
  // The stalled one: a small receive buffer, a subscription, and nothing read from then on,
  // so that the server holds its updates back and at last closes it.
  std::optional<testkit::RawSocket> stuck;
  if (stalled) {
    stuck.emplace(port, 2048);
    const testkit::Upgrade upgrade =
        testkit::UpgradeToWebSocket(*stuck, Clock::now() + 10s, "ostrel.compact.v1");
    std::string subscribe = "\x41\x01";
    subscribe += static_cast<char>(std::strlen(kPrefix));
    subscribe += kPrefix;
    if (!upgrade.accepted ||
        !stuck->WriteAll(testkit::EncodeFrame({.opcode = testkit::kOpBinary, .payload = subscribe}),
                         Clock::now() + 10s)) {
      result.error = "the stalled client could not subscribe";
      return result;
    }
  }
  if (!fleet.Start(subscribers, port, kPrefix, onEntry, error, encoding)) {
    result.error = "cannot start the subscribers: " + error;
    return result;
  }
  if (!child->WaitForOutput("(ns)\n", 180s)) {
    result.error = "the server process did not start streaming: " + child->Errors();
    return result;
  }
  const Clock::time_point start{
      Clock::duration{static_cast<Clock::rep>(NumberAfter(child->Output(), kStreaming))}};
  const double before = NumberAfter(child->Output(), kResidentBefore);
  const double idle = NumberAfter(child->Output(), kResidentIdle);
  result.idleKilobytesPerClient = (idle - before) / static_cast<double>(subscribers);
  std::this_thread::sleep_until(start);
  const Written writtenBefore = WrittenSoFar(port);
  const CpuTime cpuBefore = ReadCpuTime(child->pid());
  const auto measured = Clock::now();
  if (!child->WaitForOutput(kStreamed, kLength + 60s)) {
    result.error = "the server process did not finish the stream: " + child->Errors();
    return result;
  }
  const CpuTime cpuAfter = ReadCpuTime(child->pid());
  result.pacingSeconds = NumberAfter(child->Output(), kPacing);
  result.seconds = std::chrono::duration<double>(Clock::now() - measured).count();
  result.cpuStatSeconds = cpuAfter.statSeconds - cpuBefore.statSeconds;
  result.cpuSchedSeconds = cpuAfter.schedSeconds - cpuBefore.schedSeconds;

  const auto deadline = Clock::now() + 20s;
  while (!result.allReceived && Clock::now() < deadline) {
    result.allReceived = true;
    for (std::size_t i = 0; i < subscribers * kEntries && result.allReceived; ++i) {
      result.allReceived = held[i].load() == LastValueOf(i % kEntries);
    }
    if (!result.allReceived) std::this_thread::sleep_for(5ms);
  }
  const Written writtenAfter = WrittenSoFar(port);
  if (writtenAfter.values > writtenBefore.values) {
    result.bytesPerValue =
        (writtenAfter.bytes - writtenBefore.bytes) / (writtenAfter.values - writtenBefore.values);
  }
  fleet.Stop();
  stuck.reset();
  result.staleness = Staleness(arrivals, start);
  const korvane::testing::ChildResult ended = child->Finish(30s);
  if (fleet.Closed() != 0) {
    result.allReceived = false;
    result.error = std::to_string(fleet.Closed()) +
                   " subscribers were disconnected: " + fleet.FirstCloseReason();
  }
  if (ended.exitCode != 0 && result.error.empty())
    result.error = "the server process failed: " + ended.err;
  return result;
}

}  // namespace korvane::bench::peer
