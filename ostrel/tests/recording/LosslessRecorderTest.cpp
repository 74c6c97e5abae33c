// The in-process recorder on a real store: the tree's state first, then every change as the
// store accepted it; every change it does not write, for a full queue, a writer that falls
// behind, a disk that refuses or an entry that went, is counted, exactly; a start through the
// server's options records until the server stops.
#include "recording/lossless/LosslessRecorder.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "InstanceFixture.h"
#include "ScratchFolder.h"
#include "ScriptedClock.h"
#include "mcap/McapReader.h"
#include "ostrel/Entry.h"
#include "ostrel/Recording.h"
#include "ostrel/ServerOptions.h"
#include "recording/RecordingMetadata.h"
#include "serverlink/ServedClock.h"
#include "testkit/WaitUntil.h"

namespace ostrel::detail::recording {
namespace {

using mcap::testing::ScratchFolder;
using namespace std::chrono_literals;

/// Every message of the file as "topic logTime data", and its end metadata.
struct ReadFile {
  std::vector<std::string> messages;
  std::vector<std::uint64_t> times;
  std::vector<std::string> schemaNames;
  mcap::StringMap start;
  // Stays empty if the file has no "recording_end" metadata; the tests' at() calls then throw.
  mcap::StringMap end;
};

/// `damaged`: the file may end in a torn chunk, as a disk that refused leaves it.
ReadFile ReadBack(const std::filesystem::path& path, bool damaged = false) {
  ReadFile read;
  auto reader = mcap::McapReader::Open(path);
  EXPECT_TRUE(reader) << reader.error().message;
  if (!reader) return read;
  if (!damaged) {
    EXPECT_FALSE(reader->damage());
  }
  auto cursor = reader->Messages();
  while (auto m = cursor.Next()) {
    const mcap::Channel& channel = reader->channels().at(m->channelId);
    read.messages.push_back(channel.topic + " " + m->data);
    read.times.push_back(m->logTime);
    read.schemaNames.push_back(reader->schemas().at(channel.schemaId).name);
  }
  for (const mcap::Metadata& metadata : reader->metadata()) {
    if (metadata.name == "recording") read.start = metadata.metadata;
    if (metadata.name == "recording_end") read.end = metadata.metadata;
  }
  return read;
}

// Holds the recorder's writer in its first batch until Release: a writer that falls behind,
// whatever the machine's speed.
class WriterHold {
 public:
  std::function<void(std::size_t)> Hook() {
    return [this](std::size_t) {
      std::unique_lock lock{m_mutex};
      m_held = true;
      m_changed.notify_all();
      m_changed.wait(lock, [this] { return m_released; });
    };
  }
  /// Waits, bounded, until the writer is held.
  bool Held() {
    std::unique_lock lock{m_mutex};
    return m_changed.wait_for(lock, std::chrono::seconds{30}, [this] { return m_held; });
  }
  void Release() {
    std::lock_guard lock{m_mutex};
    m_released = true;
    m_changed.notify_all();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_held = false;
  bool m_released = false;
};

// The numbers 1..`last` that `values` (read from a file) does not hold.
std::size_t MissingOf(int last, const std::set<int>& values) {
  std::size_t missing = 0;
  for (int i = 1; i <= last; ++i) missing += values.contains(i) ? 0u : 1u;
  return missing;
}

class LosslessRecorderTest : public ostrel::testing::InstanceFixture {
 protected:
  std::unique_ptr<LosslessRecorder> Make(std::size_t capacity) { return Make(Queue(capacity)); }
  static LosslessRecorder::Settings Queue(std::size_t capacity) {
    LosslessRecorder::Settings settings;
    settings.queueCapacity = capacity;
    return settings;
  }
  std::unique_ptr<LosslessRecorder> Make(LosslessRecorder::Settings settings,
                                         mcap::WriterOptions options = {}) {
    auto file = RecordingFile::Open(m_path, std::move(options), StartMetadata({}));
    EXPECT_TRUE(file) << file.error().message;
    m_startNs = WallClockNs();
    return std::make_unique<LosslessRecorder>(handle(), std::move(file).value(), m_startNs, 0.1,
                                              std::move(settings));
  }

