// The table's text rule at the library's own doors: a name that is not UTF-8 names nothing,
// and a string that is not is held (and heard) repaired, whichever call brought it.

#include <gtest/gtest.h>

#include <string>

#include "InstanceFixture.h"
#include "ostrel/Entry.h"
#include "ostrel/HandleFunctions.h"
#include "ostrel/Table.h"
#include "testkit/BadUtf8.h"

namespace ostrel {
namespace {

using testing::NotificationLog;
using testkit::kBadUtf8;
using TextRuleTest = testing::InstanceFixture;

// Without the check of names every call here makes its table or entry.
TEST_F(TextRuleTest, ANameThatIsNotUtf8IsRefusedByEveryCallThatMakesOne) {
  const std::shared_ptr<Table> table = instance().GetTable("names");
  ASSERT_TRUE(table);
  const auto ignore = [](const EntryNotification&) {};
  for (const auto& bad : kBadUtf8) {
    SCOPED_TRACE(bad.name);
    const std::string path = "names/" + std::string{bad.bytes};
    EXPECT_EQ(GetEntry(handle(), path), 0u);
    EXPECT_FALSE(instance().GetEntry(path));
    EXPECT_FALSE(table->GetEntry(bad.bytes));
    EXPECT_FALSE(instance().GetTable(path));
    EXPECT_FALSE(table->GetSubTable(bad.bytes));
    EXPECT_EQ(AddPrefixListener(handle(), path, ignore, kNotifyLocal), 0u);
  }
  // Nothing was made on the way: no table, no entry.
  EXPECT_TRUE(table->GetSubTables().empty());
  EXPECT_EQ(GetEntryCount(handle()), 0u);
}

// Without the store's repair every row holds the bytes as given.
TEST_F(TextRuleTest, AStringThatIsNotUtf8IsHeldAndHeardRepaired) {
  NotificationLog log;
  ASSERT_NE(AddPrefixListener(handle(), "text", log.Callback(), kNotifyLocal | kNotifyRemote), 0u);
  std::size_t row = 0;
  for (const auto& bad : kBadUtf8) {
    SCOPED_TRACE(bad.name);
    const struct {
      const char* door;
      bool (*set)(Entry&, std::string_view);
    } doors[] = {
        {"SetString", [](Entry& e, std::string_view s) { return e.SetString(s); }},
        {"SetEntryValue",
         [](Entry& e, std::string_view s) { return e.SetValue(Value::MakeString(s, 7)); }},
        {"ApplyRemoteValue",
         [](Entry& e, std::string_view s) {
           return ApplyRemoteValue(e.GetHandle(), Value::MakeString(s, 7));
         }},
    };
    for (const auto& door : doors) {
      SCOPED_TRACE(door.door);
      Entry entry = instance().GetEntry("text/" + std::to_string(row++));
      ASSERT_TRUE(door.set(entry, bad.bytes));
      ASSERT_TRUE(entry.GetValue());
      EXPECT_EQ(entry.GetValue()->GetString(), bad.repaired);
    }
  }
  ASSERT_TRUE(Drain());
  ASSERT_EQ(log.Count(), row);
  for (const EntryNotification& n : log.Seen()) {
    EXPECT_TRUE(n.value && n.value->IsString());
    bool repaired = false;
    for (const auto& bad : kBadUtf8) repaired = repaired || n.value->GetString() == bad.repaired;
    EXPECT_TRUE(repaired) << n.name;
  }
}

}  // namespace
}  // namespace ostrel
