// The simulated clock from a user's shell: korvane-sim started paused with the plug-in and
// its demo robot, controlled with `ostrel clock` while a client watches the tree. A step
// answers once the robot's iterations have run and their changes are in the table; play,
// pause and speed show in the clock's state; wrong values are one line each and change
// nothing; the host's --until stops the run by itself with exit status 0. `ostrel record`
// of such a run stamps its messages on the simulated clock, as the in-process recorder does.

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "RecordedFile.h"
#include "SimulationHost.h"
#include "ostrel/client/Client.h"
#include "testkit/ChildProcess.h"
#include "testkit/ScratchFolder.h"
#include "testkit/WaitUntil.h"

namespace korvane::e2e {
namespace {

using namespace std::chrono_literals;
using korvane::testing::ChildProcess;
using korvane::testing::ChildResult;
using ostrel::client::Client;
using ostrel::client::Timeout;

constexpr Timeout kWait = 10s;
constexpr auto kStartLimit = 30s;
constexpr auto kCliLimit = 30s;

class ClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    auto host = korvane::testing::StartHost(KORVANE_SIM_PATH, m_hostArgs, {}, kStartLimit, error);
    ASSERT_TRUE(host) << error;
    m_port = std::to_string(host->port);
    if (host->folder) m_folder.emplace(std::move(*host->folder));
    m_host.emplace(std::move(host->process));
    ASSERT_TRUE(m_client.Connect("127.0.0.1", host->port, kWait).ok());
  }
  void TearDown() override {
    if (!m_host) return;
    if (m_host->Running()) {
      ASSERT_TRUE(m_host->Signal(SIGINT));
    }
    const ChildResult result = m_host->Finish(20s);
    EXPECT_EQ(result.exitCode, 0) << result.err;
  }

  ChildResult Ostrel(std::vector<std::string> args) {
    std::vector<std::string> argv{OSTREL_CLI_PATH, "--port", m_port, "--timeout", "20"};
    argv.insert(argv.end(), args.begin(), args.end());
    return ChildProcess::Run(argv, kCliLimit);
  }

  /// The table's value at `path` now, read by the watching client.
  double Number(const std::string& path) {
    auto entry = m_client.Get(path, kWait);
    EXPECT_TRUE(entry.ok()) << path;
    return entry ? entry->value->GetDouble() : -1.0;
  }
  bool Flag(const std::string& path) {
    auto entry = m_client.Get(path, kWait);
    EXPECT_TRUE(entry.ok()) << path;
    return entry && entry->value->GetBoolean();
  }

  std::vector<std::string> m_hostArgs{"--plugin", KORVANE_PLUGIN_PATH, "--paused"};
  std::string m_port;
  std::optional<korvane::testing::ScratchFolder> m_folder;
  std::optional<ChildProcess> m_host;
  Client m_client;
};

TEST_F(ClockTest, AStepAnswersOnceTheRobotsIterationsHaveRunAndTheirChangesAreInTheTable) {
  const ChildResult shown = Ostrel({"clock"});
  EXPECT_EQ(shown.exitCode, 0) << shown.err;
  EXPECT_EQ(shown.out, "paused at 0.000 s (1x, period 0.02 s)\n");
  // Paused at the start: the robot's first iteration (at time 0) has run, the match is in
  // its disabled time, and nothing moves.
  EXPECT_FALSE(Flag("sim/DriverStation/enabled?"));

  // 151 periods: 3.02 s, just past the 3 s of disabled time at the start of the match.
  const ChildResult stepped = Ostrel({"--json", "clock", "step", "151"});
  EXPECT_EQ(stepped.exitCode, 0) << stepped.err;
  EXPECT_EQ(stepped.out,
            R"({"state":"paused","time":3.02,"playing":false,"speed":1,"fast":false,"period":0.02})"
            "\n");
  // Read after the answer, with no wait: the iteration at 3.02 s has published already.
  EXPECT_EQ(Number("clock/time"), 3.02);
  EXPECT_TRUE(Flag("sim/DriverStation/enabled?"));
  EXPECT_NEAR(Number("sim/DriverStation/match_time"), 14.98, 1e-9);

  // One more, the default: exactly one period later, still paused.
  const ChildResult one = Ostrel({"clock", "step"});
  EXPECT_EQ(one.exitCode, 0) << one.err;
  EXPECT_EQ(one.out, "paused at 3.040 s (1x, period 0.02 s)\n");
  EXPECT_NEAR(Number("sim/DriverStation/match_time"), 14.96, 1e-9);
}

