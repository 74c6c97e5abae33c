// Which listeners hear which changes, and what they are told.

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "InstanceFixture.h"
#include "ostrel/Entry.h"
#include "ostrel/HandleFunctions.h"

namespace ostrel {
namespace {

using ListenerTest = testing::InstanceFixture;
using testing::NotificationLog;

// Reduces a log to its flags in the order of delivery, so that one comparison checks number, cause
// and order. Call it after a Drain, or notifications still queued are missing.
std::vector<unsigned int> Causes(const NotificationLog& log) {
  std::vector<unsigned int> causes;
  for (const auto& n : log.Seen()) causes.push_back(n.flags);
  return causes;
}

// Pins every thread of this process to the CPU the calling thread is on, and gives each its
// own affinity back at the end. On one CPU a thread woken by a set (the notifier) usually
// runs at once, before the setter goes on: the interleaving that is otherwise rare.
class PinnedToOneCpu {
 public:
  PinnedToOneCpu() {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(static_cast<std::size_t>(sched_getcpu()), &one);
    for (const auto& task : std::filesystem::directory_iterator{"/proc/self/task"}) {
      // The entries of this directory are named after the thread ids, so the name is the number
      // the affinity calls need.
      const pid_t tid = std::stoi(task.path().filename().string());
      cpu_set_t saved;
      // A thread can end between the listing and this call; it is then passed over.
      if (sched_getaffinity(tid, sizeof saved, &saved) != 0) continue;
      // Remembers a thread only once its affinity was really changed, so the destructor restores
      // just those.
      if (sched_setaffinity(tid, sizeof one, &one) == 0) m_saved.emplace_back(tid, saved);
    }
  }
  ~PinnedToOneCpu() {
    for (const auto& [tid, saved] : m_saved) sched_setaffinity(tid, sizeof saved, &saved);
  }
  // A copy would give the saved affinities back a second time, perhaps while the other object
  // still relies on the pinning.
  PinnedToOneCpu(const PinnedToOneCpu&) = delete;
  PinnedToOneCpu& operator=(const PinnedToOneCpu&) = delete;

 private:
  std::vector<std::pair<pid_t, cpu_set_t>> m_saved;
};

TEST_F(ListenerTest, AListenerThatSetsTheEntryBackHasTheLastWord) {
  // A write-back that refuses a client's value sets the entry back to what it held. The
  // notifier may run that listener before the remote set has returned; its set must still
  // land after the refused value, never be taken for a set that changes nothing.
  Entry entry = instance().GetEntry("back/count");
  ASSERT_TRUE(entry.SetDouble(7));
  // Listens for remote sets alone. Its own write-back is a local set, so it does not call itself
  // again and Drain can come to an end.
  const ListenerHandle listener = entry.AddListener(
      [entry](const EntryNotification&) mutable { entry.SetDouble(7); }, kNotifyRemote);
  ASSERT_NE(listener, 0u);
  const PinnedToOneCpu pinned;
  for (int i = 0; i < 20; ++i) {
    // The values run from 100 to 119 and so always differ from the 7 that is held: each one is a
    // change that wakes the listener.
    ASSERT_TRUE(ApplyRemoteValue(entry.GetHandle(), Value::MakeDouble(100.0 + i)));
    ASSERT_TRUE(Drain());
    EXPECT_EQ(GetEntryValue(entry.GetHandle())->GetDouble(), 7.0) << "remote write " << i;
  }
  RemoveEntryListener(listener);
}

// Tries five flag sets, each on an entry listener and on a prefix listener, with one local and one
// remote set per run. The immediate row hears nothing because its entry has no value yet when the
// listener is added.
TEST_F(ListenerTest, FlagsChooseWhichCausesAreHeard) {
  using Causes_t = std::vector<unsigned int>;
  struct Case {
    unsigned int flags;
    Causes_t heard;  // for one local set, then one remote set
  } const cases[] = {
      {kNotifyLocal, {kNotifyLocal}},
      {kNotifyRemote, {kNotifyRemote}},
      {kNotifyLocal | kNotifyRemote, {kNotifyLocal, kNotifyRemote}},
      {kNotifyImmediate, {}},
      {0, {}},
  };
  int row = 0;
  for (const auto& c : cases) {
    for (const bool byPrefix : {false, true}) {
      SCOPED_TRACE(::testing::Message()
                   << "flags " << c.flags << (byPrefix ? " prefix" : " entry"));
      // A new path per run, from flags/row0 to flags/row9, so that no run meets a value left by an
      // earlier one.
      const std::string path = "flags/row" + std::to_string(row++);
      Entry entry = instance().GetEntry(path);
      // A bystander that hears everything, so that the entry's flag summary lets every
      // change through and each listener's own flags must do the choosing.
      const ListenerHandle bystander =
          entry.AddListener([](const EntryNotification&) {}, kNotifyLocal | kNotifyRemote);
      NotificationLog log;
      // The prefix is the entry's full path, which also covers the entry itself, so both kinds of
      // listener can expect the same causes.
      const ListenerHandle listener =
          byPrefix ? AddPrefixListener(handle(), path, log.Callback(), c.flags)
                   : entry.AddListener(log.Callback(), c.flags);
      ASSERT_NE(listener, 0u);
      ASSERT_TRUE(entry.SetDouble(1));
      // Has the same type as the local set but other content, so the store takes it and it counts
      // as a second change.
      ASSERT_TRUE(ApplyRemoteValue(entry.GetHandle(), Value::MakeDouble(2)));
      ASSERT_TRUE(Drain());
      EXPECT_EQ(Causes(log), c.heard);
      RemoveEntryListener(listener);
      RemoveEntryListener(bystander);
    }
  }
}

TEST_F(ListenerTest, NotificationNamesListenerEntryValueAndCause) {
  Entry entry = instance().GetEntry("sim/DIO/DIO5/value");
  NotificationLog log;
  const ListenerHandle listener = entry.AddListener(log.Callback(), kNotifyRemote);
  const auto value = Value::MakeBoolean(true);
  ASSERT_TRUE(ApplyRemoteValue(entry.GetHandle(), value));
  ASSERT_TRUE(Drain());
  const auto seen = log.Seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].listener, listener);
  EXPECT_EQ(seen[0].entry, entry.GetHandle());
  EXPECT_EQ(seen[0].name, "sim/DIO/DIO5/value");
  // Compares pointers: the listener gets the Value that was applied, not a copy.
  EXPECT_EQ(seen[0].value, value);
  EXPECT_EQ(seen[0].flags, kNotifyRemote);
}

