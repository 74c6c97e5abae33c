// (b) The highest rate of entry changes that 50 clients all keep up with: the speeds of
// every PWM channel change at a target rate for a second; then every client must hold the
// last value of every channel, and none may have been disconnected.

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ClientFleet.h"
#include "Measurements.h"
#include "halsim/ChannelCounts.h"
#include "halsim/PWMData.h"
#include "ostrel/Core.h"

namespace korvane::bench {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kClients = 50;
constexpr int kProducers = 4;
constexpr auto kStepLength = 1s;
constexpr auto kCatchUpLimit = 3s;

// The channel number of "sim/PWM/PWM<n>/speed", or -1.
int SpeedChannel(const std::string& path) {
  constexpr std::string_view kHead = "sim/PWM/PWM";
  constexpr std::string_view kTail = "/speed";
  if (path.size() <= kHead.size() + kTail.size() || path.compare(0, kHead.size(), kHead) != 0 ||
      path.compare(path.size() - kTail.size(), kTail.size(), kTail) != 0) {
    return -1;
  }
  int n = 0;
  for (std::size_t i = kHead.size(); i < path.size() - kTail.size(); ++i) {
    if (path[i] < '0' || path[i] > '9') return -1;
    n = n * 10 + (path[i] - '0');
  }
  return n;
}

struct StepResult {
  double achieved = 0.0;  // changes per second actually made
  bool keptUp = false;
  double catchUpMs = 0.0;
  std::size_t closed = 0;
  std::string closeReason;
};

StepResult Step(double targetRate, int channels, double& offset, std::uint16_t port) {
  // latest[client * channels + channel], each written by one reader, read by this thread.
  auto latest =
      std::make_unique<std::atomic<double>[]>(kClients * static_cast<std::size_t>(channels));
  for (std::size_t i = 0; i < kClients * static_cast<std::size_t>(channels); ++i) latest[i] = -2.0;
  ClientFleet fleet;
  std::string error;
  StepResult result;
  if (!fleet.Start(
          kClients, port, "sim/PWM",
          [&](std::size_t client, const ostrel::client::EntryValue& entry, Clock::time_point) {
            const int channel = SpeedChannel(entry.path);
            if (channel < 0 || channel >= channels) return;
            latest[client * static_cast<std::size_t>(channels) + static_cast<std::size_t>(channel)]
                .store(entry.value->GetDouble(), std::memory_order_relaxed);
          },
          error)) {
    std::fprintf(stderr, "rate: cannot start %zu clients: %s\n", kClients, error.c_str());
    return result;
  }

  // Each producer thread owns every kProducers-th channel and makes its share of the
  // changes in 1 ms ticks; values run through a band of (-1, 1) of its own.
  std::vector<double> last(static_cast<std::size_t>(channels), 0.0);
  std::vector<long long> made(kProducers, 0);
  std::vector<std::thread> producers;
  const auto start = Clock::now();
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p] {
      if (p >= channels) return;
      const double share = targetRate / kProducers;
      const double low = -0.9 + 0.45 * p;
      double value = low + std::fmod(offset, 0.4);
      int channel = p;
      long long changes = 0;
      for (auto tick = start; Clock::now() - start < kStepLength; tick += 1ms) {
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        const auto due = static_cast<long long>(share * elapsed);
        for (; changes < due && Clock::now() - start < kStepLength; ++changes) {
          value += 1e-7;
          if (value >= low + 0.44) value = low;
          HALSIM_SetPWMSpeed(channel, value);
          last[static_cast<std::size_t>(channel)] = value;
          channel += kProducers;
          if (channel >= channels) channel = p;
        }
        std::this_thread::sleep_until(tick + 1ms);
      }
      made[static_cast<std::size_t>(p)] = changes;
    });
  }
  for (auto& producer : producers) producer.join();
  const auto produced = Clock::now();
  long long changes = 0;
  for (long long m : made) changes += m;
  offset += 0.01;
  result.achieved =
      static_cast<double>(changes) / std::chrono::duration<double>(produced - start).count();

  // Every client must reach every channel's last value.
  while (Clock::now() - produced < kCatchUpLimit && !result.keptUp) {
    bool all = true;
    for (std::size_t c = 0; c < kClients && all; ++c) {
      for (int ch = 0; ch < channels && all; ++ch) {
        all = latest[c * static_cast<std::size_t>(channels) + static_cast<std::size_t>(ch)].load(
                  std::memory_order_relaxed) == last[static_cast<std::size_t>(ch)];
      }
    }
    result.keptUp = all && fleet.Closed() == 0;
    if (!result.keptUp) std::this_thread::sleep_for(1ms);
  }
  result.catchUpMs = std::chrono::duration<double, std::milli>(Clock::now() - produced).count();
  fleet.Stop();
  result.closed = fleet.Closed();
  result.closeReason = fleet.FirstCloseReason();
  if (result.closed != 0) result.keptUp = false;
  return result;
}

void Sweep(double updateRate, int channels, double& offset, std::uint16_t port) {
  ostrel::SetUpdateRate(ostrel::GetDefaultInstance(), updateRate);
  double best = 0.0;
  bool producerBound = false;
  for (double target = 2000; target <= 4.1e6; target *= 4) {
    const StepResult r = Step(target, channels, offset, port);
    std::printf("  %7.3f %12.0f %12.0f %8s %10.0f", updateRate, target, r.achieved,
                r.keptUp ? "yes" : "NO", r.catchUpMs);
    if (r.closed != 0) std::printf("   %zu closed: %s", r.closed, r.closeReason.c_str());
    std::printf("\n");
    if (!r.keptUp) break;
    best = r.achieved;
    // The setter threads cannot go faster: the clients were not the limit.
    if (r.achieved < 0.8 * target) {
      producerBound = true;
      break;
    }
  }
  std::printf("  => rate %.3f s: 50 clients keep up with %.0f changes/s%s\n", updateRate, best,
              producerBound ? " (the setter threads' limit, not the clients')" : "");
}

}  // namespace

bool MeasureSustainedRate(std::uint16_t port) {
  const int channels = HAL_GetNumPWMChannels();
  if (channels <= 0) {
    std::fprintf(stderr, "rate: the HAL reports no PWM channels\n");
    return false;
  }
  std::printf(
      "\n(b) sustained change rate, %d PWM speeds set by %d threads, %zu clients, %lld s "
      "per step\n",
      channels, kProducers, kClients, static_cast<long long>(kStepLength.count()));
  std::printf("  %7s %12s %12s %8s %10s\n", "rate s", "target/s", "achieved/s", "kept up",
              "catch-up ms");
  double offset = 0.0;
  Sweep(0.05, channels, offset, port);
  Sweep(0.001, channels, offset, port);
  ostrel::SetUpdateRate(ostrel::GetDefaultInstance(), 0.05);
  return true;
}

}  // namespace korvane::bench
