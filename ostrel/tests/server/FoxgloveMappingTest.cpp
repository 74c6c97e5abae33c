// The tree as Foxglove channels: topics from paths, the catalog's ids and schemas, and the
// payload of a channel's state.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

#include <boost/json.hpp>

#include "channels/ChannelCatalog.h"
#include "channels/Topics.h"
#include "server/foxglove/ClientChannels.h"

namespace ostrel::detail::server::foxglove {
namespace {
namespace json = boost::json;
using namespace channels;

// The last segment is always a field, so a topic never takes the whole path. Normally the topic is
// the first two segments; a third joins it when it repeats the second plus digits and something
// still follows. "sim/PWM/PWM0/speed" gives "/sim/PWM/PWM0" with field speed, but "sim/PWM/PWM0"
// gives "/sim/PWM" with field PWM0.
TEST(FoxgloveTopics, PathsMapToTopicAndFields) {
  struct Case {
    const char* path;
    const char* topic;
    std::vector<std::string> fields;
  };
  for (const Case& c : {
           Case{"sim/PWM/PWM0/speed", "/sim/PWM/PWM0", {"speed"}},
           Case{"sim/RoboRIO/RoboRIO0/3V3/voltage", "/sim/RoboRIO/RoboRIO0", {"3V3", "voltage"}},
           Case{"sim/AI/AI0/accum/center", "/sim/AI/AI0", {"accum", "center"}},
           Case{
               "sim/DriverStation/alliance/station", "/sim/DriverStation", {"alliance", "station"}},
           Case{"sim/DriverStation/enabled", "/sim/DriverStation", {"enabled"}},
           // n3 must be n2 and digits only, and a deeper entry must follow.
           Case{"sim/PWM/PWMx/speed", "/sim/PWM", {"PWMx", "speed"}},
           Case{"sim/PWM/PWM/speed", "/sim/PWM", {"PWM", "speed"}},
           Case{"sim/PWM/PWM0", "/sim/PWM", {"PWM0"}},
           Case{"sim/DIO/note", "/sim/DIO", {"note"}},
           Case{"sim/x", "/sim", {"x"}},
           Case{"solo", "/", {"solo"}},
       }) {
    const TopicPlace place = PlaceOf(c.path);
    EXPECT_EQ(place.topic, c.topic) << c.path;
    EXPECT_EQ(place.fields, c.fields) << c.path;
  }
}

// The leading slash is dropped and the others become dots. Generation 1 has no suffix, so a name
// gains "@2" only with its first replacement. The topic "/" would leave an empty name and gets a
// fixed word instead.
TEST(FoxgloveTopics, SchemaNamesCarryTheGeneration) {
  EXPECT_EQ(SchemaNameOf("/sim/PWM/PWM0", 1), "sim.PWM.PWM0");
  EXPECT_EQ(SchemaNameOf("/sim/PWM/PWM0", 2), "sim.PWM.PWM0@2");
  EXPECT_EQ(SchemaNameOf("/", 1), "root");
}

// Builds a catalog entry that is read-only unless told otherwise. The index is the key by which
// the catalog and the payload callbacks refer to it later.
CatalogEntry Entry(std::uint32_t index, std::string path, OSTREL_Type type, bool writable = false) {
  return CatalogEntry{index, std::move(path), type, writable};
}

TEST(FoxgloveCatalog, OneChannelPerTopicWithNestedTypedSchema) {
  ChannelCatalog catalog;
  const std::vector<CatalogEntry> entries = {
      Entry(0, "sim/AI/AI0/voltage", OSTREL_DOUBLE, true),
      Entry(1, "sim/AI/AI0/init?", OSTREL_BOOLEAN),
      Entry(2, "sim/AI/AI0/accum/center", OSTREL_DOUBLE),
      Entry(3, "sim/DriverStation/alliance/station", OSTREL_STRING),
      Entry(4, "sim/DriverStation/enabled", OSTREL_BOOLEAN),
      Entry(5, "sim/never/set", OSTREL_UNASSIGNED),
  };
  catalog.Add(entries);
  const auto channels = catalog.Channels();
  // Has to stop the test on a wrong count, because the lines below index both channels.
  ASSERT_EQ(channels.size(), 2u);
  EXPECT_EQ(channels[0]->topic, "/sim/AI/AI0");
  EXPECT_EQ(channels[1]->topic, "/sim/DriverStation");
  // Entry 2 lies one table deeper than entry 0, yet both belong to the topic "/sim/AI/AI0" and so
  // share a channel.
  EXPECT_EQ(catalog.ChannelIdOf(0), catalog.ChannelIdOf(2));
  EXPECT_NE(catalog.ChannelIdOf(0), catalog.ChannelIdOf(4));
  // An entry whose type is unassigned is not taken in, so no third channel "/sim/never" appears.
  EXPECT_FALSE(catalog.Knows(5));

  // Compared as parsed JSON, so neither spacing nor key order matters. Only voltage was added as
  // writable, and only it carries a description, which names the full path to set.
  const json::value ai = json::parse(channels[0]->schema);
  EXPECT_EQ(ai, json::parse(R"({"type":"object","properties":{
      "accum":{"type":"object","properties":{"center":{"type":"number"}}},
      "init?":{"type":"boolean"},
      "voltage":{"type":"number","description":"writable: setParameters sim/AI/AI0/voltage"}}})"));
  const json::value ds = json::parse(channels[1]->schema);
  EXPECT_EQ(ds.at("properties").at("alliance").at("properties").at("station").at("type"), "string");
}

// A channel's schema is fixed for its id. A new field therefore retires the channel and makes
// another for the same topic, while channels of other topics keep their ids.
TEST(FoxgloveCatalog, NewEntryReplacesItsChannelWithNewIdAndSchemaName) {
  ChannelCatalog catalog;
  const std::vector<CatalogEntry> first = {Entry(0, "sim/DIO/DIO0/value", OSTREL_BOOLEAN),
                                           Entry(1, "sim/DIO/DIO1/value", OSTREL_BOOLEAN)};
  catalog.Add(first);
  // Both ids and the version are copied now, because the second Add changes what the catalog
  // answers for entry 0.
  const std::uint32_t oldId = catalog.ChannelIdOf(0);
  const std::uint32_t otherId = catalog.ChannelIdOf(1);
  const std::uint64_t version = catalog.Version();

  catalog.Add(first);  // known entries change nothing
  EXPECT_EQ(catalog.Version(), version);

  const std::vector<CatalogEntry> note = {Entry(2, "sim/DIO/DIO0/note", OSTREL_STRING)};
  catalog.Add(note);
  // Entry 0 was not in the second batch, but its id moves as well, because the whole channel is
  // replaced.
  const std::uint32_t newId = catalog.ChannelIdOf(0);
  EXPECT_NE(newId, oldId);
  EXPECT_GT(newId, otherId);  // never a reused id
  EXPECT_EQ(catalog.ChannelIdOf(2), newId);
  EXPECT_EQ(catalog.ChannelIdOf(1), otherId);
  // The old id is gone from the catalog rather than redirected to its successor.
  EXPECT_EQ(catalog.Find(oldId), nullptr);
  const Channel* replaced = catalog.Find(newId);
  ASSERT_NE(replaced, nullptr);
  // The suffix counts generations of this topic, not channels made: three ids have been given out
  // by now, yet the name says @2.
  EXPECT_EQ(replaced->schemaName, "sim.DIO.DIO0@2");
  // The new schema is built from all the topic's entries, so the earlier field must stand beside
  // the one just added.
  EXPECT_TRUE(json::parse(replaced->schema).at("properties").as_object().contains("note"));
  EXPECT_TRUE(json::parse(replaced->schema).at("properties").as_object().contains("value"));
  EXPECT_NE(catalog.Version(), version);
}

// Adding a known index again is ignored only while nothing about it differs. A new type makes the
// published schema wrong, so the channel is replaced just as for a new field.
TEST(FoxgloveCatalog, ATypeChangeReplacesTheChannel) {
  ChannelCatalog catalog;
  const std::vector<CatalogEntry> given = {Entry(0, "sim/AI/AI0/voltage", OSTREL_STRING)};
  catalog.Add(given);
  const std::uint32_t oldId = catalog.ChannelIdOf(0);
  const std::vector<CatalogEntry> retyped = {Entry(0, "sim/AI/AI0/voltage", OSTREL_DOUBLE, true)};
  catalog.Add(retyped);
  EXPECT_NE(catalog.ChannelIdOf(0), oldId);
  EXPECT_EQ(catalog.TypeOf(0), OSTREL_DOUBLE);
  const Channel& channel = *catalog.Find(catalog.ChannelIdOf(0));
  EXPECT_EQ(channel.schemaName, "sim.AI.AI0@2");
  EXPECT_EQ(json::parse(channel.schema).at("properties").at("voltage").at("type"), "number");
}

// All entries of one Add are gathered before the channel is made. Were they added in five calls,
// each new field would replace the channel again, using up ids and raising the generation.
TEST(FoxgloveCatalog, EntriesArrivingTogetherMakeOneChannelGeneration) {
  ChannelCatalog catalog;
  std::vector<CatalogEntry> entries;
  for (std::uint32_t i = 0; i < 5; ++i) {
    entries.push_back(Entry(i, "sim/PWM/PWM0/f" + std::to_string(i), OSTREL_DOUBLE));
  }
  catalog.Add(entries);
  ASSERT_EQ(catalog.Channels().size(), 1u);
  EXPECT_EQ(catalog.Channels()[0]->id, 1u);
  EXPECT_EQ(catalog.Channels()[0]->schemaName, "sim.PWM.PWM0");
}

// JSON allows one value under a key, so a table that shares an entry's name takes a trailing '/'.
// Schema and payload must use the same key, or a reader could not match the value to its field.
TEST(FoxgloveCatalog, TableAndEntryOfOneNameKeepApart) {
  ChannelCatalog catalog;
  const std::vector<CatalogEntry> entries = {Entry(0, "sim/PWM/PWM0/speed", OSTREL_DOUBLE),
                                             Entry(1, "sim/PWM/PWM0/speed/raw", OSTREL_DOUBLE)};
  catalog.Add(entries);
  const Channel& channel = *catalog.Channels().at(0);
  // Copied into an object of its own, since the parsed document is a temporary that ends with this
  // statement.
  const json::object props = json::parse(channel.schema).at("properties").as_object();
  EXPECT_EQ(props.at("speed").at("type"), "number");
  EXPECT_EQ(props.at("speed/").at("type"), "object");

  const std::map<std::uint32_t, double> values = {{0, 0.5}, {1, 7.0}};
  const std::string payload = EncodeChannelPayload(
      channel, [&](std::uint32_t i) { return Value::MakeDouble(values.at(i)); });
  // Compared as text, so key order and number spelling count too: 7 is written as 7.0 and stays
  // recognisable as a double.
  EXPECT_EQ(payload, R"({"speed":0.5,"speed/":{"raw":7.0}})");
}

// JSON has no literal for NaN or the infinities, so these doubles go out as strings although their
// field's type is number. An entry without a value has its key left out and is not written as
// null.
TEST(FoxgloveCatalog, PayloadHoldsEveryValueWithNonFiniteAsStrings) {
  ChannelCatalog catalog;
  const std::vector<CatalogEntry> entries = {
      Entry(0, "sim/AI/AI0/a", OSTREL_DOUBLE), Entry(1, "sim/AI/AI0/b", OSTREL_DOUBLE),
      Entry(2, "sim/AI/AI0/c", OSTREL_DOUBLE), Entry(3, "sim/AI/AI0/d/on", OSTREL_BOOLEAN),
      Entry(4, "sim/AI/AI0/e", OSTREL_STRING), Entry(5, "sim/AI/AI0/f", OSTREL_DOUBLE)};
  catalog.Add(entries);
  // The position in this list is the entry index the encoder asks for.
  const std::vector<std::shared_ptr<Value>> values = {
      Value::MakeDouble(std::numeric_limits<double>::quiet_NaN()),
      Value::MakeDouble(std::numeric_limits<double>::infinity()),
      Value::MakeDouble(-std::numeric_limits<double>::infinity()),
      Value::MakeBoolean(true),
      Value::MakeString("a \"b\""),
      nullptr,  // no value: left out
  };
  const std::string payload = EncodeChannelPayload(*catalog.Channels().at(0),
                                                   [&](std::uint32_t i) { return values.at(i); });
  EXPECT_EQ(payload, R"({"a":"NaN","b":"Infinity","c":"-Infinity","d":{"on":true},"e":"a \"b\""})");
}

