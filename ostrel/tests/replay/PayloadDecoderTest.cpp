// Recorded messages decoded into entries: the exact inverse of the live endpoint's schemas
// and payloads, and every misfit reported rather than guessed.
#include "replay/PayloadDecoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <variant>

#include "FieldTreeText.h"
#include "channels/ChannelCatalog.h"
#include "testkit/CaseNames.h"
#include "wire/ValueJson.h"

namespace ostrel::detail::replay {
namespace {

using testkit::PrintTo;

using channels::CatalogEntry;
using channels::ChannelCatalog;

// Decoding is checked from two sides. The round trip lets ChannelCatalog build channels from a
// tree of entries, encodes each channel's payload, then reads the schema back and decodes the
// payload, expecting the same paths and values. The other tests feed hand-written schemas and
// payloads and compare the result as text. A decoded payload carries entries and problems side by
// side, so one misfit field does not cost the fields that fit.
FieldTree Fields(std::string_view schema) {
  auto read = ReadSchema(schema);
  if (!read) {
    // A schema that cannot be read fails the test here, and the empty tree lets the caller go on
    // to its own checks.
    ADD_FAILURE() << read.error().reason;
    return {};
  }
  return std::move(read).value();
}

// "path=value;path=value" with values as the protocol writes them.
std::string EntriesText(const DecodedPayload& decoded) {
  std::string out;
  // Entries keep the decoder's order, so comparing this text checks the order too.
  for (const DecodedEntry& e : decoded.entries) {
    if (!out.empty()) out += ';';
    out += e.path + '=';
    // A double shows a decimal point, so 2 becomes 2.0, and a non-finite one becomes its quoted
    // name, as in "Infinity".
    wire::AppendValue(out, *e.value);
  }
  return out;
}

TEST(PayloadDecoder, UndoesTheLiveEndpointsMappingBitForBit) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // The values are ones that careless conversion would change: 0.1 + 0.2 is not 0.3, -0.0 has a
  // sign to lose, and 5e-324 is the smallest positive double. The paths cover an entry beside a
  // table of the same name (joystick), an entry directly under sim and one at the root.
  const std::vector<std::pair<std::string, std::shared_ptr<Value>>> tree = {
      {"sim/PWM/PWM0/speed", Value::MakeDouble(0.1 + 0.2)},
      {"sim/PWM/PWM0/position", Value::MakeDouble(-0.0)},
      {"sim/PWM/PWM0/raw", Value::MakeDouble(1500.0)},
      {"sim/PWM/PWM0/tiny", Value::MakeDouble(5e-324)},
      {"sim/PWM/PWM0/huge", Value::MakeDouble(std::numeric_limits<double>::max())},
      {"sim/PWM/PWM0/big", Value::MakeDouble(1e21)},
      {"sim/AI/AI0/voltage", Value::MakeDouble(std::nan(""))},
      {"sim/AI/AI1/voltage", Value::MakeDouble(kInf)},
      {"sim/AI/AI2/voltage", Value::MakeDouble(-kInf)},
      {"sim/DriverStation/enabled", Value::MakeBoolean(true)},
      {"sim/DriverStation/estop", Value::MakeBoolean(false)},
      {"sim/DriverStation/alliance/color", Value::MakeString("red \"team\"\n\u00fc")},
      {"sim/DriverStation/alliance/station", Value::MakeDouble(2.0)},
      {"sim/DriverStation/joystick", Value::MakeDouble(0.25)},
      {"sim/DriverStation/joystick/axis0", Value::MakeDouble(-0.5)},
      {"sim/DriverStation/joystick/buttons/a", Value::MakeBoolean(true)},
      {"sim/RoboRIO/RoboRIO0/fpga_button?", Value::MakeBoolean(false)},
      {"sim/mode", Value::MakeString("")},
      {"top", Value::MakeString("at the root")},
      {"sim/PWM/PWM1/speed", nullptr},  // an entry with no value yet
  };
  std::vector<CatalogEntry> entries;
  std::map<std::uint32_t, std::shared_ptr<Value>> values;
  for (std::uint32_t i = 0; i < tree.size(); ++i) {
    const auto& [path, value] = tree[i];
    // The position in the tree serves as the entry's index, and the lookup below finds the value
    // by it. An entry without a value still needs a type here, so it is declared a double.
    entries.push_back({i, path, value ? value->type() : OSTREL_DOUBLE, false});
    values[i] = value;
  }
  ChannelCatalog catalog;
  catalog.Add(entries);
  const auto lookup = [&](std::uint32_t index) { return values.at(index); };

