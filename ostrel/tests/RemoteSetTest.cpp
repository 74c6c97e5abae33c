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

// Far above the three entries of the fixture, so the limit plays no part in the cases that use it.
constexpr std::size_t kRoomy = 100;
// The fixture's tree holds three entries.
constexpr std::size_t kFull = 3;

// Each case starts from a fresh tree in which held/double is 2, so the cases do not affect one
// another. The limit counts only against new entries: with three entries and a limit of three,
// new/two is refused, while held/double and the valueless held/empty are still set. A null value
// is treated as a type mismatch and names the type held.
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
  };
}

class RemoteSetTest : public testing::InstanceFixture,
                      public ::testing::WithParamInterface<RemoteSetCase> {
 protected:
  void SetUp() override {
    // The base makes the instance behind handle(), so it has to run before the entries are
    // created.
    InstanceFixture::SetUp();
    ASSERT_TRUE(SetEntryValue(GetEntry(handle(), "held/double"), Value::MakeDouble(2)));
    ASSERT_TRUE(SetEntryValue(GetEntry(handle(), "held/boolean"), Value::MakeBoolean(true)));
    // GetEntry creates the entry without a value. It counts towards the limit from then on, and
    // its type is still open.
    ASSERT_NE(GetEntry(handle(), "held/empty"), 0u);
    // Ties kFull to the entries made above: adding one here without raising kFull would make the
    // full-tree cases test something else.
    ASSERT_EQ(GetEntryCount(handle()), kFull);
  }
};

// Runs one case and checks the result, the entry, the entry count and the notices, so a refused
// set is shown to leave no trace in the tree.
TEST_P(RemoteSetTest, SaysItsOutcomeAndCommitsOnlyWhenAccepted) {
  const RemoteSetCase& c = GetParam();
  CountingObserver observer;
  detail::AddChangeObserver(handle(), &observer);
  const std::size_t before = GetEntryCount(handle());

  const detail::RemoteSetResult result =
      detail::ApplyRemoteSet(handle(), c.path, c.value, c.maxEntries);
  // Removed before the checks, because a failed ASSERT returns early and the observer is a local.
  detail::RemoveChangeObserver(handle(), &observer);

  EXPECT_EQ(result.outcome, c.outcome);
  EXPECT_EQ(result.held, c.held);
  // FindEntry gives 0 for an unknown path and does not create the entry as GetEntry would, which
  // would upset the count compared below.
  const EntryHandle entry = FindEntry(handle(), c.path);
  const std::shared_ptr<Value> now = entry != 0 ? GetEntryValue(entry) : nullptr;
  if (c.after) {
    // An ASSERT, since the next line dereferences the value.
    ASSERT_TRUE(now);
    EXPECT_EQ(*now, *c.after);
  } else {
    EXPECT_FALSE(now);
  }
  const bool accepted = c.outcome == RemoteSetOutcome::kAccepted;
  // Only paths under new/ are absent from the fixture's tree, so an accepted set adds an entry
  // just for those. A new case that creates an entry must use this prefix.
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

// No instance has this handle, and the set reports a bad path as its outcome instead of throwing.
TEST_F(RemoteSetRules, AnInstanceThatIsGoneRefusesThePath) {
  EXPECT_EQ(detail::ApplyRemoteSet(handle() + 1000, "x", Value::MakeDouble(1), kRoomy).outcome,
            RemoteSetOutcome::kBadPath);
}

}  // namespace
}  // namespace ostrel
