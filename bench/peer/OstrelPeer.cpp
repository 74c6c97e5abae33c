// Our side of the comparison. The child process runs the table server on a free loopback
// port and sets the stream's entries itself (the store's work is part of its CPU figure);
// this process holds the 50 subscribed clients.

#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ChangeStream.h"
#include "ClientFleet.h"
#include "PeerResult.h"
#include "ProcessCpu.h"
#include "ostrel/HandleFunctions.h"
#include "testkit/ChildProcess.h"

namespace korvane::bench::peer {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Lines the child prints, in this order.
constexpr const char* kListening = "listening ";  // followed by the port
// The parent waits for these texts in the child's output, and the newline in each makes sure that
// the whole line has arrived.
constexpr const char* kStreaming = "streaming\n";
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

// Waits for an exact number of clients, up to 30 s. ServeOstrel uses it twice, first for all
// subscribers to arrive and later with 0 for all of them to leave.
bool WaitForClients(ostrel::InstanceHandle instance, std::size_t count) {
  const auto deadline = Clock::now() + 30s;
  while (ostrel::GetServerStatus(instance).clients != count) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

}  // namespace

int ServeOstrel() {
  const ostrel::InstanceHandle instance = ostrel::GetDefaultInstance();
  std::vector<ostrel::EntryHandle> entries;
  for (std::size_t e = 0; e < kEntries; ++e) {
    entries.push_back(ostrel::GetEntry(instance, PathOf(e)));
    // Every entry has a value before the server starts, and -1.0 does not occur in the stream, so
    // it cannot pass for a last value.
    ostrel::SetEntryValue(entries.back(), ostrel::Value::MakeDouble(-1.0));
  }
  ostrel::SetUpdateRate(instance, std::chrono::duration<double>(kUpdateInterval).count());
  // Port 0 lets the system pick a free port, which is why the number printed for the parent is
  // taken from the status afterwards.
  ostrel::StartServer(instance, "", "127.0.0.1", 0);
  const ostrel::ServerStatus status = ostrel::GetServerStatus(instance);
  if (!status.running) {
    std::fprintf(stderr, "peer server: cannot listen: %s\n", status.error.c_str());
    return 1;
  }
  std::printf("%s%u\n", kListening, status.port);
  // Output to a pipe is buffered in blocks, so without the flush the parent would wait for a line
  // still held in this process.
  std::fflush(stdout);
  if (!WaitForClients(instance, kSubscribers)) {
    std::fprintf(stderr, "peer server: the subscribers did not all connect\n");
    return 1;
  }
  std::printf("%s", kStreaming);
  std::fflush(stdout);
  const auto start = Clock::now();
  const double cpuBefore = ThreadCpuSeconds();
  double inSets = 0.0;
  for (long long k = 0; k < kChanges; ++k) {
    // Each due time is counted from the start and not from the previous change, so a late wake-up
    // does not shift the changes after it.
    std::this_thread::sleep_until(start + k * kPeriod);
    const double setBegins = ThreadCpuSeconds();
    ostrel::SetEntryValue(entries[static_cast<std::size_t>(k) % kEntries],
                          ostrel::Value::MakeDouble(ValueOf(k)));
    inSets += ThreadCpuSeconds() - setBegins;
  }
  // Pacing is the loop's CPU time less the part spent in sets: 0.30 s in all with 0.12 s in sets
  // gives 0.18 s. It is printed ahead of the streamed line, so it is there to read once the parent
  // has seen that line.
  std::printf("%s%.6f\n%s", kPacing, ThreadCpuSeconds() - cpuBefore - inSets, kStreamed);
  std::fflush(stdout);
  // Keeps the server up after the stream, so that the last values can still reach the clients and
  // the parent can read this process's CPU time. The parent ends the wait by stopping its fleet.
  const bool left = WaitForClients(instance, 0);
  ostrel::Shutdown(instance);
  return left ? 0 : 1;
}

PeerResult RunOstrel(const std::string& self) {
  PeerResult result;
  std::string error;
  auto child = korvane::testing::ChildProcess::Start({self, kServeArgument}, true, error);
  if (!child) {
    result.error = "cannot start the server process: " + error;
    return result;
  }
  // Waiting for the newline ensures that the port number is complete before it is parsed.
  if (!child->WaitForOutput("\n", 10s)) {
    result.error = "the server process did not start listening: " + child->Errors();
    return result;
  }
  const std::string& out = child->Output();
  const auto at = out.find(kListening);
  if (at == std::string::npos) {
    result.error = "the server process said: " + out + child->Errors();
    return result;
  }
  const auto port =
      static_cast<std::uint16_t>(std::stoul(out.substr(at + std::strlen(kListening))));

  // held[client * kEntries + entry], written by that client's reader.
  auto held = std::make_unique<std::atomic<double>[]>(kSubscribers * kEntries);
  // Declared after held, so it is destroyed first: its readers store into held through the
  // reference that onEntry captured.
  ClientFleet fleet;
  const auto onEntry = [&held](std::size_t client, const ostrel::client::EntryValue& entry,
                               Clock::time_point) {
    // Client 3 and entry 7 share slot 3 * 20 + 7 = 67. Paths outside the stream give kEntries and
    // are skipped, since they would land in the next client's slots.
    const std::size_t e = EntryOf(entry.path);
    if (e < kEntries) held[client * kEntries + e].store(entry.value->GetDouble());
  };
  if (!fleet.Start(kSubscribers, port, kPrefix, onEntry, error)) {
    result.error = "cannot start the subscribers: " + error;
    return result;
  }
  if (!child->WaitForOutput(kStreaming, 30s)) {
    result.error = "the server process did not start streaming: " + child->Errors();
    return result;
  }
  // The child prints the streaming line only after it has counted all the subscribers, so the cost
  // of connecting them stays out of the difference.
  const CpuTime before = ReadCpuTime(child->pid());
  const auto start = Clock::now();
  if (!child->WaitForOutput(kStreamed, kLength + 30s)) {
    result.error = "the server process did not finish the stream: " + child->Errors();
    return result;
  }
  // The child is still waiting for its clients to leave, so its /proc entry and running threads
  // can still be read.
  const CpuTime after = ReadCpuTime(child->pid());
  if (const auto pacing = child->Output().find(kPacing); pacing != std::string::npos) {
    result.pacingSeconds = std::stod(child->Output().substr(pacing + std::strlen(kPacing)));
  }
  result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  result.cpuStatSeconds = after.statSeconds - before.statSeconds;
  result.cpuSchedSeconds = after.schedSeconds - before.schedSeconds;

  // Each pass assumes success and stops at the first slot that does not hold its last value, then
  // tries again after 5 ms until the 10 s are over.
  const auto deadline = Clock::now() + 10s;
  while (!result.allReceived && Clock::now() < deadline) {
    result.allReceived = true;
    for (std::size_t i = 0; i < kSubscribers * kEntries && result.allReceived; ++i) {
      result.allReceived = held[i].load() == LastValueOf(i % kEntries);
    }
    if (!result.allReceived) std::this_thread::sleep_for(5ms);
  }
  // The fleet must stop before Finish, because the child does not exit while clients are connected
  // and would otherwise outlast the 15 s allowed here.
  fleet.Stop();
  const korvane::testing::ChildResult ended = child->Finish(15s);
  if (fleet.Closed() != 0)
    result.error = "a subscriber was disconnected: " + fleet.FirstCloseReason();
  if (ended.exitCode != 0 && result.error.empty())
    result.error = "the server process failed: " + ended.err;
  return result;
}

}  // namespace korvane::bench::peer
