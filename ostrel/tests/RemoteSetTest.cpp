// A client's set in one step of the store: each outcome, what it leaves in the tree, and
// who hears of it.

#include "serverlink/RemoteSet.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "InstanceFixture.h"
#include "ostrel/HandleFunctions.h"
#include "serverlink/ChangeObserver.h"
#include "serverlink/RemoteWrites.h"
#include "testkit/CaseNames.h"

namespace ostrel {
namespace {

using testkit::PrintTo;

using detail::RemoteSetOutcome;

// Counts the notices and notes whether all of them were remote. There is no lock: the tests make
// their sets and read the counts on one thread, and rely on the notices having come before the set
// returns. m_allRemote starts true and stays so without any notice, so the check also holds for
// refused sets.
class CountingObserver final : public detail::ChangeObserver {
 public:
  void OnEntryChanged(EntryHandle, bool remote, const detail::ChangedValue&) noexcept override {
    ++m_seen;
    m_allRemote = m_allRemote && remote;
  }
  int Seen() const { return m_seen; }
  bool AllRemote() const { return m_allRemote; }

 private:
  int m_seen = 0;
  bool m_allRemote = true;
};

// One client's set with its entry limit, the outcome expected and what the entry should hold
// afterwards. A refused set gives in after the value that was there before, or null where there
// was none.
struct RemoteSetCase {
  const char* name;
  std::string path;
  std::shared_ptr<Value> value;
  std::size_t maxEntries;
  RemoteSetOutcome outcome;
  OSTREL_Type held = OSTREL_UNASSIGNED;  // the type the mismatch names
  /// The entry's value after the set (null: the entry is not there or holds nothing).
  std::shared_ptr<Value> after;
};

constexpr std::size_t kRoomy = 100;
// The fixture's tree holds five entries.
constexpr std::size_t kFull = 5;

std::vector<RemoteSetCase> Cases() {
  return {
      {"NewEntryIsMade", "new/one", Value::MakeDouble(1.5), kRoomy, RemoteSetOutcome::kAccepted,
       OSTREL_UNASSIGNED, Value::MakeDouble(1.5)},
      {"ExistingEntryOfTheSameType", "held/double", Value::MakeDouble(7), kRoomy,
       RemoteSetOutcome::kAccepted, OSTREL_UNASSIGNED, Value::MakeDouble(7)},
      {"ExistingEntryInAFullTree", "held/double", Value::MakeDouble(8), kFull,
       RemoteSetOutcome::kAccepted, OSTREL_UNASSIGNED, Value::MakeDouble(8)},
      {"EntryMadeButNeverSetTakesTheType", "held/empty", Value::MakeString("s"), kFull,
       RemoteSetOutcome::kAccepted, OSTREL_UNASSIGNED, Value::MakeString("s")},
      {"OtherTypeHeld", "held/boolean", Value::MakeDouble(1), kRoomy,
       RemoteSetOutcome::kTypeMismatch, OSTREL_BOOLEAN, Value::MakeBoolean(true)},
      {"NoValue", "held/double", nullptr, kRoomy, RemoteSetOutcome::kTypeMismatch, OSTREL_DOUBLE,
       Value::MakeDouble(2)},
      {"TreeFull", "new/two", Value::MakeDouble(1), kFull, RemoteSetOutcome::kTooManyEntries,
       OSTREL_UNASSIGNED, nullptr},
      {"NoNameInThePath", "", Value::MakeDouble(1), kRoomy, RemoteSetOutcome::kBadPath,
       OSTREL_UNASSIGNED, nullptr},
      {"NotUtf8", "new/caf\xE9", Value::MakeDouble(1), kRoomy, RemoteSetOutcome::kBadPath,
       OSTREL_UNASSIGNED, nullptr},
      // An entry the process publishes and nobody takes clients' writes of: its value is the
      // process's own, and a client's would show what the process does not hold.
      {"OutputOfTheProcess", "held/output", Value::MakeDouble(9), kRoomy,
       RemoteSetOutcome::kReadOnly, OSTREL_UNASSIGNED, Value::MakeDouble(3)},
      {"EntryAClientMade", "held/clients", Value::MakeDouble(9), kRoomy,
       RemoteSetOutcome::kAccepted, OSTREL_UNASSIGNED, Value::MakeDouble(9)},
      {"UnderTheReplayTableOfALiveServer", "replay/time", Value::MakeDouble(3), kRoomy,
       RemoteSetOutcome::kReadOnly, OSTREL_UNASSIGNED, nullptr},
  };
}

class RemoteSetTest : public testing::InstanceFixture,
                      public ::testing::WithParamInterface<RemoteSetCase> {
 protected:
  void SetUp() override {
    InstanceFixture::SetUp();
    // Two entries the process publishes and takes clients' writes of, one it only publishes,
    // one a client made and one made without a value.
    const auto ignore = [](const EntryNotification&) {};
    for (const auto& [path, value] : {std::pair{"held/double", Value::MakeDouble(2)},
                                      std::pair{"held/boolean", Value::MakeBoolean(true)}}) {
      ASSERT_TRUE(SetEntryValue(GetEntry(handle(), path), value));
      ASSERT_NE(AddEntryListener(GetEntry(handle(), path), ignore, kNotifyRemote), 0u);
    }
    ASSERT_TRUE(SetEntryValue(GetEntry(handle(), "held/output"), Value::MakeDouble(3)));
    ASSERT_TRUE(ApplyRemoteValue(GetEntry(handle(), "held/clients"), Value::MakeDouble(4)));
    ASSERT_NE(GetEntry(handle(), "held/empty"), 0u);
    ASSERT_EQ(GetEntryCount(handle()), kFull);
  }
};

TEST_P(RemoteSetTest, SaysItsOutcomeAndCommitsOnlyWhenAccepted) {
  const RemoteSetCase& c = GetParam();
  CountingObserver observer;
  detail::AddChangeObserver(handle(), &observer);
  const std::size_t before = GetEntryCount(handle());

  const detail::RemoteSetResult result =
      detail::ApplyRemoteSet(handle(), c.path, c.value, c.maxEntries);
  detail::RemoveChangeObserver(handle(), &observer);

  EXPECT_EQ(result.outcome, c.outcome);
  EXPECT_EQ(result.held, c.held);
  // A refusal as read only says which entry, and why, in one line.
  if (c.outcome == RemoteSetOutcome::kReadOnly) {
    EXPECT_TRUE(result.reason.starts_with(c.path + " is read only: ")) << result.reason;
    EXPECT_EQ(result.reason.find('\n'), std::string::npos);
  }
  const EntryHandle entry = FindEntry(handle(), c.path);
  const std::shared_ptr<Value> now = entry != 0 ? GetEntryValue(entry) : nullptr;
  if (c.after) {
    ASSERT_TRUE(now);
    EXPECT_EQ(*now, *c.after);
  } else {
    EXPECT_FALSE(now);
  }
  const bool accepted = c.outcome == RemoteSetOutcome::kAccepted;
  const bool made = accepted && c.path.starts_with("new/");
  EXPECT_EQ(GetEntryCount(handle()), before + (made ? 1 : 0));
  // Clients hear of an accepted change, as a remote one; nothing else is told.
  EXPECT_EQ(observer.Seen(), accepted ? 1 : 0);
  EXPECT_TRUE(observer.AllRemote());
}

INSTANTIATE_TEST_SUITE_P(Outcomes, RemoteSetTest, ::testing::ValuesIn(Cases()),
                         testkit::CaseName{});

using RemoteSetRules = testing::InstanceFixture;

// The first set creates "x" and is the one change; the second brings the value already held, is
// accepted, and gives no notice. That is why the accepted cases above use values other than those
// in the tree.
TEST_F(RemoteSetRules, TheSameValueAgainIsAcceptedButNoChangeForClients) {
  CountingObserver observer;
  detail::AddChangeObserver(handle(), &observer);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(detail::ApplyRemoteSet(handle(), "x", Value::MakeDouble(4), kRoomy).outcome,
              RemoteSetOutcome::kAccepted);
  }
  detail::RemoveChangeObserver(handle(), &observer);
  EXPECT_EQ(observer.Seen(), 1);
}

TEST_F(RemoteSetRules, ListenersForRemoteChangesHearTheSet) {
  testing::NotificationLog log;
  // The entry is made first, without a value, so that the listener is in place before the client's
  // set arrives.
  const EntryHandle entry = GetEntry(handle(), "listened");
  ASSERT_NE(AddEntryListener(entry, log.Callback(), kNotifyRemote), 0u);
  ASSERT_EQ(detail::ApplyRemoteSet(handle(), "listened", Value::MakeDouble(3), kRoomy).outcome,
            RemoteSetOutcome::kAccepted);
  ASSERT_TRUE(Drain());
  const auto seen = log.Seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].value->GetDouble(), 3.0);
  // Only the remote bit is compared, so other flags in the notification do not matter.
  EXPECT_EQ(seen[0].flags & kNotifyRemote, kNotifyRemote);
}

