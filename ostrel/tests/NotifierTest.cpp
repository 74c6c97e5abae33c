// The notifier thread: order, isolation of throwing listeners, re-entry and shutdown.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "InstanceFixture.h"
#include "ostrel/Entry.h"
#include "ostrel/HandleFunctions.h"

namespace ostrel {
namespace {

using NotifierTest = testing::InstanceFixture;
using testing::kWaitSeconds;
using testing::NotificationLog;
// Upper limit for waits on futures. A correct run finishes far sooner, so the limit only turns a
// hang into a failed test.
constexpr auto kWait = std::chrono::seconds{10};

// One thread commits 30 values to three entries, so the order in which it appends to committed is
// the commit order. One listener on the empty prefix hears them all, and its log must repeat that
// order exactly, with no grouping by entry or by local and remote source.
TEST_F(NotifierTest, DeliversInCommitOrderAcrossEntries) {
  NotificationLog log;
  AddPrefixListener(handle(), "", log.Callback(), kNotifyLocal | kNotifyRemote);
  const std::vector<std::string> paths = {"c", "a/x", "b"};
  std::vector<std::string> committed;
  for (int i = 0; i < 30; ++i) {
    // As 7 % 3 is 1, the index runs 0, 1, 2, 0 and so on: the paths come as c, a/x, b, which is
    // not alphabetical, so delivery sorted by path would fail the comparison.
    const std::string& path = paths[static_cast<std::size_t>(i * 7 % 3)];
    const EntryHandle entry = GetEntry(handle(), path);
    const auto value = Value::MakeDouble(i);
    // Every fourth value (0, 4, up to 28) arrives as a client's set and the other 22 as local
    // ones, so both kinds have to share one order.
    ASSERT_TRUE(i % 4 == 0 ? ApplyRemoteValue(entry, value) : SetEntryValue(entry, value));
    committed.push_back(path + "=" + std::to_string(i));
  }
  ASSERT_TRUE(Drain());
  std::vector<std::string> delivered;
  for (const auto& n : log.Seen()) {
    // The cast to int makes the text match committed: to_string gives "7" for the int 7 but
    // "7.000000" for the double.
    delivered.push_back(n.name + "=" + std::to_string(static_cast<int>(n.value->GetDouble())));
  }
  EXPECT_EQ(delivered, committed);
}

// Two threads set values at once while one callback, registered twice, checks that its calls never
// overlap and notes the thread each ran on.
TEST_F(NotifierTest, ListenersRunOneAtATimeOnOneThreadThatIsNotTheSetters) {
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};
  std::mutex idsMutex;
  std::vector<std::thread::id> ids;
  const auto callback = [&](const EntryNotification&) {
    // The counter is above 1 only if another call has entered and not yet left. The flag is never
    // reset, so one overlap anywhere in the run is enough to fail.
    if (++running > 1) overlapped = true;
    {
      std::lock_guard lock{idsMutex};
      ids.push_back(std::this_thread::get_id());
    }
    --running;
  };
  AddPrefixListener(handle(), "", callback, kNotifyLocal);
  instance().GetEntry("a").AddListener(callback, kNotifyLocal);
  std::thread other{[&] {
    for (int i = 0; i < 50; ++i) instance().GetEntry("b").SetDouble(i);
  }};
  for (int i = 0; i < 50; ++i) instance().GetEntry("a").SetDouble(i);
  // The join comes before the wait, so that all the sets of "b" have been made when Drain is
  // called.
  other.join();
  ASSERT_TRUE(Drain());
  EXPECT_FALSE(overlapped.load());
  std::lock_guard lock{idsMutex};
  // The 50 sets of "a" reach both the prefix listener and the entry's own, 100 calls; the 50 sets
  // of "b" reach the prefix listener alone: 150 in all.
  ASSERT_EQ(ids.size(), 150u);
  for (const auto& id : ids) {
    EXPECT_EQ(id, ids.front());
    EXPECT_NE(id, std::this_thread::get_id());
  }
}

// Two listeners throw on each of three sets, and a third registered after them must still get all
// three calls.
TEST_F(NotifierTest, ThrowingListenerIsReportedOnceAndOthersGoOn) {
  Entry entry = instance().GetEntry("sim/boom");
  entry.AddListener([](const EntryNotification&) { throw std::runtime_error{"bad value"}; },
                    kNotifyLocal);
  // An int has no what() to quote, so this listener exercises the report for an exception of
  // unknown type.
  entry.AddListener([](const EntryNotification&) { throw 42; }, kNotifyLocal);
  NotificationLog later;
  entry.AddListener(later.Callback(), kNotifyLocal);

  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(entry.SetDouble(i));
  // The result is kept and asserted only after stderr has been taken back, so a failed wait does
  // not leave the capture running.
  const bool drained = Drain();
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(drained);

  EXPECT_EQ(later.Count(), 3u);
  // Six throws make just two lines, one for each throwing listener, in the order they were added.
  EXPECT_EQ(err,
            "ostrel: listener for 'sim/boom' threw: bad value\n"
            "ostrel: listener for 'sim/boom' threw: an exception of unknown type\n");
}

// A listener calls back into the store from the notifier thread, both reading and writing. This
// would deadlock if the store held a lock during the call that these functions also need.
TEST_F(NotifierTest, ListenerMaySetAnotherEntryAndReadTheTree) {
  Entry source = instance().GetEntry("src");
  Entry mirror = instance().GetEntry("mirror");
  std::atomic<std::size_t> infoSeen{0};
  source.AddListener(
      [&](const EntryNotification& n) {
        // Only "src" holds a value at this point. "mirror" has been obtained but not set, and such
        // an entry is not listed, hence the expected size of 1.
        infoSeen = GetEntryInfo(handle(), "").size();
        mirror.SetDouble(n.value->GetDouble() * 2);
      },
      kNotifyLocal);
  NotificationLog mirrorLog;
  mirror.AddListener(mirrorLog.Callback(), kNotifyLocal);

  ASSERT_TRUE(source.SetDouble(21));
  // The first wait covers the source's call, which queues the mirror's; the second covers it.
  ASSERT_TRUE(Drain());
  ASSERT_TRUE(Drain());
  EXPECT_EQ(infoSeen.load(), 1u);
  EXPECT_EQ(mirror.GetValue()->GetDouble(), 42.0);
  ASSERT_EQ(mirrorLog.Count(), 1u);
  EXPECT_EQ(mirrorLog.Seen()[0].value->GetDouble(), 42.0);
}

// The queue cannot be finished while the listener that waits for it is still running, so such a
// wait could never succeed; it has to return false.
TEST_F(NotifierTest, WaitingFromAListenerReturnsFalseInsteadOfHanging) {
  Entry entry = instance().GetEntry("w");
  std::promise<bool> result;
  entry.AddListener(
      [&](const EntryNotification&) {
        // A promise takes a value only once and throws on a second try, so the test makes exactly
        // one set.
        result.set_value(WaitForNotifierQueue(handle(), kWaitSeconds));
      },
      kNotifyLocal);
  ASSERT_TRUE(entry.SetDouble(1));
  auto future = result.get_future();
  ASSERT_EQ(future.wait_for(kWait), std::future_status::ready);
  EXPECT_FALSE(future.get());
}

// With a timeout of zero, true means that the queue was already empty. Adding a listener without
// kNotifyImmediate queues nothing, and handle 0 gives false despite the long timeout.
TEST_F(NotifierTest, WaitWithNothingQueuedReturnsAtOnce) {
  EXPECT_TRUE(WaitForNotifierQueue(handle(), 0.0));
  instance().GetEntry("x").AddListener([](const EntryNotification&) {}, kNotifyLocal);
  EXPECT_TRUE(WaitForNotifierQueue(handle(), 0.0));
  EXPECT_FALSE(WaitForNotifierQueue(0, kWaitSeconds));
}

TEST_F(NotifierTest, ShutdownStopsDeliveryForGoodAndIsIdempotent) {
  Entry entry = instance().GetEntry("s");
  NotificationLog log;
  entry.AddListener(log.Callback(), kNotifyLocal);
  ASSERT_TRUE(entry.SetDouble(1));
  ASSERT_TRUE(Drain());
  ASSERT_EQ(log.Count(), 1u);

  Shutdown(handle());
  Shutdown(handle());
  // The tree stays usable; listeners, old and new, are never called again.
  EXPECT_TRUE(entry.SetDouble(2));
  EXPECT_EQ(entry.GetValue()->GetDouble(), 2.0);
  NotificationLog lateLog;
  // Adding a listener still yields a valid handle after shutdown, but even the immediate call for
  // the value already held is not made.
  EXPECT_NE(entry.AddListener(lateLog.Callback(), kNotifyImmediate | kNotifyLocal), 0u);
  EXPECT_TRUE(entry.SetDouble(3));
  EXPECT_TRUE(Drain());
  EXPECT_EQ(log.Count(), 1u);
  EXPECT_EQ(lateLog.Count(), 0u);
}

// The first listener is held inside its call while Shutdown runs, with a second listener's call
// for the same change waiting behind it.
TEST_F(NotifierTest, ShutdownWaitsForTheRunningListener) {
  Entry entry = instance().GetEntry("slow");
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> finished{false};
  NotificationLog after;
  entry.AddListener(
      [&](const EntryNotification&) {
        entered.set_value();
        released.wait_for(kWait);
        finished = true;
      },
      kNotifyLocal);
  entry.AddListener(after.Callback(), kNotifyLocal);
  ASSERT_TRUE(entry.SetDouble(1));
  // Shutdown may start only once the listener is inside its call; otherwise the call could be
  // dropped while still queued and finished would stay false.
  ASSERT_EQ(entered.get_future().wait_for(kWait), std::future_status::ready);

  // The release comes a little after Shutdown has started waiting; had Shutdown not waited,
  // it would return before the listener finished.
  std::thread releaser{[&] {
    std::this_thread::sleep_for(std::chrono::milliseconds{20});
    release.set_value();
  }};
  Shutdown(handle());
  EXPECT_TRUE(finished.load());
  // The thread uses the local promise and must be joined before it is destroyed, or the program
  // terminates.
  releaser.join();
  // The second listener's call was still queued: Shutdown dropped it.
  EXPECT_EQ(after.Count(), 0u);
}

// The call for "first" is queued ahead of the one for "second", so it shuts the notifier down
// before the latter's turn, whether the second set comes before or after that moment. The set
// itself still succeeds.
TEST_F(NotifierTest, ShutdownFromAListenerStopsLaterCallsWithoutDeadlock) {
  Entry first = instance().GetEntry("first");
  Entry second = instance().GetEntry("second");
  first.AddListener([&](const EntryNotification&) { Shutdown(handle()); }, kNotifyLocal);
  NotificationLog secondLog;
  second.AddListener(secondLog.Callback(), kNotifyLocal);
  ASSERT_TRUE(first.SetDouble(1));
  ASSERT_TRUE(second.SetDouble(1));
  ASSERT_TRUE(Drain());
  EXPECT_EQ(secondLog.Count(), 0u);
  EXPECT_TRUE(second.SetDouble(2));
}

// Destroying the instance would mean ending the very thread the listener runs on, so the call
// reports itself on stderr and goes no further than a shutdown. The promise is fulfilled after
// DestroyInstance returns, which shows that it did not block.
TEST_F(NotifierTest, DestroyFromAListenerOnlyShutsTheInstanceDown) {
  Entry entry = instance().GetEntry("d");
  std::promise<void> done;
  entry.AddListener(
      [&](const EntryNotification&) {
        DestroyInstance(handle());
        done.set_value();
      },
      kNotifyLocal);
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(entry.SetDouble(1));
  const auto status = done.get_future().wait_for(kWait);
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(status, std::future_status::ready);
  EXPECT_NE(err.find("ostrel: DestroyInstance called from a listener"), std::string::npos) << err;
  // Still there; TearDown destroys it for real.
  EXPECT_EQ(FindEntry(handle(), "d"), entry.GetHandle());
}

}  // namespace
}  // namespace ostrel
