// The replay units together on a recording written by @mcap/core's McapWriter
// (make_fixture.mjs): the channels it chooses, and the state a seek to each of the
// fixture's times sets, table by table, against the state the script itself expects.
// REPLAY_FIXTURE_DIR names the folder the script wrote.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <boost/json/value.hpp>

#include "FakeMessageSource.h"
#include "replay/PayloadDecoder.h"
#include "replay/ReplayChannels.h"
#include "replay/SeekState.h"
#include "wire/ExactJson.h"
#include "wire/ValueJson.h"

namespace ostrel::detail::replay {
namespace {

namespace json = boost::json;

// Returns one parsed file of the fixture folder. ADD_FAILURE marks the test failed but does not
// leave the function, and the fatal ASSERT macros need a void one, so on a missing folder the
// caller gets a JSON null, which SetUp's is_object checks turn into a stop.
json::value ReadJson(const std::string& name) {
  const char* dir = std::getenv("REPLAY_FIXTURE_DIR");
  if (dir == nullptr) {
    ADD_FAILURE() << "REPLAY_FIXTURE_DIR is not set: run this test through ctest";
    return {};
  }
  std::ifstream file{std::string{dir} + "/" + name};
  std::stringstream text;
  text << file.rdbuf();
  json::value out;
  std::string error;
  if (!wire::ParseJsonExact(text.str(), out, error)) ADD_FAILURE() << name << ": " << error;
  return out;
}

// The fixture writes times as strings of digits, so a nanosecond count past 2^53 is not rounded by
// a reader that holds JSON numbers as doubles. Throws when the value is not a string or does not
// start with a number.
std::uint64_t Time(const json::value& text) { return std::stoull(std::string{text.as_string()}); }

std::string Text(const json::value& v) { return std::string{v.as_string()}; }

// Loads both fixture files afresh for each test. A fatal failure in SetUp keeps the test body from
// running, so the tests may use the members without checking them again.
class RecordedFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    const json::value recorded = ReadJson("replay-fixture.messages.json");
    ASSERT_TRUE(recorded.is_object());
    for (const json::value& c : recorded.at("channels").as_array()) {
      // The braces fill ChannelDescription by position. Five strings follow the id, so two of them
      // swapped would still compile.
      m_channels.push_back({static_cast<ChannelId>(c.at("id").to_number<int>()),
                            Text(c.at("topic")), Text(c.at("messageEncoding")),
                            Text(c.at("schemaName")), Text(c.at("schemaEncoding")),
                            Text(c.at("schema"))});
    }
    for (const json::value& m : recorded.at("messages").as_array()) {
      m_messages.push_back({static_cast<ChannelId>(m.at("channel").to_number<int>()),
                            Time(m.at("logTime")), Text(m.at("payload"))});
    }
    m_expected = ReadJson("replay-fixture.expected.json");
    ASSERT_TRUE(m_expected.is_object());
  }

  std::vector<ChannelDescription> m_channels;
  std::vector<RecordedMessage> m_messages;
  json::value m_expected;
};

TEST_F(RecordedFixture, PlaysTheJsonChannelsAndSkipsTheOther) {
  const ChannelChoice choice = ChooseChannels(m_channels);
  // Fatal, because the next check reads element 0.
  ASSERT_EQ(choice.skipped.size(), 1u);
  EXPECT_EQ(SkippedLine(choice.skipped[0]),
            R"(skipped channel 0 (/camera/image): message encoding "protobuf", not json)");
  // Two generations of three topics.
  EXPECT_EQ(choice.playable.size(), m_channels.size() - 1);
}

TEST_F(RecordedFixture, ASeekSetsEveryTableToItsRecordedState) {
  const ChannelChoice choice = ChooseChannels(m_channels);
  // Points into choice.playable, so choice must outlive this map and its list must not change.
  std::map<ChannelId, const PlayableChannel*> playable;
  std::vector<ChannelId> ids;
  for (const PlayableChannel& c : choice.playable) {
    playable[c.id] = &c;
    ids.push_back(c.id);
  }
  FakeMessageSource source{m_messages};
  PayloadDecoder decoder;
  const std::uint64_t dataStart = Time(m_expected.at("dataStart"));
  const json::array& times = m_expected.at("times").as_array();
  ASSERT_FALSE(times.empty());
  for (const json::value& at : times) {
    const std::uint64_t time = Time(at.at("time"));
    SCOPED_TRACE("seek to " + std::to_string(time));
    // Small windows, so that the seek reads back through several of them.
    const SeekResult seek = LatestAt(source, ids, dataStart, time, 100'000'000);
    ASSERT_EQ(seek.error, std::nullopt);
    // Built anew for each time, so a value left from an earlier seek cannot stand in for one this
    // seek missed.
    std::map<std::string, std::shared_ptr<Value>> state;
    for (const RecordedMessage& m : seek.latest) {
      const PlayableChannel& channel = *playable.at(m.channel);
      const DecodedPayload decoded = decoder.Decode(channel.topic, channel.fields, m.payload);
      // The streamed text is evaluated only when the check fails, so front() is never called on an
      // empty list.
      EXPECT_TRUE(decoded.problems.empty()) << decoded.problems.front();
      // When two messages set the same path, the later one in seek.latest wins, so the order of
      // that list decides the state.
      for (const DecodedEntry& e : decoded.entries) state[e.path] = e.value;
    }
    const json::object& expected = at.at("entries").as_object();
    // Equal sizes, with every expected path found below, mean that the seek gave no extra entry
    // either.
    EXPECT_EQ(state.size(), expected.size());
    for (const auto& entry : expected) {
      const std::string path{entry.key()};
      SCOPED_TRACE(path);
      const OSTREL_Type type = TypeFromName(std::string_view{entry.value().at("type").as_string()});
      // The type is needed beside the value: a JSON 1 alone could be an integer or a double.
      const std::shared_ptr<Value> want = wire::ValueFromJson(type, entry.value().at("value"));
      ASSERT_TRUE(want);
      const auto found = state.find(path);
      ASSERT_NE(found, state.end());
      // Compares the values, not the pointers.
      EXPECT_EQ(*found->second, *want);
    }
  }
}

}  // namespace
}  // namespace ostrel::detail::replay