TEST(FoxgloveCatalog, APayloadLeavesOutTablesWithNoValueYet) {
  // Entries known before their first values (a recorder knows a device's fields together)
  // make the same payload as entries known one by one: a table without a value is no key.
  // Checked by breaking it: with empty tables kept the payload held "rails":{"5V":{},"6V":{}}.
  ChannelCatalog catalog;
  const std::vector<CatalogEntry> entries = {
      Entry(0, "sim/RoboRIO/RoboRIO0/button", OSTREL_BOOLEAN),
      Entry(1, "sim/RoboRIO/RoboRIO0/rails/5V/volts", OSTREL_DOUBLE),
      Entry(2, "sim/RoboRIO/RoboRIO0/rails/6V/volts", OSTREL_DOUBLE)};
  catalog.Add(entries);
  const Channel& channel = *catalog.Channels().at(0);
  // Values stand in entry order: button, 5V volts, 6V volts. In the second case 5V disappears
  // while "rails" stays for the sake of 6V; in the last nothing is left, and the payload is still
  // a valid empty object.
  const struct {
    std::vector<std::shared_ptr<Value>> values;
    const char* payload;
  } cases[] = {
      {{Value::MakeBoolean(false), nullptr, nullptr}, R"({"button":false})"},
      {{Value::MakeBoolean(false), nullptr, Value::MakeDouble(6)},
       R"({"button":false,"rails":{"6V":{"volts":6.0}}})"},
      {{nullptr, nullptr, nullptr}, "{}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EncodeChannelPayload(channel, [&](std::uint32_t i) { return c.values.at(i); }),
              c.payload);
  }
}

