// The seam's marker behind the queued notifications: a server answers a client's write from
// it once the process's listeners have heard the write, without waiting on its own thread.

#include "serverlink/AfterNotifications.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "InstanceFixture.h"
#include "ostrel/Entry.h"
#include "ostrel/HandleFunctions.h"

namespace ostrel {
namespace {

using AfterNotificationsTest = testing::InstanceFixture;
using detail::AfterQueuedNotifications;
// An upper bound for a marker that does not run; a passing test does not wait this long.
constexpr auto kWait = std::chrono::seconds{10};

// Queues three remote values, 1000 to 1002, each followed by a marker. A marker may run only after
// the listener has answered the value before it, so it must read the restored 5.
TEST_F(AfterNotificationsTest, RunsOnceTheListenersHaveHeardEveryEarlierChange) {
  const EntryHandle count = GetEntry(handle(), "sim/count");
  ASSERT_TRUE(SetEntryValue(count, Value::MakeDouble(5)));
  // A write-back that puts the process's own value back, taking its time about it.
  AddEntryListener(
      count,
      [count](const EntryNotification& n) {
        // The delay leaves the remote value in the entry for a while, so a marker that did not
        // wait for this listener would read 1000 or more.
        std::this_thread::sleep_for(std::chrono::milliseconds{20});
        // This write is a local set and the listener hears remote ones only, so it does not call
        // itself again.
        if (n.value->GetDouble() > 100) SetEntryValue(count, Value::MakeDouble(5));
      },
      kNotifyRemote);
  std::mutex mutex;
  std::vector<double> seen;
  std::vector<std::promise<std::thread::id>> ran(3);
  for (std::size_t i = 0; i < ran.size(); ++i) {
    ASSERT_TRUE(ApplyRemoteValue(count, Value::MakeDouble(1000.0 + static_cast<double>(i))));
    // The index is captured by value because the loop has moved on by the time a queued marker
    // runs.
    ASSERT_TRUE(AfterQueuedNotifications(handle(), [&, i] {
      {
        std::lock_guard lock{mutex};
        seen.push_back(GetEntryValue(count)->GetDouble());
      }
      ran[i].set_value(std::this_thread::get_id());
    }));
  }
  for (auto& r : ran) {
    auto done = r.get_future();
    ASSERT_EQ(done.wait_for(kWait), std::future_status::ready);
    EXPECT_NE(done.get(), std::this_thread::get_id());
  }
  // Read without the mutex: each push_back comes before its promise is set, and all three futures
  // have been waited for.
  EXPECT_EQ(seen, (std::vector<double>{5, 5, 5}));
}

TEST_F(AfterNotificationsTest, RunsAtOnceWhenNoListenerWasEverAdded) {
  const EntryHandle entry = GetEntry(handle(), "a");
  ASSERT_TRUE(ApplyRemoteValue(entry, Value::MakeDouble(1)));
  std::thread::id where;
  ASSERT_TRUE(AfterQueuedNotifications(handle(), [&] { where = std::this_thread::get_id(); }));
  // No wait is needed before reading `where`, since the marker has to run inside the call, on this
  // thread.
  EXPECT_EQ(where, std::this_thread::get_id());
}

TEST_F(AfterNotificationsTest, RefusedOnceTheInstanceIsShutDownAndForAnUnknownOne) {
  // Adding a listener keeps this apart from the case above, where a marker runs at once because no
  // listener was ever added.
  AddPrefixListener(
      handle(), "", [](const EntryNotification&) {}, kNotifyLocal);
  Shutdown(handle());
  bool ran = false;
  EXPECT_FALSE(AfterQueuedNotifications(handle(), [&] { ran = true; }));
  EXPECT_FALSE(AfterQueuedNotifications(0, [&] { ran = true; }));
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace ostrel
