// What `ostrel replay`, `ostrel record` and `ostrel playback` say about files and inputs
// they cannot use: one line each (and, for a recording none of whose channels can be
// replayed, one line per channel before it), saying what happened and what to do, with
// the documented exit code; never a hang, never a line a recording wrote itself.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "RecordedFile.h"
#include "mcap/McapWriter.h"
#include "ostrel/HandleFunctions.h"
#include "ostrel/ServerOptions.h"
#include "recording/RecordingMetadata.h"
#include "testkit/ChildProcess.h"
#include "testkit/Interruptible.h"
#include "testkit/OutputLines.h"
#include "testkit/ScratchFolder.h"
#include "testkit/WaitUntil.h"

namespace ostrel::cli {
namespace {

namespace fs = std::filesystem;
namespace mcap = detail::mcap;
using namespace std::chrono_literals;
using korvane::testing::ChildProcess;
using korvane::testing::ChildResult;
using korvane::testing::Lines;
using korvane::testing::ScratchFolder;

constexpr auto kRunLimit = 20s;
constexpr std::uint64_t kT0 = 1'700'000'000'000'000'000;
constexpr const char* kSchema = R"({"type":"object","properties":{"x":{"type":"number"}}})";

// A recording written by the MCAP room's writer: channels given as (topic, message
// encoding), each with one message {"x":1} under a schema of its own.
void WriteChannels(const std::string& file,
                   const std::vector<std::pair<std::string, std::string>>& channels) {
  auto writer = mcap::McapWriter::Open(file, {});
  ASSERT_TRUE(writer) << writer.error().message;
  std::uint64_t at = kT0;
  for (const auto& [topic, encoding] : channels) {
    auto schema = writer->AddSchema("s", "jsonschema", kSchema);
    ASSERT_TRUE(schema);
    auto channel = writer->AddChannel(*schema, topic, encoding);
    ASSERT_TRUE(channel);
    ASSERT_TRUE(writer->Write({*channel, 0, at, at, R"({"x":1})"}, 0));
    at += 1'000'000;
  }
  ASSERT_TRUE(writer->Close());
}

// A recording of two changes a second apart, by the in-process recorder.
void WriteRecording(const std::string& file) {
  WriteChannels(file, {{"/sim/A", "json"}, {"/sim/B", "json"}});
}

struct ReplayRow {
  const char* name;
  // Makes the file to replay in `folder` and returns its path.
  std::function<std::string(const ScratchFolder& folder)> make;
  int exitCode;
  // Each line of standard error, as its start; the last is the refusal.
  std::vector<std::string> lineStarts;
  // Text the refusal holds besides its start.
  std::string refusalHas;
};

// Before: a FIFO hung in open until Ctrl-C; a file damaged at its start said "it holds no
// messages"; with every channel skipped no reason was printed; a topic's newline began a
// line of its own.
TEST(RecordingFilesCli, FilesReplayCannotUseAreRefusedWithOneLineEach) {
  ScratchFolder folder{"ostrel-files"};
  const std::vector<ReplayRow> rows = {
      {"a FIFO with no writer",
       [](const ScratchFolder& f) {
         const std::string fifo = f / "run.mcap";
         EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
         return fifo;
       },
       5,
       {"ostrel: replay: cannot replay "},
       "it is a FIFO (a named pipe), not a recording file"},
      {"a folder",
       [](const ScratchFolder& f) {
         const std::string dir = f / "run.mcap";
         fs::create_directory(dir);
         return dir;
       },
       5,
       {"ostrel: replay: cannot replay "},
       "it is a folder, not a recording file"},
      {"a device",
       [](const ScratchFolder&) { return std::string{"/dev/null"}; },
       5,
       {"ostrel: replay: cannot replay /dev/null: "},
       "it is a device, not a recording file"},
      {"a recording damaged at its start",
       [](const ScratchFolder& f) {
         const std::string file = f / "run.mcap";
         WriteRecording(file);
         std::fstream bytes{file, std::ios::in | std::ios::out | std::ios::binary};
         bytes.seekp(8);
         bytes.put('\x42');  // the Header's opcode
         return file;
       },
       5,
       {"ostrel: replay: cannot replay "},
       "it holds no message before byte 8, where it cannot be read on: the magic is not "
       "followed by a Header record"},
      {"a recording none of whose channels can be replayed",
       [](const ScratchFolder& f) {
         const std::string file = f / "run.mcap";
         WriteChannels(file, {{"/camera", "protobuf"}, {"/lidar", "cbor"}});
         return file;
       },
       5,
       {"ostrel: replay: skipped channel 1 (/camera): message encoding \"protobuf\", not json",
        "ostrel: replay: skipped channel 2 (/lidar): message encoding \"cbor\", not json",
        "ostrel: replay: cannot replay "},
       "none of its 2 channels holds JSON messages"},
      {"topics and encodings with control characters",
       [](const ScratchFolder& f) {
         const std::string file = f / "run.mcap";
         WriteChannels(
             file, {{"/sim/A\nostrel: forged", "json"}, {"/cam\x1b[2J", "protobuf\r\nforged too"}});
         return file;
       },
       5,
       {"ostrel: replay: skipped channel 1 (/sim/A\\nostrel: forged): its topic names no table of "
        "the tree: path contains a control character",
        "ostrel: replay: skipped channel 2 (/cam\\x1b[2J): message encoding "
        "\"protobuf\\r\\nforged too\", not json",
        "ostrel: replay: cannot replay "},
       ""},
  };
  for (const ReplayRow& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string file = row.make(folder);
    const ChildResult r =
        ChildProcess::Run({OSTREL_CLI_PATH, "replay", file}, kRunLimit, {{"OSTREL_PORT", "0"}});
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, row.exitCode) << r.err;
    const std::vector<std::string> lines = Lines(r.err);
    ASSERT_EQ(lines.size(), row.lineStarts.size()) << r.err;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i].rfind(row.lineStarts[i], 0), 0u) << lines[i];
    }
    EXPECT_NE(lines.back().find(row.refusalHas), std::string::npos) << lines.back();
    std::error_code ignored;
    if (file.rfind(folder.path().string(), 0) == 0) fs::remove_all(file, ignored);
  }
}

