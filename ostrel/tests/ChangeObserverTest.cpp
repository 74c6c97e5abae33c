// The hook through which the server hears of every accepted set.

#include "serverlink/ChangeObserver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "InstanceFixture.h"
#include "ostrel/Entry.h"
#include "ostrel/HandleFunctions.h"

namespace ostrel {
namespace {

using ChangeObserverTest = testing::InstanceFixture;
using Changes = std::vector<std::pair<EntryHandle, bool>>;

/// A value as an observer was told it: the plain part, and the string's shared Value.
struct Told {
  OSTREL_Value plain;
  // A reference of its own, so the Value outlives the call and a test can compare the pointer with
  // the one the store holds.
  std::shared_ptr<Value> shared;
};

// Records each call under a mutex, since setters on several threads may report at once. Both lists
// grow under the same lock, so an index means the same change in either, and the getters return
// copies that later calls cannot disturb.
class RecordingObserver final : public detail::ChangeObserver {
 public:
  void OnEntryChanged(EntryHandle entry, bool remote,
                      const detail::ChangedValue& value) noexcept override {
    std::lock_guard lock{m_mutex};
    m_changes.emplace_back(entry, remote);
    m_values.push_back({value.plain, value.shared});
  }
  Changes Seen() const {
    std::lock_guard lock{m_mutex};
    return m_changes;
  }
  std::vector<Told> Values() const {
    std::lock_guard lock{m_mutex};
    return m_values;
  }

