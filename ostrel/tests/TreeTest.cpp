// Tables, sub-tables, paths and the entries they lead to.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "InstanceFixture.h"
#include "ostrel/HandleFunctions.h"
#include "ostrel/Instance.h"
#include "ostrel/Table.h"

namespace ostrel {
namespace {

using TreeTest = testing::InstanceFixture;
using Names = std::vector<std::string>;

// One table can be reached in one step by its full path or in two through its parent, and both
// ways have to end at the same object. Callers may therefore compare tables with == instead of
// comparing paths.
TEST_F(TreeTest, AskingTwiceForATableGivesTheSameTable) {
  const auto sim = instance().GetTable("sim");
  ASSERT_TRUE(sim);
  EXPECT_EQ(instance().GetTable("sim"), sim);
  const auto pwm = sim->GetSubTable("PWM");
  ASSERT_TRUE(pwm);
  EXPECT_EQ(sim->GetSubTable("PWM"), pwm);
  EXPECT_EQ(instance().GetTable("sim/PWM"), pwm);
  // Without this check, a lookup that handed out one shared table for every name would pass the
  // comparisons above.
  EXPECT_NE(instance().GetTable("other"), sim);
}

TEST_F(TreeTest, PathsIgnoreLeadingTrailingAndRepeatedSlashes) {
  const auto expected = instance().GetTable("sim")->GetSubTable("PWM");
  // All four spellings reduce to the names sim and PWM: in "//sim///PWM//" the empty pieces
  // between slashes count for nothing.
  for (const char* spelling : {"sim/PWM", "/sim/PWM", "sim/PWM/", "//sim///PWM//"}) {
    SCOPED_TRACE(spelling);
    const auto table = instance().GetTable(spelling);
    EXPECT_EQ(table, expected);
    // The table reports the tidy form of its path, not the spelling it was asked for with.
    EXPECT_EQ(table->GetPath(), "sim/PWM");
  }
  EXPECT_EQ(instance().GetTable("sim")->GetSubTable("/PWM/"), expected);
}

TEST_F(TreeTest, EntryPathsWalkTheTreeFromEveryStart) {
  // This call makes the entry and the later ones have to find it, whether they start from the
  // instance, from a table halfway down or from the entry's own table. Handle 0 stands for no
  // entry, so it is ruled out before the comparisons.
  const EntryHandle byPath = GetEntry(handle(), "sim/PWM/PWM0/speed");
  ASSERT_NE(byPath, 0u);
  EXPECT_EQ(GetEntryName(byPath), "sim/PWM/PWM0/speed");
  EXPECT_EQ(instance().GetEntry("/sim//PWM/PWM0/speed/").GetHandle(), byPath);
  EXPECT_EQ(instance().GetTable("sim")->GetEntry("PWM/PWM0/speed").GetHandle(), byPath);
  EXPECT_EQ(instance().GetTable("sim/PWM/PWM0")->GetEntry("speed").GetHandle(), byPath);
  EXPECT_EQ(FindEntry(handle(), "sim/PWM/PWM0/speed"), byPath);
  // Walking to the entry made its tables.
  EXPECT_TRUE(instance().GetTable("sim/PWM")->ContainsSubTable("PWM0"));
}

TEST_F(TreeTest, PathWithoutANameGivesNoEntry) {
  // Once the slashes are dropped these paths hold no name, so there is nothing to call the entry.
  // The C-style function answers with handle 0 and the table with an entry that tests false.
  for (const char* path : {"", "/", "///"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(GetEntry(handle(), path), 0u);
    EXPECT_FALSE(instance().GetTable("sim")->GetEntry(path));
  }
  // The refused paths left nothing behind, and the table "sim" made in the loop does not count as
  // an entry.
  EXPECT_EQ(GetEntryCount(handle()), 0u);
}

TEST_F(TreeTest, FindEntryNeverMakesOne) {
  EXPECT_EQ(FindEntry(handle(), "a/b"), 0u);
  EXPECT_EQ(GetEntryCount(handle()), 0u);
  // The failed lookup of "a/b" must not leave the table "a" behind either, although GetEntry makes
  // the tables on its way.
  EXPECT_FALSE(instance().GetTable("")->ContainsSubTable("a"));
  const EntryHandle made = GetEntry(handle(), "a/b");
  EXPECT_EQ(FindEntry(handle(), "a/b"), made);
  EXPECT_EQ(GetEntryCount(handle()), 1u);
}

TEST_F(TreeTest, KeysAndSubTablesListWhatExistsSorted) {
  const auto table = instance().GetTable("t");
  table->GetEntry("b").SetDouble(1);
  table->GetEntry("a").SetBoolean(true);
  table->GetEntry("c");  // no value: not listed
  table->GetSubTable("z");
  table->GetSubTable("y")->GetEntry("deep").SetString("x");

  // "b" was set before "a", so this order comes from sorting and not from insertion. "deep" is
  // absent because it belongs to the sub-table y.
  EXPECT_EQ(table->GetKeys(), (Names{"a", "b"}));
  EXPECT_EQ(table->GetSubTables(), (Names{"y", "z"}));
  EXPECT_TRUE(table->ContainsKey("a"));
  // The entry "c" exists but has no value, and for a key to be contained it needs one.
  EXPECT_FALSE(table->ContainsKey("c"));
  EXPECT_FALSE(table->ContainsKey("missing"));
  EXPECT_TRUE(table->ContainsKey("y/deep"));
  EXPECT_TRUE(table->ContainsSubTable("z"));
  EXPECT_FALSE(table->ContainsSubTable("a"));
  EXPECT_FALSE(table->ContainsSubTable(""));
  // The four are t/b, t/a, t/c and t/y/deep: an entry without a value counts, while the tables y
  // and z do not.
  EXPECT_EQ(GetEntryCount(handle()), 4u);
}

TEST_F(TreeTest, TableFindsItsOwnKeysAndPathsIntoSubTables) {
  // Many keys in one table (its index grows several times), names that end alike, a key
  // path whose last names match an entry of the table itself, and names of every length
  // up to 24 that differ from each other only in their first, middle or last byte.
  const auto pwm = instance().GetTable("sim/PWM");
  std::vector<std::string> paths = {"sim/PWM/speed", "sim/PWM/PWM/speed", "sim/PWM/PWM0/speed",
                                    "sim/PWM/x/y/speed"};
  for (int i = 0; i < 100; ++i) paths.push_back("sim/PWM/key" + std::to_string(i));
  for (std::size_t length = 1; length <= 24; ++length) {
    // For short names these positions coincide: length 1 gives 0 three times and length 2 gives 0,
    // 1, 1. The same path is then pushed more than once, which is why the list is made unique
    // below.
    for (const std::size_t changed : {std::size_t{0}, length / 2, length - 1}) {
      std::string name(length, 'q');
      name[changed] = 'r';
      paths.push_back("sim/PWM/" + name);
    }
    paths.push_back("sim/PWM/" + std::string(length, 'q'));
  }
  // std::unique drops only neighbouring duplicates, so the sort has to come first. What stays is 4
  // + 100 + 93 = 197 paths.
  std::sort(paths.begin(), paths.end());
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  // Every entry is made by its full path first, so that the table lookups below have to find
  // existing entries among all their neighbours.
  for (const auto& path : paths) ASSERT_NE(GetEntry(handle(), path), 0u) << path;
  for (const auto& path : paths) {
    // Cutting the 8 characters of "sim/PWM/" leaves the key as seen from the table:
    // "sim/PWM/PWM/speed" becomes "PWM/speed", which must not be mistaken for the table's own
    // "speed".
    const std::string key = path.substr(std::string{"sim/PWM/"}.size());
    EXPECT_EQ(pwm->GetEntry(key).GetHandle(), FindEntry(handle(), path)) << key;
    EXPECT_EQ(pwm->GetEntry(key).GetName(), path) << key;
  }
  EXPECT_EQ(pwm->GetEntry("/speed/").GetHandle(), FindEntry(handle(), "sim/PWM/speed"));
  EXPECT_EQ(instance().GetTable("")->GetEntry("sim/PWM/speed").GetHandle(),
            FindEntry(handle(), "sim/PWM/speed"));
  const EntryHandle top = GetEntry(handle(), "top");
  EXPECT_EQ(instance().GetTable("")->GetEntry("top").GetHandle(), top);
  // The extra one is "top", 198 in all. A lookup that had made a second entry instead of finding
  // the first would raise the count.
  EXPECT_EQ(GetEntryCount(handle()), paths.size() + 1);
}

TEST_F(TreeTest, EntryAndSubTableMayShareAName) {
  const auto table = instance().GetTable("t");
  // Entries and sub-tables have separate names: "x" holds a value and is also the table that holds
  // "y". Each listing shows its own "x", and neither value overwrites the other.
  ASSERT_TRUE(table->GetEntry("x").SetDouble(1));
  ASSERT_TRUE(table->GetEntry("x/y").SetDouble(2));
  EXPECT_EQ(table->GetKeys(), (Names{"x"}));
  EXPECT_EQ(table->GetSubTables(), (Names{"x"}));
  EXPECT_EQ(GetEntryValue(FindEntry(handle(), "t/x"))->GetDouble(), 1.0);
  EXPECT_EQ(GetEntryValue(FindEntry(handle(), "t/x/y"))->GetDouble(), 2.0);
}

TEST_F(TreeTest, TableKnowsItsPathAndInstance) {
  const auto root = instance().GetTable("");
  EXPECT_EQ(root->GetPath(), "");
  EXPECT_EQ(root->GetSubTable("sim"), instance().GetTable("sim"));
  const auto deep = instance().GetTable("sim/DIO/DIO5");
  EXPECT_EQ(deep->GetPath(), "sim/DIO/DIO5");
  // The handles are compared, so a table has to lead back to the instance it came from, however
  // deep it lies.
  EXPECT_EQ(deep->GetInstance().GetHandle(), handle());
  EXPECT_EQ(deep->GetEntry("value").GetName(), "sim/DIO/DIO5/value");
}

}  // namespace
}  // namespace ostrel