// Adds the same listener to an entry with a value and to one without. The immediate call carries
// its own flag and the value 3 that was set before the listener existed; later sets arrive under
// the local flag.
TEST_F(ListenerTest, ImmediateCallsOnceWithTheCurrentValueOnlyWhenThereIsOne) {
  Entry valued = instance().GetEntry("valued");
  ASSERT_TRUE(valued.SetDouble(3));
  Entry empty = instance().GetEntry("empty");
  NotificationLog valuedLog, emptyLog;
  valued.AddListener(valuedLog.Callback(), kNotifyImmediate | kNotifyLocal);
  empty.AddListener(emptyLog.Callback(), kNotifyImmediate | kNotifyLocal);
  ASSERT_TRUE(Drain());
  ASSERT_EQ(valuedLog.Count(), 1u);
  EXPECT_EQ(valuedLog.Seen()[0].flags, kNotifyImmediate);
  EXPECT_EQ(valuedLog.Seen()[0].value->GetDouble(), 3.0);
  EXPECT_EQ(emptyLog.Count(), 0u);

  ASSERT_TRUE(valued.SetDouble(4));
  ASSERT_TRUE(Drain());
  // The whole history is compared, so an immediate call repeated on the second set would show up
  // here.
  EXPECT_EQ(Causes(valuedLog), (std::vector<unsigned int>{kNotifyImmediate, kNotifyLocal}));
}

