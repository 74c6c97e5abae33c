// Every type's values through a save and a load on real files, as a server's stop and next
// start make them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "TempFolder.h"
#include "TestEntries.h"
#include "persistence/EntryFormat.h"
#include "persistence/Persistence.h"
#include "testkit/WaitUntil.h"

namespace ostrel::detail::persistence {
namespace {

using namespace std::chrono_literals;

// The inner scope ends the first Persistence before a second one opens the same file, as two
// server runs in a row would. Both report to the same sink, so the check for no reports covers the
// save and the load.
TEST(RoundTrip, EveryTypeComesBackFromASaveAndALoad) {
  TempFolder folder;
  const std::string file = folder / "ostrel.ini";
  Reports reports;
  const std::vector<PersistedEntry> saved = EntriesOfEveryKind();
  {
    Persistence persistence{{.file = file, .report = reports.Sink()}};
    EXPECT_TRUE(persistence.TakeLoadedEntries().empty());
    persistence.Start([&] { return saved; });
    persistence.NotifyChanged();
    // Stop writes the pending change before it returns, so the status read next already counts
    // exactly one save.
    persistence.Stop();
    const PersistenceStatus status = persistence.Status();
    EXPECT_EQ(status.entries, saved.size());
    EXPECT_EQ(status.saves, 1u);
    EXPECT_TRUE(status.lastSave.has_value());
    EXPECT_EQ(status.lastError, "");
  }
  Persistence again{{.file = file, .report = reports.Sink()}};
  EXPECT_TRUE(SameEntries(again.TakeLoadedEntries(), saved));
  EXPECT_EQ(again.Status().entries, saved.size());
  EXPECT_TRUE(reports.Lines().empty()) << reports.Text();
  // The lock file stays behind after a stop, but no temp file does.
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"ostrel.ini", "ostrel.ini.lock"}));
}

TEST(RoundTrip, TheSavedFileIsReadableTextThatEndsWithALineEnd) {
  TempFolder folder;
  const std::string file = folder / "ostrel.ini";
  {
    // Stop isn't called here: leaving the scope must save the pending change too, or the file read
    // below would be empty.
    Persistence persistence{{.file = file}};
    persistence.Start([] { return EntriesOfEveryKind(); });
    persistence.NotifyChanged();
  }
  const std::string text = FileBytes(file);
  ASSERT_FALSE(text.empty());
  EXPECT_TRUE(text.starts_with("[ostrel-persistent 1]\n"));
  EXPECT_TRUE(text.ends_with('\n'));
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes from 0x80 up are allowed, since well-formed UTF-8 is written unescaped. Only control
    // bytes other than the line end would fail.
    EXPECT_TRUE(c == '\n' || (byte >= 0x20 && byte != 0x7F)) << "raw byte " << int{byte};
  }
  EXPECT_TRUE(ParseEntries(text).badLines.empty());
}

TEST(RoundTrip, EntriesWithoutAValueAreNotSaved) {
  TempFolder folder;
  const std::string file = folder / "ostrel.ini";
  {
    Persistence persistence{{.file = file}};
    persistence.Start([] {
      return std::vector<PersistedEntry>{Entry("kept", Value::MakeBoolean(true)),
                                         Entry("unassigned", std::make_shared<Value>()),
                                         Entry("null", nullptr)};
    });
    persistence.NotifyChanged();
    persistence.Stop();
    // Counts what was written, not what the callback returned: one of three entries.
    EXPECT_EQ(persistence.Status().entries, 1u);
  }
  Persistence again{{.file = file}};
  EXPECT_TRUE(SameEntries(again.TakeLoadedEntries(), {Entry("kept", Value::MakeBoolean(true))}));
}

TEST(RoundTrip, ARelativeNameResolvesAgainstTheWorkingFolderAtStart) {
  TempFolder folder;
  // With a null buffer getcwd allocates the string itself, so it has to be released with free
  // below.
  char* previous = ::getcwd(nullptr, 0);
  ASSERT_NE(previous, nullptr);
  ASSERT_EQ(::chdir(folder.path().c_str()), 0);
  // Asked for after the move, so that it is the working folder as the system itself names it, even
  // if the temp folder's path contains a symbolic link.
  const std::string expected = (std::filesystem::current_path() / "ostrel.ini").string();
  {
    Persistence persistence{{.file = "ostrel.ini"}};
    // Moving away later changes nothing: the name was resolved once.
    EXPECT_EQ(::chdir(previous), 0);
    // The working folder is the old one again by now, so a name resolved late would give a
    // different path here, and the save below would land outside the temp folder.
    EXPECT_EQ(persistence.Status().file, expected);
    persistence.Start([] { return std::vector{Entry("a", Value::MakeDouble(1.5))}; });
    persistence.NotifyChanged();
  }
  std::free(previous);
  EXPECT_TRUE(ParseEntries(FileBytes(folder / "ostrel.ini")).badLines.empty());
  EXPECT_EQ(ParseEntries(FileBytes(folder / "ostrel.ini")).entries.size(), 1u);
}

TEST(RoundTrip, EachChangeIsSavedAndTheStatusFollowsFromAnotherThread) {
  TempFolder folder;
  const std::string file = folder / "ostrel.ini";
  Persistence persistence{{.file = file, .timing = kSaveAtOnce}};
  // Atomic because the test writes it while the callback may read it on the saver's thread.
  std::atomic<int> generation{0};
  persistence.Start(
      [&] { return std::vector{Entry("generation", Value::MakeDouble(generation.load()))}; });
  std::atomic<bool> reading{true};
  std::thread reader{[&] {
    // /status reads while the saver writes.
    while (reading.load()) (void)persistence.Status();
  }};
  // Waits for each number to reach the file before setting the next, since changes made in quick
  // succession could be merged into one save. For example, 2 is set only once the file holds 1.
  for (int i = 1; i <= 3; ++i) {
    generation = i;
    persistence.NotifyChanged();
    // An EXPECT and not an ASSERT: an early return would destroy the reader thread while it is
    // still running, which ends the whole process.
    EXPECT_TRUE(testkit::WaitUntil(
        10s,
        [&] {
          const auto parsed = ParseEntries(FileBytes(file));
          return parsed.entries.size() == 1 && parsed.entries[0].value->GetDouble() == i;
        },
        1ms))
        << "generation " << i << " was not saved";
  }
  // The reader loops until this is cleared, so it must come before join, which would otherwise
  // wait forever.
  reading = false;
  reader.join();
  persistence.Stop();
  const PersistenceStatus status = persistence.Status();
  EXPECT_EQ(status.entries, 1u);
  EXPECT_EQ(status.lastError, "");
}

}  // namespace
}  // namespace ostrel::detail::persistence
