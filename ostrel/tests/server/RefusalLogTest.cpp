// A crowd refused at the door costs a few lines: the first at once, then one per interval
// that counts the refusals it stands for.
#include "server/RefusalLog.h"

#include <gtest/gtest.h>

namespace ostrel::detail::server {
namespace {

using namespace std::chrono_literals;

TEST(RefusalLog, WritesTheFirstRefusalThenOneLinePerIntervalCountingTheRest) {
  struct Step {
    std::chrono::milliseconds at;
    const char* expected;  // null: no line
  };
  RefusalLog log{10s};
  const RefusalLog::Clock::time_point start{};
  // Breaking the guard (a line for every refusal) wrote the lines expected as null.
  for (const Step& step : {
           Step{0ms, "full"},
           Step{1ms, nullptr},
           Step{9999ms, nullptr},
           Step{10000ms, "full (and 2 more refused since the last such line)"},
           Step{10001ms, nullptr},
           Step{60000ms, "full (and 1 more refused since the last such line)"},
           Step{70000ms, "full"},
       }) {
    const auto line = log.Refused(start + step.at, "full");
    if (step.expected == nullptr) {
      EXPECT_FALSE(line) << "at " << step.at.count() << " ms: " << *line;
    } else {
      ASSERT_TRUE(line) << "at " << step.at.count() << " ms";
      EXPECT_EQ(*line, step.expected) << "at " << step.at.count() << " ms";
    }
  }
}

}  // namespace
}  // namespace ostrel::detail::server
