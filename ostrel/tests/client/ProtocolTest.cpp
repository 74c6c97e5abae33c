// The message format without a network: lossless doubles, escaping, and the rejection of
// malformed server messages.

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include <boost/json/parse.hpp>

#include "client/Protocol.h"
#include "ostrel/client/JsonText.h"

namespace ostrel::client::detail {
namespace {

// A one-entry update carrying `valueText` as the value of a double entry.
std::string UpdateWithDouble(const std::string& valueText) {
  // The text is pasted in as it stands, so a caller passes one whole JSON token: 7 becomes
  // "value":7, while a string token has to bring its own quotes.
  return R"({"op":"update","entries":[{"path":"a","type":"double","value":)" + valueText + "}]}";
}

// Doubles are compared as bit patterns because == calls 0.0 and -0.0 equal, which would hide a
// lost sign.
std::uint64_t Bits(double d) { return std::bit_cast<std::uint64_t>(d); }

// Formats `d` as the protocol writes it and decodes it back as a server message would carry it.
double RoundTrip(double d) {
  // ValueToJson already quotes the values JSON has no number for, so its result fits straight into
  // the update.
  const std::string text = ValueToJson(*Value::MakeDouble(d));
  auto msg = DecodeServerMessage(UpdateWithDouble(text));
  // A fatal ASSERT cannot be used here, because it returns nothing from the enclosing function and
  // this one returns a double. The failure is recorded and the next line leaves early.
  EXPECT_TRUE(msg.ok()) << text << ": " << (msg ? "" : msg.error().message);
  // Guards the entries[0] below against an empty list. For an input that is not NaN, the bits of
  // this result also differ from the expected ones, so the caller's comparison fails too.
  if (!msg || msg->entries.size() != 1) return std::numeric_limits<double>::signaling_NaN();
  return msg->entries[0].value->GetDouble();
}

// The cases sit where conversions tend to slip: both zeros, the smallest subnormal (5e-324), the
// smallest normal and the largest doubles, and decimals with no exact binary form.
// 9007199254740993 is 2^53 + 1, which a double cannot hold, so the literal is already rounded to
// 9007199254740992 before it is formatted.
TEST(ProtocolDoubles, TrickyValuesRoundTripBitForBit) {
  const double cases[] = {0.0, -0.0, 0.1, 1.0 / 3.0, 5e-324, DBL_MIN, DBL_MAX, -DBL_MAX, 1e22,
                          9007199254740993.0, 123456789.125, 2.5e-308,
                          // Values that Boost.JSON 1.81's own parser reads one unit off.
                          1.3927926388013963e-143, 5.409760742964738e+124,
                          std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity()};
  for (double d : cases) {
    EXPECT_EQ(Bits(RoundTrip(d)), Bits(d)) << "value " << FormatDouble(d);
  }
  // NaN is checked apart from the table because its text carries no payload bits; all that can be
  // asked of the result is that it is a NaN.
  EXPECT_TRUE(std::isnan(RoundTrip(std::numeric_limits<double>::quiet_NaN())));
}

// Drawing raw bit patterns gives each exponent the same chance, so tiny and huge magnitudes turn
// up as often as everyday ones. The seed is fixed and the engine's output is set by the C++
// standard, so a failing value comes back on the next run.
TEST(ProtocolDoubles, RandomBitPatternsRoundTrip) {
  std::mt19937_64 random{20240611};
  int failures = 0;
  // Five failures end the loop, which keeps one broad formatting fault from filling the log with
  // thousands of lines.
  for (int i = 0; i < 20000 && failures < 5; ++i) {
    const double d = std::bit_cast<double>(random());
    // A NaN pattern may carry payload bits that its text does not keep, so comparing bits would
    // fail without any fault in the format.
    if (std::isnan(d)) continue;
    if (Bits(RoundTrip(d)) != Bits(d)) {
      ++failures;
      ADD_FAILURE() << "value " << FormatDouble(d) << " did not round-trip";
    }
  }
}

// Whole numbers drop their fraction, so 3.0 is written as 3 and the decoder has to take an integer
// token for a double entry. Negative zero keeps its fraction, as -0.0.
TEST(ProtocolDoubles, FormatIsShortestAndKeepsTheSignOfZero) {
  const struct {
    double value;
    const char* text;
  } cases[] = {{0.1, "0.1"},
               {1.5, "1.5"},
               {3.0, "3"},
               {-0.0, "-0.0"},
               {1e300, "1e+300"},
               {std::numeric_limits<double>::infinity(), "Infinity"},
               {-std::numeric_limits<double>::infinity(), "-Infinity"},
               {std::numeric_limits<double>::quiet_NaN(), "NaN"}};
  for (const auto& c : cases) EXPECT_EQ(FormatDouble(c.value), c.text);
  // FormatDouble gives the bare word, as the table shows, and ValueToJson puts it in quotes.
  // Without them the message would not be valid JSON.
  EXPECT_EQ(ValueToJson(*Value::MakeDouble(std::numeric_limits<double>::quiet_NaN())), "\"NaN\"");
}

// Integer tokens must reach the double without a detour that loses something. Read as an integer,
// -0 would turn into plain 0; 18446744073709551615 is 2^64 - 1, too large for a signed 64-bit
// integer; the 30-digit number fits no 64-bit integer at all. The expected literals are rounded to
// the nearest double in the same way.
TEST(ProtocolDoubles, IntegersAndNegativeZeroTextDecodeAsDoubles) {
  const struct {
    const char* text;
    double expected;
  } cases[] = {{"7", 7.0},
               {"-0", -0.0},
               {"18446744073709551615", 18446744073709551615.0},
               {"123456789012345678901234567890", 123456789012345678901234567890.0},
               {"\"NaN\"", std::numeric_limits<double>::quiet_NaN()},
               {"\"-Infinity\"", -std::numeric_limits<double>::infinity()}};
  for (const auto& c : cases) {
    auto msg = DecodeServerMessage(UpdateWithDouble(c.text));
    ASSERT_TRUE(msg.ok()) << c.text << ": " << msg.error().message;
    const double got = msg->entries.at(0).value->GetDouble();
    // NaN needs its own branch, since which NaN bits the decoder produces is not part of the
    // check.
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(got)) << c.text;
    } else {
      EXPECT_EQ(Bits(got), Bits(c.expected)) << c.text;
    }
  }
}

