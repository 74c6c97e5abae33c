// Files cut short or damaged: the reader gives every message before the damage and names
// the byte where it stopped and why. The cut table tries every length of a recording; the
// damage table changes one thing in a sound file.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "CompressionCases.h"
#include "ScratchFolder.h"
#include "ScriptedRecording.h"
#include "mcap/Crc32.h"
#include "mcap/McapReader.h"
#include "testkit/CaseNames.h"

namespace ostrel::detail::mcap {
namespace {

using testkit::PrintTo;
namespace fs = std::filesystem;
using testing::ReadAll;
using testing::ReadWholeFile;
using testing::ScratchFolder;
using testing::Script;
using testing::WriteWholeFile;

// Builds MCAP files, breaks them, writes them to a scratch folder and compares what McapReader and
// its cursor give with messages known beforehand. MakeReference writes a scripted recording and
// LayoutOf finds the offsets in it, which the cuts, changes and expected stops are stated in.
// HandMade and IndexedByHand instead append single records, to get contradictions such as a
// message on an undefined channel. Damage is not an open error: Open must succeed and damage()
// tells the rest, while a file that is not MCAP or is missing gives an error. Message i of the
// reference lies in chunk i / kPerChunk.
constexpr std::size_t kPerChunk = 5;

// Where a file's records are, found by walking their opcode and length fields.
struct Layout {
  // Ascending, as the walk goes forward only; the cut test's binary searches over this and
  // chunkEnds rely on that.
  std::vector<std::uint64_t> recordStarts;
  std::vector<std::uint64_t> chunkStarts;
  // One past each chunk's last byte, so a file cut to exactly this length still holds the chunk
  // whole.
  std::vector<std::uint64_t> chunkEnds;
  std::uint64_t dataEnd = 0;
  // The byte after the Data End record, where the summary's first record begins.
  std::uint64_t summaryStart = 0;
  std::uint64_t statistics = 0;
  std::uint64_t footer = 0;
  // Where the closing magic begins. LayoutOf moves it on after each record, so it is right only
  // once the walk has reached the Footer.
  std::uint64_t footerEnd = 0;
};

// Meant for sound files only. A position with no record fails the test and ends the walk, leaving
// the later offsets at 0.
Layout LayoutOf(std::string_view file) {
  Layout layout;
  // Starts after the leading magic and ends when no more than the closing magic is left: after the
  // Footer, pos + 8 equals the file's size, so the magic is not taken for a record.
  for (std::size_t pos = kMagic.size(); pos + kMagic.size() < file.size();) {
    const auto record = RecordAt(file, pos);
    if (!record) {
      ADD_FAILURE() << "no record at " << pos;
      break;
    }
    layout.recordStarts.push_back(pos);
    const auto opcode = static_cast<Opcode>(record->opcode);
    if (opcode == Opcode::kChunk) {
      layout.chunkStarts.push_back(pos);
      layout.chunkEnds.push_back(pos + record->Size());
    }
    if (opcode == Opcode::kDataEnd) {
      layout.dataEnd = pos;
      layout.summaryStart = pos + record->Size();
    }
    if (opcode == Opcode::kStatistics) layout.statistics = pos;
    if (opcode == Opcode::kFooter) layout.footer = pos;
    // Size() counts the opcode and length as well as the body, so this lands on the next record's
    // opcode.
    pos += record->Size();
    layout.footerEnd = pos;
  }
  return layout;
}

// A recording of 40 messages in chunks of 5, in log-time order.
struct Reference {
  Script script;
  std::string bytes;
  Layout layout;
};

// Leaves the recording in `folder` as whole.mcap and returns its bytes too, which the tests copy
// and change without touching that file.
Reference MakeReference(const ScratchFolder& folder, Compression compression) {
  testing::ScriptOptions options;
  options.compression = compression;
  options.messages = 40;
  options.flushEvery = kPerChunk;
  // Limits that 40 small messages never reach, so that flushEvery alone decides where a chunk
  // ends.
  options.limits = {std::uint64_t{1} << 30, std::uint64_t{1} << 62};
  // With steps back, message 10 would have a log time between those of 7 and 8, which lie in the
  // chunk before. Written order would then differ from reading order, and the first n messages
  // written would not be the first n read.
  options.stepsBack = false;
  Reference ref;
  auto script = WriteScript(folder / "whole.mcap", options);
  // EXPECT and not ASSERT, because a fatal assertion can't be used in a function that returns a
  // value. After a failure the script stays empty.
  EXPECT_TRUE(script) << script.error().message;
  if (script) ref.script = std::move(script.value());
  ref.bytes = ReadWholeFile(folder / "whole.mcap");
  ref.layout = LayoutOf(ref.bytes);
  // Eight chunks of five. The tests turn a message's index into its chunk by division and name
  // chunks 1, 2 and 3 by index, so another split would make their expectations wrong.
  EXPECT_EQ(ref.layout.chunkStarts.size(), 40 / kPerChunk);
  return ref;
}

// `count` must not exceed the script's messages; the range is not checked.
std::vector<Message> FirstMessages(const Script& script, std::size_t count) {
  return {script.messages.begin(), script.messages.begin() + static_cast<std::ptrdiff_t>(count)};
}

class CutFile : public ::testing::TestWithParam<Compression> {};

TEST_P(CutFile, AtEveryLengthGivesEveryWholeChunkAndNamesWhereItStopped) {
  ScratchFolder folder;
  const Reference ref = MakeReference(folder, GetParam());
  const Layout& layout = ref.layout;
  const fs::path cut = folder / "cut.mcap";
  // Begins with the empty file and leaves out the full length, the one at which the file is sound.
  for (std::uint64_t length = 0; length < ref.bytes.size(); ++length) {
    SCOPED_TRACE("cut to " + std::to_string(length) + " of " + std::to_string(ref.bytes.size()));
    WriteWholeFile(cut, std::string_view{ref.bytes}.substr(0, length));
    auto reader = McapReader::Open(cut);
    ASSERT_TRUE(reader) << reader.error().message;
    // Even a cut inside the closing magic, with summary and Footer whole, must make the reader
    // scan the records instead.
    EXPECT_FALSE(reader->UsedSummary());

    // It stops at the first record not wholly in the file.
    std::uint64_t stop = 0;
    // The Footer is whole here and only the closing magic is cut, so the stop is where that magic
    // should begin.
    if (length >= layout.footerEnd) {
      stop = layout.footerEnd;
    } else if (length >= kMagic.size()) {
      // upper_bound gives the first record starting after `length`, and the one before it is where
      // reading stops. With records at 8 and 50, a cut to 49 stops at 8 and a cut to 50 stops at
      // 50, where a record should begin. The first record starts right after the magic, so from
      // that length on there is always one to step back to. Shorter files keep stop at 0.
      stop = *std::prev(
          std::upper_bound(layout.recordStarts.begin(), layout.recordStarts.end(), length));
    }
    ASSERT_TRUE(reader->damage());
    EXPECT_EQ(reader->damage()->offset, stop) << reader->damage()->reason;
    EXPECT_EQ(reader->damage()->reason.find('\n'), std::string::npos);

    // Counts the chunk ends at or before the cut. A cut one byte short of chunk 2's end gives 2,
    // so 10 messages are expected; one byte more gives 15.
    const auto whole = static_cast<std::size_t>(
        std::upper_bound(layout.chunkEnds.begin(), layout.chunkEnds.end(), length) -
        layout.chunkEnds.begin());
    auto cursor = reader->Messages();
    ASSERT_EQ(ReadAll(cursor), FirstMessages(ref.script, whole * kPerChunk));
    // The scan at open has already reported the cut, and the chunks it kept are whole, so reading
    // them finds nothing new.
    EXPECT_EQ(cursor.damage(), std::nullopt);
    EXPECT_EQ(reader->statistics().messageCount, whole * kPerChunk);
  }
}

INSTANTIATE_TEST_SUITE_P(BothCompressions, CutFile,
                         ::testing::Values(Compression::kZstd, Compression::kNone),
                         testing::CompressionCaseName);

TEST(CutFileReasons, SayWhatIsMissing) {
  ScratchFolder folder;
  const Reference ref = MakeReference(folder, Compression::kNone);
  // The lengths are taken from the layout so that each lands in a chosen place: between records, 4
  // bytes into a chunk's opcode and length (9 bytes together), 40 bytes in and so inside its body,
  // or one byte short of the full file. The reasons are compared whole, not by their start.
  const struct {
    std::uint64_t length;
    std::string reason;
  } table[] = {
      {0, "the file is empty"},
      {5, "the file ends inside the leading magic"},
      {8, "the file ends here, without a Footer (its writer did not finish)"},
      {ref.layout.chunkEnds[1], "the file ends here, without a Footer (its writer did not finish)"},
      {ref.layout.chunkStarts[2] + 4,
       "the file ends inside a record's opcode and length (cut short)"},
      {ref.layout.chunkStarts[2] + 40,
       "the Chunk record runs past the end of the file (cut short)"},
      {ref.bytes.size() - 1, "the Footer is not followed by the closing magic (cut short)"},
  };
  for (const auto& row : table) {
    WriteWholeFile(folder / "cut.mcap", std::string_view{ref.bytes}.substr(0, row.length));
    auto reader = McapReader::Open(folder / "cut.mcap");
    ASSERT_TRUE(reader);
    ASSERT_TRUE(reader->damage());
    EXPECT_EQ(reader->damage()->reason, row.reason) << "cut to " << row.length;
  }
}

// One change to a sound file, and what the reader must then give.
struct DamageCase {
  const char* name;
  Compression compression;
  // Gets the layout of the sound file. Its offsets stay right while the changes are made, because
  // a change replaces a byte in place and a cut only takes bytes off the end.
  std::function<void(std::string& bytes, const Layout& layout)> damage;
  bool usesSummary;
  // Where the damage shows: at open (reader.damage) or while reading (cursor.damage).
  bool foundAtOpen;
  // A function, not a number: the table is built before the test body has written the reference
  // and knows its layout.
  std::function<std::uint64_t(const Layout& layout)> offset;
  std::string reasonStart;
  // The script's messages the reader gives: every one but those of `lostChunks`, or only
  // those before chunk `onlyBefore`.
  std::vector<std::size_t> lostChunks;
  // With 3, messages 0 to 14 are expected and nothing after them, even though chunks 4 to 7 are
  // sound.
  std::optional<std::size_t> onlyBefore;
};

// Without this GoogleTest would print a failing case as raw bytes.
void PrintTo(const DamageCase& c, std::ostream* out) { *out << c.name; }

// Changes a message's data inside chunk 3 ("i":17), which its CRC covers.
void ChangeAMessage(std::string& bytes, const Layout&) {
  // Searches the file's raw bytes, so it needs an uncompressed recording. Message 17 is in chunk
  // 17 / 5 = 3.
  const std::size_t at = bytes.find(R"("i":17)");
  ASSERT_NE(at, std::string::npos);
  // Offset 5 is the 7, so 17 becomes 18. The length stays the same and the JSON stays valid, which
  // leaves the CRC as the only thing that can tell.
  bytes[at + 5] = '8';
}

// XOR with a value other than zero changes the byte whatever it was, so the damage can't turn out
// to be no change.
void FlipByte(std::string& bytes, std::uint64_t at) {
  bytes[at] = static_cast<char>(bytes[at] ^ 0x5A);
}

void CutAt(std::string& bytes, std::uint64_t length) { bytes.resize(length); }

class DamagedFile : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedFile, GivesEveryReadableMessageAndNamesTheDamage) {
  const DamageCase& c = GetParam();
  ScratchFolder folder;
  const Reference ref = MakeReference(folder, c.compression);
  std::string bytes = ref.bytes;
  c.damage(bytes, ref.layout);
  WriteWholeFile(folder / "damaged.mcap", bytes);

