// The replay into an instance, driven by a clock the test moves: a recording written by our
// own recorder's file writer, played, paused, sped up and sought, each checked against the
// entries and the replay table the instance then holds; clients' writes refused or taken as
// commands; a truncated file replayed up to where it stops.
#include "replay/ReplayDriver.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "FakeDriverClock.h"
#include "SmallRecording.h"
#include "ostrel/HandleFunctions.h"
#include "serverlink/ChangeObserver.h"
#include "serverlink/Playback.h"
#include "serverlink/RemoteSet.h"
#include "testkit/ScratchFolder.h"
#include "testkit/WaitUntil.h"

namespace ostrel {
namespace {

using namespace std::chrono_literals;
using detail::replay::testing::FakeDriverClock;
using replay_testing::Change;
using replay_testing::kSecond;
using replay_testing::kStart;
using replay_testing::Record;
using replay_testing::RecordedRun;
using replay_testing::StateAt;

// A path with no entry gives null rather than a failure, so a caller has to check the pointer
// before using it.
std::shared_ptr<Value> ValueAt(InstanceHandle instance, std::string_view path) {
  const EntryHandle entry = FindEntry(instance, path);
  return entry != 0 ? GetEntryValue(entry) : nullptr;
}

// A missing entry and one of another type both give -1.0. No time, speed or sim/A/x value expected
// in these tests is negative, so the fallback cannot pass for a real reading.
double DoubleAt(InstanceHandle instance, std::string_view path) {
  const auto value = ValueAt(instance, path);
  return value && value->type() == OSTREL_DOUBLE ? value->GetDouble() : -1.0;
}

std::string StringAt(InstanceHandle instance, std::string_view path) {
  const auto value = ValueAt(instance, path);
  return value && value->type() == OSTREL_STRING ? std::string{value->GetString()} : "";
}

class ReplayDriverTest : public ::testing::Test {
 protected:
  // A fatal failure inside Record only returns from Record. The wrapper passes it on, and gtest
  // then skips the test body, so no test runs on a half-written recording.
  void SetUp() override {
    m_instance = CreateInstance();
    ASSERT_NO_FATAL_FAILURE(Record(m_path, m_changes));
  }
  // The driver goes first because it was opened on this instance. Left to the fixture's own
  // destruction, it would outlive the instance, since members are destroyed only after TearDown.
  void TearDown() override {
    m_driver.reset();
    DestroyInstance(m_instance);
  }

  // The fixture owns the driver, so the returned reference holds until the next Open or TearDown.
  // The file read is whatever m_path names at the time of the call, which lets a test cut or swap
  // the file first.
  ReplayDriver& Open(const ReplayOptions& options = {.paused = true}) {
    auto opened = ReplayDriver::Open(m_instance, m_path, options, m_clock);
    if (!opened) {
      ADD_FAILURE() << opened.error().message;
      return *m_driver;
    }
    m_driver = std::move(opened).value();
    return *m_driver;
  }

  // The sim/ entries equal the recording's state at `seconds` from its start.
  void ExpectRecordedState(double seconds) {
    // Recorded times are nanoseconds counted on from kStart: 2.5 s becomes kStart + 2,500,000,000.
    const auto time = kStart + static_cast<std::uint64_t>(seconds * 1e9);
    SCOPED_TRACE("at " + std::to_string(seconds) + " s");
    // Only the paths StateAt lists for this time are compared. An entry the instance holds beyond
    // those does not fail the check.
    for (const auto& [path, want] : StateAt(m_changes, time)) {
      const auto held = ValueAt(m_instance, path);
      // This leaves the helper, not the calling test, so the caller's later checks still run after
      // a missing entry.
      ASSERT_TRUE(held) << path;
      EXPECT_EQ(*held, *want) << path;
    }
  }

