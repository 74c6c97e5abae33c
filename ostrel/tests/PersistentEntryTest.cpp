// The persistent flag in the store, and the seam through which the persistence file loads
// entries, copies them for a save and hears of their changes.

#include "serverlink/PersistentEntries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "InstanceFixture.h"
#include "ostrel/Entry.h"
#include "ostrel/HandleFunctions.h"
#include "serverlink/ChangeObserver.h"
#include "serverlink/PersistenceHandle.h"
#include "serverlink/RemoteSet.h"
#include "testkit/CaseNames.h"

namespace ostrel {
namespace {

using testkit::PrintTo;
using PersistentEntryTest = testing::InstanceFixture;
using detail::PersistedEntry;

// Stands in for the persistence file and counts the notices the store sends it. The count is
// atomic, so a notice may come from whichever thread makes the change; Stop and Status do nothing
// of use here.
class CountingPersistence final : public detail::PersistenceHandle {
 public:
  void NotifyChanged() noexcept override { m_notices.fetch_add(1); }
  void Stop() override {}
  detail::PersistenceStatus Status() const override { return {}; }
  int Notices() const { return m_notices.load(); }

 private:
  std::atomic<int> m_notices{0};
};

// Keeps, in order, which entry changed and whether a client did it, and ignores the value. The
// lock covers both the append and the copy that Seen returns, so a caller never iterates the live
// vector.
class RecordingObserver final : public detail::ChangeObserver {
 public:
  void OnEntryChanged(EntryHandle entry, bool remote,
                      const detail::ChangedValue&) noexcept override {
    std::lock_guard lock{m_mutex};
    m_changes.emplace_back(entry, remote);
  }
  std::vector<std::pair<EntryHandle, bool>> Seen() const {
    std::lock_guard lock{m_mutex};
    return m_changes;
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<std::pair<EntryHandle, bool>> m_changes;
};

/// "path=value" of what a save would copy, sorted.
std::vector<std::string> Copied(InstanceHandle instance) {
  // The values are used without a null check, since an entry without a value is not copied for a
  // save. The last branch takes whatever is neither string nor double as a boolean, so this helper
  // suits only entries of those three types.
  std::vector<std::string> lines;
  for (const PersistedEntry& entry : detail::CopyPersistentEntries(instance)) {
    std::string value = entry.value->IsString()     ? std::string{entry.value->GetString()}
                        : entry.value->IsDouble()   ? std::to_string(entry.value->GetDouble())
                        : entry.value->GetBoolean() ? "true"
                                                    : "false";
    lines.push_back(entry.path + "=" + value);
  }
  // Sorting frees the expectations from the order in which the store walks its entries.
  std::sort(lines.begin(), lines.end());
  return lines;
}

// The flag is changed in turn through Entry and through the handle functions, and read through
// both and through the entry info, so that they are shown to share one flag.
TEST_F(PersistentEntryTest, TheFlagIsOffUntilSetAndShowsInEntryInfo) {
  Entry entry = instance().GetEntry("tuning/kP");
  ASSERT_TRUE(entry.SetDouble(0.5));
  EXPECT_FALSE(entry.IsPersistent());
  // The entry needs its value from above to be listed at all. at(0) throws on an empty list, which
  // fails the test instead of reading past the end.
  EXPECT_FALSE(GetEntryInfo(handle(), "tuning").at(0).persistent);

  EXPECT_TRUE(entry.SetPersistent());
  EXPECT_TRUE(entry.IsPersistent());
  EXPECT_TRUE(GetEntryPersistent(entry.GetHandle()));
  EXPECT_TRUE(GetEntryInfo(handle(), "tuning").at(0).persistent);

  EXPECT_TRUE(entry.ClearPersistent());
  EXPECT_FALSE(entry.IsPersistent());
  EXPECT_TRUE(SetEntryPersistent(entry.GetHandle(), true));
  EXPECT_TRUE(entry.IsPersistent());
  EXPECT_TRUE(entry.SetPersistent(false));
  EXPECT_FALSE(GetEntryInfo(handle(), "tuning").at(0).persistent);

  // Handle 0 and a default Entry refer to no entry: setting reports failure, and reading gives
  // false.
  EXPECT_FALSE(SetEntryPersistent(0, true));
  EXPECT_FALSE(GetEntryPersistent(0));
  EXPECT_FALSE(Entry{}.SetPersistent());
}

// An entry is copied only if it has both the flag and a value. "plain" lacks the flag, "cleared"
// has lost it and "empty" lacks the value, which leaves "kept".
TEST_F(PersistentEntryTest, OnlyEntriesMarkedPersistentWithAValueAreCopiedForASave) {
  instance().GetEntry("plain").SetDouble(1);
  Entry kept = instance().GetEntry("kept");
  kept.SetString("yes");
  kept.SetPersistent();
  Entry cleared = instance().GetEntry("cleared");
  cleared.SetBoolean(true);
  cleared.SetPersistent();
  cleared.ClearPersistent();
  Entry empty = instance().GetEntry("empty");
  empty.SetPersistent();  // no value yet: nothing to save
  EXPECT_EQ(Copied(handle()), (std::vector<std::string>{"kept=yes"}));

  // Marked before its first value, it is saved from that value on.
  empty.SetBoolean(false);
  EXPECT_EQ(Copied(handle()), (std::vector<std::string>{"empty=false", "kept=yes"}));
}

TEST_F(PersistentEntryTest, ChangesOfPersistentEntriesAndOfTheFlagReachThePersistence) {
  CountingPersistence persistence;
  detail::SetPersistenceHook(handle(), &persistence);
  Entry plain = instance().GetEntry("plain");
  Entry kept = instance().GetEntry("kept");
  plain.SetDouble(1);
  kept.SetDouble(1);
  // The process takes clients' writes of kept (an entry it publishes takes none otherwise).
  kept.AddListener([](const EntryNotification&) {}, kNotifyRemote);
  EXPECT_EQ(persistence.Notices(), 0) << "no entry is persistent yet";

  const struct {
    const char* what;
    std::function<void()> change;
    int notices;  // how many notices the change makes
  } cases[] = {
      {"marking an entry with a value", [&] { kept.SetPersistent(); }, 1},
      {"marking it again", [&] { kept.SetPersistent(); }, 0},
      {"a typed set that changes it", [&] { kept.SetDouble(2); }, 1},
      {"a typed set of the value held", [&] { kept.SetDouble(2); }, 0},
      {"the same content at another time", [&] { kept.SetDouble(2, 99); }, 0},
      {"a set of a shared value", [&] { kept.SetValue(Value::MakeDouble(3)); }, 1},
      {"a client's set", [&] { ApplyRemoteValue(kept.GetHandle(), Value::MakeDouble(4)); }, 1},
      {"a refused set", [&] { kept.SetString("no"); }, 0},
      {"a set of an entry not persistent", [&] { plain.SetDouble(5); }, 0},
      {"clearing the flag", [&] { kept.ClearPersistent(); }, 1},
      {"a set once cleared", [&] { kept.SetDouble(6); }, 0},
      {"marking an entry without a value", [&] { instance().GetEntry("new").SetPersistent(); }, 0},
      {"its first value", [&] { instance().GetEntry("new").SetBoolean(true); }, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int before = persistence.Notices();
    c.change();
    EXPECT_EQ(persistence.Notices() - before, c.notices);
  }

  // Once unhooked, nothing reaches it.
  detail::SetPersistenceHook(handle(), nullptr);
  instance().GetEntry("new").SetBoolean(false);
  EXPECT_EQ(persistence.Notices(), 6);
}

TEST_F(PersistentEntryTest, AFlagChangeIsAChangeForClients) {
  StartServer(handle(), "kept.ini", "", 0);  // a (fake) server that keeps persistent entries
  RecordingObserver observer;
  detail::AddChangeObserver(handle(), &observer);
  Entry entry = instance().GetEntry("e");
  entry.AddListener([](const EntryNotification&) {}, kNotifyRemote);  // takes clients' writes
  entry.SetPersistent();  // no value: invisible to clients, nothing to tell
  EXPECT_TRUE(observer.Seen().empty());
  entry.SetDouble(1);
  entry.ClearPersistent();
  entry.ClearPersistent();  // no change
  const auto set = detail::ApplyRemoteSet(handle(), "e", Value::MakeDouble(1), 100, true);
  ASSERT_EQ(set.outcome, detail::RemoteSetOutcome::kAccepted);
  EXPECT_TRUE(entry.IsPersistent());
  using Seen = std::vector<std::pair<EntryHandle, bool>>;
  const EntryHandle e = entry.GetHandle();
  // The value, the local clear, and the client's mark (its value changed nothing).
  EXPECT_EQ(observer.Seen(), (Seen{{e, false}, {e, false}, {e, true}}));
  detail::RemoveChangeObserver(handle(), &observer);
}

TEST_F(PersistentEntryTest, AClientsSetMarksTheEntryOnlyWhenItsValueIsTaken) {
  StartServer(handle(), "kept.ini", "", 0);  // a (fake) server that keeps persistent entries
  instance().GetEntry("held").SetDouble(1);
  // The process takes clients' writes of held (an entry it publishes takes none otherwise).
  instance().GetEntry("held").AddListener([](const EntryNotification&) {}, kNotifyRemote);
  const struct {
    const char* path;
    std::shared_ptr<Value> value;
    std::optional<bool> persistent;
    bool accepted;
    bool persistentAfter;
  } cases[] = {
      {"made", Value::MakeString("x"), true, true, true},
      {"made", Value::MakeString("y"), std::nullopt, true, true},  // no field: kept
      {"made", Value::MakeString("z"), false, true, false},
      {"held", Value::MakeBoolean(true), true, false, false},  // refused: no mark
      {"held", Value::MakeDouble(2), true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto result = detail::ApplyRemoteSet(handle(), c.path, c.value, 100, c.persistent);
    EXPECT_EQ(result.outcome == detail::RemoteSetOutcome::kAccepted, c.accepted);
    EXPECT_EQ(instance().GetEntry(c.path).IsPersistent(), c.persistentAfter);
  }
}

TEST_F(PersistentEntryTest, ALoadedEntryIsALocalValueWhoseTypeTheProcessMayReplace) {
  testing::NotificationLog remote;
  testing::NotificationLog local;
  const ListenerHandle remoteListener =
      AddPrefixListener(handle(), "", remote.Callback(), kNotifyRemote);
  const ListenerHandle localListener =
      AddPrefixListener(handle(), "", local.Callback(), kNotifyLocal);

  ASSERT_EQ(detail::RestorePersistentEntry(handle(), "tuning/kP", Value::MakeDouble(0.25)),
            detail::RestoreOutcome::kRestored);
  Entry entry = instance().GetEntry("tuning/kP");
  EXPECT_EQ(entry.GetValue()->GetDouble(), 0.25);
  EXPECT_TRUE(entry.IsPersistent());
  ASSERT_TRUE(Drain());
  EXPECT_EQ(remote.Count(), 0u) << "a loaded value is no client's change";
  EXPECT_EQ(local.Count(), 1u);

  // A client may not change the type; the process may, and the entry stays persistent.
  EXPECT_FALSE(ApplyRemoteValue(entry.GetHandle(), Value::MakeString("0.3")));
  EXPECT_TRUE(entry.SetString("from the process"));
  EXPECT_EQ(entry.GetType(), OSTREL_STRING);
  EXPECT_TRUE(entry.IsPersistent());
  EXPECT_FALSE(entry.SetDouble(1)) << "the type is the process's own now";

  // The logs go before the instance: no call may reach them after this.
  RemoveEntryListener(remoteListener);
  RemoveEntryListener(localListener);
  ASSERT_TRUE(Drain());
}

TEST_F(PersistentEntryTest, ALoadedEntryOfAnotherTypeThanTheProcessGaveIsNotTaken) {
  Entry own = instance().GetEntry("own");
  own.SetBoolean(true);
  EXPECT_EQ(detail::RestorePersistentEntry(handle(), "own", Value::MakeDouble(1)),
            detail::RestoreOutcome::kOtherType);
  EXPECT_TRUE(own.GetValue()->GetBoolean());
  EXPECT_TRUE(own.IsPersistent()) << "kept in the file with the process's value";
  EXPECT_EQ(Copied(handle()), (std::vector<std::string>{"own=true"}));

  // Of the same type, the process's value stays shown and the type stays its own, while
  // the saved value waits to reach the process.
  Entry same = instance().GetEntry("same");
  same.SetDouble(1);
  EXPECT_EQ(detail::RestorePersistentEntry(handle(), "same", Value::MakeDouble(2)),
            detail::RestoreOutcome::kRestored);
  EXPECT_EQ(same.GetValue()->GetDouble(), 1.0);
  EXPECT_FALSE(same.SetString("x"));
  EXPECT_EQ(Copied(handle()), (std::vector<std::string>{"own=true", "same=2.000000"}));
}

TEST_F(PersistentEntryTest, APathTheTreeCannotHoldIsNotLoadedAndSaysWhy) {
  EXPECT_EQ(detail::RestorePersistentEntry(handle(), "a/caf\xE9", Value::MakeDouble(1)),
            detail::RestoreOutcome::kBadPath);
  EXPECT_EQ(detail::RestorePersistentEntry(handle(), "//", Value::MakeDouble(1)),
            detail::RestoreOutcome::kBadPath);
  EXPECT_EQ(GetEntryCount(handle()), 0u);
}

// A kept value of an entry the process takes clients' writes of (a simulated input) goes
// to the process once it has published its start value and listens, as a client's write
// would; until then, and for an output, the file keeps it. The process's listener answers as
// a simulation does: with the whole part of what it is given.
struct KeptCase {
  const char* name;
  /// The steps, in order: 'R' restores 4.5, 'P' is the process's set of `published` (its
  /// start value, or a republication of it), 'C' the process's set of 3.0 (a change of its
  /// own), 'L' adds the listener of clients' writes on the entry, 'X' one on a prefix that
  /// covers it, 'W' a client's write of 7.25, 'U' clears the persistent mark.
  const char* steps;
  /// What the listener hears, in order, and what the entry and a save hold at the end.
  std::vector<double> heard;
  double shown;
  std::vector<std::string> saved;
};

std::vector<KeptCase> KeptCases() {
  const std::vector<std::string> kept{"sim/in=4.500000"};
  return {
      // The plug-in's order: the channel is published once per field, then listened to.
      {"PublishedThenListened", "RPPPL", {4.5}, 4.0, {"sim/in=4.000000"}},
      {"ListenedThenPublished", "RLP", {4.5}, 4.0, {"sim/in=4.000000"}},
      {"PublishedBeforeTheLoad", "PRL", {4.5}, 4.0, {"sim/in=4.000000"}},
      {"ListenedByAPrefix", "RPX", {4.5}, 4.0, {"sim/in=4.000000"}},
      {"PublishedButNotYetListened", "RPP", {}, 2.5, kept},
      {"LoadedAndNeverPublished", "R", {}, 4.5, kept},
      // The process changes its own value before anyone takes writes: its output.
      {"AnOutputOfTheProcess", "RPCL", {}, 3.0, {"sim/in=3.000000"}},
      {"MarkClearedBeforeItArrives", "RPUL", {}, 2.5, {}},
      {"AClientWritesItBeforeThePublication", "RWPL", {}, 2.5, {"sim/in=2.500000"}},
  };
}

class KeptValueTest : public testing::InstanceFixture,
                      public ::testing::WithParamInterface<KeptCase> {};

// Without the delivery the four listened rows hear nothing; with saves copying the value
// shown, PublishedButNotYetListened saves the start value over the kept one.
TEST_P(KeptValueTest, ReachesTheProcessOnceItPublishedAndListensAndIsSavedUntilThen) {
  const KeptCase& c = GetParam();
  const EntryHandle entry = GetEntry(handle(), "sim/in");
  testing::NotificationLog heard;
  const auto simulation = [entry, log = heard.Callback()](const EntryNotification& n) {
    log(n);
    SetEntryValue(entry, Value::MakeDouble(std::floor(n.value->GetDouble())));
  };
  std::vector<ListenerHandle> listeners;
  for (const char* step = c.steps; *step != '\0'; ++step) {
    switch (*step) {
      case 'R':
        ASSERT_EQ(detail::RestorePersistentEntry(handle(), "sim/in", Value::MakeDouble(4.5)),
                  detail::RestoreOutcome::kRestored);
        break;
      case 'P':
        ASSERT_TRUE(SetEntryValue(entry, Value::MakeDouble(2.5)));
        break;
      case 'C':
        ASSERT_TRUE(SetEntryValue(entry, Value::MakeDouble(3.0)));
        break;
      case 'L':
        listeners.push_back(AddEntryListener(entry, simulation, kNotifyRemote));
        break;
      case 'X':
        listeners.push_back(AddPrefixListener(handle(), "sim", simulation, kNotifyRemote));
        break;
      case 'W':
        ASSERT_TRUE(ApplyRemoteValue(entry, Value::MakeDouble(7.25)));
        break;
      case 'U':
        ASSERT_TRUE(SetEntryPersistent(entry, false));
        break;
    }
    ASSERT_TRUE(Drain());
  }
  std::vector<double> values;
  for (const EntryNotification& n : heard.Seen()) {
    EXPECT_EQ(n.flags, kNotifyRemote) << "heard as a client's write";
    values.push_back(n.value->GetDouble());
  }
  EXPECT_EQ(values, c.heard);
  EXPECT_EQ(GetEntryValue(entry)->GetDouble(), c.shown);
  EXPECT_EQ(Copied(handle()), c.saved);
  for (const ListenerHandle l : listeners) RemoveEntryListener(l);
  ASSERT_TRUE(Drain());
}

INSTANTIATE_TEST_SUITE_P(Orders, KeptValueTest, ::testing::ValuesIn(KeptCases()),
                         testkit::CaseName{});

}  // namespace
}  // namespace ostrel
