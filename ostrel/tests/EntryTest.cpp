// Entry values and types, and the snapshot GetEntryInfo gives.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "HandleCodec.h"
#include "InstanceFixture.h"
#include "ostrel/Core.h"
#include "ostrel/Entry.h"

namespace ostrel {
namespace {

using EntryTest = testing::InstanceFixture;

TEST_F(EntryTest, FirstValueFixesTheTypeAndAnotherTypeChangesNothing) {
  struct Case {
    const char* what;
    std::shared_ptr<Value> first, sameType, otherType;
  } const cases[] = {
      {"boolean", Value::MakeBoolean(true), Value::MakeBoolean(false), Value::MakeDouble(1)},
      {"double", Value::MakeDouble(1.5), Value::MakeDouble(2.5), Value::MakeString("1.5")},
      {"string", Value::MakeString("a"), Value::MakeString("b"), Value::MakeBoolean(true)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Entry entry = instance().GetEntry(std::string{"typed/"} + c.what);
    EXPECT_EQ(entry.GetType(), OSTREL_UNASSIGNED);
    EXPECT_FALSE(entry.GetValue());

    ASSERT_TRUE(entry.SetValue(c.first));
    EXPECT_EQ(entry.GetType(), c.first->type());
    EXPECT_FALSE(entry.SetValue(c.otherType));
    EXPECT_FALSE(ApplyRemoteValue(entry.GetHandle(), c.otherType));
    EXPECT_EQ(entry.GetType(), c.first->type());
    EXPECT_EQ(entry.GetValue(), c.first);

    ASSERT_TRUE(entry.SetValue(c.sameType));
    EXPECT_EQ(entry.GetValue(), c.sameType);
  }
}

TEST_F(EntryTest, ProcessTypeReplacesAClientsTypeButNeverTheReverse) {
  // Each row is a sequence of sets on a fresh entry: who sets (a local set or a remote
  // client's), what, and whether the store takes it.
  struct Step {
    bool remote;
    std::shared_ptr<Value> value;
    bool accepted;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
  };
  const auto D = [](double v) { return Value::MakeDouble(v); };
  const auto B = [](bool v) { return Value::MakeBoolean(v); };
  const Case cases[] = {
      {"a client's first value gives way to the process's type",
       {{true, D(1), true}, {false, B(true), true}}},
      {"after a client's repeated values of its type too",
       {{true, D(1), true}, {true, D(2), true}, {false, B(false), true}}},
      {"a client cannot change a type the process took over",
       {{true, D(1), true}, {false, B(true), true}, {true, D(2), false}}},
      {"a client cannot change a type the process gave",
       {{false, B(true), true}, {true, D(1), false}}},
      {"the process cannot change its own type", {{false, B(true), true}, {false, D(1), false}}},
      {"a process set of the client's type makes the type the process's",
       {{true, D(1), true}, {false, D(2), true}, {false, B(true), false}}},
      {"a client's other type is refused whoever typed the entry",
       {{true, D(1), true}, {true, B(true), false}}},
  };
  int row = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const EntryHandle entry = GetEntry(handle(), "rule/" + std::to_string(row++));
    std::shared_ptr<Value> held;
    for (const Step& step : c.steps) {
      const bool taken =
          step.remote ? ApplyRemoteValue(entry, step.value) : SetEntryValue(entry, step.value);
      EXPECT_EQ(taken, step.accepted)
          << (step.remote ? "remote " : "local ") << TypeName(step.value->type());
      if (taken) held = step.value;
      EXPECT_EQ(GetEntryValue(entry), held);
      EXPECT_EQ(GetEntryType(entry), held->type());
    }
  }
}

TEST_F(EntryTest, TypedSettersRefuseAnotherType) {
  Entry entry = instance().GetEntry("speed");
  ASSERT_TRUE(entry.SetDouble(0.5, 42));
  EXPECT_FALSE(entry.SetBoolean(true));
  EXPECT_FALSE(entry.SetString("fast"));
  EXPECT_EQ(entry.GetValue()->GetDouble(), 0.5);
  EXPECT_EQ(entry.GetValue()->time(), 42u);
}

TEST_F(EntryTest, NullAndUnassignedValuesAreRefused) {
  const EntryHandle entry = GetEntry(handle(), "e");
  for (const bool remote : {false, true}) {
    SCOPED_TRACE(remote ? "remote" : "local");
    const auto set = remote ? ApplyRemoteValue : SetEntryValue;
    EXPECT_FALSE(set(entry, nullptr));
    EXPECT_FALSE(set(entry, std::make_shared<Value>()));
    EXPECT_EQ(GetEntryType(entry), OSTREL_UNASSIGNED);
    EXPECT_FALSE(GetEntryValue(entry));
  }
}

TEST_F(EntryTest, InvalidHandlesAreRefusedQuietly) {
  GetEntry(handle(), "only");
  // Handle 0, and a handle of this instance with an index no entry has.
  const EntryHandle beyond = detail::MakeObjectHandle(handle(), 12345);
  for (const EntryHandle bad : {EntryHandle{0}, beyond}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(SetEntryValue(bad, Value::MakeDouble(1)));
    EXPECT_FALSE(ApplyRemoteValue(bad, Value::MakeDouble(1)));
    EXPECT_FALSE(GetEntryValue(bad));
    EXPECT_EQ(GetEntryType(bad), OSTREL_UNASSIGNED);
    EXPECT_EQ(GetEntryName(bad), "");
    EXPECT_EQ(AddEntryListener(
                  bad, [](const EntryNotification&) {}, kNotifyLocal),
              0u);
  }
  RemoveEntryListener(0);
  RemoveEntryListener(beyond);
}

TEST_F(EntryTest, RemoteValueIsStoredLikeALocalOne) {
  const EntryHandle entry = GetEntry(handle(), "r");
  ASSERT_TRUE(ApplyRemoteValue(entry, Value::MakeString("from client")));
  EXPECT_EQ(GetEntryType(entry), OSTREL_STRING);
  EXPECT_EQ(GetEntryValue(entry)->GetString(), "from client");
}

TEST_F(EntryTest, EntryInfoListsValuedEntriesUnderAPrefixSortedByPath) {
  // Made out of order, one without a value, and neighbours that share a name's start.
  for (const char* path : {"sim/PWM/b", "sim/PWMX/a", "sim/PWM", "sim/PWM/a/deep", "sim/PWM-1",
                           "other/x", "sim/PWM/a"}) {
    ASSERT_TRUE(instance().GetEntry(path).SetDouble(1)) << path;
  }
  instance().GetEntry("sim/PWM/unset");

  const auto paths = [&](std::string_view prefix) {
    std::vector<std::string> out;
    for (const auto& info : GetEntryInfo(handle(), prefix)) {
      EXPECT_EQ(info.type, OSTREL_DOUBLE);
      EXPECT_EQ(info.value->GetDouble(), 1.0);
      EXPECT_EQ(info.entry, FindEntry(handle(), info.name));
      out.push_back(info.name);
    }
    return out;
  };
  using Paths = std::vector<std::string>;
  EXPECT_EQ(paths("sim/PWM"), (Paths{"sim/PWM", "sim/PWM/a", "sim/PWM/a/deep", "sim/PWM/b"}));
  EXPECT_EQ(paths("/sim/PWM/"), paths("sim/PWM"));
  EXPECT_EQ(paths("sim/PWM/a/deep"), (Paths{"sim/PWM/a/deep"}));
  EXPECT_EQ(paths("nothing"), Paths{});
  EXPECT_EQ(paths(""), (Paths{"other/x", "sim/PWM", "sim/PWM-1", "sim/PWM/a", "sim/PWM/a/deep",
                              "sim/PWM/b", "sim/PWMX/a"}));
  EXPECT_EQ(GetEntryCount(handle()), 8u);
}

TEST_F(EntryTest, EntryInfoFlagsAreTheUnionOfTheEntrysOwnListeners) {
  Entry entry = instance().GetEntry("w/speed");
  ASSERT_TRUE(entry.SetDouble(0));
  const auto flagsOf = [&] { return GetEntryInfo(handle(), "w/speed").at(0).listenerFlags; };
  const auto ignore = [](const EntryNotification&) {};
  EXPECT_EQ(flagsOf(), 0u);

  AddPrefixListener(handle(), "w", ignore, kNotifyRemote);  // prefix listeners do not count
  EXPECT_EQ(flagsOf(), 0u);
  const ListenerHandle local = entry.AddListener(ignore, kNotifyLocal);
  const ListenerHandle remote = entry.AddListener(ignore, kNotifyRemote);
  EXPECT_EQ(flagsOf(), kNotifyLocal | kNotifyRemote);
  RemoveEntryListener(local);
  EXPECT_EQ(flagsOf(), kNotifyRemote);
  RemoveEntryListener(remote);
  EXPECT_EQ(flagsOf(), 0u);
}

}  // namespace
}  // namespace ostrel