  korvane::testing::ScratchFolder m_folder;
  // Built from m_folder, so it must stay declared after it: members are initialised in declaration
  // order.
  std::filesystem::path m_path = m_folder.path() / "run.mcap";
  std::vector<Change> m_changes = RecordedRun();
  // Shared because the driver and the test both use it: the driver reads the time that the test
  // moves.
  std::shared_ptr<FakeDriverClock> m_clock = std::make_shared<FakeDriverClock>();
  InstanceHandle m_instance = 0;
  std::unique_ptr<ReplayDriver> m_driver;
};

// What arg means depends on kind: milliseconds for kAdvanceMs, seconds from the start for kSeek, a
// factor for kSpeed, and non-zero for on with kLoop. kPlay and kPause ignore it.
struct Op {
  enum Kind { kPlay, kPause, kAdvanceMs, kSeek, kSpeed, kLoop } kind;
  double arg = 0;
};

// The state expected once every op has run. A case that leaves speed out still claims something:
// that the speed is 1.0 at the end.
struct PlaybackCase {
  const char* name;
  std::vector<Op> ops;
  double time;
  PlaybackPhase phase;
  double speed = 1.0;
};

class ReplayPlayback : public ReplayDriverTest,
                       public ::testing::WithParamInterface<PlaybackCase> {};

TEST_P(ReplayPlayback, TheTablesAndTheReplayTableFollowTheClock) {
  ReplayDriver& driver = Open();
  for (const Op& op : GetParam().ops) {
    switch (op.kind) {
      case Op::kPlay:
        driver.Play();
        break;
      case Op::kPause:
        driver.Pause();
        break;
      case Op::kAdvanceMs:
        m_clock->Advance(std::chrono::milliseconds{static_cast<long>(op.arg)});
        break;
      case Op::kSeek:
        driver.Seek(op.arg);
        break;
      case Op::kSpeed:
        (void)driver.SetSpeed(op.arg);  // a refused speed shows in the state it leaves
        break;
      case Op::kLoop:
        driver.SetLoop(op.arg != 0);
        break;
    }
    // One step after each op makes a clock move take effect before the next op. No thread is
    // started here, so the steps happen on the test's own thread and the result does not depend on
    // timing.
    driver.Step();
  }
  const ReplayStatus status = driver.Status();
  EXPECT_DOUBLE_EQ(status.timeSeconds, GetParam().time);
  EXPECT_EQ(status.phase, GetParam().phase);
  EXPECT_DOUBLE_EQ(status.speed, GetParam().speed);
  ExpectRecordedState(GetParam().time);
  // What clients see of the replay table says the same.
  EXPECT_DOUBLE_EQ(DoubleAt(m_instance, "replay/time"), GetParam().time);
  EXPECT_DOUBLE_EQ(DoubleAt(m_instance, "replay/speed"), GetParam().speed);
  // Indexed by the enum's number, so the order of these words has to match that of PlaybackPhase:
  // playing 0, paused 1, ended 2.
  const char* state[] = {"playing", "paused", "ended"};
  EXPECT_EQ(StringAt(m_instance, "replay/state"), state[static_cast<int>(GetParam().phase)]);
  const auto playing = ValueAt(m_instance, "replay/playing");
  ASSERT_TRUE(playing);
  // False for both paused and ended, so replay/playing alone does not tell the two apart.
  EXPECT_EQ(playing->GetBoolean(), GetParam().phase == PlaybackPhase::kPlaying);
}

// The recording is 10 s long, and expected times follow from that. At a tenth of the speed, 35000
// ms of clock gives 3.5 s. Looping, 9 s and then 3.5 s reach 12.5 s, which wraps to 2.5 s. Without
// a loop, 30 s stops at 10.0 and ends. The refused speed of 20 leaves 1.0 in force, so 1000 ms
// gives 1.0 s. The case names become part of the test names, so they may hold only letters and
// digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReplayPlayback,
    ::testing::Values(
        PlaybackCase{"OpensPausedAtTheStart", {}, 0.0, PlaybackPhase::kPaused},
        PlaybackCase{
            "PlaysAtOneTimes", {{Op::kPlay}, {Op::kAdvanceMs, 2500}}, 2.5, PlaybackPhase::kPlaying},
        PlaybackCase{"PausedTimeStandsStill",
                     {{Op::kPlay}, {Op::kAdvanceMs, 1500}, {Op::kPause}, {Op::kAdvanceMs, 4000}},
                     1.5,
                     PlaybackPhase::kPaused},
        PlaybackCase{"TwiceAsFast",
                     {{Op::kSpeed, 2}, {Op::kPlay}, {Op::kAdvanceMs, 2000}},
                     4.0,
                     PlaybackPhase::kPlaying,
                     2.0},
        PlaybackCase{"ATenthAsFast",
                     {{Op::kSpeed, 0.1}, {Op::kPlay}, {Op::kAdvanceMs, 35000}},
                     3.5,
                     PlaybackPhase::kPlaying,
                     0.1},
        PlaybackCase{"ASpeedOutOfRangeChangesNothing",
                     {{Op::kSpeed, 20}, {Op::kPlay}, {Op::kAdvanceMs, 1000}},
                     1.0,
                     PlaybackPhase::kPlaying},
        PlaybackCase{"ASeekWhilePlayingPlaysOnFromThere",
                     {{Op::kPlay}, {Op::kSeek, 7}, {Op::kAdvanceMs, 1250}},
                     8.25,
                     PlaybackPhase::kPlaying},
        PlaybackCase{"ASeekBackRestoresTheEarlierType",
                     {{Op::kSeek, 8}, {Op::kSeek, 4.5}},
                     4.5,
                     PlaybackPhase::kPaused},
        PlaybackCase{"PlaysToTheEndAndEnds",
                     {{Op::kPlay}, {Op::kAdvanceMs, 30000}},
                     10.0,
                     PlaybackPhase::kEnded},
        PlaybackCase{"LoopWrapsToTheStart",
                     {{Op::kLoop, 1}, {Op::kPlay}, {Op::kAdvanceMs, 9000}, {Op::kAdvanceMs, 3500}},
                     2.5,
                     PlaybackPhase::kPlaying},
        PlaybackCase{"PlayAfterTheEndStartsAgain",
                     {{Op::kPlay}, {Op::kAdvanceMs, 30000}, {Op::kPlay}, {Op::kAdvanceMs, 500}},
                     0.5,
                     PlaybackPhase::kPlaying}),
    [](const auto& c) { return std::string{c.param.name}; });

// A file's name is bytes, and replay/file shows it as the table holds text: repaired, so that
// no client is cut off by a name that is not UTF-8.
TEST_F(ReplayDriverTest, TheFilesNameIsShownAsUtf8WhateverItsBytes) {
  // The byte E9 opens a three-byte sequence in UTF-8, but a full stop follows it, so it is invalid
  // there. The full stop also ends the hex escape, which would otherwise take in any further hex
  // digits.
  const std::filesystem::path latin1 = m_folder.path() / "caf\xe9.mcap";
  std::filesystem::copy_file(m_path, latin1);
  m_path = latin1;
  Open();
  // The whole path is expected, not just the last part, with the one bad byte turned into U+FFFD.
  EXPECT_EQ(StringAt(m_instance, "replay/file"), (m_folder.path() / "caf\uFFFD.mcap").string());
}

TEST_F(ReplayDriverTest, EverySeekSetsTheRecordedStateForwardsAndBack) {
  ReplayDriver& driver = Open();
  // Runs forwards to the end at 10.0, back twice to 4.0 and 0.5, then forwards to one millisecond
  // before the end, so a seek cannot pass by relying on what the previous one left behind.
  for (const double seconds : {0.0, 2.5, 3.0, 5.5, 7.0, 10.0, 4.0, 0.5, 9.999}) {
    driver.Seek(seconds);
    ExpectRecordedState(seconds);
  }
  // The store never removes an entry: one first recorded at 5 s keeps its value when the
  // replay goes back before it.
  EXPECT_EQ(StringAt(m_instance, "sim/C/mode"), "auto");
}

TEST_F(ReplayDriverTest, TheThreadPlaysByTheClockItIsGiven) {
  // The braces make a ReplayOptions with its own defaults, not this helper's default of paused, so
  // the replay plays without a call to Play.
  ReplayDriver& driver = Open({});
  driver.Start();
  m_clock->Advance(3s);
  // The driver's thread applies the move in its own time, so the test polls in real time for up to
  // 20 s. The recording holds 3.0 in sim/A/x at 3 s.
  EXPECT_TRUE(testkit::WaitUntil(
      20s, [&] { return DoubleAt(m_instance, "sim/A/x") == 3.0; }, 1ms));
  driver.Pause();
  const double paused = DoubleAt(m_instance, "replay/time");
  EXPECT_DOUBLE_EQ(paused, 3.0);
  // These 5 s pass while paused and must not count: the seek below has to land on 6.0 exactly. The
  // values are read without waiting, so Seek must have set them by the time it returns.
  m_clock->Advance(5s);
  driver.Seek(6.0);
  EXPECT_DOUBLE_EQ(DoubleAt(m_instance, "replay/time"), 6.0);
  EXPECT_DOUBLE_EQ(DoubleAt(m_instance, "sim/A/x"), 6.0);
}

// Hears every set of a recorded entry, on the setting thread, and at that instant asks a
// thread of its own to take the set gate shared, as a server reading values for an update
// takes it: had it got in, that update could hold half of a seek.
class GateWatch final : public detail::ChangeObserver {
 public:
  GateWatch(std::shared_mutex& gate, std::set<EntryHandle> ignored)
      : m_gate{gate}, m_ignored{std::move(ignored)}, m_reader{[this] { Read(); }} {}
  // The flag is set under the mutex so that the reader cannot miss it between testing its
  // condition and going to sleep. The lock is dropped before the join because the reader needs it
  // to wake and leave.
  ~GateWatch() {
    {
      std::lock_guard lock{m_mutex};
      m_stop = true;
    }
    m_changed.notify_all();
    m_reader.join();
  }
  GateWatch(const GateWatch&) = delete;
  GateWatch& operator=(const GateWatch&) = delete;