// A server to record from, with an entry that changes all the time, as a robot's do.
class LiveServer {
 public:
  LiveServer() : m_instance{CreateInstance()} {
    SetUpdateRate(m_instance, 0.02);
    StartServer(m_instance, "", "", 0);
    m_port = GetServerStatus(m_instance).port;
    m_changer = std::thread{[this] {
      const EntryHandle entry = GetEntry(m_instance, "sim/PWM/PWM0/speed");
      for (double x = 0; !m_stop; x += 1) {
        SetEntryValue(entry, Value::MakeDouble(x));
        // The load's pace, a change every 2 ms (ten in each 20 ms update), not a wait for
        // anything: no check follows it.
        std::this_thread::sleep_for(2ms);
      }
    }};
  }
  ~LiveServer() {
    m_stop = true;
    m_changer.join();
    DestroyInstance(m_instance);
  }
  LiveServer(const LiveServer&) = delete;
  LiveServer& operator=(const LiveServer&) = delete;

  std::string port() const { return std::to_string(m_port); }

 private:
  InstanceHandle m_instance;
  unsigned int m_port = 0;
  std::atomic<bool> m_stop{false};
  std::thread m_changer;
};

struct RecordRow {
  const char* name;
  std::function<std::vector<std::string>(const ScratchFolder& folder)> args;
  int exitCode;
  std::string line;  // the whole of standard error, without "ostrel: " and its newline
  std::vector<std::string> leftBehind;  // files in the folder afterwards
};

// Before: a missing folder was found out only once connected (exit 4); a prefix with
// nothing under it exited 0 with a file the replay refuses.
TEST(RecordingFilesCli, RecordingsThatCannotBeWrittenOrHoldNothingSaySoInOneLine) {
  const LiveServer server;
  ScratchFolder folder{"ostrel-record-files"};
  const std::string dir = folder.path().string();
  const std::vector<RecordRow> rows = {
      {"no such folder",
       [](const ScratchFolder& f) { return std::vector<std::string>{f / "no/run.mcap"}; },
       64,
       "record: there is no folder " + dir + "/no to hold " + dir +
           "/no/run.mcap; make it first, or choose another name",
       {}},
      {"a part file left by a recording that did not finish",
       [](const ScratchFolder& f) {
         std::ofstream{f / "run.mcap.part"} << "x";
         return std::vector<std::string>{f / "run.mcap"};
       },
       64,
       "record: " + dir +
           "/run.mcap.part exists, left by a recording that did not finish; "
           "read what it holds (ostrel replay " +
           dir + "/run.mcap.part), then move or delete it",
       {"run.mcap.part"}},
      {"nothing under the prefix",
       [](const ScratchFolder& f) {
         return std::vector<std::string>{f / "run.mcap", "--prefix", "sim/Nope", "--duration",
                                         "0.3"};
       },
       2,
       "record sim/Nope: nothing under sim/Nope yet; recording what appears there (Ctrl-C "
       "stops)\nostrel: record sim/Nope: nothing appeared under sim/Nope, so no file was "
       "written; ostrel ls shows what there is",
       {}},
  };
  for (const RecordRow& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> argv{OSTREL_CLI_PATH, "--port", server.port(), "record"};
    for (std::string& arg : row.args(folder)) argv.push_back(std::move(arg));
    const ChildResult r = ChildProcess::Run(argv, kRunLimit);
    EXPECT_EQ(r.exitCode, row.exitCode) << r.err;
    EXPECT_EQ(r.err, "ostrel: " + row.line + "\n");
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator{folder.path()}) {
      left.push_back(e.path().filename().string());
    }
    EXPECT_EQ(left, row.leftBehind);
    for (const auto& e : fs::directory_iterator{folder.path()}) fs::remove_all(e.path());
  }
}

