// A saving process killed with SIGKILL at every step of a save, with and without a file saved
// before: each time the file is one whole state (the old one until the rename, the new one
// from then on), and the next start takes the lock the dead process held, removes its temp
// file and reads that state. The saver kills itself through its file system at the chosen
// step, so every torn step is covered on every run, whatever the machine's speed.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <optional>
#include <string>
#include <tuple>

#include "CrashState.h"
#include "TempFolder.h"
#include "TestEntries.h"
#include "persistence/AtomicSave.h"
#include "persistence/EntryFormat.h"
#include "persistence/Persistence.h"
#include "testkit/CaseNames.h"
#include "testkit/ChildProcess.h"

namespace ostrel::detail::persistence {
namespace {

using namespace std::chrono_literals;
using korvane::testing::ChildProcess;
using testkit::PrintTo;

constexpr int kEntries = 300;

struct KillStep {
  const char* name;
  /// The saver's name of the step (CrashSaver.cpp).
  const char* step;
  /// Whether the new state has replaced the old one by then.
  bool replaced;
  /// Whether the dead saver's temp file is left.
  bool tempLeft;
};
constexpr KillStep kSteps[] = {
    {"BeforeTheTempFileIsMade", "before create", false, false},
    {"WithTheTempFileEmpty", "after create", false, true},
    {"HalfwayThroughTheWrite", "half written", false, true},
    {"WithTheTempFileWrittenNotSynced", "after write", false, true},
    {"WithTheTempFileSynced", "after fsync", false, true},
    {"WithTheTempFileClosed", "after close", false, true},
    {"RightAfterTheRename", "after rename", true, false},
    {"AfterTheFolderIsSynced", "after folder fsync", true, false},
};

struct Before {
  const char* name;
  /// The generation the file holds before the saver starts; none: no file yet.
  std::optional<std::uint64_t> generation;
};
constexpr Before kBefore[] = {{"NoFileYet", std::nullopt}, {"AStateSaved", 41}};

class Crash : public ::testing::TestWithParam<std::tuple<KillStep, Before>> {};

TEST_P(Crash, AKillAtAnyStepOfASaveLeavesOneWholeSavedState) {
  const auto& [kill, before] = GetParam();
  TempFolder folder;
  const std::string file = folder / "ostrel.ini";
  if (before.generation) {
    ASSERT_TRUE(SaveAtomically(RealFileSystem(), file,
                               FormatEntries(CrashState(*before.generation, kEntries)))
                    .ok());
  }
  const std::string old = FileBytes(file);

  auto saved =
      ChildProcess::Run({OSTREL_CRASH_SAVER, file, std::to_string(kEntries), kill.step}, 30000ms);
  // The kill landed, during a save, at the step chosen.
  ASSERT_EQ(saved.signal, SIGKILL) << "exit " << saved.exitCode << ": " << saved.err;
  EXPECT_EQ(saved.out, std::string{"killed at: "} + kill.step + "\n");
  // Nothing to report, and no sanitizer's report either.
  EXPECT_EQ(saved.err, "");

  EXPECT_EQ(std::filesystem::exists(file + ".tmp"), kill.tempLeft);
  const ParsedEntries parsed = ParseEntries(FileBytes(file));
  // With the rename moved before the write, the kills from "after create" on found the file
  // empty or torn, every run.
  if (!kill.replaced) {
    EXPECT_EQ(std::filesystem::exists(file), before.generation.has_value());
    EXPECT_EQ(FileBytes(file), old) << "the old file changed before the rename";
  } else {
    ASSERT_TRUE(parsed.badLines.empty())
        << "line " << parsed.badLines.front().number << ": " << parsed.badLines.front().reason;
    const std::optional<std::uint64_t> generation = CrashGeneration(parsed.entries);
    ASSERT_TRUE(generation.has_value()) << parsed.entries.size() << " entries";
    EXPECT_GT(*generation, before.generation.value_or(0));
    EXPECT_TRUE(SameEntries(parsed.entries, CrashState(*generation, kEntries)))
        << "generation " << *generation;
  }

  Reports reports;
  Persistence next{{.file = file, .report = reports.Sink()}};
  ASSERT_TRUE(next.Status().enabled) << reports.Text();
  EXPECT_TRUE(SameEntries(next.TakeLoadedEntries(), parsed.entries));
  EXPECT_FALSE(std::filesystem::exists(file + ".tmp"));
  EXPECT_TRUE(reports.Lines().empty()) << reports.Text();
}

INSTANTIATE_TEST_SUITE_P(EveryStep, Crash,
                         ::testing::Combine(::testing::ValuesIn(kSteps),
                                            ::testing::ValuesIn(kBefore)),
                         testkit::CaseName{});

}  // namespace
}  // namespace ostrel::detail::persistence
