// Bad files lose nothing: each is set aside under a name of its own with its bytes as they
// were, every entry that could be read is loaded, one line names both files and the first
// bad line, and the next save writes a good file. A folder in the file's place, a file or
// folder that cannot be used, and a second server each get one line and change nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>

#include "RecordingFileSystem.h"
#include "TempFolder.h"
#include "TestEntries.h"
#include "persistence/EntryFormat.h"
#include "persistence/Persistence.h"
#include "testkit/CaseNames.h"
#include "testkit/WaitUntil.h"

namespace ostrel::detail::persistence {
namespace {

using testkit::PrintTo;

using namespace std::chrono_literals;
using namespace std::string_literals;
using Names = std::vector<std::string>;

const std::string kHead = "[ostrel-persistent 1]\n";
const std::string kGood = "\"good/one\" = double 1.5\n\"good/two\" = string \"kept\"\n";

std::vector<std::string> Paths(const std::vector<PersistedEntry>& entries) {
  std::vector<std::string> paths;
  for (const auto& entry : entries) paths.push_back(entry.path);
  return paths;
}

// Whether `name` is one a bad ostrel.ini is set aside under: ostrel.ini.bad-YYYYMMDDTHHMMSSZ,
// perhaps with -N after it.
bool IsAsideName(std::string_view name) {
  constexpr std::string_view kStart = "ostrel.ini.bad-";
  constexpr std::string_view kStamp = "ddddddddTddddddZ";  // d stands for a digit
  const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  if (!name.starts_with(kStart)) return false;
  name.remove_prefix(kStart.size());
  if (name.size() < kStamp.size()) return false;
  for (std::size_t i = 0; i < kStamp.size(); ++i) {
    if (kStamp[i] == 'd' ? !isDigit(name[i]) : name[i] != kStamp[i]) return false;
  }
  name.remove_prefix(kStamp.size());
  return name.empty() ||
         (name.size() > 1 && name[0] == '-' && std::all_of(name.begin() + 1, name.end(), isDigit));
}

// The names in `folder` that a bad ostrel.ini was set aside under.
Names AsideNames(const TempFolder& folder) {
  Names names;
  for (const auto& name : folder.Names()) {
    if (IsAsideName(name)) names.push_back(name);
  }
  return names;
}

bool RunningAsRoot() { return ::geteuid() == 0; }

// Starts on `file` as a server does, hands back what was loaded, and stops: the stop saves
// the loaded entries when the file has to be written again.
std::vector<PersistedEntry> StartAndStop(const std::string& file, Reports& reports,
                                         FileSystem* fs = nullptr) {
  Persistence persistence{{.file = file, .fileSystem = fs, .report = reports.Sink()}};
  std::vector<PersistedEntry> loaded = persistence.TakeLoadedEntries();
  persistence.Start([&] { return loaded; });
  persistence.Stop();
  return loaded;
}

struct BadFile {
  const char* name;
  std::string bytes;
  Names loaded;        // the paths loaded
  std::string reason;  // a part of the reported line: the first bad line and its reason
};

class BadFileTable : public ::testing::TestWithParam<BadFile> {};

TEST_P(BadFileTable, IsSetAsideWholeAndEveryGoodEntryIsKept) {
  const BadFile& c = GetParam();
  TempFolder folder;
  const std::string file = folder / "ostrel.ini";
  WriteBytes(file, c.bytes);
  Reports reports;

  const std::vector<PersistedEntry> loaded = StartAndStop(file, reports);
  EXPECT_EQ(Paths(loaded), c.loaded);

  const Names aside = AsideNames(folder);
  // With the set-aside skipped, no second name was there on any run.
  ASSERT_EQ(aside.size(), 1u) << "in the folder: " << ::testing::PrintToString(folder.Names());
  EXPECT_EQ(FileBytes(folder / aside[0]), c.bytes) << "the bad file is kept as it was";

  const Names lines = reports.Lines();
  ASSERT_EQ(lines.size(), 1u) << reports.Text();
  EXPECT_NE(lines[0].find(file + " could not be read whole"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find(folder / aside[0]), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find(c.reason), std::string::npos) << lines[0];

  // The stop wrote a good file holding what could be read.
  const ParsedEntries now = ParseEntries(FileBytes(file));
  EXPECT_TRUE(now.badLines.empty());
  EXPECT_TRUE(SameEntries(now.entries, loaded));

  // And the next start reads it as it is, with nothing to say.
  Reports next;
  EXPECT_EQ(Paths(StartAndStop(file, next)), c.loaded);
  EXPECT_TRUE(next.Lines().empty()) << next.Text();
  EXPECT_EQ(AsideNames(folder).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadFileTable,
    ::testing::Values(BadFile{"TruncatedLine",
                              kHead + kGood + "\"cut\" = string \"half of it",
                              {"good/one", "good/two"},
                              "(line 4: cut short"},
                      BadFile{"UnknownType",
                              kHead + "\"odd\" = dooble 2.0\n" + kGood,
                              {"good/one", "good/two"},
                              "(line 2: unknown type \"dooble\""},
                      BadFile{"BadEscape",
                              kHead + kGood + "\"odd\" = string \"\\q\"\n",
                              {"good/one", "good/two"},
                              "(line 4: bad escape"},
                      BadFile{"DuplicatePath",
                              kHead + kGood + "\"good/one\" = double 9.0\n",
                              {"good/one", "good/two"},
                              "(line 4: the path \"good/one\" is given already"},
                      BadFile{"UnknownVersion",
                              "[ostrel-persistent 9]\n" + kGood,
                              {},
                              "(line 1: format version 9 is not one this server reads"},
                      BadFile{"NulBytes",
                              kHead + "\"odd\" = string \"\0\"\n"s + kGood,
                              {"good/one", "good/two"},
                              "(line 2: holds NUL bytes"},
                      BadFile{"AllNulAfterAPowerCut",
                              std::string(8192, '\0'),
                              {},
                              "(line 1: cut short, the file ends inside it: holds NUL bytes"},
                      BadFile{"EmptyFile", "", {}, "(line 1: the file is empty"}),
    testkit::CaseName{});

// Without the protocol's path rules in the reader, the replay table's and the 304-byte path's
// lines load and nothing names them.
TEST(BadFile, EachLineNotLoadedAsWrittenGetsALineAndTheCopyKeepsThemAll) {
  TempFolder folder;
  const std::string file = folder / "ostrel.ini";
  std::string bytes = kHead + kGood + "\"replay/time\" = double 3.0\n" +
                      "\"sim/tag\" = string \"caf\\xe9\"\n" + "\"sim/" + std::string(300, 'x') +
                      "\" = boolean true\n";
  for (int i = 0; i < 25; ++i) bytes += "\"odd" + std::to_string(i) + "\" = nothing\n";
  WriteBytes(file, bytes);
  Reports reports;
  const std::vector<PersistedEntry> loaded = StartAndStop(file, reports);
  EXPECT_EQ(Paths(loaded), (Names{"good/one", "good/two", "sim/tag"}));

  // One line for each of the first twenty, one for the rest, and the one that says where
  // the file is kept.
  const Names lines = reports.Lines();
  ASSERT_EQ(lines.size(), 22u) << reports.Text();
  EXPECT_EQ(lines[0], file + " line 4: the path \"replay/time\" is in replay/, the table of a " +
                          "replayed recording, which no file brings back; the line is skipped");
  EXPECT_EQ(lines[1], file + " line 5: the string of \"sim/tag\" is not valid UTF-8; it is " +
                          "loaded with U+FFFD in place of each bad sequence");
  EXPECT_NE(lines[2].find("line 6: the path \"sim/xxx"), std::string::npos) << lines[2];
  EXPECT_NE(lines[2].find("cannot be held: path is 304 bytes long"), std::string::npos);
  EXPECT_EQ(lines[20], "8 more lines of " + file + " are not loaded as written");
  const Names aside = AsideNames(folder);
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(lines[21], file + " could not be read whole (28 of its lines are not loaded as " +
                           "written); it is kept as " + (folder / aside[0]).string() +
                           " and the 3 entries that could be read are loaded");
  EXPECT_EQ(FileBytes(folder / aside[0]), bytes) << "every line is kept in the copy";
  EXPECT_TRUE(SameEntries(ParseEntries(FileBytes(file)).entries, loaded));
}

// Nothing of a file too big to be loaded whole is read, and nothing is saved over it.
// Without the count of its entries, the file of one entry too many is loaded and saved over.
TEST(BadFile, AFileTooBigToLoadWholeIsLeftAsItIsAndPersistenceIsOff) {
  TempFolder folder;
  const std::string file = folder / "ostrel.ini";
  std::string many = kHead;
  for (std::size_t i = 0; i <= kMostEntries; ++i)
    many += "\"e" + std::to_string(i) + "\" = double 1\n";
  const struct {
    const char* name;
    std::function<void()> make;
    std::string why;
  } cases[] = {
      {"MoreEntriesThanTheTableHolds", [&] { WriteBytes(file, many); }, "more than 262144 entries"},
      // A sparse file: its size is all that is looked at.
      {"MoreBytesThanAFileMayHold",
       [&] {
         WriteBytes(file, kHead + kGood);
         std::filesystem::resize_file(file, kMostFileBytes + 1);
       },
       "more than 67108864 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.make();
    const auto size = std::filesystem::file_size(file);
    const std::string start = FileBytes(file).substr(0, 4096);
    Reports reports;
    Persistence persistence{{.file = file, .timing = kSaveAtOnce, .report = reports.Sink()}};
    EXPECT_TRUE(persistence.TakeLoadedEntries().empty());
    persistence.Start([] { return std::vector{Entry("new", Value::MakeBoolean(true))}; });
    persistence.NotifyChanged();
    persistence.Stop();
    ASSERT_EQ(reports.Lines().size(), 1u) << reports.Text();
    EXPECT_EQ(reports.Lines()[0],
              file + " holds " + c.why +
                  ", the most a persistence file may hold: it is left as it is and this server "
                  "runs with persistence off; remove entries from it, or move it away, and start "
                  "again");
    EXPECT_FALSE(persistence.Status().enabled);
    EXPECT_EQ(persistence.Status().saves, 0u);
    EXPECT_EQ(std::filesystem::file_size(file), size);
    EXPECT_EQ(FileBytes(file).substr(0, 4096), start);
    EXPECT_TRUE(AsideNames(folder).empty());
  }
}

TEST(BadFile, ASaveThatWouldBeTooBigToLoadKeepsTheLastSave) {
  TempFolder folder;
  const std::string file = folder / "ostrel.ini";
  WriteBytes(file, kHead + kGood);
  Reports reports;
  Persistence persistence{{.file = file, .timing = kSaveAtOnce, .report = reports.Sink()}};
  // One more entry than a start would read back.
  std::vector<PersistedEntry> huge;
  for (std::size_t i = 0; i <= kMostEntries; ++i) {
    huge.push_back(Entry("e" + std::to_string(i), Value::MakeBoolean(true)));
  }
  persistence.Start([&] { return huge; });
  persistence.NotifyChanged();
  persistence.Stop();
  EXPECT_EQ(FileBytes(file), kHead + kGood);
  EXPECT_EQ(persistence.Status().saves, 0u);
  ASSERT_FALSE(reports.Lines().empty());
  EXPECT_NE(reports.Lines()[0].find("more than a persistence file may hold"), std::string::npos)
      << reports.Text();
}

TEST(BadFile, AFifoInItsPlaceIsNotWaitedForAndPersistenceIsOff) {
  TempFolder folder;
  const std::string file = folder / "ostrel.ini";
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  Reports reports;
  Persistence persistence{{.file = file, .report = reports.Sink()}};
  EXPECT_TRUE(persistence.TakeLoadedEntries().empty());
  EXPECT_FALSE(persistence.Status().enabled);
  ASSERT_EQ(reports.Lines().size(), 1u) << reports.Text();
  EXPECT_EQ(reports.Lines()[0], file + " is not a regular file (a FIFO, a device or a socket): " +
                                    "persistence is off; remove it and start again");
}

TEST(BadFile, TheReportSaysHowManyEntriesWereLoaded) {
  TempFolder folder;
  const std::string file = folder / "ostrel.ini";
  WriteBytes(file, kHead + kGood + "\"odd\" = nothing\n");
  Reports reports;
  StartAndStop(file, reports);
  EXPECT_NE(reports.Text().find("the 2 entries that could be read are loaded"), std::string::npos)
      << reports.Text();
}

TEST(BadFile, AFolderInItsPlaceIsLeftAloneAndPersistenceIsOff) {
  TempFolder folder;
  const std::string file = folder / "ostrel.ini";
  std::filesystem::create_directory(file);
  WriteBytes(folder / "ostrel.ini/inside", "kept");
  Reports reports;
  Persistence persistence{{.file = file, .report = reports.Sink()}};
  EXPECT_TRUE(persistence.TakeLoadedEntries().empty());
  persistence.Start([] { return std::vector{Entry("a", Value::MakeBoolean(true))}; });
  persistence.NotifyChanged();
  persistence.Stop();

  EXPECT_TRUE(std::filesystem::is_directory(file));
  EXPECT_EQ(FileBytes(folder / "ostrel.ini/inside"), "kept");
  EXPECT_TRUE(AsideNames(folder).empty());
  const PersistenceStatus status = persistence.Status();
  EXPECT_FALSE(status.enabled);
  EXPECT_EQ(status.saves, 0u);
  ASSERT_EQ(reports.Lines().size(), 1u) << reports.Text();
  EXPECT_EQ(reports.Lines()[0], file +
                                    " is a folder, not a file: persistence is off; move the "
                                    "folder away and start again");
  EXPECT_EQ(status.lastError, reports.Lines()[0]);
}

// A file that cannot be read is set aside as it is, and the server starts empty.
void ExpectUnreadableFileSetAside(const TempFolder& folder, const Reports& reports) {
  const Names aside = AsideNames(folder);
  ASSERT_EQ(aside.size(), 1u) << ::testing::PrintToString(folder.Names());
  std::filesystem::permissions(folder / aside[0], std::filesystem::perms::owner_read,
                               std::filesystem::perm_options::add);
  EXPECT_EQ(FileBytes(folder / aside[0]), kHead + kGood);
  EXPECT_NE(reports.Text().find("(it cannot be read: Permission denied)"), std::string::npos)
      << reports.Text();
  EXPECT_TRUE(ParseEntries(FileBytes(folder / "ostrel.ini")).badLines.empty());
}

TEST(BadFile, AFileWithoutReadPermissionIsSetAside) {
  if (RunningAsRoot()) {
    GTEST_SKIP() << "root reads files whatever their mode; "
                    "ACaseOfNoPermissionIsSetAsideForRootToo checks this through the seam";
  }
  TempFolder folder;
  const std::string file = folder / "ostrel.ini";
  WriteBytes(file, kHead + kGood);
  std::filesystem::permissions(file, std::filesystem::perms::none);
  Reports reports;
  EXPECT_TRUE(StartAndStop(file, reports).empty());
  ExpectUnreadableFileSetAside(folder, reports);
}

TEST(BadFile, ACaseOfNoPermissionIsSetAsideForRootToo) {
  TempFolder folder;
  const std::string file = folder / "ostrel.ini";
  WriteBytes(file, kHead + kGood);
  RecordingFileSystem fs;
  fs.Fail("read", EACCES);
  Reports reports;
  EXPECT_TRUE(StartAndStop(file, reports, &fs).empty());
  ExpectUnreadableFileSetAside(folder, reports);
}

// A bad file, on a file system that refuses to give it a second name at start.
class BadFileNotSetAside : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteBytes(file, bad);
    fs.Fail("link", EROFS);
    persistence = std::make_unique<Persistence>(PersistenceOptions{
        .file = file, .timing = kSaveAtOnce, .fileSystem = &fs, .report = reports.Sink()});
    loaded = persistence->TakeLoadedEntries();
  }

  TempFolder folder;
  const std::string file = folder / "ostrel.ini";
  const std::string bad = kHead + kGood + "\"odd\" = nothing\n";
  RecordingFileSystem fs;
  Reports reports;
  std::unique_ptr<Persistence> persistence;
  std::vector<PersistedEntry> loaded;
};

TEST_F(BadFileNotSetAside, IsNeverSavedOver) {
  EXPECT_EQ(loaded.size(), 2u);
  fs.TakeLog();
  persistence->Start([&] { return loaded; });
  persistence->NotifyChanged();
  // The save tries to set the file aside first, and stops there.
  std::vector<std::string> log;
  ASSERT_TRUE(testkit::WaitUntil(
      10s,
      [&] {
        for (auto& line : fs.TakeLog()) log.push_back(std::move(line));
        return std::any_of(log.begin(), log.end(),
                           [](const auto& line) { return line.starts_with("link ostrel.ini "); });
      },
      1ms));
  persistence->Stop();
  for (auto& line : fs.TakeLog()) log.push_back(std::move(line));
  // With the save going on when the set-aside failed, the file was saved over on every run.
  EXPECT_TRUE(std::none_of(log.begin(), log.end(), [](const auto& line) {
    return line.starts_with("rename");
  })) << ::testing::PrintToString(log);
  EXPECT_EQ(FileBytes(file), bad);
  EXPECT_EQ(persistence->Status().saves, 0u);
  ASSERT_EQ(reports.Lines().size(), 1u) << reports.Text();
  EXPECT_NE(reports.Lines()[0].find("could not be set aside, so nothing is saved over it"),
            std::string::npos)
      << reports.Text();
  EXPECT_NE(reports.Lines()[0].find("Read-only file system"), std::string::npos);
}

TEST_F(BadFileNotSetAside, IsSetAsideAtTheFirstSaveThatCan) {
  fs.Fail("link", 0);
  persistence->Start([&] { return loaded; });
  persistence->NotifyChanged();
  ASSERT_TRUE(testkit::WaitUntil(
      10s, [&] { return persistence->Status().saves >= 1; }, 1ms));
  const Names aside = AsideNames(folder);
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(FileBytes(folder / aside[0]), bad);
  EXPECT_TRUE(SameEntries(ParseEntries(FileBytes(file)).entries, loaded));
  EXPECT_EQ(persistence->Status().lastError, "");
}

}  // namespace
}  // namespace ostrel::detail::persistence