 private:
  mutable std::mutex m_mutex;
  Changes m_changes;
  std::vector<Told> m_values;
};

// Four sets are refused or accepted in turn around one removal: the refused ones must leave no
// trace, and the accepted ones must appear in order with `remote` true only for ApplyRemoteValue.
TEST_F(ChangeObserverTest, SeesEveryAcceptedSetAtOnceWithItsCause) {
  RecordingObserver observer;
  detail::AddChangeObserver(handle(), &observer);
  const Entry a = instance().GetEntry("a");
  const Entry b = instance().GetEntry("b");
  ASSERT_TRUE(SetEntryValue(a.GetHandle(), Value::MakeDouble(1)));
  ASSERT_TRUE(ApplyRemoteValue(b.GetHandle(), Value::MakeBoolean(true)));
  ASSERT_FALSE(ApplyRemoteValue(b.GetHandle(), Value::MakeDouble(1)));  // refused: not seen
  // A null value is refused as well, so the next change recorded is the set to 2.
  ASSERT_FALSE(SetEntryValue(a.GetHandle(), nullptr));
  ASSERT_TRUE(SetEntryValue(a.GetHandle(), Value::MakeDouble(2)));
  // Called on the setting thread before the set returns: no waiting needed.
  EXPECT_EQ(observer.Seen(),
            (Changes{{a.GetHandle(), false}, {b.GetHandle(), true}, {a.GetHandle(), false}}));

  detail::RemoveChangeObserver(handle(), &observer);
  ASSERT_TRUE(SetEntryValue(a.GetHandle(), Value::MakeDouble(3)));
  // Still the three from before: the set to 3 succeeded, but the observer was already removed.
  EXPECT_EQ(observer.Seen().size(), 3u);
}

TEST_F(ChangeObserverTest, IsToldTheValueStoredByEveryKindOfSet) {
  RecordingObserver observer;
  detail::AddChangeObserver(handle(), &observer);
  Entry d = instance().GetEntry("d");
  Entry b = instance().GetEntry("b");
  Entry s = instance().GetEntry("s");
  ASSERT_TRUE(d.SetDouble(2.5, 11));                                       // by content
  ASSERT_TRUE(b.SetBoolean(true, 12));                                     // by content
  ASSERT_TRUE(SetEntryValue(d.GetHandle(), Value::MakeDouble(-1.0, 13)));  // as a Value
  ASSERT_TRUE(s.SetString("first", 14));
  // The process takes clients' writes of s (an entry it publishes takes none otherwise).
  s.AddListener([](const EntryNotification&) {}, kNotifyRemote);
  ASSERT_TRUE(ApplyRemoteValue(s.GetHandle(), Value::MakeString("second", 15)));
  const std::shared_ptr<Value> heldString = GetEntryValue(s.GetHandle());
  detail::RemoveChangeObserver(handle(), &observer);

  const std::vector<Told> told = observer.Values();
  ASSERT_EQ(told.size(), 5u);
  const auto plainIs = [](const Told& t, OSTREL_Type type, std::uint64_t time) {
    return t.plain.type == type && t.plain.last_change == time;
  };
  EXPECT_TRUE(plainIs(told[0], OSTREL_DOUBLE, 11));
  EXPECT_EQ(told[0].plain.data.v_double, 2.5);
  EXPECT_TRUE(plainIs(told[1], OSTREL_BOOLEAN, 12));
  EXPECT_NE(told[1].plain.data.v_boolean, 0);
  EXPECT_TRUE(plainIs(told[2], OSTREL_DOUBLE, 13));
  EXPECT_EQ(told[2].plain.data.v_double, -1.0);
  EXPECT_TRUE(plainIs(told[3], OSTREL_STRING, 14));
  ASSERT_NE(told[3].shared, nullptr);
  EXPECT_EQ(told[3].shared->GetString(), "first");
  EXPECT_TRUE(plainIs(told[4], OSTREL_STRING, 15));
  // The very Value the store holds, shared rather than copied.
  EXPECT_EQ(told[4].shared, heldString);
}

// Three threads mix local and remote sets, and the listener must hear the same sequence as the
// observer, across entries and not just within each one.
TEST_F(ChangeObserverTest, ObserversAndListenersSeeTheSameCommitOrder) {
  RecordingObserver observer;
  detail::AddChangeObserver(handle(), &observer);
  std::mutex heardMutex;
  Changes heard;
  AddPrefixListener(
      handle(), "",
      [&](const EntryNotification& n) {
        std::lock_guard lock{heardMutex};
        // Reduces the flags to the observer's `remote` boolean, so that the two lists can be
        // compared directly.
        heard.emplace_back(n.entry, n.flags == kNotifyRemote);
      },
      kNotifyLocal | kNotifyRemote);

  std::vector<std::thread> setters;
  for (int t = 0; t < 3; ++t) {
    setters.emplace_back([&, t] {
      const EntryHandle entry = GetEntry(handle(), "t" + std::to_string(t));
      for (int i = 0; i < 100; ++i) {
        // Each value differs from the one before it, so every set counts as a change: 3 threads
        // times 100 gives the 300 expected. Per thread, 34 of them are remote (0, 3, ... 99) and
        // 66 local.
        const auto value = Value::MakeDouble(i);
        (i % 3 == 0 ? ApplyRemoteValue : SetEntryValue)(entry, value);
      }
    });
  }
  for (auto& setter : setters) setter.join();
  // The observer has heard everything once the setters are joined; the listener is told through a
  // queue, which has to empty first.
  ASSERT_TRUE(Drain());
  detail::RemoveChangeObserver(handle(), &observer);
  std::lock_guard lock{heardMutex};
  EXPECT_EQ(heard.size(), 300u);
  EXPECT_EQ(heard, observer.Seen());
}

TEST_F(ChangeObserverTest, TypedSetsAreSeenOnlyWhenTheContentChanges) {
  RecordingObserver observer;
  detail::AddChangeObserver(handle(), &observer);
  Entry d = instance().GetEntry("d");
  Entry b = instance().GetEntry("b");
  // The process takes clients' writes of b (an entry it publishes takes none otherwise).
  b.AddListener([](const EntryNotification&) {}, kNotifyRemote);
  struct Step {
    const char* what;
    std::function<bool()> set;
    bool seen;
  } const steps[] = {
      {"first double", [&] { return d.SetDouble(0.0); }, true},
      {"same double", [&] { return d.SetDouble(0.0); }, false},
      {"same double, new time", [&] { return d.SetDouble(0.0, 5); }, false},
      {"negative zero", [&] { return d.SetDouble(-0.0); }, true},
      {"same as a Value", [&] { return d.SetValue(Value::MakeDouble(-0.0)); }, false},
      {"first boolean", [&] { return b.SetBoolean(false); }, true},
      {"same boolean", [&] { return b.SetBoolean(false); }, false},
      {"other boolean", [&] { return b.SetBoolean(true); }, true},
      {"remote, same", [&] { return ApplyRemoteValue(b.GetHandle(), Value::MakeBoolean(true)); },
       false},
  };
  std::size_t expected = 0;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    ASSERT_TRUE(step.set());
    if (step.seen) ++expected;
    EXPECT_EQ(observer.Seen().size(), expected);
  }
  detail::RemoveChangeObserver(handle(), &observer);
}

// Four threads keep setting while observers are added and removed for 200 rounds. Each observer
// gets a flag raised once its removal has returned, and a call that sees the flag has outlasted
// the removal.
TEST_F(ChangeObserverTest, AnObserverIsNeverCalledOnceRemoved) {
  // Setters of entries that hold a value and have no listener commit under the entry's
  // own mutex; removing an observer must still wait for every call already running.
  class Observer final : public detail::ChangeObserver {
   public:
    void OnEntryChanged(EntryHandle, bool, const detail::ChangedValue&) noexcept override {
      ++calls;
      // Stays a while, then looks: a call still running when RemoveChangeObserver returned
      // finds the removal already noted.
      for (int i = 0; i < 200 && !removed.load(); ++i) {
      }
      if (removed.load()) ++calledAfterRemoval;
    }
    std::atomic<bool> removed{false};
    std::atomic<int> calledAfterRemoval{0};
    std::atomic<int> calls{0};
  };
  constexpr int kSetters = 4;
  std::vector<Entry> entries;
  for (int w = 0; w < kSetters; ++w) {
    entries.push_back(instance().GetEntry("o" + std::to_string(w)));
    // Gives the entry the value it must already hold for the case described above; -1 also differs
    // from the setter's first value, 0.
    entries.back().SetDouble(-1);
  }
  std::atomic<bool> done{false};
  std::atomic<long> sets{0};
  std::atomic<int> running{kSetters};
  std::vector<std::thread> setters;
  for (int w = 0; w < kSetters; ++w) {
    setters.emplace_back([&, w] {
      Entry& entry = entries[static_cast<std::size_t>(w)];
      // The bound ends the thread even if `done` is never set, and the growing `i` makes each set
      // a change that an observer hears.
      for (int i = 0; i < 200000 && !done.load(); ++i) {
        entry.SetDouble(i);
        // Relaxed is enough, as the count only paces the rounds and publishes no other data.
        sets.fetch_add(1, std::memory_order_relaxed);
      }
      // Tells letSettersRun that this thread will make no more progress, so it does not spin for
      // sets that cannot come.
      --running;
    });
  }
  // Waits until the setters have made `count` more sets, or have all finished; bounded, and
  // quick however loaded the machine is (it waits for progress, not for a time).
  const auto letSettersRun = [&](long count) {
    const long target = sets.load() + count;
    for (int spin = 0; spin < 100000 && sets.load() < target && running.load() != 0; ++spin) {
      std::this_thread::yield();
    }
  };
  int rounds = 0;
  int heard = 0;
  for (; rounds < 200; ++rounds) {
    // Lives for one round only, so no setter may still be using it when the round ends.
    Observer observer;
    detail::AddChangeObserver(handle(), &observer);
    letSettersRun(kSetters);
    detail::RemoveChangeObserver(handle(), &observer);
    // Raised only after RemoveChangeObserver returns; any earlier, a call still allowed to run
    // during the removal would be counted as late.
    observer.removed.store(true);
    letSettersRun(4 * kSetters);  // a call still running late would show now
    EXPECT_EQ(observer.calledAfterRemoval.load(), 0) << "round " << rounds;
    // Counts rounds in which the observer was called at all, not the calls.
    heard += observer.calls.load() != 0 ? 1 : 0;
  }
  // Ends the setters early, so the joins need not wait for all 200000 sets.
  done.store(true);
  for (auto& setter : setters) setter.join();
  EXPECT_GT(heard, 0) << "no round overlapped a setter; the test showed nothing";
}

}  // namespace
}  // namespace ostrel
