// A saving process killed with SIGKILL at 200 random moments under a storm of changes: each
// time the file is one whole state that was saved, and the next start takes the lock the
// dead process held, removes its temp file and reads that state.
#include <gtest/gtest.h>
#include <signal.h>

#include <random>
#include <thread>

#include "CrashState.h"
#include "TempFolder.h"
#include "TestEntries.h"
#include "persistence/EntryFormat.h"
#include "persistence/Persistence.h"
#include "testkit/ChildProcess.h"

namespace ostrel::detail::persistence {
namespace {

using namespace std::chrono_literals;
using korvane::testing::ChildProcess;

constexpr int kKills = 200;
constexpr int kEntries = 300;
// A kill lands up to this long after the first save: several saves, each of them writing,
// syncing and renaming.
constexpr int kMostDelayMicroseconds = 20000;

TEST(Crash, EveryKillLeavesOneWholeSavedState) {
  TempFolder folder;
  const std::string file = folder / "ostrel.ini";
  const unsigned seed = std::random_device{}();
  std::mt19937 random{seed};
  std::uniform_int_distribution<int> delay{0, kMostDelayMicroseconds};
  SCOPED_TRACE("seed " + std::to_string(seed));
  int tempFilesLeft = 0;
  std::uint64_t lastGeneration = 0;

  for (int kill = 1; kill <= kKills; ++kill) {
    SCOPED_TRACE("kill " + std::to_string(kill));
    std::string error;
    auto saver =
        ChildProcess::Start({OSTREL_CRASH_SAVER, file, std::to_string(kEntries)}, true, error);
    ASSERT_TRUE(saver) << error;
    ASSERT_TRUE(saver->WaitForOutput("saving\n", 30000ms)) << saver->Errors();
    std::this_thread::sleep_for(std::chrono::microseconds{delay(random)});
    ASSERT_TRUE(saver->Signal(SIGKILL));
    const auto ended = saver->Finish(30000ms);
    ASSERT_EQ(ended.signal, SIGKILL) << ended.err;
    // Nothing to report, and no sanitizer's report either.
    EXPECT_EQ(ended.err, "");

    const ParsedEntries parsed = ParseEntries(FileBytes(file));
    ASSERT_TRUE(parsed.badLines.empty())
        << "line " << parsed.badLines.front().number << ": " << parsed.badLines.front().reason;
    const std::optional<std::uint64_t> generation = CrashGeneration(parsed.entries);
    ASSERT_TRUE(generation.has_value()) << parsed.entries.size() << " entries";
    ASSERT_TRUE(SameEntries(parsed.entries, CrashState(*generation, kEntries)))
        << "generation " << *generation;
    // Each saver goes on from the state the last one left.
    EXPECT_GE(*generation, lastGeneration);
    lastGeneration = *generation;
    if (std::filesystem::exists(file + ".tmp")) ++tempFilesLeft;

    Reports reports;
    Persistence next{{.file = file, .report = reports.Sink()}};
    ASSERT_TRUE(next.Status().enabled) << reports.Text();
    ASSERT_TRUE(SameEntries(next.TakeLoadedEntries(), parsed.entries));
    ASSERT_FALSE(std::filesystem::exists(file + ".tmp"));
    ASSERT_TRUE(reports.Lines().empty()) << reports.Text();
  }
  // How many kills came while a temp file was being written.
  RecordProperty("KillsThatLeftATempFile", tempFilesLeft);
  std::printf("%d of %d kills left a temp file behind\n", tempFilesLeft, kKills);
}

}  // namespace
}  // namespace ostrel::detail::persistence
