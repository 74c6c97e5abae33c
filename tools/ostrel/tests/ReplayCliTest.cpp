// `ostrel replay` and `ostrel playback` as processes: a recording made by the in-process
// recorder, served by the real program on a free loopback port, controlled by the real
// program, and watched through the client library.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ostrel/HandleFunctions.h"
#include "ostrel/ServerOptions.h"
#include "ostrel/client/Client.h"
#include "testkit/ChildProcess.h"
#include "testkit/ScratchFolder.h"
#include "testkit/WaitUntil.h"

namespace ostrel::cli {
namespace {

using namespace std::chrono_literals;
using korvane::testing::ChildProcess;
using korvane::testing::ChildResult;
using korvane::testing::ScratchFolder;

constexpr auto kRunLimit = 20s;
// Long enough that the recording's two states lie apart on its clock.
constexpr auto kRecordedGap = 300ms;

// Records t/speed 0.5 and t/flag false, then, a moment later, t/speed 0.75.
void WriteRecording(const std::string& file) {
  const InstanceHandle instance = CreateInstance();
  SetEntryValue(GetEntry(instance, "t/speed"), Value::MakeDouble(0.5));
  SetEntryValue(GetEntry(instance, "t/flag"), Value::MakeBoolean(false));
  ServerOptions options;
  options.port = 0;
  options.recordFile = file;
  StartServer(instance, options);
  std::this_thread::sleep_for(kRecordedGap);
  SetEntryValue(GetEntry(instance, "t/speed"), Value::MakeDouble(0.75));
  std::this_thread::sleep_for(kRecordedGap);
  StopServer(instance);
  DestroyInstance(instance);
}

std::optional<std::uint16_t> ServedPort(const std::string& line) {
  const std::string serving = "ostrel replay: serving on http://127.0.0.1:";
  if (line.rfind(serving, 0) != 0) return std::nullopt;
  const std::size_t slash = line.find("/ (", serving.size());
  if (slash == std::string::npos) return std::nullopt;
  const std::string port = line.substr(serving.size(), slash - serving.size());
  if (port.empty() || port.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(std::stoul(port));
}

class ReplayCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(m_folder.path().empty());
    WriteRecording(m_file);
    ASSERT_TRUE(std::filesystem::exists(m_file));
  }
  void TearDown() override {
    if (m_replay && m_replay->Running()) {
      m_replay->Signal(SIGTERM);
      m_replay->Finish(kRunLimit);
    }
  }

  // Starts `ostrel replay FILE args...` on a free port and reads where it serves.
  void StartReplay(std::vector<std::string> args) {
    std::vector<std::string> argv{OSTREL_CLI_PATH, "replay", m_file};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string error;
    auto started = ChildProcess::Start(argv, true, error, {{"OSTREL_PORT", "0"}});
    ASSERT_TRUE(started) << error;
    m_replay.reset();
    m_replay.emplace(std::move(*started));
    const auto line = m_replay->WaitForErrorLine("ostrel replay: serving on ", kRunLimit);
    ASSERT_TRUE(line) << m_replay->Errors();
    const auto port = ServedPort(*line);
    ASSERT_TRUE(port) << *line;
    m_port = *port;
    ASSERT_TRUE(m_client.Connect("127.0.0.1", m_port, 5s)) << "no connection on " << m_port;
  }

  ChildResult Ostrel(const std::vector<std::string>& args) const {
    std::vector<std::string> argv{OSTREL_CLI_PATH, "--port", std::to_string(m_port)};
    argv.insert(argv.end(), args.begin(), args.end());
    return ChildProcess::Run(argv, kRunLimit);
  }

  std::shared_ptr<Value> Held(std::string_view path) {
    auto entry = m_client.Get(path, 5s);
    return entry ? entry->value : nullptr;
  }
  // Waits until the entry at `path` holds `expected`.
  bool Holds(std::string_view path, const Value& expected) {
    return testkit::WaitUntil(
        testkit::Deadline{10s},
        [&] {
          const auto held = Held(path);
          return held && *held == expected;
        },
        10ms);
  }

