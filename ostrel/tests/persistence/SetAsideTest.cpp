// Setting a bad file aside: a second name with the UTC time, never one that exists.
#include "persistence/SetAside.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "RecordingFileSystem.h"
#include "TempFolder.h"
#include "persistence/FileNames.h"

namespace ostrel::detail::persistence {
namespace {

// 2024-06-11 14:22:33 UTC.
const auto kWhen = std::chrono::system_clock::from_time_t(1718115753);

// The time 14:22:33 becomes T142233Z, without colons. The optional third argument is added as a
// suffix, so 3 gives "-3".
TEST(SetAside, NamesTheFileWithTheUtcTime) {
  EXPECT_EQ(SetAsideName("/d/ostrel.ini", kWhen), "/d/ostrel.ini.bad-20240611T142233Z");
  EXPECT_EQ(SetAsideName("/d/ostrel.ini", kWhen, 3), "/d/ostrel.ini.bad-20240611T142233Z-3");
}

// The file gets a second name by a link and is not moved, so its own name stays. Comparing the
// whole log also fixes the order: the folder is synced after the link, since a sync before it
// would not cover the new name.
TEST(SetAside, KeepsTheFileUnderItsNameAndASecondOneThenSyncsTheFolder) {
  TempFolder folder;
  const std::string file = folder / "ostrel.ini";
  WriteBytes(file, "bad");
  RecordingFileSystem fs;
  const Result<std::string> aside = SetAside(fs, file, kWhen);
  ASSERT_TRUE(aside) << aside.error().message;
  EXPECT_EQ(*aside, folder / "ostrel.ini.bad-20240611T142233Z");
  // With the folder's fsync taken out, the log lacked it on every run.
  EXPECT_EQ(fs.TakeLog(), (std::vector<std::string>{
                              "link ostrel.ini ostrel.ini.bad-20240611T142233Z", "fsync folder"}));
  EXPECT_EQ(FileBytes(file), "bad");
  EXPECT_EQ(FileBytes(*aside), "bad");
}

TEST(SetAside, ASecondBadFileInTheSameSecondGetsANameOfItsOwn) {
  TempFolder folder;
  const std::string file = folder / "ostrel.ini";
  WriteBytes(file, "first");
  ASSERT_TRUE(SetAside(RealFileSystem(), file, kWhen));
  // Takes away only the first name; the bytes live on under the second. Both names share one file,
  // so writing over it in place would change the copy set aside as well.
  std::filesystem::remove(file);
  WriteBytes(file, "second");
  // The same time gives the same name, which is taken, so the number 2 is added and the first copy
  // is not replaced.
  const Result<std::string> second = SetAside(RealFileSystem(), file, kWhen);
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_EQ(*second, folder / "ostrel.ini.bad-20240611T142233Z-2");
  EXPECT_EQ(FileBytes(folder / "ostrel.ini.bad-20240611T142233Z"), "first");
  EXPECT_EQ(FileBytes(*second), "second");
}

TEST(SetAside, AFailureSaysWhy) {
  TempFolder folder;
  const std::string file = folder / "ostrel.ini";
  WriteBytes(file, "bad");
  RecordingFileSystem fs;
  // Stands in for a read-only disk, so the test needs no special mount. The message joins the step
  // that failed with the system's text for the error.
  fs.Fail("link", EROFS);
  const Result<std::string> aside = SetAside(fs, file, kWhen);
  ASSERT_FALSE(aside);
  EXPECT_EQ(aside.error().message, "linking it to a second name: Read-only file system");
}

// Here the link is really made and only the sync after it fails. The call must then report the
// error and remove the second name, leaving the folder as it was with the bad file under its own
// name.
TEST(SetAside, ASecondNameThatIsNotOnDiskIsTakenBack) {
  TempFolder folder;
  const std::string file = folder / "ostrel.ini";
  WriteBytes(file, "bad");
  RecordingFileSystem fs;
  fs.Fail("fsync folder", EIO);
  const Result<std::string> aside = SetAside(fs, file, kWhen);
  ASSERT_FALSE(aside);
  EXPECT_NE(aside.error().message.find("Input/output error"), std::string::npos);
  // With the second name left in place, it was still there on every run.
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"ostrel.ini"});
}

}  // namespace
}  // namespace ostrel::detail::persistence
