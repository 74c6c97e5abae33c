// The order of a save's calls, and what a failure at each step leaves: the old file whole
// and no temp file, or (only once the rename is done) the new file.
#include "persistence/AtomicSave.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <ostream>

#include "RecordingFileSystem.h"
#include "TempFolder.h"

namespace ostrel::detail::persistence {
namespace {

using Log = std::vector<std::string>;

// Compared whole and in order, so a call too many fails a test just as a missing or moved one
// does. The log gives bare file names, though the save is handed a full path.
const Log kSaveSteps = {"create ostrel.ini.tmp",
                        "write ostrel.ini.tmp",
                        "fsync ostrel.ini.tmp",
                        "close ostrel.ini.tmp",
                        "rename ostrel.ini.tmp ostrel.ini",
                        "fsync folder"};

class AtomicSave : public ::testing::Test {
 protected:
  // Written without going through `fs`, so the log holds the save's own calls and nothing of this
  // setup.
  void SetUp() override { WriteBytes(file, "old\n"); }

  // Must stay above `file`: members are built in the order they are declared, and `file` is made
  // from `folder`.
  TempFolder folder;
  const std::string file = folder / "ostrel.ini";
  RecordingFileSystem fs;
};

TEST_F(AtomicSave, SyncsTheFileBeforeTheRenameAndTheFolderAfterIt) {
  EXPECT_TRUE(SaveAtomically(fs, file, "new\n").ok());
  // With the file's fsync taken out, the rename moved before it, or the folder's fsync taken
  // out, this log differed on every run.
  EXPECT_EQ(fs.TakeLog(), kSaveSteps);
  EXPECT_EQ(FileBytes(file), "new\n");
  EXPECT_EQ(folder.Names(), Log{"ostrel.ini"});
}

TEST_F(AtomicSave, CreatesTheFileWhenThereIsNone) {
  // Takes away the file SetUp wrote, so the rename has nothing to replace.
  std::filesystem::remove(file);
  EXPECT_TRUE(SaveAtomically(fs, file, "new\n").ok());
  EXPECT_EQ(FileBytes(file), "new\n");
}

TEST_F(AtomicSave, RemovesATempFileLeftBeforeAndSavesAfterAll) {
  // The temp name is the same for each save, so a leftover makes the first create fail with
  // EEXIST; the save then removes it and creates again.
  WriteBytes(folder / "ostrel.ini.tmp", "left by an earlier save");
  EXPECT_TRUE(SaveAtomically(fs, file, "new\n").ok());
  const Log log = fs.TakeLog();
  // Stops the test before the indexing and `begin() + 2` below could run past a short log.
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[0], "create ostrel.ini.tmp -> EEXIST");
  EXPECT_EQ(log[1], "remove ostrel.ini.tmp");
  // Past the failed create and the remove, a full save must follow: 8 calls in all, the last 6
  // being kSaveSteps.
  EXPECT_EQ(Log(log.begin() + 2, log.end()), kSaveSteps);
  EXPECT_EQ(FileBytes(file), "new\n");
}

struct StepFailure {
  const char* op;
  int error;
  // The slash that starts the absolute path ends the prefix, which tells "fsync of /" from "fsync
  // of the folder /".
  std::string message;  // how the returned line starts: the step, then a path
  // The failing call ends in its error name. A failed write or fsync is still followed by close
  // and remove, a failed close by remove alone, and a failed create by nothing, as there is no
  // temp file yet.
  Log log;              // every call made
  // True only for "fsync folder": the rename is done by then, so the save reports an error with
  // the new bytes already in place.
  bool newFileInPlace;
};

// GoogleTest prints a case as the step that fails, not as the struct's bytes.
void PrintTo(const StepFailure& c, std::ostream* os) { *os << c.op; }

// WithParamInterface rather than TestWithParam, because AtomicSave already brings in
// ::testing::Test and a second copy of that base would be ambiguous.
class AtomicSaveFailure : public AtomicSave, public ::testing::WithParamInterface<StepFailure> {};

TEST_P(AtomicSaveFailure, LeavesTheOldFileWholeAndNoTempFile) {
  const StepFailure& c = GetParam();
  fs.Fail(c.op, c.error);
  const Status saved = SaveAtomically(fs, file, "new\n");
  ASSERT_FALSE(saved.ok());
  const std::string& failure = saved.error().message;
  EXPECT_TRUE(failure.starts_with(c.message)) << failure;
  EXPECT_NE(failure.find(ErrorText(c.error)), std::string::npos) << failure;
  EXPECT_EQ(failure.find('\n'), std::string::npos);
  EXPECT_EQ(fs.TakeLog(), c.log);
  EXPECT_EQ(FileBytes(file), c.newFileInPlace ? "new\n" : "old\n");
  // Holds for both outcomes: the temp file was never made, was removed, or became ostrel.ini
  // through the rename.
  EXPECT_EQ(folder.Names(), Log{"ostrel.ini"});
}

INSTANTIATE_TEST_SUITE_P(
    EachStep, AtomicSaveFailure,
    ::testing::Values(
        StepFailure{"create", EACCES, "creating /", {"create ostrel.ini.tmp -> EACCES"}, false},
        StepFailure{"write",
                    ENOSPC,
                    "writing /",
                    {"create ostrel.ini.tmp", "write ostrel.ini.tmp -> ENOSPC",
                     "close ostrel.ini.tmp", "remove ostrel.ini.tmp"},
                    false},
        StepFailure{"fsync",
                    EIO,
                    "fsync of /",
                    {"create ostrel.ini.tmp", "write ostrel.ini.tmp", "fsync ostrel.ini.tmp -> EIO",
                     "close ostrel.ini.tmp", "remove ostrel.ini.tmp"},
                    false},
        StepFailure{"close",
                    EIO,
                    "closing /",
                    {"create ostrel.ini.tmp", "write ostrel.ini.tmp", "fsync ostrel.ini.tmp",
                     "close ostrel.ini.tmp -> EIO", "remove ostrel.ini.tmp"},
                    false},
        StepFailure{"rename",
                    EROFS,
                    "renaming /",
                    {"create ostrel.ini.tmp", "write ostrel.ini.tmp", "fsync ostrel.ini.tmp",
                     "close ostrel.ini.tmp", "rename ostrel.ini.tmp ostrel.ini -> EROFS",
                     "remove ostrel.ini.tmp"},
                    false},
        StepFailure{
            "fsync folder",
            EIO,
            "fsync of the folder /",
            {"create ostrel.ini.tmp", "write ostrel.ini.tmp", "fsync ostrel.ini.tmp",
             "close ostrel.ini.tmp", "rename ostrel.ini.tmp ostrel.ini", "fsync folder -> EIO"},
            true}),
    [](const auto& row) {
      std::string name = row.param.op;
      // GoogleTest allows no spaces in a case name, so "fsync folder" becomes "fsync_folder".
      // Names must also differ, so two rows with the same `op` would clash.
      std::replace(name.begin(), name.end(), ' ', '_');
      return name;
    });

}  // namespace
}  // namespace ostrel::detail::persistence
