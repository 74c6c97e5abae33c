// Files written by McapWriter read back by McapReader: definitions, metadata, statistics
// and every message, in order, for both compressions; windows and channel sets; and a seek
// that reads only the chunks it needs.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "CompressionCases.h"
#include "ScratchFolder.h"
#include "ScriptedRecording.h"
#include "mcap/McapReader.h"

namespace ostrel::detail::mcap {
namespace {
using testing::InLogTimeOrder;
using testing::ReadAll;
using testing::ScratchFolder;
using testing::Script;
using testing::ScriptOptions;
using testing::WriteScript;

// The fixture writes the scripted recording for each test and compression, opens it, and keeps the
// script next to its messages sorted by log time. The fixture's tests look at the open reader or
// drain cursors taken from it, and compare messages with that sorted list, cut down by Select
// where a query narrows it. Two more tests write files of their own, for a recording without
// messages and for topic lookup.
constexpr Timestamp kMax = std::numeric_limits<Timestamp>::max();

// The expected answer to a query, found by a plain scan. Both ends of the window count as inside,
// and the input order is kept, so a list in log time order gives one back. No channel list lets
// every channel through, while an empty list matches none.
std::vector<Message> Select(const std::vector<Message>& messages, Timestamp start, Timestamp end,
                            const std::optional<std::vector<std::uint16_t>>& channels) {
  std::vector<Message> out;
  for (const Message& m : messages) {
    const bool wanted =
        !channels || std::find(channels->begin(), channels->end(), m.channelId) != channels->end();
    if (wanted && m.logTime >= start && m.logTime <= end) out.push_back(m);
  }
  return out;
}

// A failed ASSERT in SetUp keeps the test body from running, so the tests use m_reader without
// checking it. m_folder is declared first and so destroyed last, after the reader opened on its
// file.
class RoundTrip : public ::testing::TestWithParam<Compression> {
 protected:
  void SetUp() override {
    ScriptOptions options;
    options.compression = GetParam();
    auto script = WriteScript(m_folder / "run.mcap", options);
    ASSERT_TRUE(script) << script.error().message;
    m_script = std::move(script.value());
    auto reader = McapReader::Open(m_folder / "run.mcap");
    ASSERT_TRUE(reader) << reader.error().message;
    m_reader.emplace(std::move(reader.value()));
    m_expected = InLogTimeOrder(m_script.messages);
  }

