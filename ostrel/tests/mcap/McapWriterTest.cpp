// The writer's refusals, its part file, and what it leaves when it cannot finish.
#include "mcap/McapWriter.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "ScratchFolder.h"
#include "ScriptedRecording.h"
#include "mcap/McapReader.h"
#include "testkit/CaseNames.h"

namespace ostrel::detail::mcap {
namespace {

using testkit::PrintTo;
namespace fs = std::filesystem;
using testing::ReadWholeFile;
using testing::ScratchFolder;
using testing::WriteWholeFile;

// The two chunk bounds are a size and an age: 2^30 bytes, and 2^62 ns, which is about 146 years.
// Tests that want a chunk closed by one of them replace the pair. Both are shifted as 64-bit
// values because 1 << 62 does not fit an int.
WriterOptions Uncompressed() {
  WriterOptions options;
  options.compression = Compression::kNone;
  options.chunk = {std::uint64_t{1} << 30, std::uint64_t{1} << 62};  // closed by the test only
  return options;
}

// A writer with one channel on one schema; fails the test when it cannot open.
struct OneChannel {
  McapWriter writer;
  std::uint16_t channel;
};
// Returns an empty optional on failure instead of using ASSERT, which gtest allows only in
// functions returning void. Callers therefore check the result with ASSERT_TRUE before they touch
// the writer.
std::optional<OneChannel> OpenOneChannel(const fs::path& path, WriterOptions options) {
  auto writer = McapWriter::Open(path, std::move(options));
  if (!writer) {
    ADD_FAILURE() << writer.error().message;
    return std::nullopt;
  }
  const auto schema = writer->AddSchema("S", "jsonschema", R"({"type":"object"})");
  const auto channel = writer->AddChannel(schema.value(), "/t", "json");
  return OneChannel{std::move(writer.value()), channel.value()};
}

// One obstacle in the way of an open, and the exact line the refusal must give.
struct Refusal {
  const char* name;
  // Makes what is in the way; returns the name to open.
  std::function<fs::path(const ScratchFolder&)> arrange;
  bool overwrite;
  // A function and not a fixed string, because the expected line contains the scratch folder's
  // path, known only when the test runs.
  std::function<std::string(const fs::path&)> line;
};

// gtest finds this through the type's namespace and shows the row's name in its output, instead of
// a dump of the object's bytes.
void PrintTo(const Refusal& refusal, std::ostream* out) { *out << refusal.name; }

class WriterRefuses : public ::testing::TestWithParam<Refusal> {};

// Takes a picture of the target and its part file, tries to open, then compares. The same body
// serves rows with a file, a folder or nothing at the target.
TEST_P(WriterRefuses, WithOneLineAndTouchesNothing) {
  ScratchFolder folder;
  const fs::path target = GetParam().arrange(folder);
  // Only a regular file has bytes to compare; for a folder or a missing name this stays empty and
  // the comparison below is skipped.
  const std::string before = fs::is_regular_file(target) ? ReadWholeFile(target) : "";
  const auto partBefore = ReadWholeFile(PartPathFor(target));
  // Kept apart from the bytes, so that an empty part file and an absent one are not taken for the
  // same thing.
  const bool partExisted = fs::exists(PartPathFor(target));

  WriterOptions options;
  options.overwrite = GetParam().overwrite;
  auto writer = McapWriter::Open(target, options);
  ASSERT_FALSE(writer);
  EXPECT_EQ(writer.error().message, GetParam().line(target));
  EXPECT_EQ(writer.error().message.find('\n'), std::string::npos);
  if (fs::is_regular_file(target)) {
    EXPECT_EQ(ReadWholeFile(target), before);
  }
  // Holds in both directions: a refused open must not leave a new part file behind, nor remove the
  // one that was there.
  EXPECT_EQ(fs::exists(PartPathFor(target)), partExisted);
  if (partExisted) {
    EXPECT_EQ(ReadWholeFile(PartPathFor(target)), partBefore);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WriterRefuses,
    ::testing::Values(
        Refusal{"AnExistingFile",
                [](const ScratchFolder& f) {
                  WriteWholeFile(f / "run.mcap", "an earlier run");
                  return f / "run.mcap";
                },
                false,
                [](const fs::path& p) {
                  return p.string() + " exists; choose another name or allow overwriting it";
                }},
        Refusal{"AnExistingPartFileEvenWithOverwrite",
                [](const ScratchFolder& f) {
                  // Overwrite is true in this row, which shows that it covers the finished file
                  // only. The part file may be all that is left of a killed run.
                  WriteWholeFile(f / "run.mcap.part", "a killed recorder's chunks");
                  return f / "run.mcap";
                },
                true,
                [](const fs::path& p) {
                  return p.string() +
                         ".part exists, left by a writer that did not finish; read what it "
                         "holds, then move or delete it";
                }},
        Refusal{"AFolderInTheWay",
                [](const ScratchFolder& f) {
                  // Overwrite is true here as well: it does not extend to replacing a folder.
                  fs::create_directory(f / "run.mcap");
                  return f / "run.mcap";
                },
                true,
                [](const fs::path& p) { return p.string() + " is a folder; choose a file name"; }},
        Refusal{"AFolderThatDoesNotExist",
                [](const ScratchFolder& f) { return f / "missing" / "run.mcap"; }, false,
                [](const fs::path& p) {
                  return "cannot create " + p.string() +
                         ".part: No such file or directory; choose a folder you can write to";
                }},
        Refusal{"AFolderThatIsAFile",
                [](const ScratchFolder& f) {
                  // A plain file used as a folder in the path, so the system answers "Not a
                  // directory" where the row above gets "No such file or directory".
                  WriteWholeFile(f / "notes", "a file");
                  return f / "notes" / "run.mcap";
                },
                false,
                [](const fs::path& p) {
                  return "cannot create " + p.string() +
                         ".part: Not a directory; choose a folder you can write to";
                }}),
    testkit::CaseName{});

// Runs in a child process as a user who may not write to `folder` (root gives up its rights
// first): prints the refusal and exits 0 when the open is refused.
void OpenWithoutWritePermission(const fs::path& folder) {
  constexpr uid_t kNobody = 65534;
  // Root passes permission checks, so the refusal could not be seen without this. The group goes
  // first, because after setuid the process no longer has the right to change it. Status 2 means
  // the rights could not be given up, 3 that the open succeeded.
  if (::geteuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) std::_Exit(2);
  auto writer = McapWriter::Open(folder / "run.mcap", {});
  if (writer) std::_Exit(3);
  std::fprintf(stderr, "%s\n", writer.error().message.c_str());
  // _Exit skips the exit handlers and static destructors the child copied from the test process.
  // The line above still gets out, since stderr is not buffered.
  std::_Exit(0);
}

TEST(WriterRefuses, AFolderWithoutWritePermission) {
  ScratchFolder folder;
  const fs::path locked = folder / "locked";
  fs::create_directory(locked);
  const auto readAndEnter = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                            fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
  // The child may be running as another user, who has to pass through the scratch folder to reach
  // the locked one.
  fs::permissions(folder.path(), readAndEnter | fs::perms::owner_write);
  fs::permissions(locked, readAndEnter);
  EXPECT_EXIT(OpenWithoutWritePermission(locked), ::testing::ExitedWithCode(0),
              "^cannot create " + (locked / "run.mcap").string() +
                  ".part: Permission denied; choose a folder you can write to\n$");
  EXPECT_FALSE(fs::exists(locked / "run.mcap.part"));
}

// Follows the file size through open, write, flush and close. The size on disk must equal
// BytesWritten at each point where the writer has handed bytes over, so none may linger in a
// buffer of the process.
TEST(Writer, WritesEachChunkAtOnceAndTheNameOnlyAtClose) {
  ScratchFolder folder;
  const fs::path target = folder / "run.mcap";
  auto open = OpenOneChannel(target, Uncompressed());
  ASSERT_TRUE(open);
  McapWriter& writer = open->writer;
  const auto partSize = [&] { return fs::file_size(PartPathFor(target)); };
  EXPECT_EQ(partSize(), writer.BytesWritten());
  const std::uint64_t headerOnly = partSize();

  ASSERT_TRUE(writer.Write({open->channel, 0, 10, 10, "{}"}, 0));
  EXPECT_EQ(partSize(), headerOnly) << "the open chunk stays in memory";
  ASSERT_TRUE(writer.FlushChunk());
  EXPECT_GT(partSize(), headerOnly) << "a closed chunk is on disk at once";
  EXPECT_EQ(partSize(), writer.BytesWritten());
  EXPECT_FALSE(fs::exists(target));

  ASSERT_TRUE(writer.Close());
  EXPECT_TRUE(fs::exists(target));
  EXPECT_FALSE(fs::exists(PartPathFor(target)));
  // Close adds to the file before renaming it; its bytes are in the count too.
  EXPECT_EQ(fs::file_size(target), writer.BytesWritten());
}

// The last argument of Write is the caller's clock, unrelated to the message's log time of 10. A
// message arriving at 5000 with a maximum age of 1000 makes the chunk due at 6000. The bound is
// inclusive: Poll(5999) writes nothing, Poll(6000) writes the chunk.
TEST(Writer, PollWritesADueChunkWithoutAnotherMessage) {
  ScratchFolder folder;
  WriterOptions options = Uncompressed();
  options.chunk = {std::uint64_t{1} << 30, 1000};
  auto open = OpenOneChannel(folder / "run.mcap", options);
  ASSERT_TRUE(open);
  McapWriter& writer = open->writer;
  // No message, no open chunk, and so no due time; the same holds again once the chunk is written.
  EXPECT_EQ(writer.ChunkDueAt(), std::nullopt);
  ASSERT_TRUE(writer.Write({open->channel, 0, 10, 10, "{}"}, 5000));
  const std::uint64_t before = writer.BytesWritten();
  EXPECT_EQ(writer.ChunkDueAt(), 6000u);
  ASSERT_TRUE(writer.Poll(5999));
  EXPECT_EQ(writer.BytesWritten(), before);
  ASSERT_TRUE(writer.Poll(6000));
  EXPECT_GT(writer.BytesWritten(), before);
  EXPECT_EQ(writer.ChunkDueAt(), std::nullopt);
}

TEST(Writer, OverwriteReplacesTheOldFileOnlyAtClose) {
  ScratchFolder folder;
  const fs::path target = folder / "run.mcap";
  WriteWholeFile(target, "an earlier run");
  WriterOptions options = Uncompressed();
  options.overwrite = true;
  auto open = OpenOneChannel(target, options);
  ASSERT_TRUE(open);
  ASSERT_TRUE(open->writer.Write({open->channel, 0, 10, 10, "{}"}, 0));
  // Forces a chunk to disk, so the check that follows proves the new bytes went somewhere other
  // than the old file.
  ASSERT_TRUE(open->writer.FlushChunk());
  EXPECT_EQ(ReadWholeFile(target), "an earlier run");
  ASSERT_TRUE(open->writer.Close());
  EXPECT_EQ(ReadWholeFile(target).substr(0, kMagic.size()), kMagic);
}

// A mistake by the caller is refused without spoiling the writer: after both refusals a proper
// message and the close still succeed. A failed disk write is different, as the last test shows.
TEST(Writer, RefusesCallerMistakesAndGoesOn) {
  ScratchFolder folder;
  auto open = OpenOneChannel(folder / "run.mcap", Uncompressed());
  ASSERT_TRUE(open);
  McapWriter& writer = open->writer;
  const Status unknownChannel = writer.Write({9, 0, 10, 10, "{}"}, 0);
  ASSERT_FALSE(unknownChannel);
  EXPECT_EQ(unknownChannel.error().message, "message on channel 9, which was not added");
  const auto unknownSchema = writer.AddChannel(7, "/u", "json");
  ASSERT_FALSE(unknownSchema);
  EXPECT_EQ(unknownSchema.error().message, "channel /u names schema 7, which was not added");

  ASSERT_TRUE(writer.Write({open->channel, 0, 10, 10, "{}"}, 0));
  ASSERT_TRUE(writer.Close());
  const Status afterClose = writer.Write({open->channel, 1, 11, 11, "{}"}, 0);
  ASSERT_FALSE(afterClose);
  EXPECT_EQ(afterClose.error().message,
            "the writer of " + (folder / "run.mcap").string() + " is closed");
}

// Runs in a child process whose files may not grow past 64 KiB: writes until the writer
// fails, then checks what it says and that it keeps failing and never renames. Prints the
// error line and exits 0 when all holds.
void WriteUntilTheDiskRefuses(const fs::path& target) {
  // Both the soft and the hard limit are set. An unprivileged process cannot raise the hard one
  // again, which is one reason this needs a child of its own.
  const rlimit limit{64 * 1024, 64 * 1024};
  ::setrlimit(RLIMIT_FSIZE, &limit);
  // By default the signal for passing the limit kills the process. Ignored, it lets the write fail
  // with "File too large", the error the writer has to report.
  std::signal(SIGXFSZ, SIG_IGN);
  WriterOptions options = Uncompressed();
  // Chunks close at about 4 KiB, so several reach the disk before the 64 KiB limit stops one.
  options.chunk = {4096, std::uint64_t{1} << 62};
  auto open = OpenOneChannel(target, options);
  if (!open) std::_Exit(2);
  // Holds the status of the last write, and a Status is true on success: the loop goes on while it
  // is true and ends at the first error. 100000 messages of 100 bytes are about 10 MB, far past
  // the limit, so running out of messages means no error came (status 3).
  Status failed;
  for (std::uint32_t i = 0; i < 100000 && failed; ++i) {
    failed = open->writer.Write({open->channel, i, i, i, std::string(100, 'x')}, 0);
  }
  if (failed) std::_Exit(3);
  const Status closed = open->writer.Close();
  // Close must repeat the first error word for word, not report success or a new one.
  if (closed || closed.error().message != failed.error().message) std::_Exit(4);
  if (fs::exists(target) || !fs::exists(PartPathFor(target))) std::_Exit(5);
  std::fprintf(stderr, "%s\n", failed.error().message.c_str());
  std::_Exit(0);
}

TEST(Writer, AFailedWriteKeepsThePartFileAndNeverRenamesIt) {
  ScratchFolder folder;
  const fs::path target = folder / "run.mcap";
  EXPECT_EXIT(WriteUntilTheDiskRefuses(target), ::testing::ExitedWithCode(0),
              "^cannot write .*run\\.mcap\\.part: File too large; it keeps what was written "
              "before\n$");
  // What it wrote before the failure reads back: every chunk up to the one that did not fit.
  auto reader = McapReader::Open(PartPathFor(target));
  ASSERT_TRUE(reader) << reader.error().message;
  // The file was cut off before a proper end, so the reader opens it but must say so.
  ASSERT_TRUE(reader->damage());
  auto cursor = reader->Messages();
  const auto messages = testing::ReadAll(cursor);
  // A message record takes 9 + 22 + 100 = 131 bytes, so several hundred fit in 64 KiB; 100 is a
  // loose lower bound that does not depend on the exact chunk layout.
  EXPECT_GT(messages.size(), 100u);
  // Sequences were counted up from 0, so equality with the position rules out gaps, repeats and
  // changes of order.
  for (std::size_t i = 0; i < messages.size(); ++i) {
    ASSERT_EQ(messages[i].sequence, i);
  }
}

}  // namespace
}  // namespace ostrel::detail::mcap