std::vector<std::uint32_t> Ids(const std::vector<const Channel*>& channels) {
  std::vector<std::uint32_t> ids;
  for (const Channel* c : channels) ids.push_back(c->id);
  return ids;
}

// The rows share one view and run in order, so each accepted request decides what the next may do.
// After {0, ai0} is accepted, id 0 is taken for ai1 and channel ai0 is taken for id 1. The refused
// rows must leave nothing behind, or {3, ai1} would fail.
TEST(FoxgloveClientChannels, SubscriptionRules) {
  ChannelCatalog catalog;
  const std::vector<CatalogEntry> entries = {Entry(0, "sim/AI/AI0/voltage", OSTREL_DOUBLE),
                                             Entry(1, "sim/AI/AI1/voltage", OSTREL_DOUBLE)};
  catalog.Add(entries);
  const std::uint32_t ai0 = catalog.ChannelIdOf(0);
  const std::uint32_t ai1 = catalog.ChannelIdOf(1);
  ClientChannels view;
  ASSERT_TRUE(view.Sync(catalog));
  struct Case {
    SubscriptionRequest request;
    const char* refusal;  // nullptr: accepted
  };
  for (const Case& c : {
           Case{{0, ai0}, nullptr},
           Case{{0, ai1}, "Subscription ID 0 is already in use"},
           Case{{1, ai0}, "is already subscribed (ID 0)"},
           Case{{2, 999}, "Unknown channel ID: 999"},
           Case{{3, ai1}, nullptr},
       }) {
    // An empty result means accepted; otherwise it holds the text of the refusal.
    const auto refusal = view.Subscribe(catalog, c.request);
    if (c.refusal == nullptr) {
      EXPECT_FALSE(refusal) << *refusal;
    } else {
      ASSERT_TRUE(refusal) << c.refusal;
      // Only part of the message is looked for, so a row can leave out the rest of the sentence.
      EXPECT_NE(refusal->find(c.refusal), std::string::npos) << *refusal;
    }
  }
  EXPECT_EQ(view.SubscriptionOf(ai1), 3u);
  EXPECT_EQ(view.Topics(catalog), (std::vector<std::string>{"/sim/AI/AI0", "/sim/AI/AI1"}));
  // Takes the client's subscription id, not the channel id.
  view.Unsubscribe(3);
  view.Unsubscribe(77);  // unknown: ignored
  EXPECT_FALSE(view.SubscriptionOf(ai1));
  // Both the subscription id and the channel must have been released for this to be accepted.
  EXPECT_FALSE(view.Subscribe(catalog, {3, ai1}));  // the id is free again
}