// Ends `ostrel record` and waits for it: the file is complete, and the wait ends within a
// bound far under what the stop took before (it waited for a pause in updates that a server
// sending every period never makes: 20 s here, 50 s against the demo robot).
void ExpectStopsOnTime(ChildProcess& recorder, const std::string& file) {
  ASSERT_TRUE(recorder.WaitForExit(10s)) << "still recording 10 s after it was to stop";
  const ChildResult r = recorder.Finish(1s);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(fs::exists(file)) << r.err;
  EXPECT_FALSE(fs::exists(file + ".part"));
  const std::vector<std::string> lines = Lines(r.err);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().rfind("ostrel: recorded " + file + ": ", 0), 0u) << r.err;
}

TEST(RecordingFilesCli, RecordStopsOnTimeWithACompleteFileWhileTheServerSendsEveryPeriod) {
  const LiveServer server;
  ScratchFolder folder{"ostrel-record-stop"};
  {
    SCOPED_TRACE("--duration 1");
    const std::string file = folder / "timed.mcap";
    const std::uint64_t before = detail::recording::WallClockNs();
    std::string error;
    auto recorder = ChildProcess::Start(
        {OSTREL_CLI_PATH, "--port", server.port(), "record", file, "--duration", "1"}, true, error);
    ASSERT_TRUE(recorder) << error;
    ExpectStopsOnTime(*recorder, file);
    // A server with no clock of its own is recorded on the wall clock, and the file says so.
    const std::uint64_t after = detail::recording::WallClockNs();
    const testing::RecordedFile read = testing::ReadRecordedFile(file);
    EXPECT_EQ(read.start.at("clock"), "wall");
    EXPECT_EQ(read.start.count("run_start_time_ns"), 0u);
    EXPECT_EQ(read.end.count("clock_changes"), 0u);
    ASSERT_FALSE(read.logTimes.empty());
    EXPECT_GE(read.logTimes.front(), before);
    EXPECT_LE(read.logTimes.back(), after);
    // Changes every 2 ms for a second: stamped as they came, spread over the second.
    EXPECT_GE(read.logTimes.back() - read.logTimes.front(), 500'000'000u);
  }
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE("signal " + std::to_string(signal));
    const std::string file = folder / ("signalled" + std::to_string(signal) + ".mcap");
    std::string error;
    auto recorder = ChildProcess::Start({OSTREL_CLI_PATH, "--port", server.port(), "record", file},
                                        true, error);
    ASSERT_TRUE(recorder) << error;
    // Recording: the part file holds its first chunk once a line of progress is shown.
    ASSERT_TRUE(testkit::WaitUntil(
        kRunLimit, [&] { return fs::exists(file + ".part"); }, 5ms));
    ASSERT_TRUE(recorder->Signal(signal));
    ExpectStopsOnTime(*recorder, file);
  }
}

// A second Ctrl-C ends the recorder at once, saying where what it recorded is, when the
// first one cannot end it soon: here the recorder waits for a server's answer that never
// comes. Before, every further Ctrl-C did nothing, and it waited out its 60 s.
TEST(RecordingFilesCli, ASecondSignalStopsTheRecorderAtOnce) {
  ScratchFolder folder{"ostrel-record-twice"};
  // Takes connections (the kernel does, into its backlog) and never answers one.
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string port = std::to_string(ntohs(address.sin_port));
  std::string error;
  auto recorder = ChildProcess::Start(
      {OSTREL_CLI_PATH, "--port", port, "--timeout", "60", "record", folder / "run.mcap"}, true,
      error);
  ASSERT_TRUE(recorder) << error;
  // Connected, so its handlers are in place: it installs them before it connects.
  pollfd waiting{listener, POLLIN, 0};
  ASSERT_EQ(testkit::PollUntil(&waiting, 1, testkit::Clock::now() + kRunLimit), 1);
  // Signals sent at once may arrive as one: send them until it ends.
  const bool ended = testkit::WaitUntil(10s, [&] {
    recorder->Signal(SIGINT);
    return recorder->WaitForExit(50ms);
  });
  ::close(listener);
  ASSERT_TRUE(ended) << "still running after Ctrl-C again and again";
  const ChildResult r = recorder->Finish(1s);
  EXPECT_EQ(r.exitCode, 128 + SIGINT) << r.err;
  EXPECT_EQ(r.err, "ostrel: record: stopped at once, before anything was recorded\n");
}

}  // namespace
}  // namespace ostrel::cli
