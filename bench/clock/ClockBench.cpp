// The simulated clock's figures, on the real korvane-sim with the plug-in and the demo
// robot, each run in a working folder of its own on a free port:
//  - a 150 s match unthrottled (`korvane-sim --fast --until 150`), wall time from start to
//    exit, with the in-process recorder on (--record) and off: best and median of 5 each
//    (goal: 1.5 s or less with the recorder, 100 times real time);
//  - a step to the robot's changed values reaching a subscribed client: from the start of
//    `ostrel clock step` (the program) until a client subscribed to the driver station
//    holds the step's match time, and the same from a client's own write of clock/step; p50
//    of 50 each, every step after the subscriber has been quiet for longer than the server's
//    update period, as between two steps of a user (goal: 5 ms or less);
//  - the CPU a paused simulation uses with 10 clients subscribed to everything: its process's
//    CPU time over 5 s of wall time (goal: under 1 % of a core).
//
// Run: build/release/bench/clock/clock_bench

#include <signal.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ClientFleet.h"
#include "Percentiles.h"
#include "ProcessCpu.h"
#include "Summary.h"
#include "ostrel/client/Client.h"
#include "testkit/ChildProcess.h"
#include "testkit/LoopbackPort.h"
#include "testkit/ScratchFolder.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using korvane::bench::PrintSummary;
using korvane::testing::ChildProcess;
using ostrel::client::Client;

constexpr auto kStartLimit = 30s;
constexpr int kFastRuns = 5;
constexpr int kSteps = 50;
// The match's disabled time: the robot moves from the next period on.
constexpr const char* kPastDisabled = "151";
constexpr const char* kMatchTime = "sim/DriverStation/match_time";

// korvane-sim serving on a port of its own, in a folder of its own.
struct Host {
  korvane::testing::ScratchFolder folder{"clock-bench"};
  std::optional<ChildProcess> process;
  std::uint16_t port = 0;
};

// Starts a paused korvane-sim with the plug-in and the demo robot, and waits until a client
// can connect to it; false, having said why, when it cannot.
bool StartPausedHost(Host& host) {
  host.port = testkit::UnusedLoopbackPort();
  std::string error;
  auto started =
      ChildProcess::Start({KORVANE_SIM_PATH, "--plugin", KORVANE_PLUGIN_PATH, "--paused"}, true,
                          error, {{"OSTREL_PORT", std::to_string(host.port)}}, host.folder.path());
  if (!started) {
    std::fprintf(stderr, "clock_bench: %s\n", error.c_str());
    return false;
  }
  host.process.emplace(std::move(*started));
  const auto deadline = Clock::now() + kStartLimit;
  while (Clock::now() < deadline) {
    Client probe;
    if (probe.Connect("127.0.0.1", host.port, 1s)) return true;
    std::this_thread::sleep_for(20ms);
  }
  std::fprintf(stderr, "clock_bench: korvane-sim did not serve on port %u\n", host.port);
  return false;
}

void StopHost(Host& host) {
  if (!host.process) return;
  host.process->Signal(SIGINT);
  host.process->Finish(20s);
}

double Milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>{d}.count();
}

// Wall seconds of one `korvane-sim --fast --until 150` run; nullopt when it failed.
std::optional<double> FastMatch(bool record) {
  korvane::testing::ScratchFolder folder{"clock-bench"};
  std::vector<std::string> argv{KORVANE_SIM_PATH, "--plugin", KORVANE_PLUGIN_PATH,
                                "--fast",         "--until",  "150"};
  if (record) {
    argv.emplace_back("--record");
    argv.emplace_back("run.mcap");
  }
  std::string error;
  const auto started = Clock::now();
  auto host = ChildProcess::Start(argv, true, error, {{"OSTREL_PORT", "0"}}, folder.path());
  if (!host) {
    std::fprintf(stderr, "clock_bench: %s\n", error.c_str());
    return std::nullopt;
  }
  const auto result = host->Finish(120s);
  const double seconds = std::chrono::duration<double>{Clock::now() - started}.count();
  if (result.exitCode != 0) {
    std::fprintf(stderr, "clock_bench: the fast run failed (%d): %s\n", result.exitCode,
                 result.err.c_str());
    return std::nullopt;
  }
  return seconds;
}

void BenchFastMatch() {
  for (const bool record : {true, false}) {
    std::vector<double> runs;
    for (int i = 0; i < kFastRuns; ++i) {
      if (auto seconds = FastMatch(record)) runs.push_back(*seconds);
    }
    if (runs.empty()) continue;
    const auto s = korvane::bench::Summarize(runs);
    const double best = *std::min_element(runs.begin(), runs.end());
    std::printf("fast 150 s match, recorder %s: best %.3f s, median %.3f s of %zu runs\n",
                record ? "on" : "off", best, s.p50, runs.size());
    PrintSummary(record ? "korvane-sim --fast --until 150, recording (goal <= 1.5 s)"
                        : "korvane-sim --fast --until 150, no recording",
                 s.p50, "s");
  }
}