TEST_F(ListenerTest, PrefixCoversWholeNamesOnly) {
  struct Case {
    const char* prefix;
    const char* path;
    bool covered;
  } const cases[] = {
      {"sim/PWM", "sim/PWM/PWM0/speed", true}, {"sim/PWM", "sim/PWM", true},
      {"sim/PWM", "sim/PWMX/a", false},        {"sim/PWM", "sim/PW", false},
      {"/sim/PWM/", "sim/PWM/a", true},        {"sim//PWM", "sim/PWM/a", true},
      {"", "anything/at/all", true},           {"/", "x", true},
      {"sim/PWM/PWM0", "sim/PWM", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "prefix '" << c.prefix << "' path '" << c.path << "'");
    // An instance of its own for each row: several rows share a prefix or a path, and in a common
    // tree the type, value and listeners of one row would reach into the next.
    const InstanceHandle own = CreateInstance();
    NotificationLog log;
    ASSERT_NE(AddPrefixListener(own, c.prefix, log.Callback(), kNotifyLocal), 0u);
    ASSERT_TRUE(SetEntryValue(GetEntry(own, c.path), Value::MakeDouble(1)));
    ASSERT_TRUE(WaitForNotifierQueue(own, testing::kWaitSeconds));
    // Since the queue was drained, a count of 0 means that the listener was passed over and not
    // that its call is still to come.
    EXPECT_EQ(log.Count(), c.covered ? 1u : 0u);
    DestroyInstance(own);
  }
}

// The entries are made as p/b, p/a/x, p/a, so order of creation would give another result than the
// sorted one expected. The entry q/a lies outside the prefix and p/unset has no value to report.
TEST_F(ListenerTest, PrefixImmediateGivesExistingEntriesInPathOrder) {
  for (const char* path : {"p/b", "p/a/x", "p/a", "q/a"}) {
    ASSERT_TRUE(instance().GetEntry(path).SetDouble(1));
  }
  instance().GetEntry("p/unset");
  NotificationLog log;
  AddPrefixListener(handle(), "p", log.Callback(), kNotifyImmediate);
  ASSERT_TRUE(Drain());
  std::vector<std::string> names;
  for (const auto& n : log.Seen()) {
    EXPECT_EQ(n.flags, kNotifyImmediate);
    names.push_back(n.name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"p/a", "p/a/x", "p/b"}));
}

TEST_F(ListenerTest, EntryListenersHearAChangeBeforePrefixListeners) {
  Entry entry = instance().GetEntry("o/e");
  std::vector<int> order;  // written on the notifier thread only, read after Drain
  // Attached first although it must be heard last. If order of attachment alone decided, the
  // result would be 3, 1, 2.
  AddPrefixListener(
      handle(), "o", [&](const EntryNotification&) { order.push_back(3); }, kNotifyLocal);
  entry.AddListener([&](const EntryNotification&) { order.push_back(1); }, kNotifyLocal);
  entry.AddListener([&](const EntryNotification&) { order.push_back(2); }, kNotifyLocal);
  ASSERT_TRUE(entry.SetDouble(1));
  ASSERT_TRUE(Drain());
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

// The first set is drained before the removal, so its call is certain to be in the log; the count
// of 1 at the end then shows that the second set added none.
TEST_F(ListenerTest, RemovedListenerIsNotCalledAgain) {
  Entry entry = instance().GetEntry("r");
  NotificationLog log;
  const ListenerHandle listener = entry.AddListener(log.Callback(), kNotifyLocal);
  ASSERT_TRUE(entry.SetDouble(1));
  ASSERT_TRUE(Drain());
  RemoveEntryListener(listener);
  RemoveEntryListener(listener);  // twice is harmless
  ASSERT_TRUE(entry.SetDouble(2));
  ASSERT_TRUE(Drain());
  EXPECT_EQ(log.Count(), 1u);
}

// Up to five calls can be queued when the first one runs and removes the listener. Whether the
// notifier starts early or after all five sets, the count has to stay at 1.
TEST_F(ListenerTest, ListenerThatRemovesItselfSkipsItsQueuedCalls) {
  Entry entry = instance().GetEntry("self");
  std::atomic<int> calls{0};
  entry.AddListener(
      [&](const EntryNotification& n) {
        ++calls;
        // Uses the handle from the notification, because the callback may run before AddListener
        // has returned one to the test.
        RemoveEntryListener(n.listener);
      },
      kNotifyLocal);
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(entry.SetDouble(i));
  ASSERT_TRUE(Drain());
  EXPECT_EQ(calls.load(), 1);
}

// Handle 0 stands for no listener. The entry in the first call is valid, so the refusal there can
// only come from the null callback.
TEST_F(ListenerTest, EmptyCallbackGivesNoListener) {
  EXPECT_EQ(AddEntryListener(GetEntry(handle(), "e"), nullptr, kNotifyLocal), 0u);
  EXPECT_EQ(AddPrefixListener(handle(), "", nullptr, kNotifyLocal), 0u);
}

}  // namespace
}  // namespace ostrel