  auto reader = McapReader::Open(folder / "damaged.mcap");
  ASSERT_TRUE(reader) << reader.error().message;
  EXPECT_EQ(reader->UsedSummary(), c.usesSummary);
  auto cursor = reader->Messages();
  // Must come before cursor.damage() is looked at: in an indexed file a bad chunk is found only
  // when the cursor gets to it.
  const std::vector<Message> messages = ReadAll(cursor);
  const std::optional<Damage>& damage = c.foundAtOpen ? reader->damage() : cursor.damage();
  ASSERT_TRUE(damage);
  EXPECT_EQ(damage->offset, c.offset(ref.layout));
  // rfind from position 0 can match only at the start, so this checks a prefix and leaves the rest
  // of the reason free.
  EXPECT_EQ(damage->reason.rfind(c.reasonStart, 0), 0u) << damage->reason;
  // The damage must show in one place only; the other has to report none.
  EXPECT_EQ(c.foundAtOpen ? cursor.damage() : reader->damage(), std::nullopt);

  std::vector<Message> expected;
  for (std::size_t i = 0; i < ref.script.messages.size(); ++i) {
    const std::size_t chunk = i / kPerChunk;
    // lostChunks takes single chunks out and onlyBefore takes out all from one chunk on. With {3}
    // messages 15 to 19 are missing and 20 to 39 still expected; with neither, all 40 are.
    const bool lost =
        std::find(c.lostChunks.begin(), c.lostChunks.end(), chunk) != c.lostChunks.end() ||
        (c.onlyBefore && chunk >= *c.onlyBefore);
    if (!lost) expected.push_back(ref.script.messages[i]);
  }
  EXPECT_EQ(messages, expected);
}

INSTANTIATE_TEST_SUITE_P(
    OneChange, DamagedFile,
    ::testing::Values(DamageCase{"AChunkFailingItsCrcInAnIndexedFileIsSkipped",
                                 Compression::kNone,
                                 ChangeAMessage,
                                 true,
                                 false,
                                 [](const Layout& l) { return l.chunkStarts[3]; },
                                 "the chunk fails its CRC",
                                 {3},
                                 std::nullopt},
                      DamageCase{"AChunkFailingItsCrcInACutFileEndsTheScan",
                                 Compression::kNone,
                                 [](std::string& b, const Layout& l) {
                                   ChangeAMessage(b, l);
                                   // Cutting off Data End, summary and Footer forces a scan. The
                                   // file now has two faults, and the one expected is the earlier,
                                   // at chunk 3, not the missing end.
                                   CutAt(b, l.dataEnd);
                                 },
                                 false,
                                 true,
                                 [](const Layout& l) { return l.chunkStarts[3]; },
                                 "the chunk fails its CRC",
                                 {},
                                 3},
                      DamageCase{"DamagedZstdDataEndsTheScan",
                                 Compression::kZstd,
                                 [](std::string& b, const Layout& l) {
                                   // Halfway into the chunk record, well clear of its opcode and
                                   // length, so the walk over records still finds the chunk whole.
                                   FlipByte(b, (l.chunkStarts[3] + l.chunkEnds[3]) / 2);
                                   CutAt(b, l.dataEnd);
                                 },
                                 false,
                                 true,
                                 [](const Layout& l) { return l.chunkStarts[3]; },
                                 "",
                                 {},
                                 3},
                      DamageCase{"ADataSectionFailingItsCrc",
                                 Compression::kNone,
                                 [](std::string& b, const Layout& l) {
                                   // The first body byte of Data End belongs to the stored CRC.
                                   // The CRC is changed and not the data, so every message is
                                   // still expected.
                                   FlipByte(b, l.dataEnd + kRecordPrefixBytes);
                                   // Keeps Data End but drops the summary. With a usable summary
                                   // the file would open without the data section's CRC being
                                   // checked, as the first case shows: its changed message also
                                   // breaks that CRC, yet nothing is reported at open.
                                   CutAt(b, l.summaryStart);
                                 },
                                 false,
                                 true,
                                 [](const Layout& l) { return l.dataEnd; },
                                 "the data section fails its CRC",
                                 {},
                                 std::nullopt},
                      DamageCase{"ASummaryFailingItsCrcIsNotUsed",
                                 Compression::kZstd,
                                 [](std::string& b, const Layout& l) {
                                   // The damage is expected at the summary's start, not at this
                                   // record, since one CRC covers the summary as a whole. The
                                   // chunks are untouched, so a scan still gives every message.
                                   FlipByte(
                                       b, l.statistics + kRecordPrefixBytes);  // its message count
                                 },
                                 false,
                                 true,
                                 [](const Layout& l) { return l.summaryStart; },
                                 "the summary fails its CRC",
                                 {},
                                 std::nullopt},
                      DamageCase{"AFooterPointingOutsideTheFile",
                                 Compression::kZstd,
                                 [](std::string& b, const Layout& l) {
                                   // The Footer's body begins with the summary's offset, 8 bytes
                                   // little-endian, and +7 is its highest byte. In a small file
                                   // that byte is 0, so it becomes 0x5A and the offset at least
                                   // 0x5A << 56, far past the end.
                                   FlipByte(b, l.footer + kRecordPrefixBytes + 7);
                                 },
                                 false,
                                 true,
                                 [](const Layout& l) { return l.footer; },
                                 "the Footer points at a summary outside the file",
                                 {},
                                 std::nullopt},
                      DamageCase{"ADamagedClosingMagic",
                                 Compression::kZstd,
                                 [](std::string& b, const Layout&) { FlipByte(b, b.size() - 1); },
                                 false,
                                 true,
                                 [](const Layout& l) { return l.footerEnd; },
                                 "the Footer is not followed by the closing magic",
                                 {},
                                 std::nullopt}),
    testkit::CaseName{});

// Files made record by record, for what our writer never writes.
class HandMade {
 public:
  HandMade() {
    m_bytes = kMagic;
    AppendRecord(m_bytes, Header{"", "by hand"});
  }
  template <typename R>
  std::uint64_t Add(const R& record) {
    // Taken before appending, so it is the offset of the record's opcode, which is what
    // damage()->offset is compared with.
    const std::uint64_t at = m_bytes.size();
    AppendRecord(m_bytes, record);
    return at;
  }
  // Data End with the data section's CRC, a Footer without summary, and the magic.
  std::string Finish() {
    // Works on a copy, so m_bytes stays open for more records and Finish can be called again.
    std::string bytes = m_bytes;
    // The CRC runs from the leading magic to the last record before Data End.
    AppendRecord(bytes, DataEnd{Crc32Of(m_bytes)});
    AppendRecord(bytes, Footer{});
    bytes += kMagic;
    return bytes;
  }