  std::map<std::string, std::shared_ptr<Value>> decoded;
  PayloadDecoder decoder;
  for (const channels::Channel* channel : catalog.Channels()) {
    SCOPED_TRACE(channel->topic);
    // Each channel is decoded with the tree read from its own schema text, so ReadSchema is part
    // of the round trip.
    const FieldTree fields = Fields(channel->schema);
    const std::string payload = channels::EncodeChannelPayload(*channel, lookup);
    const DecodedPayload out = decoder.Decode(channel->topic, fields, payload);
    // The streamed text is evaluated only when the check fails, so front() runs only when there is
    // a problem to show.
    EXPECT_TRUE(out.problems.empty()) << out.problems.front();
    for (const DecodedEntry& e : out.entries) {
      // emplace refuses a path already present, which catches an entry delivered by two channels
      // or twice by one.
      EXPECT_TRUE(decoded.emplace(e.path, e.value).second) << e.path << " decoded twice";
    }
  }
  for (const auto& [path, value] : tree) {
    SCOPED_TRACE(path);
    const auto it = decoded.find(path);
    // An entry with no value must be absent from the result, and the check above has already shown
    // that its absence is not reported as a problem.
    if (!value) {
      EXPECT_EQ(it, decoded.end());
      continue;
    }
    ASSERT_NE(it, decoded.end());
    // Same type and the same bits (Value's == compares doubles by bit pattern).
    EXPECT_EQ(*it->second, *value);
  }
  // The loop found every entry that has a value, so an equal count rules out extra ones: 20 in the
  // tree, 19 decoded.
  EXPECT_EQ(decoded.size(), tree.size() - 1);
}

TEST(PayloadDecoder, ReadsTheLiveSchemaOfATableBesideAnEntryOfItsName) {
  ChannelCatalog catalog;
  const std::vector<CatalogEntry> entries = {
      {0, "sim/DriverStation/joystick", OSTREL_DOUBLE, false},
      {1, "sim/DriverStation/joystick/axis0", OSTREL_DOUBLE, true},
      {2, "sim/DriverStation/alliance/color", OSTREL_STRING, false},
      {3, "sim/DriverStation/enabled", OSTREL_BOOLEAN, false},
  };
  catalog.Add(entries);
  // All four entries fall under DriverStation and share one channel; the assertion also guards the
  // index below.
  ASSERT_EQ(catalog.Channels().size(), 1u);
  // One JSON object cannot use a key for both a number and a table, so the table's key gets a
  // trailing slash. Keys are sorted, so alliance comes first although joystick was added first.
  EXPECT_EQ(FieldTreeText(Fields(catalog.Channels()[0]->schema)),
            "alliance{color:string},enabled:boolean,joystick:double,joystick/{axis0:double}");
}

struct Misfit {
  const char* name;
  const char* payload;
  const char* entries;  // EntriesText of what is set
  // Compared in full, wording and order included; problems follow the order of the payload's
  // fields.
  std::vector<std::string> problems;
};

class DecodesPayload : public ::testing::TestWithParam<Misfit> {};

TEST_P(DecodesPayload, SettingWhatFitsAndReportingTheRest) {
  const Misfit& c = GetParam();
  SCOPED_TRACE(c.payload);
  // "t" and "t/" are an entry and a table of one name. Reports drop the slash, so a misfit in
  // either is reported as sim/PWM/PWM0/t.
  const FieldTree fields = Fields(R"({"type":"object","properties":{
      "speed":{"type":"number"},"on":{"type":"boolean"},"name":{"type":"string"},
      "t":{"type":"number"},"t/":{"type":"object","properties":{"x":{"type":"number"}}}}})");
  PayloadDecoder decoder;
  // The topic's leading slash is not part of an entry's path, but a problem with the message as a
  // whole names the topic as given.
  const DecodedPayload out = decoder.Decode("/sim/PWM/PWM0", fields, c.payload);
  EXPECT_EQ(EntriesText(out), c.entries);
  EXPECT_EQ(out.problems, c.problems);
}

