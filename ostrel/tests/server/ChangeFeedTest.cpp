// The change feed and its collection window, driven by hand: no server, no sleep. One case
// runs real setter threads against a collector to show that no change is ever lost or
// counted twice, whatever the interleaving.
#include "server/fanout/ChangeFeed.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <thread>
#include <vector>

#include "server/fanout/CollectionWindow.h"
#include "store/HandleCodec.h"

namespace ostrel::detail::server {
namespace {
using Recorded = ChangeFeed::Recorded;

constexpr InstanceHandle kInstance = MakeInstanceHandle(3, 5);

EntryHandle Handle(std::uint32_t index) { return MakeObjectHandle(kInstance, index); }

std::vector<std::pair<std::uint32_t, std::uint32_t>> Take(ChangeFeed& feed) {
  std::vector<ChangeFeed::Changed> taken;
  feed.Take(taken);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
  for (const auto& c : taken) out.emplace_back(c.entry, c.changes);
  return out;
}

TEST(ChangeFeed, UntrackedHandlesAreLeftToTheCaller) {
  ChangeFeed feed;
  EXPECT_EQ(feed.Record(Handle(7)), Recorded::kUntracked);
  feed.Track(Handle(7), 0);
  // The same index of another instance, or of an older one in the same slot, is not it.
  EXPECT_EQ(feed.Record(MakeObjectHandle(MakeInstanceHandle(4, 5), 7)), Recorded::kUntracked);
  EXPECT_EQ(feed.Record(MakeObjectHandle(MakeInstanceHandle(3, 6), 7)), Recorded::kUntracked);
  EXPECT_EQ(feed.Record(Handle(8)), Recorded::kUntracked);
  EXPECT_EQ(feed.Record(Handle(7)), Recorded::kWake);
}

TEST(ChangeFeed, RecordsEachEntryOnceAndCountsEveryChange) {
  ChangeFeed feed;
  // Indices spread over several chunks, the last index a handle can hold included.
  const std::vector<std::uint32_t> indices{0, 4095, 4096, kIndexLimit - 1};
  for (std::uint32_t i = 0; i < indices.size(); ++i) feed.Track(Handle(indices[i]), 10 + i);

  EXPECT_EQ(feed.Record(Handle(4096)), Recorded::kWake);
  EXPECT_EQ(feed.Record(Handle(4096)), Recorded::kAlreadyPending);
  EXPECT_EQ(feed.Record(Handle(0)), Recorded::kQueued);
  EXPECT_EQ(feed.Record(Handle(kIndexLimit - 1)), Recorded::kQueued);
  EXPECT_EQ(feed.Record(Handle(4096)), Recorded::kAlreadyPending);
  using Pairs = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
  EXPECT_EQ(Take(feed), (Pairs{{12, 3}, {10, 1}, {13, 1}}));
  EXPECT_EQ(Take(feed), Pairs{});

  // Taken means cleared: the next change queues the entry again and wakes again.
  EXPECT_EQ(feed.Record(Handle(4096)), Recorded::kWake);
  EXPECT_EQ(feed.Record(Handle(4095)), Recorded::kQueued);
  EXPECT_EQ(Take(feed), (Pairs{{12, 1}, {11, 1}}));
}

TEST(ChangeFeed, ACollectionSaysWhenItsFirstChangeWasRecorded) {
  ChangeFeed feed;
  feed.Track(Handle(1), 0);
  feed.Track(Handle(2), 1);
  std::vector<ChangeFeed::Changed> taken;
  EXPECT_EQ(feed.Take(taken), ChangeFeed::Clock::time_point{}) << "nothing recorded";

  const auto before = ChangeFeed::Clock::now();
  ASSERT_EQ(feed.Record(Handle(1)), Recorded::kWake);
  const auto between = ChangeFeed::Clock::now();
  ASSERT_EQ(feed.Record(Handle(2)), Recorded::kQueued);
  const auto first = feed.Take(taken);
  EXPECT_GE(first, before);
  EXPECT_LE(first, between) << "the second change must not move the time";

  // The next collection times its own first change.
  const auto after = ChangeFeed::Clock::now();
  ASSERT_EQ(feed.Record(Handle(2)), Recorded::kWake);
  EXPECT_GE(feed.Take(taken), after);
}

TEST(ChangeFeed, ALostWakeIsAskedForAgain) {
  ChangeFeed feed;
  feed.Track(Handle(1), 0);
  feed.Track(Handle(2), 1);
  ASSERT_EQ(feed.Record(Handle(1)), Recorded::kWake);
  feed.WakeLost();
  EXPECT_EQ(feed.Record(Handle(2)), Recorded::kWake);
  EXPECT_EQ(Take(feed).size(), 2u);
}

TEST(ChangeFeed, NoWakeWhileUnwantedButTheCollectionItSkippedIsAskedFor) {
  ChangeFeed feed;
  feed.Track(Handle(1), 0);
  feed.Track(Handle(2), 1);
  EXPECT_FALSE(feed.SetWakeWanted(false));
  EXPECT_EQ(feed.Record(Handle(1)), Recorded::kQueued);
  EXPECT_EQ(feed.Record(Handle(2)), Recorded::kQueued);
  EXPECT_TRUE(feed.SetWakeWanted(true)) << "a change waits with no wake coming";
  EXPECT_FALSE(feed.SetWakeWanted(true));
  EXPECT_EQ(Take(feed).size(), 2u);
  EXPECT_EQ(feed.Record(Handle(1)), Recorded::kWake);

  // A collection in between (a flush's) leaves nothing waiting.
  EXPECT_EQ(Take(feed).size(), 1u);
  feed.SetWakeWanted(false);
  EXPECT_EQ(feed.Record(Handle(2)), Recorded::kQueued);
  EXPECT_EQ(Take(feed).size(), 1u);
  EXPECT_FALSE(feed.SetWakeWanted(true));
}

TEST(ChangeFeed, ChangesMadeWhileCollectionsRunAreNeverLostNorCountedTwice) {
  ChangeFeed feed;
  constexpr std::uint32_t kEntries = 64;
  constexpr int kSetters = 4;
  constexpr int kChangesEach = 20000;
  for (std::uint32_t i = 0; i < kEntries; ++i) feed.Track(Handle(i), i);

  std::atomic<int> running{kSetters};
  std::vector<std::thread> setters;
  for (int t = 0; t < kSetters; ++t) {
    setters.emplace_back([&, t] {
      // Each thread its own entries, as the store's per-entry lock would have it.
      for (int n = 0; n < kChangesEach; ++n) {
        (void)feed.Record(Handle(static_cast<std::uint32_t>(t + kSetters * (n % 16))));
      }
      --running;
    });
  }
  std::uint64_t counted = 0;
  std::vector<ChangeFeed::Changed> taken;
  // Bounded by the setters: it ends once they have and the feed is empty.
  for (bool more = true; more;) {
    const bool last = running.load() == 0;
    feed.Take(taken);
    for (const auto& c : taken) counted += c.changes;
    more = !last || !taken.empty();
  }
  for (auto& s : setters) s.join();
  EXPECT_EQ(counted, std::uint64_t{kSetters} * kChangesEach);
}

struct WindowStep {
  int atUs;
  bool wake;                                   // a wake (else a collection)
  std::optional<int> expectUs = std::nullopt;  // for a wake: when to collect; none: scheduled
};

TEST(CollectionWindow, CollectsAtOnceAfterAQuietWindowElseAtItsEnd) {
  const std::vector<WindowStep> steps{
      {0, true, 0},      // the first wake: at once
      {0, false},        // collected
      {50, true, 200},   // too soon: the rest of the window
      {60, true},        // scheduled already
      {200, false},      // collected by the timer
      {450, true, 450},  // a quiet window passed: at once
      {450, false},      // collected
      {500, false},      // a flush collected too: the window counts from it
      {550, true, 700},
  };
  const auto start = CollectionWindow::Clock::time_point{} + std::chrono::seconds{1};
  CollectionWindow window{std::chrono::microseconds{200}};
  for (const WindowStep& s : steps) {
    const auto now = start + std::chrono::microseconds{s.atUs};
    SCOPED_TRACE(s.atUs);
    if (!s.wake) {
      window.OnCollected(now);
      continue;
    }
    const auto due = window.OnWake(now);
    ASSERT_EQ(due.has_value(), s.expectUs.has_value());
    if (due) {
      EXPECT_EQ(*due, start + std::chrono::microseconds{*s.expectUs});
    }
  }
}

}  // namespace
}  // namespace ostrel::detail::server