 private:
  std::string m_bytes;
};

TEST(HandMadeFiles, MessagesOutsideChunksAreReadInLogTimeOrder) {
  HandMade file;
  file.Add(Schema{1, "S", "jsonschema", "{}"});
  file.Add(Channel{1, 1, "/a", "json", {}});
  file.Add(Channel{2, 0, "/b", "json", {}});
  // Two messages share log time 300, to show that ties keep the written order, and the last one's
  // publish time of 301 shows that the end time below comes from log times.
  const std::vector<Message> written = {{1, 0, 300, 300, "a0"},
                                        {2, 0, 100, 100, "b0"},
                                        {1, 1, 200, 200, "a1"},
                                        {2, 1, 300, 301, "b1"}};
  for (const Message& m : written) file.Add(m);
  file.Add(Metadata{"note", {{"k", "v"}}});
  ScratchFolder folder;
  WriteWholeFile(folder / "loose.mcap", file.Finish());

  auto reader = McapReader::Open(folder / "loose.mcap");
  ASSERT_TRUE(reader) << reader.error().message;
  EXPECT_FALSE(reader->UsedSummary());
  EXPECT_EQ(reader->damage(), std::nullopt);
  EXPECT_EQ(reader->header().library, "by hand");
  EXPECT_EQ(reader->metadata(), (std::vector<Metadata>{{"note", {{"k", "v"}}}}));
  EXPECT_EQ(reader->statistics().messageCount, 4u);
  EXPECT_EQ(reader->statistics().chunkCount, 0u);
  EXPECT_EQ(reader->statistics().messageStartTime, 100u);
  EXPECT_EQ(reader->statistics().messageEndTime, 300u);
  auto all = reader->Messages();
  EXPECT_EQ(ReadAll(all), (std::vector<Message>{written[1], written[2], written[0], written[3]}));
  // Both ends of the window count: channel 1's message at 300 is given. Channel 2's at 300 is left
  // out by the channel list alone, and its message at 100 by the time as well.
  auto window = reader->Messages({150, 300, std::vector<std::uint16_t>{1}});
  EXPECT_EQ(ReadAll(window), (std::vector<Message>{written[2], written[0]}));
}

TEST(HandMadeFiles, RefusalsNameTheRecord) {
  struct Row {
    const char* name;
    std::function<std::uint64_t(HandMade&)> build;  // returns where the damage is
    std::string reasonStart;
  };
  // Each build adds what the bad record needs first and returns the offset of the bad record
  // itself. Finish then gives the file a sound end and a matching CRC, so the refusal can only
  // come from that record.
  const std::vector<Row> table = {
      {"an lz4 chunk",
       [](HandMade& f) {
         f.Add(Channel{1, 0, "/a", "json", {}});
         return f.Add(Chunk{0, 0, 3, 0, "lz4", "xyz"});
       },
       "chunk is lz4-compressed, which this reader does not read; convert the file"},
      {"a chunk claiming a huge size",
       [](HandMade& f) {
         // 1 << 40 is the 1099511627776 of the reason. The three data bytes are no zstd frame
         // either, so the claimed size has to be judged before decompression is tried.
         return f.Add(Chunk{0, 0, std::uint64_t{1} << 40, 0, "zstd", "xyz"});
       },
       "chunk claims 1099511627776 bytes uncompressed"},
      {"a message before its channel",
       [](HandMade& f) {
         return f.Add(Message{7, 0, 1, 1, "{}"});
       },
       "a message on channel 7, which no Channel record before it defines"},
      {"a channel on a schema never defined",
       [](HandMade& f) {
         return f.Add(Channel{1, 4, "/a", "json", {}});
       },
       "channel 1 names schema 4, which no Schema record before it defines"},
      {"a channel redefined differently",
       [](HandMade& f) {
         f.Add(Channel{1, 0, "/a", "json", {}});
         // The second record's offset is returned: the first definition stands and the one that
         // differs from it is the damage.
         return f.Add(Channel{1, 0, "/b", "json", {}});
       },
       "a second, different Channel record with id 1"},
      {"a chunk holding a Metadata record",
       [](HandMade& f) {
         std::string records;
         AppendRecord(records, Metadata{"m", {}});
         // The damage is expected at the chunk's offset, not at the record within it. The chunk's
         // CRC of 0 is MCAP's way to say none was computed, so the check does not stop the reader
         // before it sees the record.
         return f.Add(Chunk{0, 0, records.size(), 0, "", records});
       },
       "the chunk holds a Metadata record, which chunks may not"},
  };
  ScratchFolder folder;
  for (const Row& row : table) {
    SCOPED_TRACE(row.name);
    HandMade file;
    const std::uint64_t at = row.build(file);
    WriteWholeFile(folder / "bad.mcap", file.Finish());
    auto reader = McapReader::Open(folder / "bad.mcap");
    ASSERT_TRUE(reader) << reader.error().message;
    ASSERT_TRUE(reader->damage());
    EXPECT_EQ(reader->damage()->offset, at);
    EXPECT_EQ(reader->damage()->reason.rfind(row.reasonStart, 0), 0u) << reader->damage()->reason;
  }
}

TEST(HandMadeFiles, AFileThatIsNotMcapIsRefused) {
  ScratchFolder folder;
  // Longer than the magic and different from it, which makes Open fail. A file holding just the
  // first bytes of the magic opens and reports damage instead.
  WriteWholeFile(folder / "notes.txt", "hello, this is text");
  auto reader = McapReader::Open(folder / "notes.txt");
  ASSERT_FALSE(reader);
  EXPECT_EQ(reader.error().message, (folder / "notes.txt").string() +
                                        " is not an MCAP file: it does not start with the MCAP "
                                        "magic");
  auto missing = McapReader::Open(folder / "missing.mcap");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message,
            "cannot open " + (folder / "missing.mcap").string() + ": No such file or directory");
}

}  // namespace
}  // namespace ostrel::detail::mcap