  ScratchFolder m_folder;
  // Built from m_folder, which must stay declared first.
  std::filesystem::path m_path = m_folder / "run.mcap";
  std::uint64_t m_startNs = 0;
};

TEST_F(LosslessRecorderTest, WritesTheTreeThenEveryChangeInOrder) {
  Entry speed = instance().GetEntry("sim/PWM/PWM0/speed");
  Entry name = instance().GetEntry("sim/DriverStation/name");
  ASSERT_TRUE(speed.SetDouble(0.25));
  ASSERT_TRUE(name.SetString("before"));
  // The process takes clients' writes of speed, so that one can be recorded.
  speed.AddListener([](const EntryNotification&) {}, kNotifyRemote);
  auto recorder = Make(64);
  recorder->Attach();
  recorder->StartWriter();
  ASSERT_TRUE(speed.SetDouble(0.5));
  ASSERT_TRUE(speed.SetDouble(0.5));  // no change: not recorded
  ASSERT_TRUE(name.SetString("after"));
  ASSERT_TRUE(ApplyRemoteValue(speed.GetHandle(), Value::MakeDouble(-1)));
  ASSERT_TRUE(instance().GetEntry("sim/PWM/PWM0/init?").SetBoolean(true));  // a new entry
  recorder->Stop();

  const RecordingStatus status = recorder->Status();
  EXPECT_FALSE(status.recording);
  EXPECT_EQ(status.messages, 6u);
  EXPECT_EQ(status.droppedChanges, 0u);
  EXPECT_EQ(status.file, m_path.string());

  const ReadFile read = ReadBack(m_path);
  EXPECT_EQ(read.messages, (std::vector<std::string>{
                               R"(/sim/DriverStation {"name":"before"})",
                               R"(/sim/PWM/PWM0 {"speed":0.25})",
                               R"(/sim/PWM/PWM0 {"speed":0.5})",
                               R"(/sim/DriverStation {"name":"after"})",
                               R"(/sim/PWM/PWM0 {"speed":-1.0})",
                               R"(/sim/PWM/PWM0 {"init?":true,"speed":-1.0})",
                           }));
  ASSERT_EQ(read.times.size(), 6u);
  EXPECT_EQ(read.times[0], m_startNs);
  for (std::size_t i = 2; i < read.times.size(); ++i) {
    EXPECT_GE(read.times[i], read.times[i - 1]) << "message " << i;
  }
  EXPECT_EQ(read.end.at("dropped_changes"), "0");
  EXPECT_EQ(read.end.at("messages"), "6");
}

// With room for 4, the changes 1 to 4 are kept and 5 to 10 are refused, which makes 6 dropped. The
// newest changes are lost, not the oldest, so the file ends at 4.0 although the store holds 10.
TEST_F(LosslessRecorderTest, AFullQueueDropsChangesAndTheFileCountsThem) {
  Entry count = instance().GetEntry("sim/Encoder/Encoder0/count");
  ASSERT_TRUE(count.SetDouble(0));
  auto recorder = Make(4);
  recorder->Attach();
  // The writer has not started: the queue fills after four changes.
  for (int i = 1; i <= 10; ++i) ASSERT_TRUE(count.SetDouble(i));
  EXPECT_EQ(recorder->Status().droppedChanges, 6u);
  recorder->StartWriter();
  recorder->Stop();

  const ReadFile read = ReadBack(m_path);
  // Five messages from a queue of four: the opening 0.0 is the tree's state and takes no place in
  // the queue.
  EXPECT_EQ(read.messages, (std::vector<std::string>{
                               R"(/sim/Encoder/Encoder0 {"count":0.0})",
                               R"(/sim/Encoder/Encoder0 {"count":1.0})",
                               R"(/sim/Encoder/Encoder0 {"count":2.0})",
                               R"(/sim/Encoder/Encoder0 {"count":3.0})",
                               R"(/sim/Encoder/Encoder0 {"count":4.0})",
                           }));
  EXPECT_EQ(read.end.at("dropped_changes"), "6");
  EXPECT_EQ(recorder->Status().droppedChanges, 6u);
}

TEST_F(LosslessRecorderTest, AWriterThatFallsBehindCountsExactlyTheChangesTheFileMisses) {
  Entry count = instance().GetEntry("sim/Encoder/Encoder0/count");
  ASSERT_TRUE(count.SetDouble(0));
  WriterHold hold;
  LosslessRecorder::Settings settings = Queue(4);
  settings.beforeWriting = hold.Hook();
  auto recorder = Make(settings);
  recorder->Attach();
  recorder->StartWriter();
  ASSERT_TRUE(count.SetDouble(1));
  ASSERT_TRUE(hold.Held()) << "the writer never took the first change";
  // The writer holds change 1: the queue takes four more and drops the rest.
  constexpr int kLast = 40;
  for (int i = 2; i <= kLast; ++i) ASSERT_TRUE(count.SetDouble(i));
  EXPECT_EQ(recorder->Status().droppedChanges, 35u);
  hold.Release();
  recorder->Stop();

  const ReadFile read = ReadBack(m_path);
  std::set<int> values;
  for (std::size_t i = 1; i < read.messages.size(); ++i) {
    const std::string& m = read.messages[i];
    values.insert(std::stoi(m.substr(m.find(':') + 1)));
  }
  EXPECT_EQ(values, (std::set<int>{1, 2, 3, 4, 5}));
  // With the queue's refusals left uncounted, both counts read 0.
  EXPECT_EQ(std::to_string(MissingOf(kLast, values)), read.end.at("dropped_changes"));
  EXPECT_EQ(recorder->Status().droppedChanges, MissingOf(kLast, values));
}

TEST_F(LosslessRecorderTest, ADiskThatRefusesLeavesEveryChangeOutOfTheFileCounted) {
  Entry text = instance().GetEntry("t/text");
  ASSERT_TRUE(text.SetString("start"));
  // Small uncompressed chunks, so that the disk refuses one chunk of several messages while
  // the writer goes on taking changes.
  mcap::WriterOptions options;
  options.compression = mcap::Compression::kNone;
  options.chunk = {2048, std::uint64_t{1} << 62};
  auto recorder = Make(Queue(1024), options);
  recorder->Attach();
  const std::filesystem::path part = m_path.string() + ".part";
  // The file may grow by 24 KiB more; a write past that fails with "File too large".
  rlimit before{};
  ::getrlimit(RLIMIT_FSIZE, &before);
  const rlimit limit{std::filesystem::file_size(part) + 24 * 1024, before.rlim_max};
  const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  ::setrlimit(RLIMIT_FSIZE, &limit);
  recorder->StartWriter();
  constexpr int kLast = 300;
  for (int i = 1; i <= kLast; ++i) {
    ASSERT_TRUE(text.SetString(std::to_string(i) + ":" + std::string(300, 'x')));
  }
  recorder->Stop();
  ::setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, previousHandler);