  void OnEntryChanged(EntryHandle entry, bool, const detail::ChangedValue&) noexcept override {
    if (m_ignored.contains(entry)) return;
    std::unique_lock lock{m_mutex};
    m_asked = true;
    m_changed.notify_all();
    // Waiting releases m_mutex so the reader can run, and holds the setting thread inside its set
    // until the reader has answered. The answer therefore belongs to this very set.
    m_changed.wait(lock, [this] { return !m_asked; });
    ++m_sets;
    if (m_readerGotIn) ++m_open;
  }
  /// The sets heard, and those during which a reader could take the gate.
  int Sets() {
    std::lock_guard lock{m_mutex};
    return m_sets;
  }
  int Open() {
    std::lock_guard lock{m_mutex};
    return m_open;
  }

 private:
  void Read() {
    std::unique_lock lock{m_mutex};
    for (;;) {
      m_changed.wait(lock, [this] { return m_asked || m_stop; });
      if (m_stop) return;
      // It must try, not block: the setting thread may hold the gate while it waits for this
      // answer, and a blocking lock would leave both waiting for ever. The attempt needs its own
      // thread because a thread that already owns a shared_mutex may not try to lock it again.
      m_readerGotIn = m_gate.try_lock_shared();
      // Given back at once, so that the probe never keeps the driver from the gate.
      if (m_readerGotIn) m_gate.unlock_shared();
      m_asked = false;
      m_changed.notify_all();
    }
  }

