// One period of the robot loop running the demo robot (its hooks, its physics model and the
// host's match on the driver station), timed period by period over whole match cycles:
// first with no plug-in loaded, then with the Korvane plug-in mirroring every device into
// the table (its server up, no client). The difference is the plug-in's cost per period,
// shown as its share of the loop's 0.02 s period.
//
// Run: build/release/bench/robot/robot_loop_bench

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <string>
#include <vector>

#include <halsim/robot/RobotLoop.h>

#include "DemoRobot.h"
#include "MatchPlayer.h"
#include "Percentiles.h"
#include "PluginServer.h"
#include "Summary.h"

namespace {

using Clock = std::chrono::steady_clock;
using korvane::bench::PrintSummary;

constexpr double kPeriod = 0.02;
// One match cycle (3 s disabled, 15 s autonomous, 135 s teleop) in periods, so that every
// run sees the same mix of modes.
constexpr int kCyclePeriods = 7650;
constexpr int kCycles = 2;

class PlayTheMatch final : public halsim::robot::LoopObserver {
 public:
  void BeforePeriod(double time) override { m_match.Play(time); }

 private:
  demo::MatchPlayer m_match{0, 3.0};
};

struct Run {
  korvane::bench::Summary summary;
  double mean = 0.0;  // microseconds
};

// The demo robot's periods, each timed on its own, in microseconds.
Run TimePeriods() {
  demo::DemoRobot robot;
  PlayTheMatch match;
  halsim::robot::RobotLoop loop{robot, {kPeriod, &match}};
  loop.RunPeriods(kCyclePeriods / 10);  // warm up: start-up and the first seconds
  std::vector<double> micros;
  micros.reserve(kCycles * kCyclePeriods);
  for (int i = 0; i < kCycles * kCyclePeriods; ++i) {
    const auto start = Clock::now();
    loop.RunPeriods(1);
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  Run run;
  run.mean =
      std::accumulate(micros.begin(), micros.end(), 0.0) / static_cast<double>(micros.size());
  run.summary = korvane::bench::Summarize(std::move(micros));
  return run;
}

void Print(const char* what, const Run& run) {
  std::printf("%-44s mean %8.2f us   p50 %8.2f us   p99 %8.2f us   max %9.2f us   (%zu periods)\n",
              what, run.mean, run.summary.p50, run.summary.p99, run.summary.max, run.summary.count);
}

}  // namespace

int main() {
  const Run bare = TimePeriods();
  Print("demo robot period, no plug-in", bare);

  std::string error;
  if (korvane::bench::LoadPluginOnFreePort(KORVANE_PLUGIN_PATH, error) == 0) {
    std::fprintf(stderr, "robot_loop_bench: %s\n", error.c_str());
    return 1;
  }
  const Run mirrored = TimePeriods();
  Print("demo robot period, plug-in mirroring", mirrored);
  korvane::bench::UnloadPlugin();

  const double plugin = mirrored.mean - bare.mean;
  const double share = 100.0 * plugin / (kPeriod * 1e6);
  std::printf("the plug-in's cost per period: %.2f us, %.3f %% of a %.0f ms period\n", plugin,
              share, kPeriod * 1000);
  PrintSummary("robot loop period, demo robot, no plug-in (mean)", bare.mean, "us");
  PrintSummary("robot loop period, demo robot, plug-in mirroring (mean)", mirrored.mean, "us");
  PrintSummary("robot loop period, demo robot, plug-in mirroring (p99)", mirrored.summary.p99,
               "us");
  PrintSummary("robot loop period, the plug-in's share of 0.02 s", share, "%");
  return 0;
}
