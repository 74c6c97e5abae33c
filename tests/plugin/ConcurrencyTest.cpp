// Several threads change PWM channels while listeners run and clients write: the plug-in
// takes no lock of its own, so this is where a data race would show (run under tsan).

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <halsim/PWMData.h>

#include <gtest/gtest.h>

#include "Publications.h"

TEST(Concurrency, ParallelChangesEndWithEveryChannelPublishingItsLastValue) {
  constexpr int kThreads = 4;
  constexpr int kChannelsPerThread = 3;
  constexpr int kRounds = 300;

  std::atomic<int> heard{0};
  const auto listener = ostrel::AddPrefixListener(
      ostrel::GetDefaultInstance(), "sim/PWM",
      [&](const ostrel::EntryNotification& event) {
        if (event.value && event.value->IsDouble()) heard.fetch_add(1, std::memory_order_relaxed);
      },
      ostrel::kNotifyLocal);

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int round = 1; round <= kRounds; ++round) {
        for (int c = 0; c < kChannelsPerThread; ++c) {
          const int channel = t * kChannelsPerThread + c;
          HALSIM_SetPWMSpeed(channel, round / double{kRounds});
          HALSIM_SetPWMRawValue(channel, round);
        }
      }
    });
  }
  // A client keeps writing into an output entry of a channel nobody else touches.
  std::thread client([] {
    for (int i = 0; i < kRounds; ++i) {
      ostrel::ApplyRemoteValue(
          ostrel::GetEntry(ostrel::GetDefaultInstance(), "sim/PWM/PWM19/speed"),
          ostrel::Value::MakeDouble(i));
    }
  });
  for (auto& thread : threads) thread.join();
  client.join();
  ASSERT_TRUE(ostrel::WaitForNotifierQueue(ostrel::GetDefaultInstance(),
                                           testsupport::kNotifierTimeoutSeconds));
  ostrel::RemoveEntryListener(listener);

  // Each channel is changed by one thread only, so its publications are in order and the
  // last one carries the last value set.
  for (int channel = 0; channel < kThreads * kChannelsPerThread; ++channel) {
    const std::string table = "sim/PWM/PWM" + std::to_string(channel);
    EXPECT_EQ(*testsupport::ValueAt(table + "/speed"), *ostrel::Value::MakeDouble(1.0)) << table;
    EXPECT_EQ(*testsupport::ValueAt(table + "/raw"), *ostrel::Value::MakeDouble(kRounds)) << table;
  }
  EXPECT_GT(heard.load(), 0);
}

TEST(Concurrency, TwoThreadsChangingFieldsOfOneChannelLeaveItsEntriesEqualToTheSimulation) {
  // Each trial, two threads change a different field of PWM 0 at the same moment; each
  // change publishes the whole channel. However the two publications interleave, the
  // entries must end up holding what the simulation holds. A fault shows in a few trials
  // of many, so there are many short ones.
  constexpr int kTrials = 20000;
  constexpr int kSpinsBeforeSleep = 4000;
  // A listener on the channel makes every entry write queue a notification under the
  // table's lock, as a subscribed dashboard's server does: the two publications then
  // contend for that lock and interleave more often.
  const auto listener = ostrel::AddPrefixListener(
      ostrel::GetDefaultInstance(), "sim/PWM/PWM0", [](const ostrel::EntryNotification&) {},
      ostrel::kNotifyLocal);
  std::atomic<int> started{0};
  std::atomic<int> finished{0};
  // Waits until `counter` reaches `target`: a short busy wait first, so that the two setters
  // leave it as close together as they can, then asleep, so that a machine with fewer free
  // cores than threads runs the others instead of spending every time slice spinning.
  const auto awaitCount = [](std::atomic<int>& counter, int target) {
    for (int spins = 0; spins < kSpinsBeforeSleep; ++spins) {
      if (counter.load(std::memory_order_acquire) >= target) return;
    }
    for (int seen = counter.load(std::memory_order_acquire); seen < target;
         seen = counter.load(std::memory_order_acquire)) {
      counter.wait(seen, std::memory_order_acquire);
    }
  };
  const auto worker = [&](auto change) {
    return std::thread([&, change] {
      for (int trial = 1; trial <= kTrials; ++trial) {
        awaitCount(started, trial);
        change(trial);
        finished.fetch_add(1, std::memory_order_acq_rel);
        finished.notify_one();
      }
    });
  };
  std::thread speed = worker([](int trial) { HALSIM_SetPWMSpeed(0, trial / double{kTrials}); });
  std::thread position =
      worker([](int trial) { HALSIM_SetPWMPosition(0, 1.0 - trial / double{kTrials}); });

  int stale = 0;
  int firstStale = 0;
  int trials = 0;
  // On a loaded machine with few cores each trial can cost a few scheduling rounds; past
  // the budget the rest run unchecked, so the test ends in bounded time however busy the
  // machine is (fewer trials only make a fault less likely to show, never a false alarm).
  const auto budgetEnds = std::chrono::steady_clock::now() + std::chrono::seconds{15};
  for (int trial = 1; trial <= kTrials; ++trial) {
    if (trial % 256 == 0 && std::chrono::steady_clock::now() > budgetEnds) {
      started.store(kTrials, std::memory_order_release);
      started.notify_all();
      break;
    }
    trials = trial;
    started.store(trial, std::memory_order_release);
    started.notify_all();
    awaitCount(finished, 2 * trial);
    // Both setters have returned, and with them every publication they started.
    const bool same = *testsupport::ValueAt("sim/PWM/PWM0/speed") ==
                          *ostrel::Value::MakeDouble(HALSIM_GetPWMSpeed(0)) &&
                      *testsupport::ValueAt("sim/PWM/PWM0/position") ==
                          *ostrel::Value::MakeDouble(HALSIM_GetPWMPosition(0));
    if (!same && stale++ == 0) firstStale = trial;
  }
  speed.join();
  position.join();
  ostrel::RemoveEntryListener(listener);
  EXPECT_EQ(stale, 0) << "entries stale after " << stale << " of " << trials
                      << " trials, the first of them trial " << firstStale;
}
