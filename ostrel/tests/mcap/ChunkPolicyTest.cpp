// When a chunk is closed, step by step on a clock the test owns: no file, no sleep.
#include "mcap/ChunkPolicy.h"
#include "testkit/CaseNames.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace ostrel::detail::mcap {
namespace {

using testkit::PrintTo;

constexpr std::uint64_t kMaxBytes = 100;
constexpr std::uint64_t kMaxAge = 1000;
// The last value the clock can hold, for the case where adding the age would overflow.
constexpr std::uint64_t kEnd = std::numeric_limits<std::uint64_t>::max();

enum class Do {
  kMessage,  // a message at `at`, the chunk now `bytes` long; expect whether it closes
  kDue,      // expect whether the chunk is due at `at`
  kClosed,   // the chunk was written
};

// The defaults are checked too: a row that leaves out `dueAt` demands that no deadline stands
// after the step, and one that leaves out `expect` demands the answer false.
struct Step {
  Do what;
  std::uint64_t at;
  std::uint64_t bytes = 0;
  bool expect = false;
  std::optional<std::uint64_t> dueAt = std::nullopt;  // DueAt() after the step
};

struct Scenario {
  const char* name;
  std::vector<Step> steps;
};

void PrintTo(const Scenario& s, std::ostream* out) { *out << s.name; }

class ChunkClosing : public ::testing::TestWithParam<Scenario> {};

// One policy lives through all the steps of a scenario, so each step depends on those before it.
TEST_P(ChunkClosing, FollowsTheRule) {
  ChunkPolicy policy{{kMaxBytes, kMaxAge}};
  const auto& steps = GetParam().steps;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    SCOPED_TRACE("step " + std::to_string(i) + " at " + std::to_string(step.at));
    switch (step.what) {
      case Do::kMessage:
        EXPECT_EQ(policy.OnMessage(step.at, step.bytes), step.expect);
        break;
      case Do::kDue:
        EXPECT_EQ(policy.Due(step.at), step.expect);
        break;
      case Do::kClosed:
        // Nothing is returned here; the effect shows in DueAt below, which must be empty again.
        policy.OnClosed();
        break;
    }
    // A message that closes the chunk leaves the deadline standing, since the policy only reports
    // that it is time. OnClosed is what clears it.
    EXPECT_EQ(policy.DueAt(), step.dueAt);
  }
}

// Both limits are reached at equality: 99 bytes stay open and 100 close, and a chunk begun at 10
// is not due at 1009 but is at 10 + 1000 = 1010. After OnClosed the next message starts a fresh
// deadline, so 5000 gives 6000. In the last scenario, kEnd - 10 + 1000 would wrap round to 989 and
// make the chunk due at once; the deadline stays at kEnd instead.
INSTANTIATE_TEST_SUITE_P(Rule, ChunkClosing,
                         ::testing::Values(Scenario{"NothingOpenIsNeverDue",
                                                    {{Do::kDue, 0}, {Do::kDue, 5000}}},
                                           Scenario{"ClosesAtTheByteLimit",
                                                    {{Do::kMessage, 0, 40, false, 1000},
                                                     {Do::kMessage, 1, 99, false, 1000},
                                                     {Do::kMessage, 2, 100, true, 1000}}},
                                           Scenario{"ClosesWhenItsFirstMessageIsASecondOld",
                                                    {{Do::kMessage, 10, 1, false, 1010},
                                                     {Do::kDue, 1009, 0, false, 1010},
                                                     {Do::kDue, 1010, 0, true, 1010},
                                                     {Do::kMessage, 1010, 2, true, 1010}}},
                                           Scenario{"AgeCountsFromTheFirstMessageNotTheLast",
                                                    {{Do::kMessage, 0, 1, false, 1000},
                                                     {Do::kMessage, 900, 2, false, 1000},
                                                     {Do::kMessage, 999, 3, false, 1000},
                                                     {Do::kMessage, 1000, 4, true, 1000}}},
                                           Scenario{"TheNextMessageAfterAClosedChunkOpensANewOne",
                                                    {{Do::kMessage, 0, 1, false, 1000},
                                                     {Do::kClosed, 0},
                                                     {Do::kDue, 5000, 0, false},
                                                     {Do::kMessage, 5000, 1, false, 6000},
                                                     {Do::kDue, 6000, 0, true, 6000}}},
                                           Scenario{"ADeadlinePastTheClocksEndSaturates",
                                                    {{Do::kMessage, kEnd - 10, 1, false, kEnd},
                                                     {Do::kDue, kEnd - 1, 0, false, kEnd},
                                                     {Do::kDue, kEnd, 0, true, kEnd}}}),
                         testkit::CaseName{});

}  // namespace
}  // namespace ostrel::detail::mcap
