// Every record encoded to bytes written out by hand from the format's field tables, and
// decoded back; every cut of a record's fixed fields refused.
#include "mcap/Records.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

#include "HexBytes.h"
#include "testkit/CaseNames.h"

namespace ostrel::detail::mcap {
namespace {

using testing::HexBytes;
using testkit::PrintTo;

// One record with its expected bytes. The record's type is hidden behind the functions, so that
// rows of different types fit in one vector and run through the same tests.
struct RecordCase {
  std::string name;
  std::function<void(std::string&)> encode;
  // Whether `content` decodes to the record; whether it decodes at all.
  std::function<bool(std::string_view)> decodesToRecord;
  std::function<bool(std::string_view)> decodes;
  // The whole record: an opcode byte, eight bytes of content length, then the content.
  std::string bytes;
  // Content bytes every decoding needs (all of them, but for a Message's data).
  std::size_t fixedBytes;
  // Whether bytes appended to the content belong to the record (a Message's data) rather
  // than being fields of a later version, which a decoder skips.
  bool growsAtEnd = false;
};

// Builds a row from a record, its decoder and its bytes in hex. The lambdas hold their own copies
// of the record and the decoder, because the arguments are gone by the time a test runs.
template <typename R, typename Decode>
RecordCase Case(std::string name, R record, Decode decode, std::string_view hex,
                std::size_t fixedBytes = std::numeric_limits<std::size_t>::max()) {
  RecordCase c;
  c.name = std::move(name);
  c.encode = [record](std::string& out) { AppendRecord(out, record); };
  c.decodesToRecord = [record, decode](std::string_view content) {
    const auto decoded = decode(content);
    return decoded.has_value() && *decoded == record;
  };
  c.decodes = [decode](std::string_view content) { return decode(content).has_value(); };
  c.bytes = HexBytes(hex);
  // The default is the largest size_t, which the minimum brings down to the full content length.
  // Data End, with 4 bytes of content, gets 4; Message has 29 but passes 22, and keeps 22.
  c.fixedBytes = std::min(fixedBytes, c.bytes.size() - kRecordPrefixBytes);
  return c;
}

// Numbers are little-endian, and a string follows its four-byte length. The second group is the
// content length, which can be checked by adding up the fields: Header has 4 + 4 + 6 = 14, or 0e.
std::vector<RecordCase> Cases() {
  std::vector<RecordCase> cases;
  cases.push_back(Case("Header", Header{"", "ostrel"}, DecodeHeader,
                       "01 0e00000000000000 00000000 06000000 'ostrel'"));
  // The digits all differ, so a swapped byte order or an exchanged pair of fields would show.
  cases.push_back(Case("Footer", Footer{0x0102030405060708, 0x10, 0xAABBCCDD}, DecodeFooter,
                       "02 1400000000000000 0807060504030201 1000000000000000 DDCCBBAA"));
  cases.push_back(Case("Schema", Schema{1, "Pwm", "jsonschema", "{}"}, DecodeSchema,
                       "03 1d00000000000000 0100 03000000 'Pwm' 0a000000 'jsonschema' "
                       "02000000 '{}'"));
  // The pairs are given as k, a but must be written as a, k. The map's own length counts bytes,
  // not pairs: 11 for a and bc plus 10 for k and v is 21, or 15 in hex.
  cases.push_back(Case("Channel with metadata in key order",
                       Channel{2, 1, "/sim/a", "json", {{"k", "v"}, {"a", "bc"}}}, DecodeChannel,
                       "04 2f00000000000000 0200 0100 06000000 '/sim/a' 04000000 'json' "
                       "15000000 01000000 'a' 02000000 'bc' 01000000 'k' 01000000 'v'"));
  // An empty map still takes its four bytes of length.
  cases.push_back(Case("Channel without schema or metadata", Channel{3, 0, "/", "", {}},
                       DecodeChannel,
                       "04 1100000000000000 0300 0000 01000000 '/' 00000000 00000000"));
  {
    // The fixed fields are 2 + 4 + 8 + 8 = 22 bytes. The data has no length of its own and runs to
    // the end of the record, which is why this row sets growsAtEnd.
    RecordCase message =
        Case("Message", Message{2, 7, 0x100, 0x200, R"({"x":1})"}, DecodeMessage,
             "05 1d00000000000000 0200 07000000 0001000000000000 0002000000000000 '{\"x\":1}'", 22);
    message.growsAtEnd = true;
    cases.push_back(std::move(message));
  }
  // The records' length takes eight bytes where strings use four. The text abc is no zstd frame,
  // so this row also shows that decoding a chunk hands back the stored bytes without unpacking
  // them.
  cases.push_back(Case("Chunk", Chunk{1, 2, 3, 0x01020304, "zstd", "abc"}, DecodeChunk,
                       "06 2f00000000000000 0100000000000000 0200000000000000 0300000000000000 "
                       "04030201 04000000 'zstd' 0300000000000000 'abc'"));
  // Two entries of 16 bytes each, a time and an offset, give the array length of 32, or 20 in hex.
  cases.push_back(Case("Message Index", MessageIndex{2, {{10, 0}, {20, 29}}}, DecodeMessageIndex,
                       "07 2600000000000000 0200 20000000 0a00000000000000 0000000000000000 "
                       "1400000000000000 1d00000000000000"));
  cases.push_back(Case("Message Index without entries", MessageIndex{4, {}}, DecodeMessageIndex,
                       "07 0600000000000000 0400 00000000"));
  // The offsets are given for channel 2 first, yet the bytes list channel 1 first. Two pairs of 2
  // + 8 bytes make the map length 20, or 14 in hex.
  cases.push_back(Case("Chunk Index",
                       ChunkIndex{1, 2, 0x30, 0x40, {{2, 0x70}, {1, 0x60}}, 0x26, "", 3, 3},
                       DecodeChunkIndex,
                       "08 5400000000000000 0100000000000000 0200000000000000 3000000000000000 "
                       "4000000000000000 14000000 0100 6000000000000000 0200 7000000000000000 "
                       "2600000000000000 00000000 0300000000000000 0300000000000000"));
  cases.push_back(Case("Attachment", Attachment{1, 2, "a.txt", "text/plain", "hi", 0x11223344},
                       DecodeAttachment,
                       "09 3500000000000000 0100000000000000 0200000000000000 05000000 'a.txt' "
                       "0a000000 'text/plain' 0200000000000000 'hi' 44332211"));
  // The length 3e is 62, the size of the whole Attachment record in the row above: 53 bytes of
  // content and 9 of opcode and length.
  cases.push_back(Case("Attachment Index",
                       AttachmentIndex{0x100, 0x3e, 1, 2, 2, "a.txt", "text/plain"},
                       DecodeAttachmentIndex,
                       "0a 3f00000000000000 0001000000000000 3e00000000000000 0100000000000000 "
                       "0200000000000000 0200000000000000 05000000 'a.txt' 0a000000 'text/plain'"));
  cases.push_back(Case("Statistics", Statistics{5, 1, 2, 0, 1, 3, 10, 20, {{1, 2}, {2, 3}}},
                       DecodeStatistics,
                       "0b 4200000000000000 0500000000000000 0100 02000000 00000000 01000000 "
                       "03000000 0a00000000000000 1400000000000000 14000000 0100 "
                       "0200000000000000 0200 0300000000000000"));
  cases.push_back(
      Case("Metadata", Metadata{"run", {{"rate", "50"}}}, DecodeMetadata,
           "0c 1900000000000000 03000000 'run' 0e000000 04000000 'rate' 02000000 '50'"));
  cases.push_back(Case("Metadata Index", MetadataIndex{0x200, 0x22, "run"}, DecodeMetadataIndex,
                       "0d 1700000000000000 0002000000000000 2200000000000000 03000000 'run'"));
  cases.push_back(Case("Summary Offset", SummaryOffset{0x03, 0x300, 0x40}, DecodeSummaryOffset,
                       "0e 1100000000000000 03 0003000000000000 4000000000000000"));
  cases.push_back(
      Case("Data End", DataEnd{0xCAFEBABE}, DecodeDataEnd, "0f 0400000000000000 BEBAFECA"));
  return cases;
}

void PrintTo(const RecordCase& c, std::ostream* out) { *out << c.name; }

class Records : public ::testing::TestWithParam<RecordCase> {};

// The text already in the string must survive, since encoding appends to what the caller has.
TEST_P(Records, EncodeToTheFormatsBytes) {
  std::string out = "before";
  GetParam().encode(out);
  EXPECT_EQ(out, "before" + GetParam().bytes);
}

// Goes through RecordAt first, so opcode, size and content are checked as a reader of a file would
// get them.
TEST_P(Records, DecodeFromTheirContent) {
  const RecordCase& c = GetParam();
  const auto record = RecordAt(c.bytes, 0);
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->opcode, static_cast<std::uint8_t>(c.bytes[0]));
  EXPECT_EQ(record->Size(), c.bytes.size());
  EXPECT_TRUE(c.decodesToRecord(record->content));
}

// Three more bytes at the end must not stop a decoder. For a Message they become part of the data,
// so it still decodes but no longer equals the original record.
TEST_P(Records, SkipFieldsAddedAtTheEnd) {
  const RecordCase& c = GetParam();
  const std::string content = c.bytes.substr(kRecordPrefixBytes) + "\x01\x02\x03";
  // The bytes at a Message's end are its data; any other record ignores them.
  EXPECT_TRUE(c.decodes(content));
  EXPECT_EQ(c.decodesToRecord(content), !c.growsAtEnd);
}

TEST_P(Records, RefuseEveryCutOfTheirFields) {
  const RecordCase& c = GetParam();
  const std::string content = c.bytes.substr(kRecordPrefixBytes);
  // Stops short of fixedBytes: a Message cut to its first 22 bytes is still whole, only with empty
  // data.
  for (std::size_t length = 0; length < c.fixedBytes; ++length) {
    EXPECT_FALSE(c.decodes(std::string_view{content}.substr(0, length)))
        << "decoded from the first " << length << " of " << content.size() << " bytes";
  }
}

// gtest accepts only letters, digits and underscores in a test's name, so the spaces are dropped:
// "Message Index" becomes MessageIndex. Names must stay distinct after that.
std::string CaseName(const ::testing::TestParamInfo<RecordCase>& row) {
  std::string name;
  for (char ch : row.param.name) {
    // The cast matters because isalnum is undefined for a negative char.
    if (std::isalnum(static_cast<unsigned char>(ch))) name += ch;
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(AllRecords, Records, ::testing::ValuesIn(Cases()), CaseName);

// Lengths inside a record that claim more than the record holds.
TEST(RecordFields, LengthsPastTheirRecordAreRefused) {
  struct Bad {
    const char* what;
    std::function<bool(std::string_view)> decodes;
    std::string content;
  };
  // The first map claims 7 bytes, but its second pair needs more than the map's length allows
  // although the record holds it, so pairs must be bounded by the map. The second claims 32 with
  // 10 left. The 5-byte and 8-byte arrays fit their records and are refused only because they are
  // not whole entries.
  const std::vector<Bad> table = {
      {"a map whose last pair runs past the map's length",
       [](std::string_view c) { return DecodeChannel(c).has_value(); },
       HexBytes("0200 0100 01000000 'a' 01000000 'j' 07000000 01000000 'a' 02000000 'bc'")},
      {"a map longer than its record",
       [](std::string_view c) { return DecodeMetadata(c).has_value(); },
       HexBytes("01000000 'n' 20000000 01000000 'a' 01000000 'b'")},
      {"an id-count map of 5 bytes, not pairs of 10",
       [](std::string_view c) { return DecodeStatistics(c).has_value(); },
       HexBytes("0000000000000000 0000 00000000 00000000 00000000 00000000 0000000000000000 "
                "0000000000000000 05000000 0100 000000")},
      {"message index entries of 8 bytes, not 16",
       [](std::string_view c) { return DecodeMessageIndex(c).has_value(); },
       HexBytes("0100 08000000 0000000000000000")},
      {"chunk records longer than the chunk",
       [](std::string_view c) { return DecodeChunk(c).has_value(); },
       HexBytes("0000000000000000 0000000000000000 0000000000000000 00000000 00000000 "
                "ffffffffffffffff 'abc'")},
  };
  for (const Bad& bad : table) {
    EXPECT_FALSE(bad.decodes(bad.content)) << bad.what;
  }
}

// The first record takes 9 + 4 = 13 bytes, so the second starts at 13 and ends at 22, where no
// record is found. In the last check the length is 2^64 - 8; adding the 9 bytes before the content
// would wrap to 1 and look as if it fit.
TEST(RecordFraming, FindsRecordsAndRefusesCutOnes) {
  const std::string two = HexBytes("0f 0400000000000000 01020304 0f 0000000000000000");
  const auto first = RecordAt(two, 0);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->content, HexBytes("01020304"));
  const auto second = RecordAt(two, first->Size());
  ASSERT_TRUE(second);
  // A length of zero is a record with empty content, not a failure.
  EXPECT_TRUE(second->content.empty());
  EXPECT_FALSE(RecordAt(two, two.size()));
  // Cuts from 1 to 12 bytes cover both a broken length field and content that ends early.
  for (std::size_t cut = 1; cut < first->Size(); ++cut) {
    EXPECT_FALSE(RecordAt(std::string_view{two}.substr(0, cut), 0)) << "cut at " << cut;
  }
  // A length near 2^64 must not wrap around the end of the buffer.
  EXPECT_FALSE(RecordAt(HexBytes("05 f8ffffffffffffff 00"), 0));
}

// An opcode without a name comes back as two hex digits, so a message about an unknown record can
// still say which it was.
TEST(RecordFraming, NamesOpcodes) {
  EXPECT_EQ(OpcodeName(0x06), "Chunk");
  EXPECT_EQ(OpcodeName(0x0F), "Data End");
  EXPECT_EQ(OpcodeName(0x00), "opcode 0x00");
  EXPECT_EQ(OpcodeName(0x80), "opcode 0x80");
}

}  // namespace
}  // namespace ostrel::detail::mcap
