// The Foxglove endpoint's messages, request decoding, parameter rules and handshake
// choices, as pure functions.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <boost/json.hpp>

#include "ostrel/ServerOptions.h"
#include "server/foxglove/ClientMessages.h"
#include "server/foxglove/Handshake.h"
#include "server/foxglove/Messages.h"
#include "server/foxglove/ParameterRules.h"

namespace ostrel::detail::server::foxglove {
namespace {
namespace json = boost::json;

// Checks the frames and JSON texts sent to Foxglove clients, the decoding of their requests, the
// rules for setting a parameter, and the choice of subprotocol and origin at the handshake.
// DecodeClientMessage yields either a ClientMessage or a ClientProblem with a status level. A
// decoded setting goes on to DecideSet, which weighs it against the held entry and yields either
// the value to store or a Refusal. Odd values, such as a missing one or a number out of range, are
// decoded as kinds of their own, so one parameter can be refused without rejecting the whole
// message.
TEST(FoxgloveMessages, ServerInfoOffersParametersOnly) {
  // The protocol version and the update rate go in as numbers but come out as strings within
  // metadata.
  const json::value info = json::parse(EncodeServerInfo({"ostrel/1.2.3", "abc-1", 1, 0.05}));
  EXPECT_EQ(info, json::parse(R"({"op":"serverInfo","name":"ostrel/1.2.3",
      "capabilities":["parameters","parametersSubscribe"],
      "metadata":{"protocolVersion":"1","updateRate":"0.05"},"sessionId":"abc-1"})"));
}

TEST(FoxgloveMessages, MessageDataIsLittleEndian) {
  const std::string frame = EncodeMessageData(0x01020304u, 0x0A0B0C0D0E0F1011ull, "{}");
  // 15 bytes: the opcode 1, four for the first number and eight for the second, each lowest byte
  // first, then the two of the payload. The escape \x0A ends only because a brace is no hex digit;
  // a payload starting with a letter from a to f would be read as part of it.
  const std::string expected{"\x01\x04\x03\x02\x01\x11\x10\x0F\x0E\x0D\x0C\x0B\x0A{}", 15};
  EXPECT_EQ(frame, expected);
}

TEST(FoxgloveMessages, ParametersCarryFloat64ForFiniteDoublesOnly) {
  struct Case {
    std::shared_ptr<Value> value;
    const char* json;
  };
  // The type is written only beside a finite double. NaN and the infinities go out as strings,
  // which float64 would not describe.
  for (const Case& c : {
           Case{Value::MakeDouble(1.0), R"({"name":"p","value":1.0,"type":"float64"})"},
           Case{Value::MakeDouble(std::nan("")), R"({"name":"p","value":"NaN"})"},
           Case{Value::MakeDouble(-std::numeric_limits<double>::infinity()),
                R"({"name":"p","value":"-Infinity"})"},
           Case{Value::MakeBoolean(false), R"({"name":"p","value":false})"},
           Case{Value::MakeString("x"), R"({"name":"p","value":"x"})"},
       }) {
    std::string out;
    AppendParameter(out, "p", *c.value);
    EXPECT_EQ(out, c.json);
  }
}

TEST(FoxgloveMessages, ParameterValuesSplitAndEchoTheId) {
  ParameterValuesBuilder withId{std::string{"r1"}};
  // A hundred names of 1000 characters make over 100,000 bytes, which must not go out as a single
  // message.
  const std::string name(1000, 'n');
  for (int i = 0; i < 100; ++i) withId.Add(name, *Value::MakeDouble(i));
  const std::vector<std::string> messages = withId.Finish();
  ASSERT_GE(messages.size(), 2u);
  std::size_t listed = 0;
  for (const std::string& m : messages) {
    const json::value v = json::parse(m);
    // Every part repeats the request's id, so each can be matched to the request by itself.
    EXPECT_EQ(v.at("id"), "r1");
    listed += v.at("parameters").as_array().size();
    // A message may pass kSplitBytes by the parameter that crosses it and by the text around the
    // list. A parameter here takes a little over 1000 bytes, so 2048 more leaves room for both.
    EXPECT_LT(m.size(), kSplitBytes + 2048);
  }
  // Summed over all the messages, so a parameter lost or doubled at a split would show.
  EXPECT_EQ(listed, 100u);

  // A request with an id always gets an answer; an update without one and nothing in it
  // sends nothing.
  EXPECT_EQ(ParameterValuesBuilder{std::string{"r2"}}.Finish(),
            std::vector<std::string>{R"({"op":"parameterValues","parameters":[],"id":"r2"})"});
  EXPECT_TRUE(ParameterValuesBuilder{}.Finish().empty());
}

TEST(FoxgloveMessages, StatusAndRemoveStatus) {
  EXPECT_EQ(
      json::parse(EncodeStatus(StatusLevel::kWarning, kSendBufferLimitText, kSendBufferStatusId)),
      json::parse(R"({"op":"status","level":1,"message":"Send buffer limit reached",
                            "id":"send-buffer"})"));
  EXPECT_EQ(json::parse(EncodeRemoveStatus("send-buffer")),
            json::parse(R"({"op":"removeStatus","statusIds":["send-buffer"]})"));
}

TEST(FoxgloveDecode, RequestsDecode) {
  const auto subscribe = DecodeClientMessage(
      R"({"op":"subscribe","subscriptions":[{"id":0,"channelId":7},{"id":4294967295,"channelId":1}]})");
  // std::get throws if the request was decoded as a ClientProblem, so a wrong outcome fails the
  // test without a check of its own.
  const auto& s = std::get<ClientMessage>(subscribe);
  ASSERT_EQ(s.subscriptions.size(), 2u);
  // The largest 32-bit unsigned number, so a client may use the full range of ids.
  EXPECT_EQ(s.subscriptions[1].id, 4294967295u);
  EXPECT_EQ(s.subscriptions[0].channelId, 7u);

  const auto set = DecodeClientMessage(
      R"({"op":"setParameters","id":"s1","parameters":[{"name":"a","value":7,"type":"float64"},{"name":"b"},{"name":"c","value":[1]}]})");
  const auto& p = std::get<ClientMessage>(set);
  EXPECT_EQ(p.id, "s1");
  ASSERT_EQ(p.settings.size(), 3u);
  EXPECT_EQ(p.settings[0].value.kind, GivenValue::Kind::kNumber);
  EXPECT_EQ(p.settings[0].value.number, 7.0);
  EXPECT_EQ(p.settings[0].type, "float64");
  // Neither a missing value nor an array fails the decoding; the kind records it, and DecideSet
  // can then give the reason.
  EXPECT_EQ(p.settings[1].value.kind, GivenValue::Kind::kMissing);
  EXPECT_EQ(p.settings[2].value.kind, GivenValue::Kind::kArray);

  // Each parameter's own number out of range, by its place in the list.
  const auto ranges = DecodeClientMessage(
      R"({"op":"setParameters","parameters":[{"name":"a","value":1},{"name":"b","value":-1e999},{"name":"c","value":2e-999,"type":1e400}]})");
  const auto& r = std::get<ClientMessage>(ranges);
  ASSERT_EQ(r.settings.size(), 3u);
  EXPECT_EQ(r.settings[0].value.kind, GivenValue::Kind::kNumber);
  EXPECT_EQ(r.settings[1].value.kind, GivenValue::Kind::kOutOfRange);
  // The text quotes the number as the client wrote it, which a double could no longer tell once it
  // had become infinity.
  EXPECT_EQ(r.settings[1].value.text,
            "-1e999 is beyond the largest double (1.7976931348623157e308)");
  // Parameter c has two numbers out of range, 2e-999 as its value and 1e400 as its type; the one
  // reported is the value's.
  EXPECT_EQ(r.settings[2].value.kind, GivenValue::Kind::kOutOfRange);
  EXPECT_NE(r.settings[2].value.text.find("2e-999 is not zero"), std::string::npos);

  const auto get = DecodeClientMessage(R"({"op":"getParameters","parameterNames":[]})");
  // An absent id stays distinct from one that is given, a difference ParameterValuesBuilder relies
  // on when it has nothing to list.
  EXPECT_FALSE(std::get<ClientMessage>(get).id.has_value());
}

TEST(FoxgloveDecode, BadMessagesBecomeStatusesOfTheirLevel) {
  struct Case {
    const char* text;
    StatusLevel level;
    const char* mentions;
  };
  // Only advertise, a request recognized by its op, gives a warning; broken JSON and members that
  // are missing or of the wrong type are errors. The id -1 is refused because ids are unsigned.
  for (const Case& c : {
           Case{"{not json", StatusLevel::kError, "malformed JSON"},
           Case{"[1,2]", StatusLevel::kError, "JSON object"},
           Case{R"({"op":7})", StatusLevel::kError, "op"},
           Case{R"({"op":"advertise","channels":[]})", StatusLevel::kWarning, "advertise"},
           Case{R"({"op":"subscribe"})", StatusLevel::kError, "subscriptions"},
           Case{R"({"op":"subscribe","subscriptions":[{"id":-1,"channelId":1}]})",
                StatusLevel::kError, "channelId"},
           Case{R"({"op":"unsubscribe","subscriptionIds":["x"]})", StatusLevel::kError,
                "whole numbers"},
           Case{R"({"op":"getParameters","parameterNames":[1]})", StatusLevel::kError, "strings"},
           Case{R"({"op":"setParameters","parameters":[{"value":1}]})", StatusLevel::kError,
                "name"},
       }) {
    const auto decoded = DecodeClientMessage(c.text);
    ASSERT_TRUE(std::holds_alternative<ClientProblem>(decoded)) << c.text;
    const auto& problem = std::get<ClientProblem>(decoded);
    EXPECT_EQ(problem.level, c.level) << c.text;
    EXPECT_NE(problem.message.find(c.mentions), std::string::npos)
        << c.text << ": " << problem.message;
  }
}

// Sends the setting through the real decoder, so the rules below are tested on what a client's
// text turns into. It throws if the message doesn't decode.
ParameterSetting Setting(const char* json) {
  const auto decoded =
      DecodeClientMessage(std::string{R"({"op":"setParameters","parameters":[)"} + json + "]}");
  return std::get<ClientMessage>(decoded).settings.at(0);
}

TEST(FoxgloveParameters, SetRulesFollowTheEntrysType) {
  const HeldEntry dbl{OSTREL_DOUBLE, true};
  const HeldEntry boolean{OSTREL_BOOLEAN, true};
  const HeldEntry str{OSTREL_STRING, true};
  struct Case {
    // Empty when there is no entry of that name, which is refused differently from an entry that
    // isn't writable.
    std::optional<HeldEntry> held;
    const char* setting;
    std::shared_ptr<Value> accepted;  // null: refused
    const char* reason;               // part of the refusal
  };
  const double inf = std::numeric_limits<double>::infinity();
  // The entry's type is judged before the number's range: 1e400 for a boolean is refused as a
  // number, not as too large. For a double, the string -Infinity is accepted but the string 3.3 is
  // not. At the small end, 5e-324 is the least positive double and is kept, while 1e-400 would
  // become zero and is refused.
  for (const Case& c : {
           Case{dbl, R"({"name":"p","value":3.3,"type":"float64"})", Value::MakeDouble(3.3), ""},
           Case{dbl, R"({"name":"p","value":7})", Value::MakeDouble(7.0), ""},
           Case{dbl, R"({"name":"p","value":"-Infinity"})", Value::MakeDouble(-inf), ""},
           Case{boolean, R"({"name":"p","value":true})", Value::MakeBoolean(true), ""},
           Case{str, R"({"name":"p","value":"red"})", Value::MakeString("red"), ""},
           Case{dbl, R"({"name":"p","value":"3.3"})", nullptr, "holds a number, not a string"},
           Case{dbl, R"({"name":"p","value":true})", nullptr, "not a boolean"},
           Case{dbl, R"({"name":"p","value":null})", nullptr, "not null"},
           Case{dbl, R"({"name":"p","value":1,"type":"byte_array"})", nullptr, "arrays"},
           Case{dbl, R"({"name":"p","value":[1.0],"type":"float64_array"})", nullptr, "arrays"},
           Case{boolean, R"({"name":"p","value":1})", nullptr, "holds a boolean, not a number"},
           Case{boolean, R"({"name":"p","value":true,"type":"float64"})", nullptr, "float64"},
           Case{str, R"({"name":"p","value":{}})", nullptr, "not an object"},
           Case{HeldEntry{OSTREL_DOUBLE, false}, R"({"name":"p","value":1.0})", nullptr,
                "not writable"},
           Case{std::nullopt, R"({"name":"p","value":1.0})", nullptr, "no parameter p"},
           Case{dbl, R"({"name":"p"})", nullptr, "needs a value"},
           // Numbers no double holds, which would be set as infinity or zero.
           Case{dbl, R"({"name":"p","value":1e400,"type":"float64"})", nullptr,
                "p is not set: 1e400 is beyond the largest double"},
           Case{dbl, R"({"name":"p","value":-1e400})", nullptr,
                "p is not set: -1e400 is beyond the largest double"},
           Case{dbl, R"({"name":"p","value":1e-400})", nullptr,
                "p is not set: 1e-400 is not zero but nearer to it than any double"},
           Case{dbl, R"({"name":"p","value":5e-324})", Value::MakeDouble(5e-324), ""},
           Case{boolean, R"({"name":"p","value":1e400})", nullptr, "holds a boolean, not a number"},
       }) {
    const auto decision = DecideSet("p", c.held, Setting(c.setting));
    if (c.accepted) {
      ASSERT_TRUE(std::holds_alternative<std::shared_ptr<Value>>(decision)) << c.setting;
      // Compares the values behind the pointers, since the two are separate objects.
      EXPECT_EQ(*std::get<std::shared_ptr<Value>>(decision), *c.accepted) << c.setting;
    } else {
      ASSERT_TRUE(std::holds_alternative<Refusal>(decision)) << c.setting;
      const std::string& reason = std::get<Refusal>(decision).reason;
      // The reason must name the parameter p as a word of its own, at the start, in the middle or
      // at the end; a p inside another word doesn't count.
      EXPECT_TRUE(reason.starts_with("p ") || reason.find(" p ") != std::string::npos ||
                  reason.ends_with(" p"))
          << reason;
      EXPECT_NE(reason.find(c.reason), std::string::npos) << c.setting << ": " << reason;
    }
  }
}

TEST(FoxgloveHandshake, FirstSupportedSubprotocolInTheClientsOrder) {
  struct Case {
    std::vector<std::string_view> offers;
    std::optional<std::string> chosen;
  };
  // Each offer may itself be a list with commas, with or without spaces. The first supported name
  // in the client's order wins: with sdk before websocket the answer is sdk, and the other way
  // round it is websocket. Names must match whole, so v2 finds nothing.
  for (const Case& c : {
           Case{{"foxglove.websocket.v1"}, "foxglove.websocket.v1"},
           Case{{"foxglove.sdk.v1, foxglove.websocket.v1"}, "foxglove.sdk.v1"},
           Case{{"chat", "foxglove.websocket.v1,foxglove.sdk.v1"}, "foxglove.websocket.v1"},
           Case{{"chat,  superchat"}, std::nullopt},
           Case{{"foxglove.websocket.v2"}, std::nullopt},
           Case{{}, std::nullopt},
       }) {
    EXPECT_EQ(ChooseSubprotocol(c.offers), c.chosen);
  }
}

TEST(FoxgloveHandshake, OriginAllowList) {
  const auto byDefault = NormalizeOrigins(ServerOptions{}.foxgloveOrigins);
  const std::vector<std::string> empty;
  // One origin is given with a slash at its end and must still match a client that sends it
  // without.
  const auto web = NormalizeOrigins({"https://app.foxglove.dev/", "http://localhost:8080", "null"});
  struct Case {
    const std::vector<std::string>* list;
    const char* origin;
    bool allowed;
  };
  // An origin matches whatever its case and with or without a slash at the end, but only as a
  // whole: a longer host name that merely begins with a listed one is refused. An empty list
  // admits not even the origin allowed by default.
  for (const Case& c : {
           Case{&byDefault, "file://", true},
           Case{&byDefault, "https://app.foxglove.dev", false},
           Case{&empty, "file://", false},
           Case{&web, "https://app.foxglove.dev", true},
           Case{&web, "HTTPS://APP.FOXGLOVE.DEV/", true},
           Case{&web, "https://app.foxglove.dev.evil.example", false},
           Case{&web, "http://localhost:8080", true},
           Case{&web, "null", false},  // even when listed
           Case{&web, "file://", false},
       }) {
    EXPECT_EQ(OriginListed(*c.list, c.origin), c.allowed) << c.origin;
  }
}

}  // namespace
}  // namespace ostrel::detail::server::foxglove