namespace ostrel::detail::mcap {
namespace {

// A file indexed by a summary written by hand: one chunk of messages at log times 100 to
// 300 on channel 1, then a summary of its Schema, Channel, Chunk Index and Statistics with
// `extra` records among them, and the Statistics `statistics` changes.
std::string IndexedByHand(const std::vector<std::string>& extra,
                          const std::function<void(Statistics&)>& statistics) {
  // The same schema and channel go into the chunk and the summary, so the two agree unless `extra`
  // or `statistics` makes them differ.
  const Schema schema{1, "S", "jsonschema", "{}"};
  const Channel channel{1, 1, "/a", "json", {}};
  std::string records;
  AppendRecord(records, schema);
  AppendRecord(records, channel);
  for (std::uint64_t t = 100; t <= 300; t += 100) {
    AppendRecord(records, Message{1, static_cast<std::uint32_t>(t), t, t, "{}"});
  }
  std::string bytes{kMagic};
  AppendRecord(bytes, Header{"", "by hand"});
  const std::uint64_t chunkAt = bytes.size();
  AppendRecord(bytes, Chunk{100, 300, records.size(), Crc32Of(records), "", records});
  // The whole record with its opcode and length, as the Chunk Index must give it.
  const std::uint64_t chunkLength = bytes.size() - chunkAt;
  AppendRecord(bytes, DataEnd{0});
  const std::uint64_t summaryStart = bytes.size();
  AppendRecord(bytes, schema);
  AppendRecord(bytes, channel);
  // After the Channel and before the Statistics: an extra Channel with id 1 is therefore the
  // second of its id, while an extra Statistics comes first and makes the usual one the second.
  for (const std::string& record : extra) bytes += record;
  // The size is given twice, compressed and uncompressed, because the chunk's records are stored
  // as they are.
  AppendRecord(
      bytes, ChunkIndex{100, 300, chunkAt, chunkLength, {}, 0, "", records.size(), records.size()});
  Statistics stats{3, 1, 1, 0, 0, 1, 100, 300, {{1, 3}}};
  // Called before the record is encoded, so its changes reach the file. It must hold a callable,
  // as an empty std::function throws here.
  statistics(stats);
  AppendRecord(bytes, stats);
  // The last 0 says that no summary CRC was computed, so a contradiction has to be noticed from
  // the records themselves.
  AppendRecord(bytes, Footer{summaryStart, 0, 0});
  bytes += kMagic;
  return bytes;
}

std::string Encoded(const Channel& channel) {
  std::string record;
  AppendRecord(record, channel);
  return record;
}

// Before: a second, different Channel record for an id was taken from the summary without a
// word (a scan of the same file refuses it), and a Statistics start of 0 made the recording
// span 1.7e9 s.
TEST(HandMadeFiles, ASummaryThatContradictsItselfOrItsChunksIsNotBelieved) {
  ScratchFolder folder;
  const auto noChange = [](Statistics&) {};
  const struct {
    const char* name;
    std::string file;
    bool usesSummary;
    std::string damageStart;  // "" for none
  } rows[] = {
      {"a second, different Channel record for id 1",
       IndexedByHand({Encoded(Channel{1, 1, "/b", "json", {}})}, noChange), false,
       "a second, different Channel record with id 1"},
      {"the same Channel record twice",
       IndexedByHand({Encoded(Channel{1, 1, "/a", "json", {}})}, noChange), true, ""},
      {"Statistics whose times start at 0",
       IndexedByHand({}, [](Statistics& s) { s.messageStartTime = 0; }), true, ""},
      {"Statistics whose times are past the chunks'",
       IndexedByHand({}, [](Statistics& s) { s.messageEndTime = std::uint64_t{1} << 62; }), true,
       ""},
      {"a second Statistics record",
       IndexedByHand({[] {
                       std::string record;
                       AppendRecord(record, Statistics{});
                       return record;
                     }()},
                     noChange),
       false, "a second Statistics record in the summary"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    WriteWholeFile(folder / "summary.mcap", row.file);
    auto reader = McapReader::Open(folder / "summary.mcap");
    ASSERT_TRUE(reader) << reader.error().message;
    EXPECT_EQ(reader->UsedSummary(), row.usesSummary);
    if (row.damageStart.empty()) {
      // The streamed reason is evaluated only if the check fails, and then there is damage to take
      // it from.
      EXPECT_EQ(reader->damage(), std::nullopt) << reader->damage()->reason;
    } else {
      ASSERT_TRUE(reader->damage());
      EXPECT_EQ(reader->damage()->reason.rfind(row.damageStart, 0), 0u) << reader->damage()->reason;
    }
    // Whatever the summary claims, the channel and the times are the chunks'.
    EXPECT_EQ(reader->channels().at(1).topic, "/a");
    // Start 0 and end 1 << 62 in the Statistics must both give way to 100 and 300, the times in
    // the Chunk Index and the chunk.
    EXPECT_EQ(reader->statistics().messageStartTime, 100u);
    EXPECT_EQ(reader->statistics().messageEndTime, 300u);
    auto cursor = reader->Messages();
    // A summary that is turned down costs no messages, as the scan finds the same three.
    EXPECT_EQ(ReadAll(cursor).size(), 3u);
  }
}

}  // namespace
}  // namespace ostrel::detail::mcap
