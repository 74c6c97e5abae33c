// What a start does before the first client: takes the lock, removes a leftover temp file
// unread, reads the file; and a second server on the same file runs with persistence off.
#include <gtest/gtest.h>
#include <unistd.h>

#include "RecordingFileSystem.h"
#include "TempFolder.h"
#include "TestEntries.h"
#include "persistence/EntryFormat.h"
#include "persistence/Persistence.h"

namespace ostrel::detail::persistence {
namespace {

// Checks what constructing a Persistence does to a folder that already holds a file, and what its
// later calls write there. The constructor locks, cleans up and reads; TakeLoadedEntries hands
// over what was read; Start supplies the function that yields the entries to save, NotifyChanged
// marks them changed, and Stop saves what is still unsaved. Each test begins with a valid file
// holding these entries, and collects the reports so that silence can be checked as well.
const std::vector<PersistedEntry> kSaved = {Entry("a", Value::MakeDouble(1.0)),
                                            Entry("b", Value::MakeString("bee"))};

class Start : public ::testing::Test {
 protected:
  void SetUp() override { WriteBytes(file, FormatEntries(kSaved)); }

  TempFolder folder;
  // Built from `folder`, which must therefore stay declared above it. SetUp runs after both and
  // writes the file.
  const std::string file = folder / "ostrel.ini";
  Reports reports;
};

TEST_F(Start, LocksThenRemovesTheLeftoverTempFileUnreadThenReads) {
  // The text breaks off inside an entry. Loading exactly kSaved, with no report, shows that none
  // of it was used.
  WriteBytes(folder / "ostrel.ini.tmp", "[ostrel-persistent 1]\n\"half\" = str");
  RecordingFileSystem fs;
  Persistence persistence{{.file = file, .fileSystem = &fs, .report = reports.Sink()}};
  // The lock has to come first: without it, the removal could take away a temp file that another
  // running server is still writing.
  EXPECT_EQ(fs.TakeLog(), (std::vector<std::string>{"lock ostrel.ini.lock", "remove ostrel.ini.tmp",
                                                    "read ostrel.ini"}));
  EXPECT_TRUE(SameEntries(persistence.TakeLoadedEntries(), kSaved));
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"ostrel.ini", "ostrel.ini.lock"}));
  EXPECT_TRUE(reports.Lines().empty()) << reports.Text();
}

// Both names lead to the same data, so removing one leaves the other whole, while opening the temp
// file with truncation would empty the live file.
TEST_F(Start, ALeftoverTempFileThatIsALinkToTheFileLeavesTheFileWhole) {
  // After a power cut a temp file can be a second name of the live file.
  ASSERT_EQ(::link(file.c_str(), (folder / "ostrel.ini.tmp").c_str()), 0);
  Persistence persistence{{.file = file, .report = reports.Sink()}};
  EXPECT_TRUE(SameEntries(persistence.TakeLoadedEntries(), kSaved));
  EXPECT_EQ(FileBytes(file), FormatEntries(kSaved));
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"ostrel.ini", "ostrel.ini.lock"}));
}

// Both objects live in one process, so the lock must also conflict between two holders in the same
// process. A POSIX record lock, which belongs to the process, would let both in.
TEST_F(Start, ASecondServerOnTheSameFileRunsWithPersistenceOff) {
  Persistence first{{.file = file, .timing = kSaveAtOnce, .report = reports.Sink()}};
  EXPECT_TRUE(SameEntries(first.TakeLoadedEntries(), kSaved));

  // A sink of its own shows which server spoke: the one line must come from the second, and
  // `reports` must still be empty at the end.
  Reports secondReports;
  Persistence second{{.file = file, .timing = kSaveAtOnce, .report = secondReports.Sink()}};
  EXPECT_TRUE(second.TakeLoadedEntries().empty());
  ASSERT_EQ(secondReports.Lines().size(), 1u) << secondReports.Text();
  EXPECT_EQ(secondReports.Lines()[0], "another server is using " + file + " (it holds " + file +
                                          ".lock): this one runs with persistence off");
  const PersistenceStatus status = second.Status();
  EXPECT_FALSE(status.enabled);
  EXPECT_EQ(status.lastError, secondReports.Lines()[0]);

  // Its changes are never written.
  second.Start([] { return std::vector{Entry("second", Value::MakeBoolean(true))}; });
  second.NotifyChanged();
  second.Stop();
  EXPECT_EQ(second.Status().saves, 0u);
  EXPECT_EQ(FileBytes(file), FormatEntries(kSaved));

  // The first server keeps saving.
  first.Start([] { return std::vector{Entry("first", Value::MakeBoolean(true))}; });
  first.NotifyChanged();
  // The save may come from the notice or from this stop; either way the count is 1 once Stop
  // returns.
  first.Stop();
  EXPECT_EQ(first.Status().saves, 1u);
  EXPECT_TRUE(SameEntries(ParseEntries(FileBytes(file)).entries,
                          {Entry("first", Value::MakeBoolean(true))}));
  EXPECT_TRUE(reports.Lines().empty()) << reports.Text();
}

// The inner braces destroy the first object before the next is made. It was neither started nor
// stopped, so its destruction alone must free the lock.
TEST_F(Start, TheLockIsFreeOnceTheServerHoldingItHasGone) {
  { Persistence first{{.file = file, .report = reports.Sink()}}; }
  Persistence next{{.file = file, .report = reports.Sink()}};
  EXPECT_TRUE(next.Status().enabled);
  EXPECT_TRUE(SameEntries(next.TakeLoadedEntries(), kSaved));
  EXPECT_TRUE(reports.Lines().empty()) << reports.Text();
}

TEST_F(Start, NoFileIsAnEmptyStartWithNothingToSay) {
  // SetUp has already written the file, so this test has to remove it first.
  std::filesystem::remove(file);
  Persistence persistence{{.file = file, .report = reports.Sink()}};
  EXPECT_TRUE(persistence.TakeLoadedEntries().empty());
  EXPECT_TRUE(persistence.Status().enabled);
  EXPECT_TRUE(reports.Lines().empty()) << reports.Text();
  // Nothing changed: the stop writes nothing.
  persistence.Start([] { return std::vector<PersistedEntry>{}; });
  persistence.Stop();
  // A stop that saved without a change would have created the file here, even with no entries to
  // put in it.
  EXPECT_FALSE(std::filesystem::exists(file));
}

}  // namespace
}  // namespace ostrel::detail::persistence