// The path mixes a quote, a backslash, a slash, a tab, the control character 0x01 and a two-byte
// UTF-8 letter. Requests are parsed again instead of compared as text, so any valid escaping
// passes as long as the parsed path equals the original bytes.
TEST(ProtocolRequests, EscapeTextAndCarryTheValueType) {
  const std::string path = "t/quote\"back\\slash\ttab\x01/\xc3\xbc";
  const struct {
    std::shared_ptr<Value> value;
    const char* type;
  } cases[] = {{Value::MakeBoolean(true), "boolean"},
               {Value::MakeDouble(-0.0), "double"},
               {Value::MakeString("line\nbreak \"q\""), "string"}};
  for (const auto& c : cases) {
    const std::string text = EncodeSet(42, path, *c.value);
    // The object is held by value because parse returns a temporary; a reference into it would
    // dangle once this statement ends.
    const boost::json::object obj = boost::json::parse(text).as_object();
    EXPECT_EQ(obj.at("op").as_string(), "set") << text;
    EXPECT_EQ(obj.at("id").as_int64(), 42) << text;
    EXPECT_EQ(obj.at("path").as_string(), path) << text;
    EXPECT_EQ(obj.at("type").as_string(), c.type) << text;
  }
  const boost::json::object get = boost::json::parse(EncodeGet(3, path)).as_object();
  EXPECT_EQ(get.at("path").as_string(), path);
  // An empty prefix must still be written as a field, since at() throws when the key is absent.
  const boost::json::object sub = boost::json::parse(EncodeSubscribe(1, "")).as_object();
  EXPECT_EQ(sub.at("prefix").as_string(), "");
  EXPECT_EQ(boost::json::parse(EncodePing(9)).as_object().at("op").as_string(), "ping");
}

// The whole text is compared here, so field order counts as well. The flag has three states in a
// set request: left out when the argument is not given, and otherwise written as true or false.
// Leaving it out is therefore distinct from sending false.
TEST(ProtocolRequests, ThePersistentFlagIsWrittenAsTheProtocolSpellsIt) {
  const auto value = Value::MakeBoolean(true);
  EXPECT_EQ(EncodeSet(1, "a", *value),
            R"({"op":"set","id":1,"path":"a","type":"boolean","value":true})");
  EXPECT_EQ(EncodeSet(2, "a", *value, true),
            R"({"op":"set","id":2,"path":"a","type":"boolean","value":true,"persistent":true})");
  EXPECT_EQ(EncodeSet(3, "a", *value, false),
            R"({"op":"set","id":3,"path":"a","type":"boolean","value":true,"persistent":false})");
  // The path's inner quote has to come out as a backslash and a quote, which the raw string shows
  // exactly as sent.
  EXPECT_EQ(EncodePersist(4, "x\"y", false),
            R"({"op":"persist","id":4,"path":"x\"y","persistent":false})");

  auto update = DecodeServerMessage(
      R"({"op":"update","entries":[{"path":"a","type":"double","value":1.0,"persistent":true},)"
      R"({"path":"b","type":"double","value":2.0}]})");
  ASSERT_TRUE(update.ok()) << update.error().message;
  EXPECT_TRUE(update->entries.at(0).persistent);
  EXPECT_FALSE(update->entries.at(1).persistent) << "no field: not persistent";
}

