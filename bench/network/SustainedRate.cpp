// (b) Sustained change rate: setter threads change the speeds of every PWM channel as fast
// as they can for a while (each speed change is one six-entry publication of the plug-in),
// with no client and with 50 clients subscribed to sim/PWM. With clients, a sampler notes
// every millisecond the age of the newest value each client holds (staleness: how far its
// view lags behind the simulation); afterwards every client must hold the last value of
// every channel, and none may have been disconnected.

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ClientFleet.h"
#include "Measurements.h"
#include "Percentiles.h"
#include "Summary.h"
#include "halsim/ChannelCounts.h"
#include "halsim/PWMData.h"
#include "ostrel/HandleFunctions.h"

namespace korvane::bench {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kClients = 50;
constexpr int kSetterThreads[] = {1, 2, 4, 8};
constexpr auto kRunLength = 2s;
constexpr auto kWarmUp = 250ms;  // staleness is sampled after the first updates went out
constexpr auto kCatchUpLimit = 5s;
constexpr double kKeptUpStalenessMs = 55.0;  // the update interval plus a few ms

// A speed value says when it was set: kBase plus nanoseconds since the measurement began
// times kPerNanosecond, which stays inside (-1, 1) for 90 s.
constexpr double kBase = -0.95;
constexpr double kPerNanosecond = 2e-11;
// Values set within one clock reading differ by this much (far below a nanosecond).
constexpr double kWithinReading = 1e-14;
constexpr int kSetsPerReading = 32;

double Nanoseconds(Clock::duration d) {
  return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count());
}
double ValueAt(Clock::duration sinceEpoch) {
  return kBase + Nanoseconds(sinceEpoch) * kPerNanosecond;
}
double NanosecondsOf(double value) { return (value - kBase) / kPerNanosecond; }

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

struct RunResult {
  double changesPerSecond = 0.0;
  Summary stalenessMs;
  bool keptUp = false;
  double catchUpMs = 0.0;
  std::size_t closed = 0;
  std::string closeReason;
};

class RateRun {
 public:
  RateRun(int threads, std::size_t clients, int channels, Clock::time_point epoch)
      : m_threads(threads),
        m_clients(clients),
        m_channels(static_cast<std::size_t>(channels)),
        m_epoch(epoch),
        m_held(std::make_unique<std::atomic<double>[]>(clients * m_channels)),
        m_last(m_channels, std::numeric_limits<double>::quiet_NaN()) {
    for (std::size_t i = 0; i < clients * m_channels; ++i)
      m_held[i] = std::numeric_limits<double>::quiet_NaN();
  }

  RunResult Run(std::uint16_t port) {
    RunResult result;
    ClientFleet fleet;
    if (m_clients != 0) {
      std::string error;
      const auto onEntry = [this](std::size_t client, const ostrel::client::EntryValue& entry,
                                  Clock::time_point) {
        const int channel = SpeedChannel(entry.path);
        if (channel < 0 || static_cast<std::size_t>(channel) >= m_channels) return;
        m_held[client * m_channels + static_cast<std::size_t>(channel)].store(
            entry.value->GetDouble(), std::memory_order_relaxed);
      };
      if (!fleet.Start(m_clients, port, "sim/PWM", onEntry, error)) {
        std::fprintf(stderr, "rate: cannot start %zu clients: %s\n", m_clients, error.c_str());
        return result;
      }
      std::this_thread::sleep_for(200ms);  // let the snapshots go out
    }

    std::vector<long long> made(static_cast<std::size_t>(m_threads), 0);
    std::vector<std::thread> setters;
    const auto start = Clock::now();
    const auto end = start + kRunLength;
    for (int t = 0; t < m_threads; ++t) {
      setters.emplace_back(
          [this, t, end, &made] { made[static_cast<std::size_t>(t)] = Set(t, end); });
    }
    std::vector<double> staleness;
    if (m_clients != 0) Sample(start, start + kWarmUp, end, staleness);
    for (auto& setter : setters) setter.join();
    const auto stopped = Clock::now();
    long long changes = 0;
    for (long long m : made) changes += m;
    result.changesPerSecond =
        static_cast<double>(changes) / std::chrono::duration<double>(stopped - start).count();
    if (m_clients == 0) {
      result.keptUp = true;
      return result;
    }

    bool holdLast = false;
    while (Clock::now() - stopped < kCatchUpLimit && !holdLast) {
      holdLast = HoldLast();
      if (!holdLast) std::this_thread::sleep_for(1ms);
    }
    result.catchUpMs = std::chrono::duration<double, std::milli>(Clock::now() - stopped).count();
    fleet.Stop();
    result.closed = fleet.Closed();
    result.closeReason = fleet.FirstCloseReason();
    result.stalenessMs = Summarize(std::move(staleness));
    result.keptUp = holdLast && result.closed == 0 && result.stalenessMs.p99 <= kKeptUpStalenessMs;
    return result;
  }