// Without the output rule every client's write below is taken, and the table shows a value
// the process never held.
TEST_F(RemoteSetRules, AProcessEntryTakesClientsWritesOnlyWhileSomeoneListensForThem) {
  StartServer(handle(), "kept.ini", "", 0);  // a (fake) server that keeps persistent entries
  const EntryHandle entry = GetEntry(handle(), "sim/out");
  ASSERT_TRUE(SetEntryValue(entry, Value::MakeDouble(1)));
  const auto ignore = [](const EntryNotification&) {};
  const auto writes = [&](double value) {
    const bool set =
        detail::ApplyRemoteSet(handle(), "sim/out", Value::MakeDouble(value), kRoomy).outcome ==
        RemoteSetOutcome::kAccepted;
    const bool applied = ApplyRemoteValue(entry, Value::MakeDouble(value + 0.5));
    const bool persisted = detail::ApplyRemotePersist(handle(), "sim/out", false).outcome ==
                           RemoteSetOutcome::kAccepted;
    EXPECT_EQ(set, applied);
    EXPECT_EQ(set, persisted);
    return set;
  };
  EXPECT_FALSE(writes(2));
  EXPECT_EQ(GetEntryValue(entry)->GetDouble(), 1.0);

  // A listener of the process's own sets takes no client's write; one of clients' writes
  // does, on the entry or on a prefix that covers it by whole names.
  const ListenerHandle local = AddEntryListener(entry, ignore, kNotifyLocal);
  EXPECT_FALSE(writes(3));
  const ListenerHandle near = AddPrefixListener(handle(), "sim/ou", ignore, kNotifyRemote);
  EXPECT_FALSE(writes(4));
  const ListenerHandle covering = AddPrefixListener(handle(), "sim", ignore, kNotifyRemote);
  EXPECT_TRUE(writes(5));
  EXPECT_EQ(GetEntryValue(entry)->GetDouble(), 5.5);
  RemoveEntryListener(covering);
  EXPECT_FALSE(writes(6));
  const ListenerHandle own = AddEntryListener(entry, ignore, kNotifyRemote);
  EXPECT_TRUE(writes(7));
  for (const ListenerHandle l : {local, near, own}) RemoveEntryListener(l);

  // An entry a client made stays the clients' until the process sets it itself.
  ASSERT_EQ(detail::ApplyRemoteSet(handle(), "sim/tuning", Value::MakeDouble(1), kRoomy).outcome,
            RemoteSetOutcome::kAccepted);
  EXPECT_EQ(detail::ApplyRemotePersist(handle(), "sim/tuning", true).outcome,
            RemoteSetOutcome::kAccepted);
  ASSERT_TRUE(SetEntryValue(GetEntry(handle(), "sim/tuning"), Value::MakeDouble(2)));
  const detail::RemoteSetResult refused =
      detail::ApplyRemoteSet(handle(), "sim/tuning", Value::MakeDouble(3), kRoomy);
  EXPECT_EQ(refused.outcome, RemoteSetOutcome::kReadOnly);
  EXPECT_EQ(refused.reason,
            "sim/tuning is read only: the process that serves this table publishes it and takes "
            "no writes from clients");
}