  std::shared_mutex& m_gate;
  const std::set<EntryHandle> m_ignored;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_asked = false;
  bool m_readerGotIn = false;
  bool m_stop = false;
  int m_sets = 0;
  int m_open = 0;
  // Declared last so that the thread starts only after the mutex, the condition variable and the
  // flags it uses are initialised.
  std::thread m_reader;
};

TEST_F(ReplayDriverTest, NoReaderComesBetweenTheSetsOfASeekOrOfAPlayedMessage) {
  ReplayDriver& driver = Open();
  const auto link = detail::FindPlaybackLink(m_instance);
  ASSERT_TRUE(link);
  // The replay table's own entries are published apart from the recorded sets.
  std::set<EntryHandle> table;
  // Collected before the watch exists, since its ignored set is const and is read without the
  // lock.
  for (const EntryInfo& info : GetEntryInfo(m_instance, "replay")) table.insert(info.entry);
  ASSERT_FALSE(table.empty());
  GateWatch watch{link->SetGate(), table};
  detail::AddChangeObserver(m_instance, &watch);
  for (const double seconds : {7.0, 0.0, 5.5, 2.5, 10.0, 0.0}) driver.Seek(seconds);
  // Kept apart so that the sets made by playing can be shown to add to it. Were nothing heard at
  // all, the zero expected of Open() would prove nothing.
  const int bySeeks = watch.Sets();
  driver.Play();
  // The last seek left the replay at 0.0, so ten steps of one second play the whole recording.
  for (int i = 0; i < 10; ++i) {
    m_clock->Advance(1s);
    driver.Step();
  }
  // Must come before the watch is destroyed: once its reader has stopped, a further set would wait
  // for an answer that never comes.
  detail::RemoveChangeObserver(m_instance, &watch);
  EXPECT_GT(bySeeks, 0);
  EXPECT_GT(watch.Sets(), bySeeks) << "playing set nothing";
  // With the gate left out of ApplySeek, every set of every seek let the reader in; left out
  // of PlayDue, every played set did.
  EXPECT_EQ(watch.Open(), 0) << "of " << watch.Sets() << " sets";
}

struct Write {
  const char* name;
  const char* path;
  std::shared_ptr<Value> value;
  detail::RemoteSetOutcome outcome;
  const char* reasonHas;
};

TEST_F(ReplayDriverTest, ClientsMayWriteTheControlsAloneAndASpeedInItsRange) {
  Open();
  // NaN has a row besides 20 because every ordered comparison with it is false, so a check that
  // only rejects values below or above the bounds would let it through.
  const std::vector<Write> writes{
      {"recorded entry", "sim/A/x", Value::MakeDouble(5), detail::RemoteSetOutcome::kReadOnly,
       "sim/A/x is read only"},
      {"new entry", "sim/new", Value::MakeDouble(5), detail::RemoteSetOutcome::kReadOnly,
       "replay/time"},
      {"replay state", "replay/state", Value::MakeString("playing"),
       detail::RemoteSetOutcome::kReadOnly, "read only"},
      {"replay end", "replay/end", Value::MakeDouble(1), detail::RemoteSetOutcome::kReadOnly,
       "read only"},
      {"too fast", "replay/speed", Value::MakeDouble(20), detail::RemoteSetOutcome::kBadValue,
       "replay/speed not set"},
      {"not a number", "replay/speed", Value::MakeDouble(std::nan("")),
       detail::RemoteSetOutcome::kBadValue, "replay/speed not set"},
      {"speed in range", "replay/speed", Value::MakeDouble(2), detail::RemoteSetOutcome::kAccepted,
       ""},
  };
  for (const Write& w : writes) {
    SCOPED_TRACE(w.name);
    const detail::RemoteSetResult result =
        detail::ApplyRemoteSet(m_instance, w.path, w.value, 1000);
    EXPECT_EQ(result.outcome, w.outcome);
    EXPECT_NE(result.reason.find(w.reasonHas), std::string::npos) << result.reason;
  }
  // A refused write to an unknown path must not leave an entry behind.
  EXPECT_EQ(FindEntry(m_instance, "sim/new"), 0u);
  EXPECT_DOUBLE_EQ(DoubleAt(m_instance, "sim/A/x"), 0.0);
  // A client's handle-level remote write is refused the same way.
  EXPECT_FALSE(ApplyRemoteValue(GetEntry(m_instance, "sim/A/x"), Value::MakeDouble(9)));
}

TEST_F(ReplayDriverTest, AClientsWritesToTheControlsAreCommands) {
  ReplayDriver& driver = Open();
  const auto set = [&](const char* path, std::shared_ptr<Value> value) {
    // Acceptance alone does not show that the command has been carried out, so the notifier queue
    // is drained before any status is read. A failure here returns from the lambda only.
    ASSERT_EQ(detail::ApplyRemoteSet(m_instance, path, std::move(value), 1000).outcome,
              detail::RemoteSetOutcome::kAccepted);
    ASSERT_TRUE(WaitForNotifierQueue(m_instance, 20.0));
  };
  set("replay/time", Value::MakeDouble(7.5));
  EXPECT_DOUBLE_EQ(driver.Status().timeSeconds, 7.5);
  ExpectRecordedState(7.5);
  // Beyond the end: the replay goes to the end and says so in replay/time.
  set("replay/time", Value::MakeDouble(99));
  // Unlike a speed out of range, a time beyond the end is accepted and brought back to the end, 99
  // becoming 10.0.
  EXPECT_DOUBLE_EQ(DoubleAt(m_instance, "replay/time"), 10.0);
  set("replay/speed", Value::MakeDouble(4));
  EXPECT_DOUBLE_EQ(driver.Status().speed, 4.0);
  set("replay/loop", Value::MakeBoolean(true));
  EXPECT_TRUE(driver.Status().loop);
  set("replay/playing", Value::MakeBoolean(true));
  EXPECT_EQ(driver.Status().phase, PlaybackPhase::kPlaying);
  set("replay/playing", Value::MakeBoolean(false));
  EXPECT_EQ(driver.Status().phase, PlaybackPhase::kPaused);
}

TEST_F(ReplayDriverTest, ATruncatedFileReplaysUpToItsLastReadableRecord) {
  const auto size = std::filesystem::file_size(m_path);
  // Multiplying first matters in whole numbers: 1000 bytes become 300, whereas 3 / 10 on its own
  // would be 0.
  std::filesystem::resize_file(m_path, size * 3 / 10);
  ReplayDriver& driver = Open();
  // Fatal because back() on an empty list is undefined.
  ASSERT_FALSE(driver.Notes().empty());
  EXPECT_NE(driver.Notes().back().find("stopped reading at byte"), std::string::npos)
      << driver.Notes().back();
  const ReplayStatus status = driver.Status();
  // The cut has to leave something to replay and also lose something, or the seek below would show
  // nothing about truncation.
  ASSERT_GT(status.durationSeconds, 0.0);
  ASSERT_LT(status.durationSeconds, 10.0) << size;
  driver.Seek(status.durationSeconds);
  // The expected state comes from the full list of changes, so every entry due by the shortened
  // end must have been read from the cut file.
  ExpectRecordedState(status.durationSeconds);
}

TEST_F(ReplayDriverTest, AFileThatCannotBeReplayedIsOneLine) {
  // Four bytes are fewer than the eight-byte magic that opens an MCAP file, so there is nothing to
  // replay.
  std::filesystem::resize_file(m_path, 4);
  // Called directly because the fixture's Open reports a refusal as a test failure, and here the
  // refusal is what is wanted.
  auto opened = ReplayDriver::Open(m_instance, m_path, {}, m_clock);
  ASSERT_FALSE(opened);
  // Searching backwards from position 0 can match only at the very start, so this tests for a
  // prefix.
  EXPECT_EQ(opened.error().message.rfind("cannot replay " + m_path.string() + ": ", 0), 0u)
      << opened.error().message;
  // A failed open must leave the instance with no playback link.
  EXPECT_EQ(detail::FindPlaybackLink(m_instance), nullptr);
}

}  // namespace
}  // namespace ostrel
