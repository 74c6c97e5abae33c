// The tree's changes as an MCAP file, read back by the MCAP room's reader: the live
// endpoint's topics, schema names and payloads, one message per change with the table's
// whole state, new channels for new entries and new types, and the metadata.
#include "recording/RecordingFile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "ScratchFolder.h"
#include "mcap/McapReader.h"
#include "recording/RecordingMetadata.h"

namespace ostrel::detail::recording {
namespace {

using mcap::testing::ScratchFolder;

// Each test writes a real MCAP file into a scratch folder through RecordingFile, closes it with
// end metadata and opens it again with McapReader, so the checks see what reached the disk.
// ReadBack flattens the messages into rows that compare as a whole, while the schema and metadata
// tests look into the reader directly. The fixture supplies the path and the start metadata they
// share. A file must be closed before it is read back, because ReadBack expects the reader to have
// found the summary.
struct Seen {
  std::string topic;
  std::string schemaName;
  std::uint64_t logTime = 0;
  std::string data;
  bool operator==(const Seen&) const = default;
};

// GoogleTest prints a mismatching row through this operator; without it a failure would show raw
// bytes.
std::ostream& operator<<(std::ostream& out, const Seen& s) {
  return out << s.topic << " (" << s.schemaName << ") @" << s.logTime << " " << s.data;
}

// Returns no rows when the file cannot be opened, so the caller's comparison fails too instead of
// using a missing reader.
std::vector<Seen> ReadBack(const std::filesystem::path& path) {
  auto reader = mcap::McapReader::Open(path);
  EXPECT_TRUE(reader) << reader.error().message;
  if (!reader) return {};
  EXPECT_TRUE(reader->UsedSummary());
  EXPECT_FALSE(reader->damage());
  std::vector<Seen> seen;
  auto cursor = reader->Messages();
  while (auto m = cursor.Next()) {
    // A message names its channel and the channel names its schema, so two lookups rebuild the
    // topic and the schema name. An id that the file does not define makes at() throw.
    const mcap::Channel& channel = reader->channels().at(m->channelId);
    EXPECT_EQ(channel.messageEncoding, "json");
    const mcap::Schema& schema = reader->schemas().at(channel.schemaId);
    EXPECT_EQ(schema.encoding, "jsonschema");
    // The two times must agree, which is why a row keeps only the log time.
    EXPECT_EQ(m->publishTime, m->logTime);
    seen.push_back({channel.topic, schema.name, m->logTime, m->data});
  }
  return seen;
}

class RecordingFileTest : public ::testing::Test {
 protected:
  RecordingFile Open(mcap::Compression compression = mcap::Compression::kZstd) {
    mcap::WriterOptions options;
    options.compression = compression;
    // Overwriting stays at its default, off, so nothing may exist at m_path when this is called.
    auto file = RecordingFile::Open(m_path, options, StartMetadata(m_start));
    EXPECT_TRUE(file) << file.error().message;
    return std::move(file).value();
  }

