// Instances: the default one, and those made and destroyed by hand.

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "InstanceFixture.h"
#include "ostrel/HandleFunctions.h"
#include "ostrel/Instance.h"
#include "store/HandleCodec.h"

namespace ostrel {
namespace {

// The one test that uses the default instance. It leaves a listener attached so that the
// shutdown at process exit runs with one in place (the sanitizer runs check it stays clean).
TEST(DefaultInstanceTest, IsMadeOnceAndSurvivesDestroy) {
  const InstanceHandle first = GetDefaultInstance();
  ASSERT_NE(first, 0u);
  EXPECT_EQ(GetDefaultInstance(), first);
  EXPECT_EQ(Instance::GetDefault().GetHandle(), first);

  Entry entry = Instance::GetDefault().GetEntry("default/check");
  static std::atomic<int> calls{0};
  ASSERT_NE(entry.AddListener([](const EntryNotification&) { ++calls; }, kNotifyLocal), 0u);
  ASSERT_TRUE(entry.SetDouble(1.0));
  ASSERT_TRUE(WaitForNotifierQueue(first, testing::kWaitSeconds));
  EXPECT_EQ(calls.load(), 1);

  // Destroying the default instance only shuts it down: handles stay valid, listeners stop.
  DestroyInstance(first);
  EXPECT_EQ(GetDefaultInstance(), first);
  EXPECT_EQ(FindEntry(first, "default/check"), entry.GetHandle());
  EXPECT_TRUE(entry.SetDouble(2.0));
  EXPECT_EQ(entry.GetValue()->GetDouble(), 2.0);
  EXPECT_TRUE(WaitForNotifierQueue(first, testing::kWaitSeconds));
  EXPECT_EQ(calls.load(), 1);
}

TEST(CreatedInstanceTest, InstancesHoldSeparateTrees) {
  const InstanceHandle a = CreateInstance();
  const InstanceHandle b = CreateInstance();
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  EXPECT_NE(a, b);
  const EntryHandle inA = GetEntry(a, "x");
  const EntryHandle inB = GetEntry(b, "x");
  EXPECT_NE(inA, inB);
  ASSERT_TRUE(SetEntryValue(inA, Value::MakeDouble(1)));
  EXPECT_FALSE(GetEntryValue(inB));
  EXPECT_EQ(GetEntryCount(b), 1u);
  EXPECT_TRUE(Instance{a}.GetTable("t") != Instance{b}.GetTable("t"));
  DestroyInstance(a);
  DestroyInstance(b);
}

TEST(CreatedInstanceTest, HandlesOfADestroyedInstanceResolveToNothing) {
  const InstanceHandle gone = CreateInstance();
  ASSERT_NE(gone, 0u);
  const EntryHandle entry = GetEntry(gone, "a/b");
  ASSERT_TRUE(SetEntryValue(entry, Value::MakeDouble(1)));
  const auto table = Instance{gone}.GetTable("a");
  DestroyInstance(gone);

  EXPECT_EQ(GetEntry(gone, "a/b"), 0u);
  EXPECT_EQ(GetEntryName(entry), "");
  EXPECT_FALSE(GetEntryValue(entry));
  EXPECT_FALSE(SetEntryValue(entry, Value::MakeDouble(2)));
  EXPECT_EQ(AddPrefixListener(
                gone, "", [](const EntryNotification&) {}, kNotifyLocal),
            0u);
  EXPECT_FALSE(WaitForNotifierQueue(gone, 0.0));
  EXPECT_TRUE(GetEntryInfo(gone, "").empty());
  EXPECT_FALSE(Instance{gone}.GetTable("a"));
  // A Table kept past its instance answers with nothing instead of touching freed memory.
  EXPECT_FALSE(table->GetSubTable("x"));
  EXPECT_TRUE(table->GetKeys().empty());
  EXPECT_FALSE(table->ContainsKey("b"));
  DestroyInstance(gone);  // a second destroy is harmless

  const InstanceHandle next = CreateInstance();
  EXPECT_NE(next, gone);
  DestroyInstance(next);
}

TEST(CreatedInstanceTest, HandlesOfADestroyedInstanceMissANewerInstanceInTheSameSlot) {
  const InstanceHandle gone = CreateInstance();
  ASSERT_NE(gone, 0u);
  const EntryHandle oldEntry = GetEntry(gone, "a/b");
  ASSERT_TRUE(SetEntryValue(oldEntry, Value::MakeDouble(1)));
  const ListenerHandle oldListener = AddEntryListener(
      oldEntry, [](const EntryNotification&) {}, kNotifyLocal);
  ASSERT_NE(oldListener, 0u);
  DestroyInstance(gone);

  // Slots are reused as late as possible: make instances until one takes the same slot.
  std::vector<InstanceHandle> others;
  InstanceHandle next = 0;
  for (uint32_t tries = 0; tries < 2 * detail::kSlotCount && next == 0; ++tries) {
    const InstanceHandle made = CreateInstance();
    ASSERT_NE(made, 0u);
    if (detail::SlotOfInstance(made) == detail::SlotOfInstance(gone)) {
      next = made;
    } else {
      others.push_back(made);
    }
  }
  for (const InstanceHandle other : others) DestroyInstance(other);
  ASSERT_NE(next, 0u) << "no instance took the freed slot";

  // The newer instance's first entry and listener have the same indices as the old ones.
  const EntryHandle newEntry = GetEntry(next, "c");
  ASSERT_TRUE(SetEntryValue(newEntry, Value::MakeString("new")));
  testing::NotificationLog log;
  ASSERT_NE(AddEntryListener(newEntry, log.Callback(), kNotifyLocal), 0u);
  ASSERT_NE(newEntry, oldEntry);

  EXPECT_EQ(GetEntryName(oldEntry), "");
  EXPECT_FALSE(GetEntryValue(oldEntry));
  EXPECT_EQ(GetEntryType(oldEntry), OSTREL_UNASSIGNED);
  EXPECT_FALSE(SetEntryValue(oldEntry, Value::MakeString("stale")));
  EXPECT_FALSE(ApplyRemoteValue(oldEntry, Value::MakeString("stale")));
  EXPECT_EQ(AddEntryListener(
                oldEntry, [](const EntryNotification&) {}, kNotifyLocal),
            0u);
  RemoveEntryListener(oldListener);  // must not remove the newer instance's listener

  EXPECT_EQ(*GetEntryValue(newEntry), *Value::MakeString("new"));
  ASSERT_TRUE(SetEntryValue(newEntry, Value::MakeString("heard")));
  ASSERT_TRUE(WaitForNotifierQueue(next, testing::kWaitSeconds));
  const auto seen = log.Seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(*seen[0].value, *Value::MakeString("heard"));
  DestroyInstance(next);
}

}  // namespace
}  // namespace ostrel
