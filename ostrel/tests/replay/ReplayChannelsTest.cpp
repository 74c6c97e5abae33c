// Which recorded channels replay plays, and the one line it prints for each it skips.
#include "replay/ReplayChannels.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FieldTreeText.h"

namespace ostrel::detail::replay {
namespace {

// The smallest schema here that plays. Case 4 uses it too, so that its schema encoding is the only
// thing wrong with it.
constexpr const char* kSchema = R"({"type":"object","properties":{"speed":{"type":"number"}}})";

struct Case {
  ChannelDescription channel;
  // FieldTreeText of a playable channel, or the line printed for a skipped one.
  const char* expected;
  // Chooses the list the channel must appear in, and with it how `expected` is read.
  bool playable;
};

// Cases 1 and 6 share a topic but not a schema, and both must play as channels of their own. Case
// 6 also shows that an integer becomes a double and that raw is listed before speed, though the
// schema names speed first. The cbor channel has no schema either, yet its line names the message
// encoding: that reason comes first.
TEST(ReplayChannels, PlaysJsonChannelsWithSchemasTheTreeCanHoldAndSaysWhyOthersAreSkipped) {
  const std::vector<Case> cases = {
      {{1, "/sim/PWM/PWM0", "json", "sim.PWM.PWM0", "jsonschema", kSchema}, "speed:double", true},
      {{2, "/camera/image", "protobuf", "foxglove.CompressedImage", "protobuf", "\n\x01"},
       R"(skipped channel 2 (/camera/image): message encoding "protobuf", not json)",
       false},
      {{3, "/raw", "json", "", "", ""},
       "skipped channel 3 (/raw): a JSON channel without a schema, so its types are unknown",
       false},
      {{4, "/odd", "json", "odd", "protobuf", kSchema},
       R"(skipped channel 4 (/odd): schema encoding "protobuf", not jsonschema)",
       false},
      {{5, "/points", "json", "sim.points", "jsonschema",
        R"({"type":"object","properties":{"xs":{"type":"array","items":{"type":"number"}}}})"},
       R"(skipped channel 5 (/points): schema "sim.points": field "xs" is an array; the tree has no arrays)",
       false},
      {{6, "/sim/PWM/PWM0", "json", "sim.PWM.PWM0@2", "jsonschema",
        R"({"type":"object","properties":{"speed":{"type":"number"},"raw":{"type":"integer"}}})"},
       "raw:double,speed:double",
       true},
      {{0, "/cbor", "cbor", "", "", ""},
       R"(skipped channel 0 (/cbor): message encoding "cbor", not json)",
       false},
  };
  std::vector<ChannelDescription> channels;
  for (const Case& c : cases) channels.push_back(c.channel);
  const ChannelChoice choice = ChooseChannels(channels);

  std::size_t playable = 0;
  std::size_t skipped = 0;
  // Walks the two result lists with a cursor each, which also checks that both keep the input
  // order: ids 2, 3, 4, 5, 0 must be skipped[0] to skipped[4]. Id 0 stands last, so a list sorted
  // by id would fail.
  for (const Case& c : cases) {
    SCOPED_TRACE("channel " + std::to_string(c.channel.id));
    if (c.playable) {
      // Fatal, so that a list that is too short ends the test before it is indexed out of range.
      ASSERT_LT(playable, choice.playable.size());
      const PlayableChannel& p = choice.playable[playable++];
      EXPECT_EQ(p.id, c.channel.id);
      EXPECT_EQ(p.topic, c.channel.topic);
      EXPECT_EQ(p.schemaName, c.channel.schemaName);
      EXPECT_EQ(FieldTreeText(p.fields), c.expected);
    } else {
      ASSERT_LT(skipped, choice.skipped.size());
      const SkippedChannel& s = choice.skipped[skipped++];
      EXPECT_EQ(s.id, c.channel.id);
      EXPECT_EQ(SkippedLine(s), c.expected);
    }
  }
  // Both cursors must have reached the end, or the choice held channels that no case expects.
  EXPECT_EQ(playable, choice.playable.size());
  EXPECT_EQ(skipped, choice.skipped.size());
}

}  // namespace
}  // namespace ostrel::detail::replay
