// The encodings shared by the clients: an entry's update member and a Foxglove channel's
// payload are made again exactly when a value they were made from has changed, and give
// the bytes that encoding each client's copy would; a whole update frame is given out again
// only for the same entries from the same collection, and is the frame the WebSocket stream
// would have written.
#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "channels/ChannelCatalog.h"
#include "server/fanout/FragmentCache.h"
#include "server/fanout/SharedUpdates.h"
#include "server/foxglove/Messages.h"
#include "server/foxglove/PayloadCache.h"
#include "server/json/Protocol.h"
#include "server/transport/WebSocketFrame.h"
#include "testkit/WebSocketFrames.h"

namespace ostrel::detail::server {
namespace {

// Compares what the caches give with a reference built without them, byte for byte. A
// FragmentCache is made with an encoder and keeps one fragment per entry index, which a builder
// then appends; PayloadCache does the same for a channel's payload, reading values through a
// lookup. SharedUpdates keeps finished frames by encoding and entry list until the next
// generation. The last test holds the frame writer against the test kit's own encoder.
TEST(FragmentCache, AddsTheBytesOfAnUnsharedEntry) {
  const auto value = Value::MakeString("a\"b");
  for (const std::optional<bool> writable :
       {std::optional<bool>{}, std::optional{true}, std::optional{false}}) {
    UpdateBuilder plain;
    plain.Add("sim/x", *Value::MakeDouble(1.0), std::nullopt);
    plain.Add("sim/s", *value, writable);
    UpdateBuilder shared;
    FragmentCache cache{EncodeEntryStart};
    // Writability goes to the builder and not into the cache, so one fragment can serve a client
    // that must be told of it and one that already knows.
    shared.AddEncoded(cache.Fragment(0, "sim/x", Value::MakeDouble(1.0)), std::nullopt);
    shared.AddEncoded(cache.Fragment(1, "sim/s", value), writable);
    EXPECT_EQ(shared.Finish(), plain.Finish());
  }
}

TEST(FragmentCache, AddsTheBytesOfAnUnsharedParameter) {
  FragmentCache cache{foxglove::EncodeParameter};
  foxglove::ParameterValuesBuilder plain;
  foxglove::ParameterValuesBuilder shared;
  // The NaN is here because it is written as a word and not as a number, which the cached path
  // must do as well.
  const std::vector<std::pair<const char*, std::shared_ptr<Value>>> values{
      {"sim/x", Value::MakeDouble(1.5)},
      {"sim/nan", Value::MakeDouble(std::numeric_limits<double>::quiet_NaN())},
      {"sim/b", Value::MakeBoolean(true)},
      {"sim/s", Value::MakeString("t")}};
  for (std::uint32_t i = 0; i < values.size(); ++i) {
    plain.Add(values[i].first, *values[i].second);
    // The loop index is the cache slot, so each parameter needs its own; a shared one would be
    // encoded over.
    shared.AddEncoded(cache.Fragment(i, values[i].first, values[i].second));
  }
  EXPECT_EQ(shared.Finish(), plain.Finish());
}

TEST(FragmentCache, EncodesAgainExactlyWhenTheValueIsAnotherOne) {
  FragmentCache cache{EncodeEntryStart};
  const auto one = Value::MakeDouble(1.0);
  const auto two = Value::MakeDouble(2.0);
  // Copied into a string, because the result refers to the cache's own storage and later calls for
  // this slot encode over it.
  const std::string first{cache.Fragment(3, "sim/x", one)};
  EXPECT_EQ(first, EncodeEntryStart("sim/x", *one));
  // Compares addresses, not content: equal text would also come from encoding twice, while the
  // same storage shows that the fragment was kept.
  EXPECT_EQ(cache.Fragment(3, "sim/x", one).data(), cache.Fragment(3, "sim/x", one).data())
      << "the same value is encoded anew";
  EXPECT_EQ(cache.Fragment(3, "sim/x", two), EncodeEntryStart("sim/x", *two));
  // Equal content at another address is another value: still right.
  EXPECT_EQ(cache.Fragment(3, "sim/x", Value::MakeDouble(1.0)), first);
  // Entries do not share a slot.
  EXPECT_EQ(cache.Fragment(4, "sim/y", one), EncodeEntryStart("sim/y", *one));
  // Back to slot 3 after slot 4 was filled. The slot last held a 1.0, so this must also notice the
  // change to 2.0.
  EXPECT_EQ(cache.Fragment(3, "sim/x", two), EncodeEntryStart("sim/x", *two));
}

TEST(PayloadCache, GivesTheChannelsPayloadForTheValuesNow) {
  channels::ChannelCatalog catalog;
  const std::vector<channels::CatalogEntry> entries{
      {0, "sim/PWM/0/speed", OSTREL_DOUBLE, false},
      {1, "sim/PWM/0/enabled", OSTREL_BOOLEAN, false},
  };
  catalog.Add(entries);
  // Both paths have the parent "sim/PWM/0", so they make one channel with two fields.
  ASSERT_EQ(catalog.Channels().size(), 1u);
  const channels::Channel& channel = *catalog.Channels()[0];

  // Index 1 has no value yet, and the lookup answers null for it. The payload must cope with a
  // channel that is filled in part.
  std::map<std::uint32_t, std::shared_ptr<Value>> values{{0, Value::MakeDouble(0.5)}};
  const channels::ValueLookup lookup = [&](std::uint32_t index) {
    const auto it = values.find(index);
    return it == values.end() ? nullptr : it->second;
  };
  // Encodes afresh from the map at each call, so it follows the changes made to the values below.
  const auto expect = [&] { return channels::EncodeChannelPayload(channel, lookup); };

  foxglove::PayloadCache cache;
  auto shared = cache.Payload(channel, lookup);
  EXPECT_EQ(*shared.payload, expect());
  // Counts the entries that have a value, not the fields of the channel: 1 here, and 2 once the
  // boolean is set.
  EXPECT_EQ(shared.values, 1u);

  const std::string* before = cache.Payload(channel, lookup).payload;
  // A copy is needed, because the pointer leads into the cache and its text may change with the
  // next value.
  const std::string copy = *before;
  EXPECT_EQ(*cache.Payload(channel, lookup).payload, copy);

  values[0] = Value::MakeDouble(0.75);
  shared = cache.Payload(channel, lookup);
  EXPECT_EQ(*shared.payload, expect());
  // Guards against a test that proves nothing: if 0.5 and 0.75 gave the same payload, a stale one
  // would pass the line above.
  EXPECT_NE(*shared.payload, copy);

  // An entry that gets its first value changes the payload too.
  values[1] = Value::MakeBoolean(true);
  shared = cache.Payload(channel, lookup);
  EXPECT_EQ(*shared.payload, expect());
  EXPECT_EQ(shared.values, 2u);

  // The predicate keeps no channel, so the payload asked for next has to come out right without
  // what was cached.
  cache.Prune([](std::uint32_t) { return false; });
  EXPECT_EQ(*cache.Payload(channel, lookup).payload, expect());
}

TEST(SharedUpdates, GivesAFrameOutAgainOnlyForTheSameEntriesOfTheSameCollection) {
  const auto frame = std::make_shared<const std::string>("frame");
  struct Case {
    const char* name;
    const char* encoding;
    std::vector<std::uint32_t> entries;
    bool nextGeneration;
    bool found;
  };
  // Each row differs from the kept update in one respect at most. Order counts as well: {1, 3, 4}
  // is not {3, 1, 4}, since the frame holds its entries in a fixed sequence.
  const Case cases[] = {
      {"the same entries", "ostrel.compact.v1", {3, 1, 4}, false, true},
      {"the same entries in another order", "ostrel.compact.v1", {1, 3, 4}, false, false},
      {"fewer entries", "ostrel.compact.v1", {3, 1}, false, false},
      {"more entries", "ostrel.compact.v1", {3, 1, 4, 5}, false, false},
      {"another encoding", "ostrel", {3, 1, 4}, false, false},
      {"the same entries after another collection", "ostrel.compact.v1", {3, 1, 4}, true, false},
  };
  for (const Case& c : cases) {
    // Made anew for each row, so that a generation moved on in one row cannot affect another.
    SharedUpdates updates;
    updates.Keep("ostrel.compact.v1", {3, 1, 4}, {frame, 3});
    if (c.nextGeneration) updates.NextGeneration();
    const SharedUpdates::Update* found = updates.Find(c.encoding, c.entries);
    EXPECT_EQ(found != nullptr, c.found) << c.name;
    if (found != nullptr) {
      // Compares the shared pointers, so it must be the very frame that was kept and not an equal
      // copy.
      EXPECT_EQ(found->frame, frame) << c.name;
      EXPECT_EQ(found->values, 3u) << c.name;
    }
  }
}

TEST(SharedUpdates, KeepsTheLatestFrameOfEachEncodingApart) {
  SharedUpdates updates;
  const auto compact = std::make_shared<const std::string>("compact");
  const auto json = std::make_shared<const std::string>("json");
  const auto newer = std::make_shared<const std::string>("newer");
  updates.Keep("ostrel.compact.v1", {1}, {compact, 1});
  updates.Keep("ostrel", {1}, {json, 1});
  // Stops the test on null, as the next line dereferences the result.
  ASSERT_NE(updates.Find("ostrel.compact.v1", {1}), nullptr);
  EXPECT_EQ(updates.Find("ostrel.compact.v1", {1})->frame, compact);
  EXPECT_EQ(updates.Find("ostrel", {1})->frame, json);
  // A newer frame of one encoding replaces its older one, and only that.
  updates.NextGeneration();
  updates.Keep("ostrel.compact.v1", {2}, {newer, 1});
  EXPECT_EQ(updates.Find("ostrel.compact.v1", {1}), nullptr);
  EXPECT_EQ(updates.Find("ostrel.compact.v1", {2})->frame, newer);
  // Gone because the generation moved on, not because of the newer compact frame: keeping one
  // encoding leaves the other alone.
  EXPECT_EQ(updates.Find("ostrel", {1}), nullptr);
}

TEST(WebSocketFrame, IsTheServersFrameOfTheMessageAtEveryLengthForm) {
  // Each side of the 7-, 16- and 64-bit length forms.
  for (const std::size_t size : {0u, 1u, 125u, 126u, 127u, 65535u, 65536u, 70000u}) {
    for (const bool text : {true, false}) {
      // A lone 0x80 byte is not valid UTF-8, so it is used for the binary message and never for
      // text.
      const std::string payload(size, text ? 'x' : '\x80');
      const std::string frame = FrameMessage(payload, text);
      // Unmasked, as WebSocket requires of frames from a server; a mask would add four bytes and
      // change the payload.
      const std::string expected =
          testkit::EncodeFrame({.opcode = text ? testkit::kOpText : testkit::kOpBinary,
                                .payload = payload,
                                .masked = false});
      EXPECT_EQ(frame, expected) << size << (text ? " text" : " binary");
      // The size must be found again behind a header of varying length: 126 bytes of payload
      // follow 4 bytes of header, 65536 follow 10.
      EXPECT_EQ(PayloadBytesOf(frame), size) << size;
    }
  }
}

}  // namespace
}  // namespace ostrel::detail::server