// A mark no file would keep tells a client what is not so: without a persistence file, or
// with it off, a client's mark is refused and nothing changes; clearing one is taken.
// Without the store's check the first mark is taken.
TEST_F(RemoteSetRules, AMarkIsRefusedWhereNoPersistenceFileKeepsIt) {
  ASSERT_EQ(detail::ApplyRemoteSet(handle(), "tuning/kP", Value::MakeDouble(1), kRoomy).outcome,
            RemoteSetOutcome::kAccepted);
  EXPECT_EQ(
      detail::ApplyRemoteSet(handle(), "tuning/kP", Value::MakeDouble(2), kRoomy, true).outcome,
      RemoteSetOutcome::kPersistenceOff);
  EXPECT_EQ(detail::ApplyRemotePersist(handle(), "tuning/kP", true).outcome,
            RemoteSetOutcome::kPersistenceOff);
  EXPECT_EQ(
      detail::ApplyRemoteSet(handle(), "tuning/kI", Value::MakeDouble(2), kRoomy, true).outcome,
      RemoteSetOutcome::kPersistenceOff);
  EXPECT_EQ(FindEntry(handle(), "tuning/kI"), 0u) << "nothing is made";
  EXPECT_EQ(GetEntryValue(FindEntry(handle(), "tuning/kP"))->GetDouble(), 1.0);
  EXPECT_FALSE(GetEntryPersistent(FindEntry(handle(), "tuning/kP")));
  EXPECT_EQ(detail::ApplyRemotePersist(handle(), "tuning/kP", false).outcome,
            RemoteSetOutcome::kAccepted);
  // The process's own mark is its business, kept or not.
  EXPECT_TRUE(SetEntryPersistent(FindEntry(handle(), "tuning/kP"), true));

  StartServer(handle(), "kept.ini", "", 0);
  EXPECT_EQ(
      detail::ApplyRemoteSet(handle(), "tuning/kP", Value::MakeDouble(2), kRoomy, true).outcome,
      RemoteSetOutcome::kAccepted);
}