  ScratchFolder m_folder;
  Script m_script;
  // Empty until SetUp has opened the file; one test resets it while cursors are still in use.
  std::optional<McapReader> m_reader;
  std::vector<Message> m_expected;
};

TEST_P(RoundTrip, GivesBackWhatWasWritten) {
  const McapReader& reader = *m_reader;
  EXPECT_TRUE(reader.UsedSummary());
  EXPECT_EQ(reader.damage(), std::nullopt);
  EXPECT_EQ(reader.header(), (Header{"", "ostrel"}));
  // Equal sizes and a match for each id together rule out both missing and extra definitions.
  ASSERT_EQ(reader.schemas().size(), m_script.schemas.size());
  for (const Schema& schema : m_script.schemas) EXPECT_EQ(reader.schemas().at(schema.id), schema);
  ASSERT_EQ(reader.channels().size(), m_script.channels.size());
  for (const Channel& channel : m_script.channels) {
    EXPECT_EQ(reader.channels().at(channel.id), channel);
  }
  EXPECT_EQ(reader.metadata(), m_script.metadata);

  auto cursor = reader.Messages();
  EXPECT_EQ(ReadAll(cursor), m_expected);
  EXPECT_EQ(cursor.damage(), std::nullopt);
}

TEST_P(RoundTrip, StatisticsCountWhatWasWritten) {
  const Statistics& s = m_reader->statistics();
  EXPECT_EQ(s.messageCount, m_script.messages.size());
  EXPECT_EQ(s.schemaCount, m_script.schemas.size());
  EXPECT_EQ(s.channelCount, m_script.channels.size());
  EXPECT_EQ(s.metadataCount, m_script.metadata.size());
  EXPECT_EQ(s.attachmentCount, 0u);
  EXPECT_GT(s.chunkCount, 20u) << "the script is meant to make many chunks";
  EXPECT_EQ(s.messageStartTime, m_expected.front().logTime);
  EXPECT_EQ(s.messageEndTime, m_expected.back().logTime);
  // Counted from the script: messages 0, 8, 16, 24 and 32 go to channel 5 instead of channel 1,
  // which leaves 145 for channel 1 and 150 each for channels 2 to 4.
  std::map<std::uint16_t, std::uint64_t> counts;
  for (const Message& m : m_script.messages) ++counts[m.channelId];
  EXPECT_EQ(s.channelMessageCounts, counts);
}

// The factor of 4 sets the limit at a quarter of the file: of 40,000 bytes, 9,999 read would pass
// and 10,000 would fail.
TEST_P(RoundTrip, OpensFromTheIndexAlone) {
  // The summary, the Header, the Footer and the Metadata records: no chunk.
  EXPECT_LT(m_reader->BytesReadToOpen() * 4, std::filesystem::file_size(m_folder / "run.mcap"));
}

struct Query {
  const char* name;
  Timestamp start;
  Timestamp end;
  std::optional<std::vector<std::uint16_t>> channels;
};

TEST_P(RoundTrip, SelectsByWindowAndChannel) {
  const Timestamp first = m_expected.front().logTime;
  const Timestamp last = m_expected.back().logTime;
  const Timestamp some = m_expected[250].logTime;
  // Log times step back where i % 7 == 3. Message 101 is thus logged 98.5 ms after the first, and
  // the middle window, 100 to 180 ms, holds 80 messages rather than 81. Channels 4 and 1 are
  // listed out of order, yet the result must still follow log time.
  const std::vector<Query> queries = {
      {"everything", 0, kMax, std::nullopt},
      {"a middle window", first + 100'000'000, first + 180'000'000, std::nullopt},
      {"one instant, both ends included", some, some, std::nullopt},
      {"the last message only", last, kMax, std::nullopt},
      {"before the first message", 0, first - 1, std::nullopt},
      {"after the last message", last + 1, kMax, std::nullopt},
      {"one channel", 0, kMax, std::vector<std::uint16_t>{3}},
      {"two channels in a window", first + 50'000'000, first + 400'000'000,
       std::vector<std::uint16_t>{4, 1}},
      {"the early channel", 0, kMax, std::vector<std::uint16_t>{testing::kEarlyChannel}},
      {"no channel", 0, kMax, std::vector<std::uint16_t>{}},
      {"a channel the file does not have", 0, kMax, std::vector<std::uint16_t>{99}},
  };
  for (const Query& q : queries) {
    SCOPED_TRACE(q.name);
    auto cursor = m_reader->Messages({q.start, q.end, q.channels});
    EXPECT_EQ(ReadAll(cursor), Select(m_expected, q.start, q.end, q.channels));
  }
}

TEST_P(RoundTrip, ASeekReadsOnlyTheChunksItNeeds) {
  const std::size_t chunks = m_reader->statistics().chunkCount;
  const Timestamp some = m_expected[300].logTime;
  // The window holds six messages. Stepped back times let chunks overlap in time, so the limit
  // allows for more than one chunk. BlocksRead is checked after ReadAll, once the cursor has done
  // its reading.
  auto window = m_reader->Messages({some, some + 5'000'000, std::nullopt});
  EXPECT_FALSE(ReadAll(window).empty());
  EXPECT_LE(window.BlocksRead(), 3u) << "of " << chunks;

  // This window leaves no message out, so only the channel can rule chunks out. The five messages
  // lie among the first 33 written.
  auto early = m_reader->Messages({0, kMax, std::vector<std::uint16_t>{testing::kEarlyChannel}});
  EXPECT_EQ(ReadAll(early).size(), 5u);
  EXPECT_LE(early.BlocksRead(), 3u) << "of " << chunks;
}

TEST_P(RoundTrip, CursorsOfOneFileRunSideBySideAndOutliveTheReader) {
  auto a = m_reader->Messages();
  auto b = m_reader->Messages({0, kMax, std::vector<std::uint16_t>{2}});
  // Dropped before the first Next, so both cursors must deliver every message without the reader.
  m_reader.reset();
  std::vector<Message> all;
  std::vector<Message> two;
  // Ends only when both cursors are done. Channel 2 has 150 messages against 600 in all, so b is
  // called some 450 times past its end and must keep returning nothing.
  for (;;) {
    auto x = a.Next();
    auto y = b.Next();
    if (!x && !y) break;
    if (x) all.push_back(std::move(*x));
    if (y) two.push_back(std::move(*y));
  }
  EXPECT_EQ(all, m_expected);
  EXPECT_EQ(two, Select(m_expected, 0, kMax, std::vector<std::uint16_t>{2}));
}

TEST_P(RoundTrip, CursorsOfOneFileRunOnThreadsOfTheirOwn) {
  std::vector<Message> got[3];
  std::vector<std::thread> threads;
  for (auto& out : got) {
    // Each cursor is made on this thread and moved into its own, and each thread writes only its
    // own element of got. The results are compared after the joins.
    threads.emplace_back(
        [&out, cursor = m_reader->Messages()]() mutable { out = ReadAll(cursor); });
  }
  for (std::thread& thread : threads) thread.join();
  for (const auto& out : got) EXPECT_EQ(out, m_expected);
}

INSTANTIATE_TEST_SUITE_P(BothCompressions, RoundTrip,
                         ::testing::Values(Compression::kZstd, Compression::kNone),
                         testing::CompressionCaseName);

TEST(RoundTripEdges, AFileWithoutMessages) {
  ScratchFolder folder;
  {
    auto writer = McapWriter::Open(folder / "empty.mcap", {});
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer->AddChannel(0, "/quiet", "json"));
    // Closed before the file is opened for reading. The channel must be listed although no message
    // uses it.
    ASSERT_TRUE(writer->Close());
  }
  auto reader = McapReader::Open(folder / "empty.mcap");
  ASSERT_TRUE(reader) << reader.error().message;
  EXPECT_TRUE(reader->UsedSummary());
  EXPECT_EQ(reader->damage(), std::nullopt);
  EXPECT_EQ(reader->channels().at(1).topic, "/quiet");
  EXPECT_EQ(reader->statistics().messageCount, 0u);
  auto cursor = reader->Messages();
  EXPECT_EQ(cursor.Next(), std::nullopt);
}

TEST(RoundTripEdges, ChannelIdsByTopic) {
  ScratchFolder folder;
  ASSERT_TRUE(WriteScript(folder / "run.mcap", {.messages = 50}));
  auto reader = McapReader::Open(folder / "run.mcap");
  ASSERT_TRUE(reader);
  // The ids come back in ascending order, not in the order of the topics asked for, and an unknown
  // topic is skipped.
  EXPECT_EQ(reader->ChannelIds({"/sim/DIO/DIO0", "/sim/PWM/PWM0", "/nowhere"}),
            (std::vector<std::uint16_t>{1, 3}));
  EXPECT_TRUE(reader->ChannelIds({"/nowhere"}).empty());
}

}  // namespace
}  // namespace ostrel::detail::mcap
