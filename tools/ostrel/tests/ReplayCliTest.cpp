// `ostrel replay` and `ostrel playback` as processes: a recording written with explicit log
// times, served by the real program on a free loopback port, controlled by the real program,
// and watched through the client library and as a Foxglove client, which hears the replay
// itself report its state.

#include <gtest/gtest.h>

#include <signal.h>

#include <bit>
#include <chrono>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "SmallRecording.h"
#include "ostrel/HandleFunctions.h"
#include "ostrel/ServerOptions.h"
#include "ostrel/client/Client.h"
#include "testkit/ChildProcess.h"
#include "testkit/RawSocket.h"
#include "testkit/ScratchFolder.h"
#include "testkit/WaitUntil.h"
#include "testkit/WebSocketFrames.h"

namespace ostrel::cli {
namespace {

using namespace std::chrono_literals;
using korvane::testing::ChildProcess;
using korvane::testing::ChildResult;
using korvane::testing::ScratchFolder;
using replay_testing::kSecond;
using replay_testing::kStart;

constexpr auto kRunLimit = 20s;
// The recording: t/count counts from 0 to kLastCount, one step every kStep; t/flag turns on
// halfway. Four seconds long.
constexpr int kLastCount = 80;
constexpr std::uint64_t kStep = kSecond / 20;
constexpr double kDuration = 4.0;

void WriteRecording(const std::filesystem::path& file) {
  std::vector<replay_testing::Change> changes{
      {kStart, 0, "t/count", Value::MakeDouble(0)},
      {kStart, 1, "t/flag", Value::MakeBoolean(false)},
  };
  for (int k = 1; k <= kLastCount; ++k) {
    const std::uint64_t time = kStart + static_cast<std::uint64_t>(k) * kStep;
    changes.push_back({time, 0, "t/count", Value::MakeDouble(k)});
    if (k == kLastCount / 2) changes.push_back({time, 1, "t/flag", Value::MakeBoolean(true)});
  }
  replay_testing::Record(file, changes);
}

// Takes the port from the line that the replay prints once it serves: the digits between the fixed
// beginning and "/ (". With 41234 there, the result is 41234; a line of another form gives
// nullopt.
std::optional<std::uint16_t> ServedPort(const std::string& line) {
  const std::string serving = "ostrel replay: serving on http://127.0.0.1:";
  if (line.rfind(serving, 0) != 0) return std::nullopt;
  const std::size_t slash = line.find("/ (", serving.size());
  if (slash == std::string::npos) return std::nullopt;
  const std::string port = line.substr(serving.size(), slash - serving.size());
  // Only digits may reach stoul, which would throw on text without a number and accept a sign or
  // leading spaces.
  if (port.empty() || port.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(std::stoul(port));
}

// A Foxglove client of the replay. Its playbackState messages are the replay's own account
// of what it does (status, time, speed), told to every client after a write to the replay
// table; its time messages come from the replay's clock. Read in the test's thread only.
class FoxgloveWatch {
 public:
  enum class Status : std::uint8_t { kPlaying = 0, kPaused = 1, kEnded = 3 };
  struct State {
    Status status = Status::kPaused;
    std::uint64_t timeNs = 0;
    float speed = 0.0F;
  };

  explicit FoxgloveWatch(std::uint16_t port) : m_socket{port} {
    if (!m_socket.Connected()) return;
    testkit::Upgrade upgrade =
        testkit::UpgradeToWebSocket(m_socket, testkit::Clock::now() + 10s, "foxglove.sdk.v1");
    m_open = upgrade.accepted;
    m_buffer = std::move(upgrade.rest);
    // States go only to clients that speak playback control: a pause at 1x, which changes
    // nothing on a replay started paused, shows that this one does.
    if (m_open)
      m_open = m_socket.WriteAll(
          testkit::EncodeFrame({.opcode = testkit::kOpBinary, .payload = PauseAtOneTimes()}),
          testkit::Clock::now() + 5s);
  }

  bool Open() const { return m_open; }
  /// Reads until `done()` holds, for at most 10 s; returns whether it held.
  template <typename Done>
  bool Until(Done done) {
    const testkit::Deadline deadline{10s};
    return testkit::WaitUntil(deadline, [&] {
      TakeFrames();
      if (done()) return true;
      if (m_socket.ReadSome(m_buffer, testkit::Clock::now() + deadline.Left()) !=
          testkit::RawSocket::Read::kData) {
        return done();
      }
      TakeFrames();
      return done();
    });
  }
  /// Reads until the replay reports a state that `match` accepts; returns it.
  template <typename Match>
  std::optional<State> Reported(Match match) {
    std::optional<State> found;
    Until([&] {
      for (; m_checked < m_states.size() && !found; ++m_checked) {
        if (match(m_states[m_checked])) found = m_states[m_checked];
      }
      return found.has_value();
    });
    return found;
  }
  /// Every state and time the replay reported from the next one on.
  std::size_t Mark() const { return m_states.size(); }
  std::vector<State> StatesSince(std::size_t mark) const {
    return {m_states.begin() + static_cast<std::ptrdiff_t>(mark), m_states.end()};
  }
  const std::vector<std::uint64_t>& Times() const { return m_times; }

 private:
  template <typename T>
  static T Read(const std::string& bytes, std::size_t at) {
    T value{};
    std::memcpy(&value, bytes.data() + at, sizeof value);  // little-endian, as this machine
    return value;
  }
  // A playbackControlRequest: opcode, pause, speed 1, no seek, and a request id.
  static std::string PauseAtOneTimes() {
    const std::string id = "hear-states";
    std::string request{static_cast<char>(0x03), static_cast<char>(1)};
    const auto speed = std::bit_cast<std::uint32_t>(1.0F);
    request.append(reinterpret_cast<const char*>(&speed), sizeof speed);  // little-endian
    request.append(1 + 8, '\0');                                          // had_seek 0, seek time 0
    const auto length = static_cast<std::uint32_t>(id.size());
    request.append(reinterpret_cast<const char*>(&length), sizeof length);
    return request + id;
  }
  void TakeFrames() {
    while (auto frame = testkit::TakeFrame(m_buffer)) {
      const std::string& p = frame->payload;
      if (frame->opcode == testkit::kOpPing) {
        m_socket.WriteAll(testkit::EncodeFrame({.opcode = testkit::kOpPong, .payload = p}),
                          testkit::Clock::now() + 5s);
      } else if (frame->opcode == testkit::kOpBinary && p.size() >= 9 && p[0] == 0x02) {
        m_times.push_back(Read<std::uint64_t>(p, 1));
      } else if (frame->opcode == testkit::kOpBinary && p.size() >= 14 && p[0] == 0x05) {
        m_states.push_back({static_cast<Status>(p[1]), Read<std::uint64_t>(p, 2),
                            std::bit_cast<float>(Read<std::uint32_t>(p, 10))});
      }
    }
  }

  testkit::RawSocket m_socket;
  bool m_open = false;
  std::string m_buffer;
  std::vector<State> m_states;
  std::size_t m_checked = 0;
  std::vector<std::uint64_t> m_times;
};

class ReplayCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(m_folder.path().empty());
    WriteRecording(m_file);
    ASSERT_TRUE(std::filesystem::exists(m_file));
  }
  void TearDown() override {
    // Covers a test that left its replay running, and one whose SetUp failed before there was any.
    // SIGTERM lets the replay end by itself; Finish kills it if it does not.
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
    // The free port is asked for through the environment, because the --port option refuses 0.
    auto started = ChildProcess::Start(argv, true, error, {{"OSTREL_PORT", "0"}});
    ASSERT_TRUE(started) << error;
    m_replay.reset();
    // ChildProcess can be moved but not assigned, so the new one is built in place. The reset
    // before it ends a replay from an earlier round.
    m_replay.emplace(std::move(*started));
    // The port is known only from this line, so nothing can connect before it has been read.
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
  // Runs `ostrel playback args...`, which must succeed quietly.
  void Playback(const std::vector<std::string>& args) const {
    std::vector<std::string> argv{"playback"};
    argv.insert(argv.end(), args.begin(), args.end());
    const ChildResult r = Ostrel(argv);
    EXPECT_EQ(r.exitCode, 0) << ::testing::PrintToString(args) << ": " << r.err;
    EXPECT_EQ(r.err, "") << ::testing::PrintToString(args);
  }

  std::shared_ptr<Value> Held(std::string_view path) {
    auto entry = m_client.Get(path, 5s);
    return entry ? entry->value : nullptr;
  }
  double HeldDouble(std::string_view path) {
    const auto held = Held(path);
    return held && held->IsDouble() ? held->GetDouble() : -1.0;
  }
  // Waits until the entry at `path` holds a value that `accept` takes.
  template <typename Accept>
  bool HoldsSuch(std::string_view path, Accept accept) {
    return testkit::WaitUntil(
        testkit::Deadline{10s},
        [&] {
          const auto held = Held(path);
          return held && accept(*held);
        },
        10ms);
  }
  bool Holds(std::string_view path, const Value& expected) {
    return HoldsSuch(path, [&](const Value& held) { return held == expected; });
  }

  // The order matters: m_file is built from m_folder, and members are destroyed in reverse, so the
  // child is gone before its folder is.
  ScratchFolder m_folder{"ostrel-replay"};
  std::string m_file = m_folder / "run.mcap";
  std::optional<ChildProcess> m_replay;
  std::uint16_t m_port = 0;
  client::Client m_client;
};

using Status = FoxgloveWatch::Status;

TEST_F(ReplayCliTest, PlaybackCommandsAreCarriedOutByTheReplay) {
  StartReplay({"--paused"});
  ASSERT_TRUE(Holds("replay/state", *Value::MakeString("paused")));
  EXPECT_EQ(*Held("t/count"), *Value::MakeDouble(0));
  EXPECT_EQ(HeldDouble("replay/duration"), kDuration);
  FoxgloveWatch fox{m_port};
  ASSERT_TRUE(fox.Open());

  // A seek past the end stops at the end, where the last values hold, and says so.
  ChildResult r = Ostrel({"playback", "seek", "1000"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err.rfind("ostrel: playback seek: 1000.0 s is past the recording's end (it runs 0 "
                        "to ",
                        0),
            0u)
      << r.err;
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  EXPECT_TRUE(Holds("t/count", *Value::MakeDouble(kLastCount)));
  EXPECT_TRUE(Holds("t/flag", *Value::MakeBoolean(true)));
  EXPECT_TRUE(Holds("replay/time", *Value::MakeDouble(kDuration)));
  // Back to the start: the first values again; within the recording, without a word.
  Playback({"seek", "0"});
  EXPECT_TRUE(Holds("t/count", *Value::MakeDouble(0)));
  EXPECT_TRUE(Holds("t/flag", *Value::MakeBoolean(false)));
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

  // Each speed is the replay's once it says so, not once the table holds what was written.
  // With the replay deaf to replay/speed, no such report came.
  for (const char* speed : {"2", "0.1", "0.5"}) {
    Playback({"speed", speed});
    EXPECT_TRUE(fox.Reported([&](const FoxgloveWatch::State& s) {
      return s.speed == std::stof(speed) && s.status == Status::kPaused;
    })) << "the replay never reported speed "
        << speed;
  }

  // Play: the replay says it plays, its clock moves and the recorded values change. With
  // the replay deaf to play, none of the three happened.
  Playback({"play"});
  EXPECT_TRUE(fox.Reported([](const auto& s) { return s.status == Status::kPlaying; }));
  EXPECT_TRUE(fox.Until([&] { return !fox.Times().empty() && fox.Times().back() > kStart; }))
      << "the replay's clock did not move";
  EXPECT_TRUE(HoldsSuch("t/count", [](const Value& v) { return v.GetDouble() >= 2; }));

  // Pause: the replay stops at one time and stays there. Counted by what it reports, not by
  // a wait: while paused, every further command's report gives the same time, as does the
  // table, and no recorded value moves. With the replay deaf to pause, it reported playing.
  Playback({"pause"});
  const auto paused = fox.Reported([](const auto& s) { return s.status == Status::kPaused; });
  ASSERT_TRUE(paused) << "the replay never reported a pause";
  const auto count = Held("t/count");
  const std::size_t mark = fox.Mark();
  for (const char* speed : {"1", "2", "1"}) Playback({"speed", speed});
  ASSERT_TRUE(fox.Until([&] { return fox.StatesSince(mark).size() >= 3; }))
      << "the replay reported " << fox.StatesSince(mark).size() << " of 3 speed changes";
  for (const FoxgloveWatch::State& s : fox.StatesSince(mark)) {
    EXPECT_EQ(s.status, Status::kPaused);
    EXPECT_EQ(s.timeNs, paused->timeNs) << "the paused replay's time moved";
  }
  EXPECT_EQ(fox.Times().back(), paused->timeNs);
  EXPECT_EQ(HeldDouble("replay/time"), static_cast<double>(paused->timeNs - kStart) / 1e9);
  EXPECT_EQ(*Held("t/count"), *count);

  // Loop on: played to its end, the replay wraps to the start and plays on (deaf to loop
  // on, it ended instead).
  Playback({"loop", "on"});
  Playback({"seek", "3.8"});
  Playback({"play"});
  EXPECT_TRUE(HoldsSuch("replay/time", [](const Value& t) { return t.GetDouble() < 3.0; }))
      << "the replay did not wrap";
  EXPECT_EQ(*Held("replay/state"), *Value::MakeString("playing"));
  // Loop off: the next time it reaches the end, it ends there (deaf to loop off, it wrapped
  // again and never ended).
  Playback({"loop", "off"});
  Playback({"seek", "3.8"});
  EXPECT_TRUE(Holds("replay/state", *Value::MakeString("ended")));
  EXPECT_TRUE(fox.Reported([](const auto& s) { return s.status == Status::kEnded; }));
  EXPECT_EQ(*Held("t/count"), *Value::MakeDouble(kLastCount));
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
      {{"set", "t/count", "1"}, 4, "(read_only)"},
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
  EXPECT_EQ(*Held("t/count"), *Value::MakeDouble(0));
  EXPECT_EQ(*Held("replay/speed"), *Value::MakeDouble(1));
}

TEST_F(ReplayCliTest, PlayingFromTheStartReachesTheLaterValueAndEnds) {
  StartReplay({"--speed", "10"});
  EXPECT_TRUE(Holds("t/count", *Value::MakeDouble(kLastCount)));
  EXPECT_TRUE(Holds("replay/state", *Value::MakeString("ended")));
}

TEST_F(ReplayCliTest, ReplayStopsWithExitZeroOnSigintAndSigterm) {
  for (int signal : {SIGINT, SIGTERM}) {
    // With --loop the playback does not end by itself, so the signal is what stops the replay.
    StartReplay({"--loop"});
    // The connection is given up before the server goes; the next round's StartReplay connects
    // again.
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
  for (const std::string& file : {(folder / "missing.mcap").string(), text}) {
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
  // The instance can go before the checks, since the port was saved as text. The server did
  // answer, so code 2 is expected and not the 1 of a refused connection.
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
