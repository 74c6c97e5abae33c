// ostrel-stalled-reader-bench: what a client that subscribes and then never reads costs the
// server. 200 entries of 2 kB under "sim" change every 50 ms; a healthy client measures the
// latency of each round's first change, first alone, then beside a stalled one (a raw
// socket with a small receive buffer that subscribes to "sim" and reads nothing). Prints
// the resident memory the stalled client adds, both phases' latency percentiles, and
// whether the server closed the stalled client. Run by hand: ostrel-stalled-reader-bench
// [seconds per phase, default 60].

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Percentiles.h"
#include "ostrel/HandleFunctions.h"
#include "ostrel/ServerOptions.h"
#include "ostrel/client/Client.h"
#include "testkit/RawSocket.h"
#include "testkit/WebSocketFrames.h"

namespace {
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A round is 200 * 2048 = 409,600 bytes of values, so about 8 MB/s at 20 rounds a second.
constexpr int kEntries = 200;
constexpr std::size_t kEntryBytes = 2048;
constexpr auto kRound = 50ms;

// The second field of statm is the resident size in pages; the first is read only to get past it.
// Server, setter and healthy client run in this process, so the figure covers them all. If the
// file can't be read, the result is 0.
std::size_t ResidentBytes() {
  std::ifstream statm{"/proc/self/statm"};
  std::size_t pages = 0;
  std::size_t resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// Connects with a small receive buffer, upgrades and subscribes to "sim", then reads
// nothing more. Null on failure.
std::unique_ptr<testkit::RawSocket> StalledReader(unsigned int port) {
  auto socket = std::make_unique<testkit::RawSocket>(port, 4096);
  const auto deadline = Clock::now() + 5s;
  if (!socket->Connected() || !testkit::UpgradeToWebSocket(*socket, deadline).accepted) {
    return nullptr;
  }
  const std::string subscribe = R"({"op":"subscribe","id":1,"prefix":"sim"})";
  // Success means only that the request was written; the server's answer stays unread, like
  // everything after it.
  if (!socket->WriteAll(testkit::EncodeFrame({.payload = subscribe}), deadline)) return nullptr;
  return socket;
}

struct Phase {
  std::vector<double> latencyMs;
  std::size_t peakResident = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
  const ostrel::InstanceHandle instance = ostrel::CreateInstance();
  ostrel::ServerOptions options;
  // Port 0 lets the system choose a free port; the clients take the real one from status.port.
  options.port = 0;
  options.updateRate = 0.01;
  ostrel::StartServer(instance, options);
  const ostrel::ServerStatus status = ostrel::GetServerStatus(instance);
  if (!status.running) {
    std::fprintf(stderr, "stalled-reader: the server did not start: %s\n", status.error.c_str());
    return 1;
  }

  std::vector<ostrel::EntryHandle> entries;
  for (int i = 0; i < kEntries; ++i) {
    entries.push_back(ostrel::GetEntry(instance, "sim/e" + std::to_string(i)));
    ostrel::SetEntryValue(entries.back(), ostrel::Value::MakeString(std::string(kEntryBytes, 'x')));
  }

  // The setter: round r writes "r:" then filler into every entry, e0 first.
  std::mutex mutex;
  // Indexed by round number. The mutex is needed because the setter's push_back can move the
  // elements while measure reads them.
  std::vector<Clock::time_point> setAt;
  std::atomic<bool> stop{false};
  std::thread setter{[&] {
    for (int round = 0; !stop.load(); ++round) {
      {
        std::lock_guard lock{mutex};
        // Recorded before the round's first write, so a client that reads round r finds setAt[r]
        // already there.
        setAt.push_back(Clock::now());
      }
      std::string text = std::to_string(round) + ":";
      text.resize(kEntryBytes, 'x');
      for (const ostrel::EntryHandle e : entries)
        ostrel::SetEntryValue(e, ostrel::Value::MakeString(text));
      std::this_thread::sleep_for(kRound);
    }
  }};

  ostrel::client::Client healthy;
  if (!healthy.Connect("127.0.0.1", static_cast<std::uint16_t>(status.port), 5s) ||
      !healthy.Subscribe("sim", 5s)) {
    std::fprintf(stderr, "stalled-reader: the healthy client could not subscribe\n");
    return 1;
  }
  const auto measure = [&](Phase& phase, const std::function<void()>& sample) {
    const auto end = Clock::now() + std::chrono::seconds{seconds};
    auto nextSample = Clock::now();
    while (Clock::now() < end) {
      auto update = healthy.NextUpdate(1s);
      // Taken before the entries are parsed and the lock is awaited, so neither counts as latency.
      const auto now = Clock::now();
      if (update) {
        for (const auto& e : *update) {
          // Only e0 is written right after the round's time is taken; later entries would add the
          // time spent setting those before them.
          if (e.path != "sim/e0") continue;
          // atoi stops at the colon: "12:xxx" gives 12, and the latency is counted from setAt[12].
          const int round = std::atoi(std::string{e.value->GetString()}.c_str());
          std::lock_guard lock{mutex};
          if (round >= 0 && static_cast<std::size_t>(round) < setAt.size()) {
            phase.latencyMs.push_back(std::chrono::duration<double, std::milli>(
                                          now - setAt[static_cast<std::size_t>(round)])
                                          .count());
          }
        }
      }
      // Runs at most every 100 ms, and only once NextUpdate has returned, which it is given up to
      // 1 s to do.
      if (now >= nextSample) {
        phase.peakResident = std::max(phase.peakResident, ResidentBytes());
        sample();
        nextSample = now + 100ms;
      }
    }
  };

  // The baseline must be measured before the stalled client connects, since both phases read the
  // memory of the same process.
  Phase alone;
  measure(alone, [] {});
  const std::unique_ptr<testkit::RawSocket> stalled = StalledReader(status.port);
  if (!stalled) {
    std::fprintf(stderr, "stalled-reader: the stalled client could not connect\n");
    return 1;
  }
  Phase beside;
  // With the healthy client and the stalled one connected the count is 2, so samples of 2, 2, 1
  // are reported as closed and 2, 2, 2 as not closed. 99 is only a start value that the first
  // smaller count replaces.
  std::size_t mostClients = 0;
  std::size_t fewestClients = 99;
  measure(beside, [&] {
    const std::size_t clients = ostrel::GetServerStatus(instance).clients;
    mostClients = std::max(mostClients, clients);
    fewestClients = std::min(fewestClients, clients);
  });
  // The setter writes to the instance's entries, so it must have ended before DestroyInstance.
  stop.store(true);
  setter.join();

  const korvane::bench::Summary a = korvane::bench::Summarize(alone.latencyMs);
  const korvane::bench::Summary b = korvane::bench::Summarize(beside.latencyMs);
  std::printf("stalled reader, %d entries x %zu B every %lld ms, %d s per phase\n", kEntries,
              kEntryBytes, static_cast<long long>(kRound.count()), seconds);
  // Both peaks become doubles before the subtraction; as std::size_t, a smaller second peak would
  // wrap to a huge number.
  std::printf("  resident memory: %.1f MiB alone, %.1f MiB with the stalled client (+%.0f kB)\n",
              static_cast<double>(alone.peakResident) / 1048576.0,
              static_cast<double>(beside.peakResident) / 1048576.0,
              (static_cast<double>(beside.peakResident) - static_cast<double>(alone.peakResident)) /
                  1024.0);
  std::printf(
      "  healthy client's change latency, ms: alone p50 %.2f p99 %.2f; beside p50 %.2f "
      "p99 %.2f\n",
      a.p50, a.p99, b.p50, b.p99);
  std::printf("  stalled client %s (sessions seen: %zu at most, %zu at least)\n",
              mostClients == 2 && fewestClients == 1 ? "was closed" : "was NOT closed", mostClients,
              fewestClients);
  healthy.Close();
  ostrel::DestroyInstance(instance);
  return 0;
}
