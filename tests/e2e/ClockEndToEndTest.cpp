// The simulated clock from a user's shell: korvane-sim started paused with the plug-in and
// its demo robot, controlled with `ostrel clock` while a client watches the tree. A step
// answers once the robot's iterations have run and their changes are in the table; play,
// pause and speed show in the clock's state; wrong values are one line each and change
// nothing; the host's --until stops the run by itself with exit status 0.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "SimulationHost.h"
#include "ostrel/client/Client.h"
#include "testkit/ChildProcess.h"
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
    auto host = korvane::testing::StartHost(
        KORVANE_SIM_PATH, {"--plugin", KORVANE_PLUGIN_PATH, "--paused"}, {}, kStartLimit, error);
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
