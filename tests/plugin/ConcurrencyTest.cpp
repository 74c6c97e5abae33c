// Several threads change PWM channels while listeners run and clients write: the plug-in
// takes no lock of its own, so this is where a data race would show (run under tsan).

#include <atomic>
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
      ostrel::ApplyRemoteValue(ostrel::GetEntry(ostrel::GetDefaultInstance(), "sim/PWM/PWM19/speed"),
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