 private:
  // Setter `t` owns every m_threads-th channel from channel t; returns its changes.
  long long Set(int t, Clock::time_point end) {
    if (static_cast<std::size_t>(t) >= m_channels) return 0;
    const auto first = static_cast<std::size_t>(t);
    const auto step = static_cast<std::size_t>(m_threads);
    std::size_t channel = first;
    long long changes = 0;
    for (;;) {
      const auto now = Clock::now();
      if (now >= end) return changes;
      const double reading = ValueAt(now - m_epoch);
      for (int k = 0; k < kSetsPerReading; ++k) {
        const double value = reading + k * kWithinReading;
        HALSIM_SetPWMSpeed(static_cast<std::int32_t>(channel), value);
        m_last[channel] = value;
        ++changes;
        channel += step;
        if (channel >= m_channels) channel = first;
      }
    }
  }

  // Every millisecond from `from` to `to`: each client's staleness, the age of the newest
  // value it holds (a client that holds none yet has been stale since the `start`).
  void Sample(Clock::time_point start, Clock::time_point from, Clock::time_point to,
              std::vector<double>& staleness) {
    const double startNs = Nanoseconds(start - m_epoch);
    std::this_thread::sleep_until(from);
    for (auto tick = from; tick < to; tick += 1ms) {
      const double now = Nanoseconds(Clock::now() - m_epoch);
      for (std::size_t c = 0; c < m_clients; ++c) {
        double newest = -1.0;
        for (std::size_t ch = 0; ch < m_channels; ++ch) {
          const double held = m_held[c * m_channels + ch].load(std::memory_order_relaxed);
          if (!std::isnan(held)) newest = std::max(newest, NanosecondsOf(held));
        }
        staleness.push_back((now - (newest < 0 ? startNs : newest)) / 1e6);
      }
      std::this_thread::sleep_until(tick + 1ms);
    }
  }

  bool HoldLast() const {
    for (std::size_t c = 0; c < m_clients; ++c) {
      for (std::size_t ch = 0; ch < m_channels; ++ch) {
        if (std::isnan(m_last[ch])) continue;  // a channel no setter owned
        if (m_held[c * m_channels + ch].load(std::memory_order_relaxed) != m_last[ch]) return false;
      }
    }
    return true;
  }

  const int m_threads;
  const std::size_t m_clients;
  const std::size_t m_channels;
  const Clock::time_point m_epoch;
  // m_held[client * channels + channel]: written by that client's reader, read here.
  std::unique_ptr<std::atomic<double>[]> m_held;
  // The last value set on each channel, written by its setter, read after the join.
  std::vector<double> m_last;
};

}  // namespace

bool MeasureSustainedRate(std::uint16_t port) {
  const int channels = HAL_GetNumPWMChannels();
  if (channels <= 0) {
    std::fprintf(stderr, "rate: the HAL reports no PWM channels\n");
    return false;
  }
  ostrel::SetUpdateRate(ostrel::GetDefaultInstance(), 0.05);
  std::printf(
      "\n(b) sustained change rate: %d PWM speeds set flat out for %lld s, update rate 0.05 s;\n"
      "    staleness: age of the newest value a client holds, sampled every ms (kept up:\n"
      "    every client reached every last value, none closed, staleness p99 <= %.0f ms)\n",
      channels, static_cast<long long>(kRunLength.count()), kKeptUpStalenessMs);
  std::printf("  %7s %7s %12s %10s %10s %10s %8s %10s\n", "setters", "clients", "changes/s",
              "stale p50", "stale p99", "stale max", "kept up", "catch-up");
  const auto epoch = Clock::now();
  double withClients[std::size(kSetterThreads)] = {};
  bool ok = true;
  for (std::size_t i = 0; i < std::size(kSetterThreads); ++i) {
    const int threads = kSetterThreads[i];
    for (const std::size_t clients : {std::size_t{0}, kClients}) {
      RateRun run(threads, clients, channels, epoch);
      const RunResult r = run.Run(port);
      if (clients == 0) {
        std::printf("  %7d %7zu %12.0f %10s %10s %10s %8s %10s\n", threads, clients,
                    r.changesPerSecond, "-", "-", "-", "-", "-");
      } else {
        std::printf("  %7d %7zu %12.0f %8.1fms %8.1fms %8.1fms %8s %8.0fms", threads, clients,
                    r.changesPerSecond, r.stalenessMs.p50, r.stalenessMs.p99, r.stalenessMs.max,
                    r.keptUp ? "yes" : "NO", r.catchUpMs);
        if (r.closed != 0) std::printf("   %zu closed: %s", r.closed, r.closeReason.c_str());
        std::printf("\n");
        withClients[i] = r.changesPerSecond;
        ok = ok && r.stalenessMs.count != 0;
      }
      const std::string what = "in-process changes/s, " + std::to_string(threads) +
                               " setter thread" + (threads == 1 ? "" : "s") + ", " +
                               std::to_string(clients) + " clients";
      PrintSummary(what.c_str(), r.changesPerSecond, r.keptUp ? "/s" : "/s (NOT kept up)");
      if (clients != 0) {
        const std::string stale = "staleness p99, " + std::to_string(threads) + " setter thread" +
                                  (threads == 1 ? "" : "s") + ", 50 clients";
        PrintSummary(stale.c_str(), r.stalenessMs.p99, "ms");
      }
    }
  }
  if (withClients[0] > 0) {
    std::printf("  4 setters / 1 setter with %zu clients: %.2fx\n", kClients,
                withClients[2] / withClients[0]);
    PrintSummary("changes/s 4 setter threads / 1, 50 clients", withClients[2] / withClients[0],
                 "x");
  }
  return ok;
}

}  // namespace korvane::bench
