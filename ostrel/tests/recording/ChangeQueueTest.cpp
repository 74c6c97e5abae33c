// The queue between the setters and the recorder's writer: first in, first out, a full
// queue refuses and counts, and no push is lost or doubled when threads push at once.
#include "recording/lossless/ChangeQueue.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace ostrel::detail::recording {
namespace {

QueuedChange Numbered(EntryHandle entry, std::uint64_t n) {
  QueuedChange change;
  change.entry = entry;
  change.plain.type = OSTREL_DOUBLE;
  change.plain.data.v_double = static_cast<double>(n);
  change.timeNs = n;
  return change;
}

TEST(ChangeQueue, KeepsOrderAndRefusesWhenFullCountingEachRefusal) {
  ChangeQueue queue{3};  // rounded up to 4
  ASSERT_EQ(queue.Capacity(), 4u);
  for (std::uint64_t lap = 0; lap < 3; ++lap) {
    for (std::uint64_t n = 0; n < 4; ++n) {
      QueuedChange change = Numbered(1, lap * 10 + n);
      ASSERT_TRUE(queue.Push(change)) << "lap " << lap << ", push " << n;
    }
    QueuedChange extra = Numbered(1, 99);
    EXPECT_FALSE(queue.Push(extra));
    EXPECT_FALSE(queue.Push(extra));
    EXPECT_EQ(queue.Dropped(), 2 * (lap + 1));
    QueuedChange out;
    for (std::uint64_t n = 0; n < 4; ++n) {
      ASSERT_TRUE(queue.Pop(out));
      EXPECT_EQ(out.timeNs, lap * 10 + n);
    }
    EXPECT_FALSE(queue.Pop(out));
  }
}

TEST(ChangeQueue, HandsOverAStringsValueWithoutCopyingIt) {
  ChangeQueue queue{2};
  QueuedChange change = Numbered(1, 1);
  change.plain.type = OSTREL_STRING;
  change.string = Value::MakeString("text");
  const Value* held = change.string.get();
  ASSERT_TRUE(queue.Push(change));
  QueuedChange out;
  ASSERT_TRUE(queue.Pop(out));
  EXPECT_EQ(out.string.get(), held);
  EXPECT_EQ(out.string.use_count(), 1) << "the slot keeps no reference once popped";
}

TEST(ChangeQueue, ThreadsPushingAtOnceLoseAndDoubleNothing) {
  constexpr int kThreads = 4;
  constexpr std::uint64_t kEach = 20000;
  ChangeQueue queue{1024};
  std::vector<std::thread> pushers;
  std::atomic<std::uint64_t> refused{0};
  for (int t = 0; t < kThreads; ++t) {
    pushers.emplace_back([&, t] {
      for (std::uint64_t n = 0; n < kEach; ++n) {
        QueuedChange change = Numbered(static_cast<EntryHandle>(t + 1), n);
        // Waits for room rather than drop, so that every push is accounted for below.
        while (!queue.Push(change)) {
          refused.fetch_add(1);
          std::this_thread::yield();
        }
      }
    });
  }
  std::vector<std::uint64_t> next(kThreads, 0);
  std::uint64_t popped = 0;
  QueuedChange out;
  while (popped < kThreads * kEach) {
    if (!queue.Pop(out)) {
      std::this_thread::yield();
      continue;
    }
    const auto t = static_cast<std::size_t>(out.entry - 1);
    ASSERT_LT(t, next.size());
    // Each pusher's changes come out in the order it pushed them.
    ASSERT_EQ(out.timeNs, next[t]) << "pusher " << t;
    ++next[t];
    ++popped;
  }
  for (auto& p : pushers) p.join();
  EXPECT_FALSE(queue.Pop(out));
  EXPECT_EQ(queue.Dropped(), refused.load());
}

}  // namespace
}  // namespace ostrel::detail::recording
