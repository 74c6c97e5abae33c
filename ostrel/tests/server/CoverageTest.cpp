// Which clients cover which entries, as subscriptions and entries come and go.
#include "server/fanout/Coverage.h"
#include "testkit/CaseNames.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ostrel::detail::server {
namespace {

using testkit::PrintTo;
using Clients = std::vector<std::uint32_t>;

// Plays scripted sequences of entries, prefix lists and client removals against one Coverage
// object and compares the clients it reports for each entry. The parameterized test applies a
// scenario's steps in order to the same object, so each step builds on the state left by those
// before it. After a step, expect[i] is compared with the clients of entry i; a step that leaves
// expect empty checks nothing and serves as setup. Lists are compared as vectors, so the order of
// clients counts too.
struct Step {
  enum { kEntry, kPrefixes, kRemove } what;
  std::uint32_t key;                   // the entry or the client
  std::vector<std::string> text = {};  // the entry's path, or the client's prefixes
  // An inner {} states that the entry has no clients, while an entry past the end of the list is
  // not checked at all.
  std::vector<Clients> expect = {};    // then the clients of entries 0, 1, 2, ...
};

struct Scenario {
  const char* name;
  std::vector<Step> steps;
};

class CoverageScenario : public testing::TestWithParam<Scenario> {};

TEST_P(CoverageScenario, CoversExactlyWhatTheSubscriptionsSay) {
  Coverage coverage;
  int n = 0;
  for (const Step& s : GetParam().steps) {
    SCOPED_TRACE("step " + std::to_string(n++));
    switch (s.what) {
      case Step::kEntry:
        // at(0) throws when a kEntry step is written without a path, so a faulty scenario fails
        // instead of reading past the vector.
        coverage.AddEntry(s.key, s.text.at(0));
        break;
      case Step::kPrefixes:
        coverage.SetPrefixes(s.key, s.text);
        break;
      case Step::kRemove:
        coverage.RemoveClient(s.key);
        break;
    }
    // The position in expect doubles as the entry's key, so the entries to be checked must be
    // numbered from 0.
    for (std::uint32_t e = 0; e < s.expect.size(); ++e) {
      EXPECT_EQ(coverage.ClientsOf(e), s.expect[e]) << "entry " << e;
    }
  }
}

// Where client 4 subscribes before client 2, the expected list is still {2, 4}: clients come in
// ascending order of key, not of arrival.
INSTANTIATE_TEST_SUITE_P(
    Coverage, CoverageScenario,
    testing::Values(
        Scenario{"EntriesMadeAfterASubscriptionAreCovered",
                 {{Step::kPrefixes, 0, {"sim/PWM"}},
                  {Step::kEntry, 0, {"sim/PWM/0/speed"}, {{0}}},
                  {Step::kEntry, 1, {"sim/PWMx/0"}, {{0}, {}}},  // a prefix covers whole names
                  {Step::kEntry, 2, {"sim/PWM"}, {{0}, {}, {0}}}}},
        Scenario{"SubscribingCoversEntriesKnownBefore",
                 {{Step::kEntry, 0, {"sim/a"}},
                  {Step::kEntry, 1, {"other/b"}},
                  {Step::kPrefixes, 4, {"sim"}, {{4}, {}}},
                  {Step::kPrefixes, 2, {""}, {{2, 4}, {2}}}}},
        Scenario{"TwoClientsWithDifferentPrefixesEachGetTheirs",
                 {{Step::kPrefixes, 0, {"sim/DIO"}},
                  {Step::kPrefixes, 1, {"sim/PWM", "sim/AI"}},
                  {Step::kEntry, 0, {"sim/DIO/1/value"}},
                  {Step::kEntry, 1, {"sim/PWM/1/speed"}},
                  {Step::kEntry, 2, {"sim/AI/0/voltage"}, {{0}, {1}, {1}}}}},
        Scenario{"UnsubscribingAndLeavingStopTheChanges",
                 {{Step::kEntry, 0, {"sim/a"}},
                  {Step::kEntry, 1, {"sim/b"}},
                  {Step::kPrefixes, 0, {"sim/a", "sim/b"}},
                  {Step::kPrefixes, 1, {"sim"}, {{0, 1}, {0, 1}}},
                  {Step::kPrefixes, 0, {"sim/b"}, {{1}, {0, 1}}},
                  {Step::kRemove, 1, {}, {{}, {0}}},
                  {Step::kPrefixes, 0, {}, {{}, {}}},
                  // A key given again starts with what it is given now.
                  {Step::kPrefixes, 1, {"sim/a"}, {{1}, {}}}}},
        Scenario{"AnEntryAddedTwiceKeepsItsPath",
                 {{Step::kPrefixes, 0, {"sim/a"}},
                  {Step::kEntry, 0, {"sim/a"}},
                  {Step::kEntry, 0, {"sim/b"}, {{0}}}}}),
    testkit::CaseName{});

TEST(Coverage, UnknownEntriesHaveNoClients) {
  Coverage coverage;
  // A client is subscribed first, yet key 12 was never added as an entry, so asking for it must
  // give an empty list.
  coverage.SetPrefixes(0, {""});
  EXPECT_TRUE(coverage.ClientsOf(12).empty());
}

}  // namespace
}  // namespace ostrel::detail::server
