// A folder that cannot be written: one line, the server runs on, and the next change
// tries again; once the folder can be written, the save goes through.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

#include "RecordingFileSystem.h"
#include "TempFolder.h"
#include "TestEntries.h"
#include "persistence/EntryFormat.h"
#include "persistence/Persistence.h"
#include "testkit/WaitUntil.h"

namespace ostrel::detail::persistence {
namespace {

using namespace std::chrono_literals;

// Makes saving fail, once through an injected error and once through real folder permissions, and
// checks that the server reports it, leaves the disk as it was and saves once writing works again.
// In the injected case the saver's thread does the work, so the test follows it by polling the
// recorded file operations and the status. In the real case Stop is the point after which results
// can be read.
const std::vector<PersistedEntry> kEntries = {Entry("a", Value::MakeDouble(2.5))};

// Waits until `fs` has seen `count` attempts to create the temp file (each save makes one).
bool WaitForCreates(RecordingFileSystem& fs, std::vector<std::string>& log, long count) {
  // The caller keeps `log` between calls, so `count` is a total: asking for 1 and later for 2
  // waits for one more attempt. Each poll moves the newly recorded lines into it.
  return testkit::WaitUntil(
      10s,
      [&] {
        for (auto& line : fs.TakeLog()) log.push_back(std::move(line));
        return std::count_if(log.begin(), log.end(), [](const auto& line) {
                 return line.starts_with("create ostrel.ini.tmp");
               }) >= count;
      },
      1ms);
}

TEST(UnwritableFolder, SaysSoOnceAndSavesAtTheFirstChangeAfterItCanWrite) {
  TempFolder folder;
  const std::string file = folder / "ostrel.ini";
  RecordingFileSystem fs;
  Reports reports;
  Persistence persistence{
      {.file = file, .timing = kSaveAtOnce, .fileSystem = &fs, .report = reports.Sink()}};
  // Set after the constructor has run, so the start is not affected and only the saves meet the
  // error.
  fs.Fail("create", EACCES);
  persistence.Start([] { return kEntries; });

  std::vector<std::string> log;
  persistence.NotifyChanged();
  // The first attempt must be seen before the second notice is made. Otherwise both notices could
  // coalesce into one save, and the wait for 2 would time out.
  ASSERT_TRUE(WaitForCreates(fs, log, 1));
  persistence.NotifyChanged();
  ASSERT_TRUE(WaitForCreates(fs, log, 2)) << "the next change tries again";
  // Seeing the create attempt does not mean that the save has finished, so the status is waited
  // for separately.
  ASSERT_TRUE(testkit::WaitUntil(10s, [&] { return !persistence.Status().lastError.empty(); }));

  // Two failed attempts, one line: a repeated failure is not reported again.
  ASSERT_EQ(reports.Lines().size(), 1u) << reports.Text();
  EXPECT_EQ(reports.Lines()[0], "could not save " + file + ": creating " + file +
                                    ".tmp: Permission denied; saving is retried at the next "
                                    "change");
  EXPECT_EQ(persistence.Status().lastError, reports.Lines()[0]);
  EXPECT_EQ(persistence.Status().saves, 0u);
  EXPECT_FALSE(std::filesystem::exists(file));

  // An error number of 0 lifts the injected failure.
  fs.Fail("create", 0);
  persistence.NotifyChanged();
  // `saves` counts successes only, so the two failed attempts leave it at 0 and this one makes it
  // 1.
  ASSERT_TRUE(testkit::WaitUntil(
      10s, [&] { return persistence.Status().saves == 1; }, 1ms));
  EXPECT_EQ(persistence.Status().lastError, "");
  EXPECT_TRUE(SameEntries(ParseEntries(FileBytes(file)).entries, kEntries));
}

TEST(UnwritableFolder, ARealReadOnlyFolderIsReadAndEachSaveTriesAgain) {
  if (::geteuid() == 0) {
    GTEST_SKIP() << "root writes into folders whatever their mode; "
                    "SaysSoOnceAndSavesAtTheFirstChangeAfterItCanWrite checks this through the "
                    "seam";
  }
  TempFolder folder;
  const std::string file = folder / "ostrel.ini";
  WriteBytes(file, FormatEntries(kEntries));
  // Read and search permission let the file be opened, but no name can be added to the folder. It
  // must follow WriteBytes, which creates the file.
  std::filesystem::permissions(
      folder.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  Reports reports;
  Persistence persistence{{.file = file, .timing = kSaveAtOnce, .report = reports.Sink()}};
  EXPECT_TRUE(SameEntries(persistence.TakeLoadedEntries(), kEntries));
  persistence.Start([] { return std::vector{Entry("b", Value::MakeBoolean(true))}; });
  persistence.NotifyChanged();
  persistence.Stop();
  ASSERT_EQ(reports.Lines().size(), 1u) << reports.Text();
  EXPECT_NE(reports.Lines()[0].find("Permission denied"), std::string::npos);
  EXPECT_EQ(FileBytes(file), FormatEntries(kEntries));

  // Needed for the second server's save, and also for the folder's removal at the end of the test.
  std::filesystem::permissions(folder.path(), std::filesystem::perms::owner_all);
  // `persistence` is stopped but still in scope, and must not keep this one from saving to the
  // same file.
  Persistence writable{{.file = file, .timing = kSaveAtOnce}};
  writable.Start([] { return std::vector{Entry("b", Value::MakeBoolean(true))}; });
  writable.NotifyChanged();
  writable.Stop();
  EXPECT_EQ(writable.Status().saves, 1u);
}

}  // namespace
}  // namespace ostrel::detail::persistence