// Each literal message is decoded and checked in the part of ServerMessage it fills: hello for the
// greeting, entries for a snapshot or an update, value for a single reply, and errorCode with
// errorMessage for an error.
TEST(ProtocolMessages, DecodesEveryReplyKind) {
  auto hello = DecodeServerMessage(
      R"({"op":"hello","protocol":1,"server":"ostrel/0.1.0","client_id":7,"update_rate":0.05,)"
      R"("types":["boolean","double","string"],"limits":{"max_message_bytes":65536,)"
      R"("max_entries":10000,"max_subscriptions":32,"max_clients":64}})");
  ASSERT_TRUE(hello.ok()) << hello.error().message;
  EXPECT_EQ(hello->kind, ServerMessage::Kind::kHello);
  EXPECT_EQ(hello->hello.clientId, 7u);
  EXPECT_EQ(hello->hello.updateRate, 0.05);
  EXPECT_EQ(hello->hello.types.size(), 3u);
  EXPECT_EQ(hello->hello.limits.maxMessageBytes, 65536u);
  EXPECT_EQ(hello->hello.limits.maxClients, 64u);

  auto snapshot =
      DecodeServerMessage(R"({"op":"snapshot","id":1,"prefix":"sim","entries":[)"
                          R"({"path":"sim/a","type":"boolean","value":true,"writable":true},)"
                          R"({"path":"sim/b","type":"string","value":"x","writable":false}]})");
  ASSERT_TRUE(snapshot.ok()) << snapshot.error().message;
  EXPECT_EQ(snapshot->id, 1);
  // This has to be fatal, because the entries are then indexed with [], which does not check
  // bounds.
  ASSERT_EQ(snapshot->entries.size(), 2u);
  EXPECT_EQ(snapshot->entries[0].writable, true);
  EXPECT_TRUE(snapshot->entries[0].value->GetBoolean());
  // The field is an optional, so equality with false also demands that it was present; an entry
  // without the flag would fail here.
  EXPECT_EQ(snapshot->entries[1].writable, false);
  EXPECT_EQ(snapshot->entries[1].value->GetString(), "x");

  auto update = DecodeServerMessage(UpdateWithDouble("1.5"));
  ASSERT_TRUE(update.ok());
  // An entry without "writable" decodes as having no answer, which differs from false. A missing
  // "persistent", by contrast, reads as false.
  EXPECT_FALSE(update->entries.at(0).writable.has_value());

  auto value = DecodeServerMessage(
      R"({"op":"value","id":4,"path":"sim/c","type":"double","value":2,"writable":false})");
  ASSERT_TRUE(value.ok()) << value.error().message;
  EXPECT_EQ(value->value.path, "sim/c");
  EXPECT_EQ(value->value.value->GetDouble(), 2.0);

  auto error = DecodeServerMessage(
      R"({"op":"error","id":3,"code":"type_mismatch","message":"a holds a boolean"})");
  ASSERT_TRUE(error.ok());
  EXPECT_EQ(error->kind, ServerMessage::Kind::kError);
  EXPECT_EQ(error->errorCode, "type_mismatch");
  EXPECT_EQ(error->errorMessage, "a holds a boolean");

  // An unknown op is not a malformed message: it decodes successfully as kOther, so a caller must
  // expect that kind and not only errors.
  auto future = DecodeServerMessage(R"({"op":"something_new","id":5})");
  ASSERT_TRUE(future.ok());
  EXPECT_EQ(future->kind, ServerMessage::Kind::kOther);
}

// Each row breaks one thing, and `mentions` is a piece of text the error must contain, so the rest
// of the wording may change freely. Spelling is exact for the special doubles: "nan" is refused
// although "NaN" decodes. Types are not converted either, so 1 is not a boolean and true is not a
// double.
TEST(ProtocolMessages, MalformedMessagesAreProtocolErrorsNamingTheFault) {
  const struct {
    const char* text;
    const char* mentions;
  } cases[] = {
      {"{\"op\":", "not JSON"},
      {"[1,2]", "array"},
      {"{\"id\":1}", "\"op\""},
      {R"({"op":"ack","id":"one"})", "id"},
      {R"({"op":"hello","protocol":2})", "protocol 2"},
      {R"({"op":"snapshot","id":1})", "entries"},
      {R"({"op":"update","entries":[{"type":"double","value":1}]})", "path"},
      {R"({"op":"update","entries":[{"path":"a","type":"raw","value":1}]})", "unknown type"},
      {R"({"op":"update","entries":[{"path":"a","type":"double","value":true}]})", "not a double"},
      {R"({"op":"update","entries":[{"path":"a","type":"double","value":"nan"}]})", "not a double"},
      {R"({"op":"update","entries":[{"path":"a","type":"boolean","value":1}]})", "not a boolean"},
      {R"({"op":"update","entries":[{"path":"a","type":"string"}]})", "no \"value\""},
      {R"({"op":"error","id":1,"message":"x"})", "code"},
      {R"({"op":"update","entries":[{"path":"a","type":"double","value":1,"persistent":1}]})",
       "non-boolean \"persistent\""},
  };
  for (const auto& c : cases) {
    auto msg = DecodeServerMessage(c.text);
    ASSERT_FALSE(msg.ok()) << c.text;
    EXPECT_EQ(msg.error().kind, ErrorKind::kProtocol) << c.text;
    EXPECT_NE(msg.error().message.find(c.mentions), std::string::npos)
        << c.text << " gave: " << msg.error().message;
    // Error messages have to stay on a single line, including the one for text that is not JSON.
    EXPECT_EQ(msg.error().message.find('\n'), std::string::npos) << c.text;
  }
}

}  // namespace
}  // namespace ostrel::client::detail
