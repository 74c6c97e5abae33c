// (c) Client → simulation: Set("sim/AI/AI0/voltage", v), timed until the HAL change
// callback of AnalogIn 0 sees v (the write-back listener called the HAL setter).

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "ClientFleet.h"
#include "Measurements.h"
#include "Percentiles.h"
#include "Summary.h"
#include "halsim/AnalogInData.h"
#include "ostrel/Value.h"

namespace korvane::bench {
namespace {

using namespace std::chrono_literals;

constexpr int kSamples = 300;

struct Heard {
  std::atomic<double> voltage{-1.0};
  std::atomic<Clock::rep> when{0};
};

extern "C" void OnAnalogIn(const char* name, void* param, const HAL_Value* value) {
  if (std::strcmp(name, "Voltage") != 0 || value->type != HAL_DOUBLE) return;
  auto* heard = static_cast<Heard*>(param);
  // The time goes in before the voltage because the measuring loop waits on the voltage. Once it
  // sees v, the time it reads next is already the one for v.
  heard->when.store(Clock::now().time_since_epoch().count());
  heard->voltage.store(value->data.v_double);
}

}  // namespace

bool MeasureWriteRoundTrip(std::uint16_t port) {
  Heard heard;
  HALSIM_RegisterAnalogInAllCallbacks(0, OnAnalogIn, &heard, false);
  ostrel::client::Client client;
  if (auto hello = client.Connect("127.0.0.1", port, 5s); !hello) {
    std::fprintf(stderr, "write: %s\n", hello.error().message.c_str());
    HALSIM_CancelAnalogInAllCallbacks(0, OnAnalogIn, &heard);
    return false;
  }
  std::vector<double> toHal;
  std::vector<double> toAck;
  int lost = 0;
  for (int i = 0; i < kSamples; ++i) {
    // Each write has a value of its own, such as 1.0007 for i = 7, so a match on exact equality
    // cannot come from an earlier sample.
    const double v = 1.0 + i * 1e-4;
    const auto start = Clock::now();
    auto set = client.Set("sim/AI/AI0/voltage", *ostrel::Value::MakeDouble(v), 5s);
    const auto acked = Clock::now();
    if (!set) {
      std::fprintf(stderr, "write: %s\n", set.error().message.c_str());
      break;
    }
    toAck.push_back(std::chrono::duration<double, std::micro>(acked - start).count());
    // The callback takes its own timestamp, so this polling does not lengthen the measured time.
    // The 2 s count from the acknowledgement, and a write that misses them is left out of toHal
    // but keeps its toAck sample.
    const auto deadline = acked + 2s;
    while (heard.voltage.load() != v && Clock::now() < deadline) std::this_thread::yield();
    if (heard.voltage.load() != v) {
      ++lost;
      continue;
    }
    const Clock::time_point when{Clock::duration{heard.when.load()}};
    toHal.push_back(std::chrono::duration<double, std::micro>(when - start).count());
  }
  client.Close();
  // The callback holds the address of the local heard, so it must be unregistered before this
  // function returns, here as on the failed connect above.
  HALSIM_CancelAnalogInAllCallbacks(0, OnAnalogIn, &heard);

  const Summary hal = Summarize(toHal);
  const Summary ack = Summarize(toAck);
  std::printf("\n(c) client Set -> HAL setter (sim/AI/AI0/voltage), %d writes, microseconds\n",
              kSamples);
  std::printf("  %-28s %9s %9s %9s\n", "", "p50", "p99", "max");
  std::printf("  %-28s %9.0f %9.0f %9.0f\n", "Set until HAL callback", hal.p50, hal.p99, hal.max);
  std::printf("  %-28s %9.0f %9.0f %9.0f\n", "Set until ack", ack.p50, ack.p99, ack.max);
  PrintSummary("client Set until HAL callback p50", hal.p50 / 1000.0, "ms");
  PrintSummary("client Set until ack p50 (one at a time)", ack.p50 / 1000.0, "ms");
  if (lost != 0) std::printf("  %d writes never reached the HAL within 2 s\n", lost);
  return lost == 0;
}

}  // namespace korvane::bench
