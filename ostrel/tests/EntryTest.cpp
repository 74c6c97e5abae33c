// Entry values and types, and the snapshot GetEntryInfo gives.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "InstanceFixture.h"
#include "ostrel/Entry.h"
#include "ostrel/HandleFunctions.h"
#include "store/HandleCodec.h"

namespace ostrel {
namespace {

using EntryTest = testing::InstanceFixture;

// Each case gets its own entry, because the first accepted set fixes the type for the rest of that
// case. The refused value goes in through both the local and the remote path, so neither can let
// another type through unnoticed. The double case offers the string "1.5" to an entry holding the
// number 1.5, so matching text is no way round the type check.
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
    // Comparing two shared_ptr compares addresses, so this asks for the very object passed to
    // SetValue, not an equal copy.
    EXPECT_EQ(entry.GetValue(), c.first);

    ASSERT_TRUE(entry.SetValue(c.sameType));
    EXPECT_EQ(entry.GetValue(), c.sameType);
  }
}

// Runs a small model beside the store: held follows the last accepted step, and after each step
// the entry must match it. A local set may replace a type that came from a remote value, but once
// a local set has been accepted the type is fixed for both sides, even if that set kept the
// client's type.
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
  // The process sets through SetEntryValue, or through the typed setters the plug-in uses
  // (which hand the store the content, not a Value).
  const auto localSet = [](EntryHandle entry, const std::shared_ptr<Value>& value, bool typed) {
    if (!typed) return SetEntryValue(entry, value);
    Entry e{entry};
    // Only doubles and booleans are told apart here, so the rows may use D and B only; a string
    // step would end up in GetBoolean.
    return value->IsDouble() ? e.SetDouble(value->GetDouble()) : e.SetBoolean(value->GetBoolean());
  };
  // Counts on across both passes so that every row starts on an untyped entry: the seven cases use
  // rule/0 to rule/6 with SetEntryValue, then rule/7 to rule/13 with the typed setters.
  int row = 0;
  for (const bool typed : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string{c.what} + (typed ? ", typed setters" : ", SetEntryValue"));
      const EntryHandle entry = GetEntry(handle(), "rule/" + std::to_string(row++));
      std::shared_ptr<Value> held;
      bool heldAsGiven = false;
      for (const Step& step : c.steps) {
        const bool taken =
            step.remote ? ApplyRemoteValue(entry, step.value) : localSet(entry, step.value, typed);
        EXPECT_EQ(taken, step.accepted)
            << (step.remote ? "remote " : "local ") << TypeName(step.value->type());
        // A refused step leaves held alone, so the checks below also prove that the refusal
        // changed nothing. In the third case, remote 1 and local true are taken and remote 2 is
        // refused, so the entry must still hold true and be a boolean.
        if (taken) {
          held = step.value;
          heldAsGiven = step.remote || !typed;
        }
        // Fatal because the next line dereferences the result. It also protects *held: had a first
        // step been refused, the entry would have no value and the test would stop here.
        ASSERT_TRUE(GetEntryValue(entry));
        EXPECT_TRUE(*GetEntryValue(entry) == *held);
        // Object identity can be checked only when the caller handed over a Value. Remote steps do
        // so in both passes, while a typed local set passes bare content and can be compared by
        // content alone.
        if (heldAsGiven) {
          EXPECT_EQ(GetEntryValue(entry), held) << "a Value given is kept as it is";
        }
        EXPECT_EQ(GetEntryType(entry), held->type());
      }
    }
  }
}

// The second argument of SetDouble is the time. Finding 42 still there at the end shows that the
// refused sets touched neither the content nor the time.
TEST_F(EntryTest, TypedSettersRefuseAnotherType) {
  Entry entry = instance().GetEntry("speed");
  ASSERT_TRUE(entry.SetDouble(0.5, 42));
  EXPECT_FALSE(entry.SetBoolean(true));
  EXPECT_FALSE(entry.SetString("fast"));
  EXPECT_EQ(entry.GetValue()->GetDouble(), 0.5);
  EXPECT_EQ(entry.GetValue()->time(), 42u);
}