// Sync compares the catalog with what this client was last told and returns only the difference,
// or nothing when there is none. A replaced channel shows up as one id withdrawn and one
// advertised, and the client's subscription to the old id ends with it.
TEST(FoxgloveClientChannels, CatchUpUnadvertisesReplacedChannelsAndEndsTheirSubscriptions) {
  ChannelCatalog catalog;
  ClientChannels view;
  // A client of an empty tree still hears that there is nothing.
  const auto empty = view.Sync(catalog);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->advertise.empty());
  // The first Sync answered even with nothing to list; a second one without a catalog change has
  // no news.
  EXPECT_FALSE(view.Sync(catalog));

  const std::vector<CatalogEntry> first = {Entry(0, "sim/DIO/DIO0/value", OSTREL_BOOLEAN),
                                           Entry(1, "sim/DIO/DIO1/value", OSTREL_BOOLEAN)};
  catalog.Add(first);
  const auto initial = view.Sync(catalog);
  ASSERT_TRUE(initial);
  EXPECT_TRUE(initial->unadvertise.empty());
  EXPECT_EQ(Ids(initial->advertise), Ids(catalog.Channels()));
  // Must be read before the next Add, after which entry 0 answers with the new channel's id.
  const std::uint32_t oldId = catalog.ChannelIdOf(0);
  ASSERT_FALSE(view.Subscribe(catalog, {5, oldId}));
  ASSERT_FALSE(view.Subscribe(catalog, {6, catalog.ChannelIdOf(1)}));

  const std::vector<CatalogEntry> note = {Entry(2, "sim/DIO/DIO0/note", OSTREL_STRING)};
  catalog.Add(note);
  const auto replaced = view.Sync(catalog);
  ASSERT_TRUE(replaced);
  EXPECT_EQ(replaced->unadvertise, std::vector<std::uint32_t>{oldId});
  EXPECT_EQ(Ids(replaced->advertise), std::vector<std::uint32_t>{catalog.ChannelIdOf(0)});
  // The subscription is not carried over to the successor, so the client has to subscribe again to
  // the new id.
  EXPECT_FALSE(view.SubscriptionOf(oldId));
  EXPECT_EQ(view.SubscriptionOf(catalog.ChannelIdOf(1)), 6u);  // untouched
  // Topics covers subscribed channels only: DIO0 is advertised again but missing here until the
  // client asks for it.
  EXPECT_EQ(view.Topics(catalog), std::vector<std::string>{"/sim/DIO/DIO1"});
  // The replaced id is unknown from now on; its subscription id is free.
  EXPECT_TRUE(view.Subscribe(catalog, {7, oldId}));
  // Id 5 belonged to the ended subscription and is accepted for the successor channel.
  EXPECT_FALSE(view.Subscribe(catalog, {5, catalog.ChannelIdOf(0)}));
}

}  // namespace
}  // namespace ostrel::detail::server::foxglove