// A write policy for a table of its own (as a simulated clock's is) leaves the replay table
// read only for clients; only a policy that rules it (a replay's) opens it. Without the
// check of the policy's claim, the first write below is taken.
TEST_F(RemoteSetRules, OnlyAReplaysPolicyOpensTheReplayTable) {
  class Policy final : public detail::RemoteWritePolicy {
   public:
    explicit Policy(bool rulesReplay) : m_rulesReplay{rulesReplay} {}
    bool AllowsRemoteWrite(std::string_view) const noexcept override { return true; }
    std::string RefusalLine(std::string_view path) const override {
      return std::string{path} + " is read only";
    }
    std::optional<std::string> RefuseValue(std::string_view, const Value&) const override {
      return std::nullopt;
    }
    bool RulesReplayTable() const noexcept override { return m_rulesReplay; }

   private:
    bool m_rulesReplay;
  };
  for (const bool rulesReplay : {false, true}) {
    SCOPED_TRACE(rulesReplay ? "a replay's policy" : "a policy of another table");
    detail::SetRemoteWritePolicy(handle(), std::make_shared<Policy>(rulesReplay));
    const auto result =
        detail::ApplyRemoteSet(handle(), "replay/time", Value::MakeDouble(1), kRoomy);
    EXPECT_EQ(result.outcome,
              rulesReplay ? RemoteSetOutcome::kAccepted : RemoteSetOutcome::kReadOnly)
        << result.reason;
    EXPECT_EQ(detail::RemoteWriteAllowed(handle(), "replay/time"), rulesReplay);
  }
  detail::SetRemoteWritePolicy(handle(), nullptr);
}

TEST_F(RemoteSetRules, APersistNamesAnEntryWithAValue) {
  ASSERT_NE(GetEntry(handle(), "empty"), 0u);
  for (const char* path : {"empty", "nowhere", "caf\xE9"}) {
    EXPECT_EQ(detail::ApplyRemotePersist(handle(), path, true).outcome,
              RemoteSetOutcome::kUnknownPath)
        << path;
  }
  EXPECT_EQ(detail::ApplyRemotePersist(handle(), "replay/time", true).outcome,
            RemoteSetOutcome::kUnknownPath);
  ASSERT_TRUE(SetEntryValue(GetEntry(handle(), "replay/time"), Value::MakeDouble(1)));
  EXPECT_EQ(detail::ApplyRemotePersist(handle(), "replay/time", true).outcome,
            RemoteSetOutcome::kReadOnly);
}

// No instance has this handle, and the set reports a bad path as its outcome instead of throwing.
TEST_F(RemoteSetRules, AnInstanceThatIsGoneRefusesThePath) {
  EXPECT_EQ(detail::ApplyRemoteSet(handle() + 1000, "x", Value::MakeDouble(1), kRoomy).outcome,
            RemoteSetOutcome::kBadPath);
}

}  // namespace
}  // namespace ostrel
