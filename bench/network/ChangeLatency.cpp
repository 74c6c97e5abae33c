// (a) Simulated change → client: HALSIM_SetPWMSpeed(0, x) with a unique x, timed until
// each client reads x in an update.

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "ClientFleet.h"
#include "Measurements.h"
#include "Percentiles.h"
#include "Summary.h"
#include "halsim/PWMData.h"
#include "ostrel/HandleFunctions.h"

namespace korvane::bench {
namespace {

using namespace std::chrono_literals;

constexpr double kStep = 1e-5;  // distance between two samples' values

struct LatencyRun {
  const char* label;
  double updateRate;
  std::size_t clients;
  int samples;
  std::chrono::microseconds spacing;
  /// The name of the run's summary lines; none when null.
  const char* summary = nullptr;
};

bool Run(const LatencyRun& run, double base, std::uint16_t port) {
  // The rate belongs to the default instance, not to this run, so it outlasts the call;
  // MeasureChangeLatency sets 0.05 again at the end.
  ostrel::SetUpdateRate(ostrel::GetDefaultInstance(), run.updateRate);
  // arrivals[client][sample], written only by that client's reader thread.
  std::vector<std::vector<Clock::time_point>> arrivals(
      run.clients, std::vector<Clock::time_point>(static_cast<std::size_t>(run.samples)));
  std::vector<Clock::time_point> sent(static_cast<std::size_t>(run.samples));

  ClientFleet fleet;
  std::string error;
  const bool started = fleet.Start(
      run.clients, port, "sim/PWM/PWM0",
      [&](std::size_t client, const ostrel::client::EntryValue& entry, Clock::time_point when) {
        if (entry.path != "sim/PWM/PWM0/speed") return;
        // Inverts the sending loop below, which sets base + (i + 1) * kStep: with base -0.8, a
        // read of -0.79997 gives llround(3) - 1 = sample 2. Rounding absorbs floating-point error.
        // Values left from an earlier run fail the range check: the first run's last value,
        // -0.8996, gives -9961 here.
        const long long sample = std::llround((entry.value->GetDouble() - base) / kStep) - 1;
        if (sample >= 0 && sample < run.samples)
          arrivals[client][static_cast<std::size_t>(sample)] = when;
      },
      error);
  if (!started) {
    std::fprintf(stderr, "latency: cannot start %zu clients: %s\n", run.clients, error.c_str());
    return false;
  }
  std::this_thread::sleep_for(100ms);  // let the snapshot traffic settle
  for (int i = 0; i < run.samples; ++i) {
    // Taken before the setter, so the latency includes the setter call itself.
    sent[static_cast<std::size_t>(i)] = Clock::now();
    HALSIM_SetPWMSpeed(0, base + (i + 1) * kStep);
    std::this_thread::sleep_for(run.spacing);
  }
  // Gives the last sample a full update interval and 200 ms more to arrive, 250 ms at the 0.05 s
  // rate.
  std::this_thread::sleep_for(std::chrono::duration<double>{run.updateRate} + 200ms);
  fleet.Stop();

  // A value coalesced away counts as arrived when a newer one does: the latency is how long
  // the client's view stays older than the simulation.
  std::vector<double> latencies;
  std::size_t missing = 0;
  for (const auto& perClient : arrivals) {
    Clock::time_point newer{};
    // Goes backwards, so that newer is the earliest arrival of sample i or a later one. Say three
    // samples are sent at 0, 5 and 10 ms and only the last arrives, at 50 ms: two are missing and
    // the latencies are 40, 45 and 50 ms. Samples at the end with nothing newer add to missing but
    // give no latency.
    for (std::size_t i = perClient.size(); i-- > 0;) {
      if (perClient[i] == Clock::time_point{}) {
        ++missing;
      } else if (newer == Clock::time_point{} || perClient[i] < newer) {
        newer = perClient[i];
      }
      if (newer != Clock::time_point{}) {
        latencies.push_back(std::chrono::duration<double, std::micro>(newer - sent[i]).count());
      }
    }
  }
  const Summary s = Summarize(latencies);
  const double total = static_cast<double>(run.clients) * run.samples;
  std::printf("  %-34s %7.3f %7zu %7lld %9.0f %9.0f %9.0f %8.1f%%\n", run.label, run.updateRate,
              run.clients, static_cast<long long>(run.spacing.count()), s.p50, s.p99, s.max,
              100.0 * static_cast<double>(missing) / total);
  if (run.summary != nullptr) {
    PrintSummary((std::string(run.summary) + " p50").c_str(), s.p50 / 1000.0, "ms");
    PrintSummary((std::string(run.summary) + " p99").c_str(), s.p99 / 1000.0, "ms");
  }
  if (fleet.Closed() != 0) {
    std::printf("    %zu clients were disconnected: %s\n", fleet.Closed(),
                fleet.FirstCloseReason().c_str());
  }
  return true;
}

}  // namespace

bool MeasureChangeLatency(std::uint16_t port) {
  const LatencyRun runs[] = {
      // One client: two wakes of sleeping threads (the server's and the client's) and one
      // send, the floor of the runs with more clients.
      {"isolated changes, plug-in rate", 0.05, 1, 40, 70ms, "sparse change to client, 1 client,"},
      {"isolated changes, plug-in rate", 0.05, 50, 40, 70ms,
       "sparse change to client, 50 clients,"},
      {"isolated changes, plug-in rate", 0.05, 1000, 40, 70ms,
       "sparse change to client, 1000 clients,"},
      {"back-to-back changes, plug-in rate", 0.05, 1, 400, 5ms},
      {"back-to-back changes, plug-in rate", 0.05, 50, 400, 5ms},
      {"transport (1 ms rate)", 0.001, 1, 500, 3ms},
      {"transport (1 ms rate)", 0.001, 50, 500, 3ms},
  };
  std::printf(
      "(a) HAL setter -> client, sim/PWM/PWM0/speed: time until the client holds the\n"
      "    value or a newer one (microseconds); coalesced: values the client never saw\n");
  std::printf("  %-34s %7s %7s %7s %9s %9s %9s %9s\n", "run", "rate s", "clients", "gap us", "p50",
              "p99", "max", "coalesced");
  double base = -0.9;
  for (const LatencyRun& run : runs) {
    if (!Run(run, base, port)) return false;
    base += 0.1;
  }
  ostrel::SetUpdateRate(ostrel::GetDefaultInstance(), 0.05);
  return true;
}

}  // namespace korvane::bench
