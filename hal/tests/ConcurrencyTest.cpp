// Several threads setting fields while callbacks run, read the device and set further
// fields, and while registrations come and go. Run under the thread sanitizer this proves
// the locking; in any build it proves that no change notification is lost.

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

#include "CallbackRecorder.h"
#include "halsim/EncoderData.h"
#include "halsim/PWMData.h"

namespace halsim_test {
namespace {

class ConcurrencyTest : public SimulationTest {};

constexpr int kSetters = 4;
constexpr int kSetsPerThread = 5000;
constexpr int32_t kDevices = 2;

struct Counters {
  std::atomic<int> speedCalls{0};
  std::atomic<int> positionCalls{0};
  std::atomic<int> readsOfOtherFields{0};
};

// On a Speed change: mirrors the value into Position of the same device (whose change
// comes back here nested) and reads another field.
void MirroringCallback(const char* name, void* param, const HAL_Value* value) {
  auto* counters = static_cast<Counters*>(param);
  const std::string field(name);
  if (field == "Speed") {
    counters->speedCalls.fetch_add(1);
    // Which device changed is not passed to the callback; each value encodes it.
    const auto index = static_cast<int32_t>(value->data.v_double) % kDevices;
    HALSIM_SetPWMPosition(index, value->data.v_double);
    if (HALSIM_GetPWMPeriodScale(index) == 0) counters->readsOfOtherFields.fetch_add(1);
  } else if (field == "Position") {
    counters->positionCalls.fetch_add(1);
  }
}

TEST_F(ConcurrencyTest, EveryChangeIsReportedWhileThreadsSetReadAndRegister) {
  Counters counters;
  for (int32_t device = 0; device < kDevices; ++device) {
    HALSIM_RegisterPWMAllCallbacks(device, MirroringCallback, &counters, 0);
  }

  RunWithTimeout(
      [] {
        std::atomic<bool> stop{false};
        std::latch start(kSetters + 1);  // every thread begins at once, for contention
        std::vector<std::thread> threads;
        // Each set stores a value no other set uses, so every set is a change: thread t
        // writes t + kSetters * i + 1 into device (value % kDevices).
        for (int t = 0; t < kSetters; ++t) {
          threads.emplace_back([t, &start] {
            start.arrive_and_wait();
            for (int i = 0; i < kSetsPerThread; ++i) {
              const int value = t + kSetters * i + 1;
              HALSIM_SetPWMSpeed(value % kDevices, static_cast<double>(value));
            }
          });
        }
        // Registrations made and cancelled meanwhile, with initial notification.
        std::thread registrar([&stop, &start] {
          CallbackRecorder churn;
          start.arrive_and_wait();
          while (!stop.load()) {
            HALSIM_RegisterPWMAllCallbacks(1, CallbackRecorder::Callback, &churn, 1);
            HALSIM_CancelPWMAllCallbacks(1, CallbackRecorder::Callback, &churn);
            churn.Clear();
          }
        });
        for (std::thread& thread : threads) thread.join();
        stop.store(true);
        registrar.join();
      },
      std::chrono::seconds(60));

  constexpr int kSets = kSetters * kSetsPerThread;
  EXPECT_EQ(counters.speedCalls.load(), kSets);
  EXPECT_EQ(counters.positionCalls.load(), kSets);
  EXPECT_EQ(counters.readsOfOtherFields.load(), kSets);
}

TEST_F(ConcurrencyTest, AddsToAnEncoderCountFromSeveralThreadsAreNeverLost) {
  // A read followed by a set would lose the steps of a thread that added in between.
  constexpr int kAdders = 4;
  constexpr int kAddsPerThread = 20000;
  RunWithTimeout(
      [] {
        std::latch start(kAdders);
        std::vector<std::thread> threads;
        for (int t = 0; t < kAdders; ++t) {
          threads.emplace_back([&start, t] {
            start.arrive_and_wait();
            for (int i = 0; i < kAddsPerThread; ++i) HALSIM_AddEncoderCount(0, t % 2 == 0 ? 3 : -1);
          });
        }
        for (std::thread& thread : threads) thread.join();
      },
      std::chrono::seconds(60));
  EXPECT_EQ(HALSIM_GetEncoderCount(0), kAdders / 2 * kAddsPerThread * (3 - 1));
}

}  // namespace
}  // namespace halsim_test
