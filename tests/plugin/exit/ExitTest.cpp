// A host that ends its process while threads set values and a client writes, with no
// orderly stop: every run must end cleanly, whichever way the process ends. A use of a
// destroyed provider or record shows as a crash, a "pure virtual method called" abort or,
// under the sanitizers, a report and a failed exit status; the runs are repeated because
// such a fault shows in some runs only.

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "testkit/ChildProcess.h"

namespace {

using korvane::testing::ChildProcess;

constexpr int kRunsPerWay = 10;

class ExitingHost : public ::testing::TestWithParam<const char*> {};

TEST_P(ExitingHost, EndsCleanlyWhileThreadsSetValuesAndAClientWrites) {
  for (int run = 1; run <= kRunsPerWay; ++run) {
    const auto result =
        ChildProcess::Run({KORVANE_EXITING_HOST, GetParam()}, std::chrono::seconds{60});
    ASSERT_FALSE(result.timedOut) << "run " << run << " hung at exit:\n" << result.err;
    EXPECT_EQ(result.signal, 0) << "run " << run << " ended by a signal:\n" << result.err;
    EXPECT_EQ(result.exitCode, 0) << "run " << run << ":\n" << result.err;
    EXPECT_EQ(result.err.find("pure virtual"), std::string::npos) << result.err;
    if (HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(EveryWayOut, ExitingHost, ::testing::Values("exit", "return"),
                         [](const auto& row) { return std::string{row.param}; });

}  // namespace
