// The update pacing rule, step by step on a clock the test owns: no socket, no sleep.
#include "server/fanout/UpdatePacer.h"
#include "testkit/CaseNames.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace ostrel::detail::server {
namespace {

using std::chrono::milliseconds;
using testkit::PrintTo;
using Clock = UpdatePacer::Clock;

constexpr milliseconds kBatch{1};
constexpr milliseconds kGrace{3000};

enum class Do {
  kChanges,     // changes wait; expect the flush time returned (or none)
  kDue,         // the flush time came with the writer free or not; expect a flush or not
  kSent,        // an update went out
  kWriterFree,  // the writer drained; expect the flush time returned (or none)
  kBacklog,     // queued bytes over the bound (writerFree holds the "over" flag)
  kStop,
  kStall,  // expect the stall deadline (or none) and whether stalled now
};

struct Step {
  int at;  // ms on the test's clock
  Do what;
  std::optional<int> expectAt = std::nullopt;  // ms, for kChanges, kWriterFree, kStall
  bool flag = false;         // kDue: writer free; kBacklog: over the bound; kStall: stalled now
  bool expectFlush = false;  // kDue
  std::optional<int> changedAt = std::nullopt;  // kChanges: the oldest change, when not `at`
  // kChanges: whether the flush goes out after only the batching delay (a quiet client)
  std::optional<bool> expectQuiet = std::nullopt;
};

struct Scenario {
  const char* name;
  int periodMs;
  std::vector<Step> steps;
};

class Pacing : public ::testing::TestWithParam<Scenario> {};

TEST_P(Pacing, FollowsTheRule) {
  const Scenario& s = GetParam();
  UpdatePacer pacer{kBatch, kGrace};
  const Clock::time_point origin{std::chrono::hours{1}};
  const auto t = [&](int ms) { return origin + milliseconds{ms}; };
  const auto ms = [&](std::optional<Clock::time_point> tp) -> std::optional<int> {
    if (!tp) return std::nullopt;
    return static_cast<int>(std::chrono::duration_cast<milliseconds>(*tp - origin).count());
  };
  const milliseconds period{s.periodMs};
  for (std::size_t i = 0; i < s.steps.size(); ++i) {
    const Step& step = s.steps[i];
    SCOPED_TRACE("step " + std::to_string(i) + " at " + std::to_string(step.at) + " ms");
    switch (step.what) {
      case Do::kChanges:
        EXPECT_EQ(ms(pacer.OnChanges(t(step.at), period, t(step.changedAt.value_or(step.at)))),
                  step.expectAt);
        if (step.expectQuiet) {
          EXPECT_EQ(pacer.QuietFlush(), *step.expectQuiet);
        }
        break;
      case Do::kDue:
        EXPECT_EQ(pacer.OnDue(t(step.at), step.flag), step.expectFlush);
        break;
      case Do::kSent:
        pacer.OnSent(t(step.at));
        break;
      case Do::kWriterFree:
        EXPECT_EQ(ms(pacer.OnWriterFree(t(step.at), period)), step.expectAt);
        break;
      case Do::kBacklog:
        pacer.OnBacklog(t(step.at), step.flag);
        break;
      case Do::kStop:
        pacer.Stop();
        break;
      case Do::kStall:
        EXPECT_EQ(ms(pacer.StallDeadline()), step.expectAt);
        EXPECT_EQ(pacer.Stalled(t(step.at)), step.flag);
        break;
    }
  }
}

// A flush that goes out at `at` (scheduled before, writer free).
std::vector<Step> SentAt(int at) {
  return {{at, Do::kDue, std::nullopt, true, true}, {at, Do::kSent}};
}
std::vector<Step> Join(std::vector<std::vector<Step>> parts) {
  std::vector<Step> out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    Rule, Pacing,
    ::testing::Values(
        Scenario{"FirstChangeGoesOutAfterTheBatchingDelayOnly", 600000, {{0, Do::kChanges, 1}}},
        Scenario{"ChangeAfterAQuietTimeIsNotHeldForAFullPeriod", 100,
                 Join({{{0, Do::kChanges, 1}}, SentAt(1), {{500, Do::kChanges, 501}}})},
        Scenario{"BatchingDelayCountsFromTheChange",
                 100,
                 {{3, Do::kChanges, 4, false, false, 3, true},
                  {4, Do::kDue, std::nullopt, true, true},
                  {200, Do::kSent},
                  {500, Do::kChanges, 500, false, false, 400, true},
                  {500, Do::kDue, std::nullopt, true, true},
                  {500, Do::kSent},
                  // Within the period: paced by it, not a quiet client's flush.
                  {530, Do::kChanges, 600, false, false, 520, false},
                  {600, Do::kDue, std::nullopt, true, true},
                  {600, Do::kSent},
                  // The period ends just as the batching delay does: quiet.
                  {699, Do::kChanges, 700, false, false, 699, true}}},
        Scenario{"ChangeSoonAfterAnUpdateWaitsForThePeriod", 100,
                 Join({{{0, Do::kChanges, 1}}, SentAt(1), {{10, Do::kChanges, 101}}})},
        Scenario{"ChangesWhileScheduledScheduleNothingMore",
                 100,
                 {{0, Do::kChanges, 1}, {0, Do::kChanges}, {1, Do::kChanges}}},
        Scenario{"ZeroPeriodSendsEachBatchAtOnce", 0,
                 Join({{{0, Do::kChanges, 1}}, SentAt(1), {{1, Do::kChanges, 2}}})},
        Scenario{"BusyWriterHoldsTheUpdateUntilItDrains", 100,
                 Join({{{0, Do::kChanges, 1}},
                       SentAt(1),
                       {{50, Do::kChanges, 101},
                        {101, Do::kDue, std::nullopt, false, false},
                        {150, Do::kChanges},
                        {400, Do::kWriterFree, 401},
                        {401, Do::kDue, std::nullopt, true, true}}})},
        Scenario{"WriterFreeWithNothingHeldSchedulesNothing", 100,
                 Join({{{0, Do::kChanges, 1}}, SentAt(1), {{5, Do::kWriterFree}}})},
        Scenario{"DrainAfterAFullPeriodFlushesAfterTheBatchingDelay", 100,
                 Join({{{0, Do::kChanges, 1}},
                       SentAt(1),
                       {{10, Do::kChanges, 101},
                        {101, Do::kDue, std::nullopt, false, false},
                        {900, Do::kWriterFree, 901}}})},
        Scenario{"HeldForTheWholeGraceIsStalled",
                 100,
                 {{0, Do::kChanges, 1},
                  {1, Do::kDue, std::nullopt, false, false},
                  {2999, Do::kStall, 3001, false},
                  {3001, Do::kStall, 3001, true}}},
        Scenario{"DrainingInTimeIsNotStalled",
                 100,
                 {{0, Do::kChanges, 1},
                  {1, Do::kDue, std::nullopt, false, false},
                  {2000, Do::kWriterFree, 2001},
                  {2001, Do::kDue, std::nullopt, true, true},
                  {5000, Do::kStall, std::nullopt, false}}},
        Scenario{"HeldAgainStartsTheGraceAnew",
                 100,
                 {{0, Do::kChanges, 1},
                  {1, Do::kDue, std::nullopt, false, false},
                  {2000, Do::kWriterFree, 2001},
                  {2001, Do::kDue, std::nullopt, false, false},
                  {4000, Do::kStall, 5001, false}}},
        Scenario{"BytesOverTheBoundCountAsBehind",
                 100,
                 {{0, Do::kBacklog, std::nullopt, true},
                  {10, Do::kBacklog, std::nullopt, true},
                  {3000, Do::kStall, 3000, true},
                  {3001, Do::kBacklog, std::nullopt, false},
                  {3001, Do::kStall, std::nullopt, false}}},
        Scenario{"StoppedSchedulesNothingAndNeverStalls",
                 100,
                 {{0, Do::kBacklog, std::nullopt, true},
                  {1, Do::kStop},
                  {2, Do::kChanges},
                  {9000, Do::kStall, std::nullopt, false}}},
        Scenario{"DueWithoutASchedulingIsIgnored",
                 100,
                 {{0, Do::kDue, std::nullopt, true, false}, {1, Do::kChanges, 2}}}),
    testkit::CaseName{});

}  // namespace
}  // namespace ostrel::detail::server