  ScratchFolder m_folder{"ostrel-replay"};
  std::string m_file = m_folder / "run.mcap";
  std::optional<ChildProcess> m_replay;
  std::uint16_t m_port = 0;
  client::Client m_client;
};

TEST_F(ReplayCliTest, PlaybackPausesPlaysSeeksAndSetsSpeedAndLoop) {
  StartReplay({"--paused"});
  ASSERT_TRUE(Holds("replay/state", *Value::MakeString("paused")));
  EXPECT_EQ(*Held("t/speed"), *Value::MakeDouble(0.5));

  // A seek past the end stops at the end, where the later value holds, and says so.
  ChildResult r = Ostrel({"playback", "seek", "1000"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err.rfind("ostrel: playback seek: 1000.0 s is past the recording's end (it runs 0 "
                        "to ",
                        0),
            0u)
      << r.err;
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  EXPECT_TRUE(Holds("t/speed", *Value::MakeDouble(0.75)));
  const auto duration = Held("replay/duration");
  ASSERT_TRUE(duration);
  EXPECT_TRUE(Holds("replay/time", *duration));
  // Back to the start: the earlier value again; within the recording, without a word.
  r = Ostrel({"playback", "seek", "0"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(Holds("t/speed", *Value::MakeDouble(0.5)));
  // Before the start: the start, and a line saying so.
  r = Ostrel({"playback", "seek", "-5"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err.rfind("ostrel: playback seek: -5.0 s is before the recording's start (it runs "
                        "0 to ",
                        0),
            0u)
      << r.err;
  EXPECT_NE(r.err.find("); seeking 0.0 s\n"), std::string::npos) << r.err;
  EXPECT_TRUE(Holds("replay/time", *Value::MakeDouble(0)));

  const struct {
    std::vector<std::string> args;
    std::string path;
    std::shared_ptr<Value> held;
  } commands[] = {
      {{"playback", "speed", "2"}, "replay/speed", Value::MakeDouble(2)},
      {{"playback", "speed", "0.1"}, "replay/speed", Value::MakeDouble(0.1)},
      {{"playback", "loop", "on"}, "replay/loop", Value::MakeBoolean(true)},
      {{"playback", "play"}, "replay/playing", Value::MakeBoolean(true)},
      {{"playback", "pause"}, "replay/playing", Value::MakeBoolean(false)},
      {{"playback", "loop", "off"}, "replay/loop", Value::MakeBoolean(false)},
  };
  for (const auto& c : commands) {
    r = Ostrel(c.args);
    EXPECT_EQ(r.exitCode, 0) << ::testing::PrintToString(c.args) << ": " << r.err;
    EXPECT_TRUE(Holds(c.path, *c.held)) << ::testing::PrintToString(c.args);
  }
  EXPECT_TRUE(Holds("replay/state", *Value::MakeString("paused")));
}

TEST_F(ReplayCliTest, RefusedWritesExitWithTheirCodeAndTheServersLine) {
  StartReplay({"--paused"});
  const struct {
    std::vector<std::string> args;
    int exitCode;
    std::string code;
  } refusals[] = {
      // The replay's speed range is the replay's to hold.
      {{"playback", "speed", "20"}, 3, "(bad_value)"},
      {{"playback", "speed", "0.05"}, 3, "(bad_value)"},
      // Nothing recorded may be changed.
      {{"set", "t/speed", "1"}, 4, "(read_only)"},
      {{"set", "replay/duration", "1"}, 4, "(read_only)"},
      {{"persist", "t/flag"}, 4, "(read_only)"},
  };
  for (const auto& c : refusals) {
    const ChildResult r = Ostrel(c.args);
    const std::string shown = ::testing::PrintToString(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << shown << ": " << r.err;
    EXPECT_EQ(r.err.rfind("ostrel: ", 0), 0u) << shown << ": " << r.err;
    EXPECT_NE(r.err.find(c.code + "\n"), std::string::npos) << shown << ": " << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << shown << ": " << r.err;
  }
  EXPECT_EQ(*Held("t/speed"), *Value::MakeDouble(0.5));
  EXPECT_EQ(*Held("replay/speed"), *Value::MakeDouble(1));
}

TEST_F(ReplayCliTest, PlayingFromTheStartReachesTheLaterValueAndEnds) {
  StartReplay({"--speed", "10"});
  EXPECT_TRUE(Holds("t/speed", *Value::MakeDouble(0.75)));
  EXPECT_TRUE(Holds("replay/state", *Value::MakeString("ended")));
}

TEST_F(ReplayCliTest, ReplayStopsWithExitZeroOnSigintAndSigterm) {
  for (int signal : {SIGINT, SIGTERM}) {
    StartReplay({"--loop"});
    m_client.Close();
    ASSERT_TRUE(m_replay->Signal(signal));
    const ChildResult r = m_replay->Finish(kRunLimit);
    EXPECT_EQ(r.exitCode, 0) << "signal " << signal << ": " << r.err;
    EXPECT_FALSE(r.timedOut);
  }
}

TEST_F(ReplayCliTest, APortInUseExitsWithSix) {
  const InstanceHandle other = CreateInstance();
  StartServer(other, "", "", 0);
  const unsigned int taken = GetServerStatus(other).port;
  ASSERT_NE(taken, 0u);
  const ChildResult r =
      ChildProcess::Run({OSTREL_CLI_PATH, "--port", std::to_string(taken), "replay", m_file},
                        kRunLimit, {{"OSTREL_PORT", std::nullopt}});
  DestroyInstance(other);
  EXPECT_EQ(r.exitCode, 6) << r.err;
  // The server's one line, which says what to do; no second one restating it.
  EXPECT_EQ(r.err.rfind("ostrel: cannot listen on 127.0.0.1:" + std::to_string(taken) +
                            ": address already in use",
                        0),
            0u)
      << r.err;
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
}

TEST(ReplayCli, AFileThatCannotBeReplayedExitsWithFiveAndOneLine) {
  ScratchFolder folder{"ostrel-replay"};
  const std::string text = folder / "notes.txt";
  std::ofstream{text} << "not a recording\n";
  for (const std::string& file : {folder / "missing.mcap", text}) {
    const ChildResult r =
        ChildProcess::Run({OSTREL_CLI_PATH, "replay", file}, kRunLimit, {{"OSTREL_PORT", "0"}});
    EXPECT_EQ(r.exitCode, 5) << file << ": " << r.err;
    EXPECT_EQ(r.err.rfind("ostrel: replay: cannot replay ", 0), 0u) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  }
}

TEST(ReplayCli, PlaybackWithoutAReplayExitsWithTwoAndSaysHowToStartOne) {
  const InstanceHandle plain = CreateInstance();
  StartServer(plain, "", "", 0);
  const std::string port = std::to_string(GetServerStatus(plain).port);
  const ChildResult r =
      ChildProcess::Run({OSTREL_CLI_PATH, "--port", port, "playback", "pause"}, kRunLimit);
  DestroyInstance(plain);
  EXPECT_EQ(r.exitCode, 2) << r.err;
  EXPECT_EQ(r.err, "ostrel: playback: no replay is served on 127.0.0.1:" + port +
                       ": start one with ostrel replay FILE.mcap\n");
}

TEST_F(ReplayCliTest, TheClockOfAReplayIsNoSimulatedClockAndExitsWithTwoInOneLine) {
  StartReplay({"--paused"});
  const std::string none = "ostrel: clock: the server on 127.0.0.1:" + std::to_string(m_port) +
                           " runs no simulated clock (a replay is controlled with ostrel "
                           "playback)\n";
  for (const std::vector<std::string>& args : {std::vector<std::string>{"clock"},
                                               {"clock", "pause"},
                                               {"clock", "step", "3"},
                                               {"--json", "clock", "speed", "2"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const ChildResult r = Ostrel(args);
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_EQ(r.err, none);
    EXPECT_EQ(r.out, "");
  }
  EXPECT_FALSE(Held("clock/step")) << "a write reached the replay";
  EXPECT_EQ(*Held("replay/state"), *Value::MakeString("paused"));
}

}  // namespace
}  // namespace ostrel::cli
