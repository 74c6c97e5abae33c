// Instances: the default one, and those made and destroyed by hand.

#include <gtest/gtest.h>

#include <atomic>

#include "InstanceFixture.h"
#include "ostrel/Core.h"
#include "ostrel/Instance.h"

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

}  // namespace
}  // namespace ostrel