// A misfit field is skipped and its neighbours are still set: with "fast" for speed, on=false
// remains. Broken JSON sets nothing, not even the complete speed in {"speed":1. The largest 64-bit
// integer, 18446744073709551615, needs more than a double's 53 bits and rounds up by one. A long
// value is quoted for its first 40 characters, the opening quote included, and then "...".
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodesPayload,
    ::testing::Values(
        Misfit{"EveryFieldFits",
               R"({"speed":0.5,"on":true,"name":"x","t":1,"t/":{"x":2}})",
               "sim/PWM/PWM0/speed=0.5;sim/PWM/PWM0/on=true;sim/PWM/PWM0/name=\"x\";"
               "sim/PWM/PWM0/t=1.0;sim/PWM/PWM0/t/x=2.0",
               {}},
        // Integers and the non-finite names are doubles; "-0" keeps its sign; beyond the
        // range of a double is infinity, as the exact parser reads it.
        Misfit{"MinusZeroKeepsItsSign", R"({"speed":-0})", "sim/PWM/PWM0/speed=-0.0", {}},
        Misfit{"NonFiniteName", R"({"speed":"-Infinity"})", "sim/PWM/PWM0/speed=\"-Infinity\"", {}},
        Misfit{"BeyondTheRangeIsInfinity",
               R"({"speed":1e400})",
               "sim/PWM/PWM0/speed=\"Infinity\"",
               {}},
        Misfit{"LargestIntegerRounds",
               R"({"speed":18446744073709551615})",
               "sim/PWM/PWM0/speed=18446744073709551616.0",
               {}},
        Misfit{"EmptyObject", R"({})", "", {}},
        Misfit{
            "StringForANumber",
            R"({"speed":"fast","on":false})",
            "sim/PWM/PWM0/on=false",
            {R"(sim/PWM/PWM0/speed: expected a number or "NaN", "Infinity", "-Infinity", found "fast")"}},
        Misfit{
            "NanInLowerCase",
            R"({"speed":"nan"})",
            "",
            {R"(sim/PWM/PWM0/speed: expected a number or "NaN", "Infinity", "-Infinity", found "nan")"}},
        Misfit{"NumberForABoolean",
               R"({"on":1})",
               "",
               {"sim/PWM/PWM0/on: expected true or false, found 1"}},
        Misfit{"NullForAString",
               R"({"name":null})",
               "",
               {"sim/PWM/PWM0/name: expected a JSON string, found null"}},
        Misfit{"NumberForAString",
               R"({"name":12})",
               "",
               {"sim/PWM/PWM0/name: expected a JSON string, found 12"}},
        Misfit{
            "ArrayForANumber",
            R"({"speed":[1,2]})",
            "",
            {R"(sim/PWM/PWM0/speed: expected a number or "NaN", "Infinity", "-Infinity", found [1,2])"}},
        Misfit{"FieldNotInTheSchema",
               R"({"extra":1,"speed":2})",
               "sim/PWM/PWM0/speed=2.0",
               {"sim/PWM/PWM0/extra: not in the channel's schema"}},
        Misfit{"NumberForATable",
               R"({"t/":5})",
               "",
               {"sim/PWM/PWM0/t: expected a table (a JSON object), found 5"}},
        Misfit{
            "TableForANumber",
            R"({"t":{"x":1}})",
            "",
            {R"(sim/PWM/PWM0/t: expected a number or "NaN", "Infinity", "-Infinity", found {"x":1})"}},
        Misfit{"FieldNotInANestedTable",
               R"({"t/":{"x":1,"y":2}})",
               "sim/PWM/PWM0/t/x=1.0",
               {"sim/PWM/PWM0/t/y: not in the channel's schema"}},
        Misfit{
            "LongValueCutShortInTheReport",
            R"({"name":false,"on":"yes, a long answer that goes on and on and on"})",
            "",
            {"sim/PWM/PWM0/name: expected a JSON string, found false",
             R"(sim/PWM/PWM0/on: expected true or false, found "yes, a long answer that goes on and on ...)"}},
        Misfit{"NotAnObject", R"([1])", "", {"/sim/PWM/PWM0: the message is not a JSON object"}},
        Misfit{"IncompleteJson",
               R"({"speed":1)",
               "",
               {"/sim/PWM/PWM0: the message is not valid JSON: incomplete JSON"}},
        Misfit{"TrailingData",
               R"({"speed":1} x)",
               "",
               {"/sim/PWM/PWM0: the message is not valid JSON: extra data"}}),
    testkit::CaseName{});

TEST(PayloadDecoder, RootTopicAndPathsTheTreeRefuses) {
  // The root topic adds nothing to a path, so the path is exactly these 300 bytes, over the limit
  // of 255.
  const std::string longName(300, 'n');
  const FieldTree fields = Fields(R"({"type":"object","properties":{"note":{"type":"string"},
      "bell\u0007":{"type":"number"},")" +
                                  longName + R"(":{"type":"number"}}})");
  PayloadDecoder decoder;
  const DecodedPayload out =
      decoder.Decode("/", fields, R"({"note":"n","bell\u0007":1,")" + longName + R"(":2})");
  EXPECT_EQ(EntriesText(out), R"(note="n")");
  EXPECT_EQ(out.problems,
            (std::vector<std::string>{"bell\a: path contains a control character",
                                      longName + ": path is 300 bytes long; the limit is 255"}));
}

TEST(PayloadDecoder, OneDecoderServesMessageAfterMessage) {
  const FieldTree fields = Fields(R"({"type":"object","properties":{"v":{"type":"number"}}})");
  PayloadDecoder decoder;
  for (int i = 0; i < 200; ++i) {
    const std::string payload = R"({"v":)" + std::to_string(i) + ".5}";
    const DecodedPayload out = decoder.Decode("/sim/x", fields, payload);
    // Exactly one entry each time, so anything left over from the previous message would show.
    ASSERT_EQ(out.entries.size(), 1u);
    EXPECT_EQ(out.entries[0].path, "sim/x/v");
    // Halves are exact in binary, so comparing the doubles with == is sound.
    EXPECT_EQ(out.entries[0].value->GetDouble(), i + 0.5);
  }
}

}  // namespace
}  // namespace ostrel::detail::replay