TEST_F(ClockTest, PlayPauseAndSpeedShowInTheClocksStateAndWrongValuesChangeNothing) {
  const struct {
    std::vector<std::string> args;
    int exitCode;
    std::string outStart;  // the printed state, up to the time
    std::string errHas;
  } steps[] = {
      {{"clock", "speed", "2"}, 0, "paused at 0.000 s (2x", ""},
      {{"clock", "play"}, 0, "playing at ", ""},
      {{"clock", "speed", "0.5"}, 0, "playing at ", ""},
      {{"clock", "speed", "11"}, 3, "", "clock/speed not set: the speed must be a number from 0.1"},
      {{"clock", "speed", "0.09"}, 3, "", "from 0.1 to 10 (bad_value)"},
      {{"clock", "pause"}, 0, "paused at ", ""},
      {{"clock", "step", "0"}, 64, "", "whole number of robot periods from 1 to 1000000 ('0'"},
      {{"clock", "step", "-1"}, 64, "", "('-1' is none)"},
      {{"clock", "step", "nan"}, 64, "", "('nan' is none)"},
      {{"clock", "step", "abc"}, 64, "", "('abc' is none)"},
      {{"clock", "step", "1.5"}, 64, "", "('1.5' is none)"},
      {{"clock", "speed", "abc"}, 64, "", "speed takes a factor from 0.1 to 10"},
      {{"clock", "pause", "now"}, 64, "", "pause takes no value"},
      {{"clock", "rewind"}, 64, "", "rewind"},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(::testing::PrintToString(s.args));
    const double before = Number("clock/time");
    const ChildResult result = Ostrel(s.args);
    EXPECT_EQ(result.exitCode, s.exitCode) << result.err;
    EXPECT_EQ(result.out.rfind(s.outStart, 0), 0u) << result.out;
    if (s.exitCode != 0) {
      EXPECT_EQ(result.out, "");
      ASSERT_FALSE(result.err.empty());
      EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << "one line: " << result.err;
      EXPECT_NE(result.err.find(s.errHas), std::string::npos) << result.err;
      if (s.args.size() > 1 && s.args[1] == "step") {
        EXPECT_EQ(Number("clock/time"), before) << "a refused step ran";
      }
    }
  }
  EXPECT_EQ(Number("clock/speed"), 0.5);
  EXPECT_FALSE(Flag("clock/playing"));
}

// Two `ostrel record`s of a run played at half speed, paused for a second of wall time, then
// stepped: one whose prefix leaves the clock's table out, one of everything. Each file's
// log times are the run's start plus the simulated time: the file spans the simulated
// seconds (not the three or more of wall time they took), the pause leaves no gap, and the
// metadata says so and keeps the clock's changes. Stamped on arrival (as before), the span
// was the wall time's and the pause a gap of a second; without the clock's own
// subscription, the first file was on the wall clock; written whatever the prefix, the
// clock's entries were in the first file.
// The host records the run itself as well (korvane-sim --record run.mcap, in its folder).
class RecordedClockTest : public ClockTest {
 protected:
  RecordedClockTest() { m_hostArgs.insert(m_hostArgs.end(), {"--record", "run.mcap"}); }
};

