// korvane-soak-bench: a thousand clients subscribed to the whole tree while the demo robot
// runs, for ten minutes (or the minutes given): the real korvane-sim with the plug-in in a
// process of its own, the clients of the client library in this one. Every 10 s it samples
// the server's resident memory and how many updates each client has read; at the end it
// says whether every client kept up (none disconnected, each one's updates going on to the
// last sample) and whether the memory stayed flat (the last minute's against the first
// minute after the clients came). A soak, not a test: run it by hand, on a quiet machine.
//
//   korvane-soak-bench [MINUTES] [CLIENTS]

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ClientFleet.h"
#include "Summary.h"
#include "testkit/ChildProcess.h"

namespace {

using namespace std::chrono_literals;
using korvane::bench::Clock;
using korvane::bench::PrintSummary;

constexpr auto kSampleEvery = 10s;

long ResidentKilobytes(pid_t pid) {
  std::ifstream status{"/proc/" + std::to_string(pid) + "/status"};
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

// The port of "korvane-sim: serving on http://127.0.0.1:PORT/ ...".
unsigned ServedPort(const std::string& line) {
  const auto colon = line.find(':', line.find("127.0.0.1"));
  return colon == std::string::npos ? 0 : static_cast<unsigned>(std::stoul(line.substr(colon + 1)));
}

}  // namespace

int main(int argc, char** argv) {
  const double minutes = argc > 1 ? std::atof(argv[1]) : 10.0;
  const std::size_t count = argc > 2 ? std::stoul(argv[2]) : 1000;
  if (minutes <= 0 || count == 0) {
    std::fprintf(stderr, "usage: korvane-soak-bench [MINUTES] [CLIENTS]\n");
    return 2;
  }
  std::string error;
  auto sim = korvane::testing::ChildProcess::Start(
      {KORVANE_SIM_PATH, "--plugin", KORVANE_PLUGIN_PATH}, true, error,
      {{"OSTREL_PORT", "0"},
       {"OSTREL_PERSIST_FILE", ""},
       {"OSTREL_MAX_CLIENTS", std::to_string(count + 16)},
       {"OSTREL_MAX_CLIENTS_PER_PEER", "0"}});
  if (!sim) {
    std::fprintf(stderr, "korvane-soak-bench: cannot start korvane-sim: %s\n", error.c_str());
    return 1;
  }
  const auto serving = sim->WaitForErrorLine("korvane-sim: serving on", 30s);
  if (!serving) {
    std::fprintf(stderr, "korvane-soak-bench: korvane-sim did not serve: %s\n",
                 sim->Errors().c_str());
    return 1;
  }
  const auto port = static_cast<std::uint16_t>(ServedPort(*serving));
  const long alone = ResidentKilobytes(sim->pid());

  auto updates = std::make_unique<std::atomic<std::uint64_t>[]>(count);
  std::vector<std::uint64_t> lastSeen(count, 0);
  korvane::bench::ClientFleet fleet;
  std::uint64_t entriesRead = 0;
  std::atomic<std::uint64_t> entries{0};
  const auto onEntry = [&](std::size_t client, const ostrel::client::EntryValue&,
                           Clock::time_point) {
    updates[client].fetch_add(1, std::memory_order_relaxed);
    entries.fetch_add(1, std::memory_order_relaxed);
  };
  if (!fleet.Start(count, port, "", onEntry, error)) {
    std::fprintf(stderr, "korvane-soak-bench: cannot start the clients: %s\n", error.c_str());
    return 1;
  }
  std::printf(
      "soak: %zu clients subscribed to the whole tree of korvane-sim's demo robot for "
      "%.1f min; korvane-sim alone: %ld kB\n",
      count, minutes, alone);
  std::printf("  %8s %12s %14s %12s\n", "minute", "resident kB", "values/s", "idle clients");
  const auto start = Clock::now();
  const auto end = start + std::chrono::duration_cast<Clock::duration>(
                               std::chrono::duration<double, std::ratio<60>>{minutes});
  std::vector<std::pair<double, long>> samples;  // (minute, kB)
  bool keptUp = true;
  auto last = start;
  for (auto next = start + kSampleEvery; next <= end; next += kSampleEvery) {
    std::this_thread::sleep_until(next);
    const double minute =
        std::chrono::duration<double, std::ratio<60>>(Clock::now() - start).count();
    const long rss = ResidentKilobytes(sim->pid());
    samples.emplace_back(minute, rss);
    std::size_t idle = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint64_t now = updates[i].load(std::memory_order_relaxed);
      if (now == lastSeen[i]) ++idle;
      lastSeen[i] = now;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - last).count();
    last = Clock::now();
    const std::uint64_t read = entries.load();
    std::printf("  %8.2f %12ld %14.0f %12zu\n", minute, rss,
                static_cast<double>(read - entriesRead) / seconds, idle);
    std::fflush(stdout);
    entriesRead = read;
    keptUp = keptUp && idle == 0 && fleet.Closed() == 0 && sim->Running();
  }
  fleet.Stop();
  sim->Signal(SIGINT);
  const korvane::testing::ChildResult ended = sim->Finish(30s);

  // The first minute after the clients came against the last one.
  const auto meanOver = [&](double from, double to) {
    double sum = 0.0;
    int n = 0;
    for (const auto& [minute, kb] : samples) {
      if (minute >= from && minute < to) {
        sum += static_cast<double>(kb);
        ++n;
      }
    }
    return n > 0 ? sum / n : 0.0;
  };
  const double total = samples.empty() ? 0.0 : samples.back().first;
  const double first = meanOver(0.0, std::min(1.0, total / 2));
  const double lastMinute = meanOver(std::max(total - 1.0, total / 2), total + 1.0);
  std::printf(
      "  resident: %.0f kB in the first minute, %.0f kB in the last (%+.1f%%); "
      "%zu clients disconnected; korvane-sim exited with %d\n",
      first, lastMinute, first > 0 ? 100.0 * (lastMinute - first) / first : 0.0, fleet.Closed(),
      ended.exitCode);
  PrintSummary("soak: every client kept up", keptUp ? 1 : 0, "yes=1");
  PrintSummary("soak: resident memory, last minute against the first",
               first > 0 ? lastMinute / first : 0.0, "x");
  PrintSummary("soak: resident memory per client",
               (first - static_cast<double>(alone)) / static_cast<double>(count), "kB");
  return keptUp ? 0 : 1;
}