// Content number n is n + 0.5 for doubles and "n is odd" for booleans, so 1 and 2 give 1.5 and
// 2.5, or true and false. Neighbouring numbers must differ, or the set of number 2 would not be a
// change of content.
TEST_F(EntryTest, TypedSetsHandReadersOneValueTheyMayKeep) {
  struct Case {
    const char* what;
    std::function<bool(Entry&, int, uint64_t)> set;  // sets content number n at a time
    std::function<bool(const Value&, int)> holds;
  } const cases[] = {
      {"double", [](Entry& e, int n, uint64_t t) { return e.SetDouble(n + 0.5, t); },
       [](const Value& v, int n) { return v.IsDouble() && v.GetDouble() == n + 0.5; }},
      {"boolean", [](Entry& e, int n, uint64_t t) { return e.SetBoolean(n % 2 == 1, t); },
       [](const Value& v, int n) { return v.IsBoolean() && v.GetBoolean() == (n % 2 == 1); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Entry entry = instance().GetEntry(std::string{"kept/"} + c.what);
    ASSERT_TRUE(c.set(entry, 1, 7));
    // Held across all the later sets, so that a store which reused this object for new content
    // would be caught by the checks on first further down.
    const std::shared_ptr<Value> first = entry.GetValue();
    ASSERT_TRUE(first);
    EXPECT_TRUE(c.holds(*first, 1));
    EXPECT_EQ(first->time(), 7u);
    EXPECT_EQ(entry.GetValue(), first) << "two reads without a set share one value";
    ASSERT_TRUE(c.set(entry, 1, 7));
    EXPECT_EQ(entry.GetValue(), first) << "a set to the same value and time changes nothing";

    // Same content with a later time: a shortcut that compared content alone would drop this set
    // and leave the time at 7.
    ASSERT_TRUE(c.set(entry, 1, 8));
    const std::shared_ptr<Value> retimed = entry.GetValue();
    EXPECT_TRUE(c.holds(*retimed, 1));
    EXPECT_EQ(retimed->time(), 8u) << "a new time is kept";

    ASSERT_TRUE(c.set(entry, 2, 9));
    EXPECT_TRUE(c.holds(*entry.GetValue(), 2));
    // What readers took earlier never changes under them.
    EXPECT_TRUE(c.holds(*first, 1));
    EXPECT_EQ(first->time(), 7u);
    EXPECT_TRUE(c.holds(*retimed, 1));
    // Pointers again: the snapshot must hand out the same object as GetValue, not a second one
    // built from the same content.
    EXPECT_EQ(GetEntryInfo(handle(), entry.GetName()).at(0).value, entry.GetValue());

    // Back to an earlier value and time: a change again, which the quick "same value"
    // check must not mistake for a set that changes nothing.
    ASSERT_TRUE(c.set(entry, 1, 8));
    EXPECT_TRUE(c.holds(*entry.GetValue(), 1));
    EXPECT_EQ(entry.GetValue()->time(), 8u);
  }
}

TEST_F(EntryTest, TypedSetAfterAValueSetReplacesIt) {
  Entry entry = instance().GetEntry("mixed");
  const auto given = Value::MakeDouble(1.0, 3);
  ASSERT_TRUE(entry.SetValue(given));
  EXPECT_EQ(entry.GetValue(), given);
  ASSERT_TRUE(entry.SetDouble(2.0));
  EXPECT_EQ(entry.GetValue()->GetDouble(), 2.0);
  // The typed set must put a new value in place and not write into the caller's object, which
  // others may still be reading.
  EXPECT_EQ(given->GetDouble(), 1.0);
  ASSERT_TRUE(entry.SetValue(Value::MakeDouble(3.0)));
  EXPECT_EQ(entry.GetValue()->GetDouble(), 3.0);
  // The typed set of the value held before the Value set is a change.
  ASSERT_TRUE(entry.SetDouble(2.0));
  // The entry went 2.0, 3.0, 2.0. If the typed setter compared with what the last typed set left,
  // and not with what the entry holds now, it would skip this set and 3.0 would remain.
  EXPECT_EQ(entry.GetValue()->GetDouble(), 2.0);
}

TEST_F(EntryTest, NullAndUnassignedValuesAreRefused) {
  const EntryHandle entry = GetEntry(handle(), "e");
  for (const bool remote : {false, true}) {
    SCOPED_TRACE(remote ? "remote" : "local");
    // Both functions take the same arguments, so one body covers both paths. They can share one
    // entry because a refused set leaves it without type or value for the next pass.
    const auto set = remote ? ApplyRemoteValue : SetEntryValue;
    EXPECT_FALSE(set(entry, nullptr));
    EXPECT_FALSE(set(entry, std::make_shared<Value>()));
    EXPECT_EQ(GetEntryType(entry), OSTREL_UNASSIGNED);
    EXPECT_FALSE(GetEntryValue(entry));
  }
}

TEST_F(EntryTest, InvalidHandlesAreRefusedQuietly) {
  // With one entry present, the made-up handle names a live instance that is not empty, so it must
  // be refused for its index alone.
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
  // Removal returns nothing to check; the test passes if both calls simply come back.
  RemoveEntryListener(0);
  RemoveEntryListener(beyond);
}

// On an entry without a type, a remote value supplies the type just as a first local set would.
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
  // Left out of every listing below for want of a value, yet still counted by GetEntryCount: seven
  // valued entries and this one make the 8 at the end.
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
  // The prefix matches whole path names, so the entry "sim/PWM" itself and everything beneath it
  // are listed, but "sim/PWM-1" and "sim/PWMX/a" are not.
  EXPECT_EQ(paths("sim/PWM"), (Paths{"sim/PWM", "sim/PWM/a", "sim/PWM/a/deep", "sim/PWM/b"}));
  // A slash at either end of the prefix makes no difference.
  EXPECT_EQ(paths("/sim/PWM/"), paths("sim/PWM"));
  EXPECT_EQ(paths("sim/PWM/a/deep"), (Paths{"sim/PWM/a/deep"}));
  EXPECT_EQ(paths("nothing"), Paths{});
  // In character order '-' comes before '/', so "sim/PWM-1" sorts between "sim/PWM" and
  // "sim/PWM/a". The matches for "sim/PWM" are therefore not one unbroken run, and a scan of the
  // sorted paths that stopped at the first mismatch would lose the entries beneath it.
  EXPECT_EQ(paths(""), (Paths{"other/x", "sim/PWM", "sim/PWM-1", "sim/PWM/a", "sim/PWM/a/deep",
                              "sim/PWM/b", "sim/PWMX/a"}));
  EXPECT_EQ(GetEntryCount(handle()), 8u);
}

TEST_F(EntryTest, EntryInfoFlagsAreTheUnionOfEveryListenerThatHearsTheEntry) {
  Entry entry = instance().GetEntry("w/speed");
  // Needed before flagsOf is called: entries without a value are not listed, and at(0) would throw
  // on the empty result.
  ASSERT_TRUE(entry.SetDouble(0));
  // Takes a new snapshot on each call, so every check sees the listeners attached at that moment.
  const auto flagsOf = [&] { return GetEntryInfo(handle(), "w/speed").at(0).listenerFlags; };
  const auto ignore = [](const EntryNotification&) {};
  EXPECT_EQ(flagsOf(), 0u);

  const ListenerHandle local = entry.AddListener(ignore, kNotifyLocal);
  const ListenerHandle remote = entry.AddListener(ignore, kNotifyRemote);
  EXPECT_EQ(flagsOf(), kNotifyLocal | kNotifyRemote);
  RemoveEntryListener(local);
  // Removing one listener must take away only the flags that no remaining listener asks for.
  EXPECT_EQ(flagsOf(), kNotifyRemote);
  RemoveEntryListener(remote);
  EXPECT_EQ(flagsOf(), 0u);

  // A prefix listener hears the entry too, when its prefix covers it by whole names.
  const ListenerHandle other = AddPrefixListener(handle(), "w/spee", ignore, kNotifyRemote);
  // "w/spee" is only the start of the name "speed", so this listener does not hear "w/speed" and
  // adds no flag.
  EXPECT_EQ(flagsOf(), 0u);
  const ListenerHandle covering = AddPrefixListener(handle(), "w", ignore, kNotifyRemote);
  EXPECT_EQ(flagsOf(), kNotifyRemote);
  RemoveEntryListener(covering);
  RemoveEntryListener(other);
  EXPECT_EQ(flagsOf(), 0u);
}

}  // namespace
}  // namespace ostrel