TEST_F(RecordedClockTest, NetworkRecordingsAreOnSimulatedTimeThroughASpeedAndAPause) {
  korvane::testing::ScratchFolder folder{"ostrel-record-clock"};
  struct Recording {
    std::string file;
    std::vector<std::string> prefix;
    bool clockTable;  // whether the clock's own table is recorded
  };
  const Recording recordings[] = {
      {(folder / "ds.mcap").string(), {"--prefix", "sim/DriverStation"}, false},
      {(folder / "all.mcap").string(), {}, true},
  };
  // Past the match's disabled start, so that the driver station changes at every period.
  ASSERT_EQ(Ostrel({"clock", "step", "151"}).exitCode, 0);
  ASSERT_TRUE(m_client.Subscribe("clock", kWait).ok());
  std::vector<ChildProcess> recorders;
  for (const Recording& r : recordings) {
    std::vector<std::string> argv{OSTREL_CLI_PATH, "--port", m_port, "record", r.file};
    argv.insert(argv.end(), r.prefix.begin(), r.prefix.end());
    std::string error;
    auto recorder = ChildProcess::Start(argv, true, error);
    ASSERT_TRUE(recorder) << error;
    recorders.push_back(std::move(*recorder));
    // Its part file is made once it has subscribed and heard the clock.
    ASSERT_TRUE(testkit::WaitUntil(
        kCliLimit, [&] { return std::filesystem::exists(r.file + ".part"); }, 5ms));
  }

  ASSERT_EQ(Ostrel({"clock", "speed", "0.5"}).exitCode, 0);
  ASSERT_EQ(Ostrel({"clock", "play"}).exitCode, 0);
  // At half speed a simulated second takes at least two of wall time.
  ASSERT_TRUE(testkit::WaitUntil(
      60s, [&] { return Number("clock/time") >= 4.02; }, 10ms));
  ASSERT_EQ(Ostrel({"clock", "pause"}).exitCode, 0);
  const double paused = Number("clock/time");
  // The paused stretch: for a second of wall time, simulated time does not move.
  EXPECT_FALSE(testkit::WaitUntil(
      1s, [&] { return Number("clock/time") != paused; }, 20ms));
  ASSERT_EQ(Ostrel({"clock", "step", "10"}).exitCode, 0);
  const double end = Number("clock/time");
  // The step's last tick has gone out to subscribers (the recorders take what is on its
  // way when they stop).
  ASSERT_TRUE(testkit::WaitUntil(kWait, [&] {
    auto update = m_client.NextUpdate(kWait);
    if (!update) return false;
    return std::any_of(update->begin(), update->end(), [&](const auto& e) {
      return e.path == "clock/time" && e.value->GetDouble() == end;
    });
  }));

  std::vector<std::uint64_t> runStarts;
  for (std::size_t i = 0; i < recorders.size(); ++i) {
    const Recording& r = recordings[i];
    SCOPED_TRACE(r.file);
    ASSERT_TRUE(recorders[i].Signal(SIGINT));
    const ChildResult result = recorders[i].Finish(20s);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const ostrel::testing::RecordedFile read = ostrel::testing::ReadRecordedFile(r.file);
    ASSERT_EQ(read.start.at("clock"), "simulated");
    EXPECT_EQ(read.start.at("recorder"), "network");
    EXPECT_EQ(read.start.at("start_simulated_s"), "3.020000000");
    EXPECT_NEAR(std::stod(read.end.at("end_simulated_s")), end, 1e-9);
    const std::uint64_t runStart = std::stoull(read.start.at("run_start_time_ns"));
    const auto endNs = static_cast<std::uint64_t>(std::llround(end * 1e9));
    ASSERT_FALSE(read.logTimes.empty());
    EXPECT_EQ(read.logTimes.front(), runStart + 3'020'000'000u);
    EXPECT_EQ(read.logTimes.back(), runStart + endNs);
    EXPECT_EQ(std::stoull(read.end.at("end_time_ns")), runStart + endNs);
    // The wall clock took far longer: the half speed and the pause are not in the file.
    const std::uint64_t wallSpan = std::stoull(read.end.at("end_wall_time_ns")) -
                                   std::stoull(read.start.at("start_wall_time_ns"));
    EXPECT_GE(wallSpan, 3'000'000'000u);
    std::uint64_t widestGap = 0;
    for (std::size_t m = 1; m < read.logTimes.size(); ++m) {
      widestGap = std::max(widestGap, read.logTimes[m] - read.logTimes[m - 1]);
    }
    // At most the step's 0.2 s and a coalescing period; the pause made a second.
    EXPECT_LT(widestGap, 500'000'000u);
    const std::string& changes = read.end.at("clock_changes");
    EXPECT_NE(changes.find(R"("state":"playing","speed":0.5)"), std::string::npos) << changes;
    EXPECT_NE(changes.find(R"("state":"paused","speed":0.5)"), std::string::npos) << changes;
    const bool clockTopic =
        std::any_of(read.topics.begin(), read.topics.end(),
                    [](const std::string& t) { return t.starts_with("/clock"); });
    EXPECT_EQ(clockTopic, r.clockTable);
    runStarts.push_back(runStart);
  }
  // Every file of the run, the host's own too, is on one time base: the run's start (the
  // table's start moved by a millisecond, the files were a millisecond apart).
  ASSERT_TRUE(m_host->Signal(SIGINT));
  const ChildResult host = m_host->Finish(20s);
  m_host.reset();
  ASSERT_EQ(host.exitCode, 0) << host.err;
  const ostrel::testing::RecordedFile own =
      ostrel::testing::ReadRecordedFile(*m_folder / "run.mcap");
  ASSERT_EQ(own.start.at("clock"), "simulated");
  const std::uint64_t ownStart = std::stoull(own.start.at("run_start_time_ns"));
  for (const std::uint64_t runStart : runStarts) {
    // A double holds the epoch's seconds to a fraction of a microsecond.
    EXPECT_LE(std::max(runStart, ownStart) - std::min(runStart, ownStart), 1000u);
  }
}

// The host's --until: an unthrottled run to its end time stops by itself, cleanly, with
// its recording complete; without a robot, simulated time runs all the same.
TEST(ClockUntil, AFastRunStopsItselfAtItsEndTimeWithExitStatusZero) {
  for (const bool robot : {true, false}) {
    SCOPED_TRACE(robot ? "the demo robot" : "--no-robot");
    korvane::testing::ScratchFolder folder;
    std::vector<std::string> argv{KORVANE_SIM_PATH, "--plugin", KORVANE_PLUGIN_PATH, "--fast",
                                  "--until",        "30",       "--record",          "run.mcap"};
    if (!robot) argv.emplace_back("--no-robot");
    std::string error;
    auto host = ChildProcess::Start(argv, true, error, {{"OSTREL_PORT", "0"}}, folder.path());
    ASSERT_TRUE(host) << error;
    const ChildResult result = host->Finish(60s);
    EXPECT_FALSE(result.timedOut) << "the run did not end at --until";
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.err.find("korvane-sim: recorded run.mcap: 30.0 s, "), std::string::npos)
        << result.err;
    EXPECT_TRUE(std::filesystem::exists(folder / "run.mcap"));
    EXPECT_FALSE(std::filesystem::exists(folder / "run.mcap.part"));
  }
}

}  // namespace
}  // namespace korvane::e2e