  const RecordingStatus status = recorder->Status();
  EXPECT_NE(status.error.find("File too large"), std::string::npos) << status.error;
  const ReadFile read = ReadBack(part, true);
  std::set<int> values;
  for (std::size_t i = 1; i < read.messages.size(); ++i) {
    const std::string& m = read.messages[i];
    values.insert(std::stoi(m.substr(m.find(":\"") + 2)));
  }
  ASSERT_FALSE(values.empty()) << "the disk refused the first chunk already";
  EXPECT_EQ(*values.rbegin(), static_cast<int>(values.size())) << "the file skips a change";
  // With only the failed change and those after it counted, this missed the changes of the
  // chunk the disk refused.
  EXPECT_EQ(status.droppedChanges, MissingOf(kLast, values));
  EXPECT_EQ(status.messages, read.messages.size());
}

TEST_F(LosslessRecorderTest, AChangeOfAnInstanceThatWentIsCountedAsDropped) {
  WriterHold hold;
  LosslessRecorder::Settings settings = Queue(16);
  settings.beforeWriting = hold.Hook();
  auto recorder = Make(settings);
  recorder->Attach();
  recorder->StartWriter();
  // Entries the writer has not met yet: it reads their paths only when it writes them.
  ASSERT_TRUE(instance().GetEntry("t/a").SetDouble(1));
  ASSERT_TRUE(hold.Held());
  ASSERT_TRUE(instance().GetEntry("t/b").SetDouble(2));
  DestroyInstance(handle());
  hold.Release();
  recorder->Stop();
  // With such changes skipped uncounted, as they once were, both counts read 0.
  EXPECT_EQ(recorder->Status().droppedChanges, 2u);
  const ReadFile read = ReadBack(m_path);
  EXPECT_TRUE(read.messages.empty());
  EXPECT_EQ(read.end.at("dropped_changes"), "2");
}

// The tree is empty at Attach, so no opening state is written. The three changes still give three
// messages, each adding its field to those before, with the keys in sorted order and not in the
// order they were set.
TEST_F(LosslessRecorderTest, FieldsFirstSetTogetherMakeOneChannel) {
  auto recorder = Make(64);
  recorder->Attach();
  // Queued before the writer runs: taken as one batch, as a device's fields made at once.
  ASSERT_TRUE(instance().GetEntry("sim/PWM/PWM0/speed").SetDouble(1));
  ASSERT_TRUE(instance().GetEntry("sim/PWM/PWM0/init?").SetBoolean(true));
  ASSERT_TRUE(instance().GetEntry("sim/PWM/PWM0/raw").SetDouble(3));
  recorder->StartWriter();
  recorder->Stop();
  const ReadFile read = ReadBack(m_path);
  EXPECT_EQ(read.messages, (std::vector<std::string>{
                               R"(/sim/PWM/PWM0 {"speed":1.0})",
                               R"(/sim/PWM/PWM0 {"init?":true,"speed":1.0})",
                               R"(/sim/PWM/PWM0 {"init?":true,"raw":3.0,"speed":1.0})",
                           }));
  // One name for each message, not for each schema: all three resolve to the same one, the topic
  // with dots for slashes.
  EXPECT_EQ(read.schemaNames, std::vector<std::string>(3, "sim.PWM.PWM0"));
  // The rate that Make passes to the recorder.
  EXPECT_EQ(read.end.at("update_rate_s"), "0.1");
}

TEST_F(LosslessRecorderTest, StartsAndStopsWithTheServer) {
  ServerOptions options;
  // Port 0 lets the system pick a free port, so runs side by side do not collide.
  options.port = 0;
  options.recordFile = m_path;
  StartServer(handle(), options);
  ASSERT_TRUE(GetRecordingStatus(handle()).recording) << GetRecordingStatus(handle()).error;
  // While the recording runs, its data is under the ".part" name; the stop leaves only the final
  // name.
  EXPECT_TRUE(std::filesystem::exists(m_path.string() + ".part"));
  ASSERT_TRUE(instance().GetEntry("t/a").SetDouble(1));
  StopServer(handle());

  const RecordingStatus stopped = GetRecordingStatus(handle());
  EXPECT_FALSE(stopped.recording);
  // The store was empty at the start, so the one change is the only message.
  EXPECT_EQ(stopped.messages, 1u);
  EXPECT_FALSE(std::filesystem::exists(m_path.string() + ".part"));
  EXPECT_EQ(ReadBack(m_path).messages, (std::vector<std::string>{R"(/t {"a":1.0})"}));

  // A second start on the same file is refused, in one line kept for the status.
  StartServer(handle(), options);
  const RecordingStatus refused = GetRecordingStatus(handle());
  EXPECT_FALSE(refused.recording);
  // The finished file from the first run is what blocks this start: overwriting has to be asked
  // for.
  EXPECT_EQ(refused.error, "recording not started: " + m_path.string() +
                               " exists; choose another name or allow overwriting it");
  options.recordOverwrite = true;
  StartServer(handle(), options);
  EXPECT_TRUE(GetRecordingStatus(handle()).recording);
  Shutdown(handle());
  EXPECT_FALSE(GetRecordingStatus(handle()).recording);
  // The same text as after the first run, but from another source: nothing is set this time, and
  // the message is the opening state, since the store still holds t/a = 1.0.
  EXPECT_EQ(ReadBack(m_path).messages, (std::vector<std::string>{R"(/t {"a":1.0})"}));
}

TEST_F(LosslessRecorderTest, OnASimulatedClockLogTimeIsTheRunsStartPlusSimulatedTime) {
  using ostrel::testing::ScriptedClock;
  constexpr std::uint64_t kMs = 1'000'000;
  auto clock = std::make_shared<ScriptedClock>(ClockStatus{ClockPhase::kPlaying, false, 1.0, 0, 1});
  SetServedClock(handle(), clock, nullptr);
  Entry x = instance().GetEntry("sim/A/x");
  ASSERT_TRUE(x.SetDouble(1));
  ServerOptions options;
  options.port = 0;
  options.recordFile = m_path;
  StartServer(handle(), options);
  ASSERT_TRUE(GetRecordingStatus(handle()).recording) << GetRecordingStatus(handle()).error;

  clock->MoveTo(20 * kMs);
  ASSERT_TRUE(x.SetDouble(2));
  // Paused: however long the wall clock runs meanwhile, a change is at the paused time.
  clock->Become({ClockPhase::kPaused, false, 1.0, 20 * kMs, 2});
  ASSERT_TRUE(x.SetDouble(3));
  clock->Become({ClockPhase::kPlaying, false, 2.0, 20 * kMs, 3});
  clock->MoveTo(40 * kMs);
  ASSERT_TRUE(x.SetDouble(4));
  EXPECT_EQ(GetRecordingStatus(handle()).elapsedSeconds, 0.04) << "simulated seconds recorded";
  clock->MoveTo(60 * kMs);
  StopServer(handle());

  const ReadFile read = ReadBack(m_path);
  constexpr std::uint64_t kStart = ScriptedClock::kStartWallNs;
  EXPECT_EQ(read.messages,
            (std::vector<std::string>{R"(/sim/A {"x":1.0})", R"(/sim/A {"x":2.0})",
                                      R"(/sim/A {"x":3.0})", R"(/sim/A {"x":4.0})"}));
  EXPECT_EQ(read.times, (std::vector<std::uint64_t>{kStart, kStart + 20 * kMs, kStart + 20 * kMs,
                                                    kStart + 40 * kMs}));
  // Both starts, the simulated times at either end, and how the clock ran meanwhile.
  EXPECT_EQ(read.start.at("clock"), "simulated");
  EXPECT_EQ(read.start.at("start_time_ns"), std::to_string(kStart));
  EXPECT_EQ(read.start.at("run_start_time_ns"), std::to_string(kStart));
  EXPECT_EQ(read.start.at("run_start_time"), "2023-11-14T22:13:20.000000000Z");
  EXPECT_EQ(read.start.at("start_simulated_s"), "0.000000000");
  EXPECT_TRUE(read.start.contains("start_wall_time_ns"));
  EXPECT_EQ(read.end.at("end_time_ns"), std::to_string(kStart + 60 * kMs));
  EXPECT_EQ(read.end.at("end_simulated_s"), "0.060000000");
  const std::string changes = read.end.at("clock_changes");
  EXPECT_NE(changes.find(R"({"simulated_s":0.020000000,)"), std::string::npos) << changes;
  EXPECT_NE(changes.find(R"("state":"paused","speed":1,"fast":false})"), std::string::npos)
      << changes;
  EXPECT_NE(changes.find(R"("state":"playing","speed":2,"fast":false}])"), std::string::npos)
      << changes;
  EXPECT_EQ(read.end.at("clock_changes_dropped"), "0");
  SetServedClock(handle(), nullptr, nullptr);
}

TEST_F(LosslessRecorderTest, AnUnthrottledClockWaitsForRoomInTheQueueInsteadOfLosingChanges) {
  using ostrel::testing::ScriptedClock;
  auto clock = std::make_shared<ScriptedClock>(ClockStatus{ClockPhase::kPlaying, true, 1.0, 0, 1});
  auto file = RecordingFile::Open(m_path, {}, StartMetadata({}));
  ASSERT_TRUE(file);
  auto recorder = std::make_unique<LosslessRecorder>(handle(), std::move(file).value(),
                                                     ScriptedClock::kStartWallNs, 0.1, Queue(8),
                                                     LogClock{clock});
  recorder->Attach();
  Entry count = instance().GetEntry("sim/Encoder/Encoder0/count");
  // The writer has not started: six changes fill the queue past half.
  for (int i = 1; i <= 6; ++i) ASSERT_TRUE(count.SetDouble(i));
  // The simulation's next tick, then the changes it makes: held until there is room.
  std::atomic<bool> ticked{false};
  std::thread simulation{[&] {
    clock->MoveTo(20'000'000);
    ticked = true;
    for (int i = 7; i <= 10; ++i) count.SetDouble(i);
  }};
  // Checked by breaking it: without the hold the tick went on at once and four changes
  // were dropped.
  ASSERT_TRUE(testkit::WaitUntil(
      10s, [&] { return recorder->HeldTicks() == 1 || ticked; }, 1ms));
  EXPECT_EQ(recorder->HeldTicks(), 1u) << "the tick went on with the queue full";
  EXPECT_FALSE(ticked);
  recorder->StartWriter();
  simulation.join();
  recorder->Stop();
  EXPECT_EQ(recorder->Status().droppedChanges, 0u);
  EXPECT_EQ(ReadBack(m_path).messages.size(), 10u);
}

}  // namespace
}  // namespace ostrel::detail::recording