// Waits until the watcher holds a match time other than `before`; returns when it did.
std::optional<Clock::time_point> NextMatchTime(Client& watcher, double& before) {
  const auto deadline = Clock::now() + 10s;
  while (Clock::now() < deadline) {
    auto update = watcher.NextUpdate(1s);
    if (!update) continue;
    for (const auto& e : *update) {
      if (e.path == kMatchTime && e.value->GetDouble() != before) {
        before = e.value->GetDouble();
        return Clock::now();
      }
    }
  }
  return std::nullopt;
}

// Quiet for longer than the server's update period (0.05 s) before a step, as between two
// steps of a user: a change right after an update waits out the period.
void Quiet(Client& watcher) {
  while (watcher.NextUpdate(80ms)) {
  }
}

void BenchStep() {
  Host host;
  if (!StartPausedHost(host)) return;
  const std::string port = std::to_string(host.port);
  const auto ostrel = [&](std::vector<std::string> args) {
    std::vector<std::string> argv{OSTREL_CLI_PATH, "--port", port};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  };
  ChildProcess::Run(ostrel({"clock", "step", kPastDisabled}), 30s);
  Client watcher;
  Client stepper;
  if (!watcher.Connect("127.0.0.1", host.port, 5s) ||
      !stepper.Connect("127.0.0.1", host.port, 5s)) {
    std::fprintf(stderr, "clock_bench: no connection on port %s\n", port.c_str());
    return;
  }
  auto snapshot = watcher.Subscribe("sim/DriverStation", 5s);
  double before = 0.0;
  for (const auto& e : snapshot.value()) {
    if (e.path == kMatchTime) before = e.value->GetDouble();
  }

  std::vector<double> program;
  std::vector<double> write;
  for (int i = 0; i < kSteps; ++i) {
    // The program, as a user runs it.
    const auto started = Clock::now();
    std::string startError;
    auto step = ChildProcess::Start(ostrel({"clock", "step"}), true, startError);
    if (const auto seen = NextMatchTime(watcher, before)) {
      program.push_back(Milliseconds(*seen - started));
    }
    if (step) step->Finish(30s);
    Quiet(watcher);
    // A client's own write of the step.
    const auto written = Clock::now();
    if (stepper.Set("clock/step", *ostrel::Value::MakeDouble(1), 5s)) {
      if (const auto seen = NextMatchTime(watcher, before)) {
        write.push_back(Milliseconds(*seen - written));
      }
    }
    Quiet(watcher);
  }
  const auto p = korvane::bench::Summarize(program);
  const auto w = korvane::bench::Summarize(write);
  std::printf("ostrel clock step to a subscriber: p50 %.2f ms, p99 %.2f ms, max %.2f ms (%zu)\n",
              p.p50, p.p99, p.max, p.count);
  std::printf("write clock/step to a subscriber: p50 %.2f ms, p99 %.2f ms, max %.2f ms (%zu)\n",
              w.p50, w.p99, w.max, w.count);
  PrintSummary("ostrel clock step to the changes at a subscriber, p50 (goal <= 5 ms)", p.p50, "ms");
  PrintSummary("a client's clock/step write to the changes at a subscriber, p50", w.p50, "ms");
  StopHost(host);
}

// The host's CPU share, in % of a core, over `span` of wall time; nullopt when unreadable.
std::optional<double> CpuShare(pid_t pid, Clock::duration span) {
  const auto before = korvane::bench::peer::ReadCpuTime(pid);
  const auto wallBefore = Clock::now();
  std::this_thread::sleep_for(span);
  const auto after = korvane::bench::peer::ReadCpuTime(pid);
  const double wall = std::chrono::duration<double>{Clock::now() - wallBefore}.count();
  if (!before.ok || !after.ok) return std::nullopt;
  return 100.0 * (after.schedSeconds - before.schedSeconds) / wall;
}

void BenchPausedCpu() {
  Host host;
  if (!StartPausedHost(host)) return;
  std::string error;
  korvane::bench::ClientFleet fleet;
  if (!fleet.Start(
          10, host.port, "", [](std::size_t, const auto&, Clock::time_point) {}, error)) {
    std::fprintf(stderr, "clock_bench: %s\n", error.c_str());
    return;
  }
  // Past the snapshots' sending, then 5 s of a paused simulation with its clients; and, to
  // compare, 5 s of it playing at 1x.
  std::this_thread::sleep_for(1s);
  const auto paused = CpuShare(host.process->pid(), 5s);
  ChildProcess::Run({OSTREL_CLI_PATH, "--port", std::to_string(host.port), "clock", "play"}, 30s);
  const auto playing = CpuShare(host.process->pid(), 5s);
  fleet.Stop();
  StopHost(host);
  if (!paused || !playing) {
    std::fprintf(stderr, "clock_bench: the host's CPU time could not be read\n");
    return;
  }
  std::printf("10 clients: paused %.3f %% of a core, playing at 1x %.3f %%, over 5 s each\n",
              *paused, *playing);
  PrintSummary("CPU of a paused simulation with 10 clients (goal < 1 %)", *paused, "% of a core");
  PrintSummary("CPU of the same simulation playing at 1x", *playing, "% of a core");
}

}  // namespace

int main() {
  BenchFastMatch();
  BenchStep();
  BenchPausedCpu();
  return 0;
}