  ScratchFolder m_folder;
  // Built from m_folder, so it must stay declared after it: members are initialised in declaration
  // order.
  std::filesystem::path m_path = m_folder / "run.mcap";
  // The start time is 2023-11-14T22:13:20Z in nanoseconds, the text the metadata test expects.
  RecordingStart m_start{"ostrel/9.9.9", 1'700'000'000'000'000'000, 0.05, "in-process", "lossless"};
};

TEST_F(RecordingFileTest, EachChangeIsOneMessageOfItsTablesWholeState) {
  for (const auto compression : {mcap::Compression::kZstd, mcap::Compression::kNone}) {
    // The second round writes to the same path, and Open would refuse the first round's file.
    std::filesystem::remove(m_path);
    RecordingFile file = Open(compression);
    const std::vector<EntryChange> start{
        {0, "sim/PWM/PWM0/speed", false, Value::MakeDouble(0.0)},
        {1, "sim/PWM/PWM0/init?", false, Value::MakeBoolean(true)},
        {2, "sim/DIO/DIO0/value", true, Value::MakeBoolean(false)},
        {3, "sim/DriverStation/alliance/station", false, Value::MakeString("red1")},
    };
    // Four entries make three messages at time 100: speed and init? share PWM0's table, and
    // alliance/station is nested inside DriverStation's.
    ASSERT_TRUE(file.ChangeAll(start, 100, 0));
    ASSERT_TRUE(file.Change({0, "sim/PWM/PWM0/speed", false, Value::MakeDouble(0.5)}, 120, 1));
    ASSERT_TRUE(file.Change({2, "sim/DIO/DIO0/value", true, Value::MakeBoolean(true)}, 130, 2));
    // A new entry joins PWM0: its channel is replaced by the next generation.
    ASSERT_TRUE(file.Change({4, "sim/PWM/PWM0/position", false, Value::MakeDouble(7)}, 140, 3));
    // The second generation stays in use: this message still carries position 7.0, which did not
    // change.
    ASSERT_TRUE(file.Change({0, "sim/PWM/PWM0/speed", false, Value::MakeDouble(-1)}, 150, 4));
    // A client's string replaced by the process's own double: DIO0 changes type.
    ASSERT_TRUE(file.Change({2, "sim/DIO/DIO0/value", true, Value::MakeDouble(1)}, 160, 5));
    // Three messages from ChangeAll and one from each of the five single changes.
    EXPECT_EQ(file.Messages(), 8u);
    ASSERT_TRUE(file.Close(EndMetadata({200, file.Messages(), 3, {}})));

    // The topic stays the same across generations and only the schema name gains "@2": PWM0 at
    // 140, DIO0 at 160. Keys come out sorted, so init? precedes speed although speed has the lower
    // index.
    EXPECT_EQ(
        ReadBack(m_path),
        (std::vector<Seen>{
            // Equal times keep the order of the changes' first entries.
            {"/sim/PWM/PWM0", "sim.PWM.PWM0", 100, R"({"init?":true,"speed":0.0})"},
            {"/sim/DIO/DIO0", "sim.DIO.DIO0", 100, R"({"value":false})"},
            {"/sim/DriverStation", "sim.DriverStation", 100, R"({"alliance":{"station":"red1"}})"},
            {"/sim/PWM/PWM0", "sim.PWM.PWM0", 120, R"({"init?":true,"speed":0.5})"},
            {"/sim/DIO/DIO0", "sim.DIO.DIO0", 130, R"({"value":true})"},
            {"/sim/PWM/PWM0", "sim.PWM.PWM0@2", 140,
             R"({"init?":true,"position":7.0,"speed":0.5})"},
            {"/sim/PWM/PWM0", "sim.PWM.PWM0@2", 150,
             R"({"init?":true,"position":7.0,"speed":-1.0})"},
            {"/sim/DIO/DIO0", "sim.DIO.DIO0@2", 160, R"({"value":1.0})"},
        }))
        << "compression " << static_cast<int>(compression);
  }
}

TEST_F(RecordingFileTest, SchemasAreTheLiveEndpointsWithTheirWritableNotes) {
  RecordingFile file = Open();
  // The entries are passed with value first, yet the schema lists init? first. Only the entry
  // flagged true gets the writable description.
  ASSERT_TRUE(file.ChangeAll(
      std::vector<EntryChange>{{0, "sim/DIO/DIO0/value", true, Value::MakeBoolean(false)},
                               {1, "sim/DIO/DIO0/init?", false, Value::MakeBoolean(true)}},
      1, 0));
  ASSERT_TRUE(file.Close(EndMetadata({2, 1, 0, {}})));
  auto reader = mcap::McapReader::Open(m_path);
  ASSERT_TRUE(reader);
  // One table means one schema, so begin() below is the one under test.
  ASSERT_EQ(reader->schemas().size(), 1u);
  EXPECT_EQ(
      reader->schemas().begin()->second.data,
      R"({"type":"object","properties":{"init?":{"type":"boolean"},)"
      R"("value":{"type":"boolean","description":"writable: setParameters sim/DIO/DIO0/value"}}})");
}

TEST_F(RecordingFileTest, MetadataSaysWhatRecordedAndHowItEnded) {
  RecordingFile file = Open();
  // No change was recorded, yet both metadata records must be there. The end lies 1.5 s after
  // m_start.
  ASSERT_TRUE(file.Close(EndMetadata({1'700'000'001'500'000'000, 0, 42, "disk full"})));
  auto reader = mcap::McapReader::Open(m_path);
  ASSERT_TRUE(reader);
  ASSERT_EQ(reader->metadata().size(), 2u);
  const mcap::Metadata& start = reader->metadata()[0];
  EXPECT_EQ(start.name, "recording");
  // The whole map is compared, so an added or missing key fails as well.
  EXPECT_EQ(start.metadata, (mcap::StringMap{{"server", "ostrel/9.9.9"},
                                             {"start_time", "2023-11-14T22:13:20.000000000Z"},
                                             {"start_time_ns", "1700000000000000000"},
                                             {"update_rate_s", "0.05"},
                                             {"recorder", "in-process"},
                                             {"clock", "wall"},
                                             {"mode", "lossless"}}));
  const mcap::Metadata& end = reader->metadata()[1];
  EXPECT_EQ(end.name, "recording_end");
  EXPECT_EQ(end.metadata.at("end_time"), "2023-11-14T22:13:21.500000000Z");
  EXPECT_EQ(end.metadata.at("dropped_changes"), "42");
  EXPECT_EQ(end.metadata.at("stopped_by"), "disk full");
}

TEST_F(RecordingFileTest, AnExistingFileIsRefusedUnlessOverwriting) {
  { std::ofstream{m_path} << "keep me"; }
  // The stream above is already destroyed, so its text is on disk when Open looks at the path.
  auto refused = RecordingFile::Open(m_path, {}, StartMetadata(m_start));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            m_path.string() + " exists; choose another name or allow overwriting it");
  mcap::WriterOptions overwrite;
  overwrite.overwrite = true;
  auto file = RecordingFile::Open(m_path, overwrite, StartMetadata(m_start));
  ASSERT_TRUE(file) << file.error().message;
  ASSERT_TRUE(file->Close(EndMetadata({})));
  // Being readable as MCAP shows that the old text was replaced and not appended to.
  EXPECT_TRUE(mcap::McapReader::Open(m_path));
}

}  // namespace
}  // namespace ostrel::detail::recording
