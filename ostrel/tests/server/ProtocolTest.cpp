// The protocol's messages as pure functions: request decoding and reply encoding.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/http/StatusJson.h"
#include "server/json/Protocol.h"
#include "wire/ValueJson.h"

namespace ostrel::detail::server {
namespace {

// A session's decoder is reused for every message: what a broken message leaves behind
// must not change how the next one reads.
TEST(ProtocolDecode, AReusedDecoderReadsEachMessageAsAFreshOne) {
  // The double is the message's first number: nothing read before it in this message.
  const std::string good =
      R"({"op":"set","path":"a","type":"double","value":0.7976931174308,"id":9})";
  // The reference result comes from the free function, so the loop compares two readings of the
  // same text instead of a literal typed here a second time.
  const auto fresh = DecodeRequest(good);
  ASSERT_TRUE(std::holds_alternative<Request>(fresh));
  // The texts stop at different points: "8e" and "0.5e+" inside an exponent, "-" before any digit,
  // 12.5x at a character that belongs to no number. The last one is a complete object followed by
  // more text, so its refusal comes after a whole request has been read.
  for (const char* broken : {
           // A number cut short by the end of the message.
           "8e",
           "-",
           "0.5e+",
           R"({"op":"set","path":"a","type":"double","value":1.5e)",
           R"({"op":"set","path":"a","type":"double","value":12.5x})",
           R"({"op":"ping"} trailing)",
       }) {
    // A new decoder for each broken text keeps the leftovers of one case from hiding or causing
    // the failure of another.
    RequestDecoder decoder;
    const auto refused = decoder.Decode(broken);
    ASSERT_TRUE(std::holds_alternative<RequestError>(refused)) << broken;
    // No reset stands between the two calls, so Decode itself has to drop whatever the refused
    // message left, such as half a number.
    const auto decoded = decoder.Decode(good);
    ASSERT_TRUE(std::holds_alternative<Request>(decoded)) << "after " << broken;
    const Request& req = std::get<Request>(decoded);
    EXPECT_EQ(req.id, "9") << "after " << broken;
    ASSERT_TRUE(req.value) << "after " << broken;
    // The doubles are compared exactly, without a tolerance: a digit or exponent carried over from
    // the broken text fails here even if it shifts the value by one bit.
    EXPECT_EQ(req.value->GetDouble(), std::get<Request>(fresh).value->GetDouble())
        << "after " << broken;
  }
}

// Messages too large for the decoder's first block of memory, one after another: each
// gets memory of its own size, not more with every message.
TEST(ProtocolDecode, AReusedDecoderReadsManyLargeMessages) {
  // The key "pad" means nothing to a set and has to be skipped, but its elements still have to be
  // parsed. With 2000 of them the text is a little over 4000 bytes.
  std::string large = R"({"op":"set","path":"a","type":"double","value":2.5,"pad":[)";
  for (int i = 0; i < 2000; ++i) large += i == 0 ? "1" : ",1";
  large += "]}";
  RequestDecoder decoder;
  // The text is the same each time, so message 99 can differ from message 0 only through what the
  // decoder kept from the ones before.
  for (int message = 0; message < 100; ++message) {
    const auto decoded = decoder.Decode(large);
    // The std::get in the failure text runs only when the assertion fails, which is when the
    // variant does hold a RequestError. Evaluated on success it would throw.
    ASSERT_TRUE(std::holds_alternative<Request>(decoded))
        << "message " << message << ": " << std::get<RequestError>(decoded).message;
    EXPECT_EQ(std::get<Request>(decoded).value->GetDouble(), 2.5);
  }
}

// Each row gives all four fields, so a field that the message does not carry is checked to be
// empty and not merely ignored.
TEST(ProtocolDecode, WellFormedRequests) {
  struct Case {
    const char* text;
    Op op;
    // The id is compared as text, which holds both -3 and 18446744073709551615 (2^64 - 1); no
    // single 64-bit integer type covers the two. Empty means the message had no id.
    const char* id;
    // The prefix as normalized: "/sim//PWM/" loses its outer and doubled slashes and becomes
    // "sim/PWM", with its case kept. An empty prefix is valid for a subscribe, and here it looks
    // the same as none.
    const char* prefix;
    const char* path;
  };
  // The rows name Case because a range-for over bare nested braces could not deduce the element
  // type.
  for (const Case& c : {
           Case{R"({"op":"ping"})", Op::kPing, "", "", ""},
           Case{R"({"op":"ping","id":-3})", Op::kPing, "-3", "", ""},
           Case{R"({"op":"ping","id":18446744073709551615})", Op::kPing, "18446744073709551615", "",
                ""},
           Case{R"({"op":"subscribe","id":1,"prefix":"/sim//PWM/"})", Op::kSubscribe, "1",
                "sim/PWM", ""},
           Case{R"({"op":"subscribe","prefix":""})", Op::kSubscribe, "", "", ""},
           Case{R"({"op":"unsubscribe","id":2,"prefix":"sim"})", Op::kUnsubscribe, "2", "sim", ""},
           Case{R"({"op":"get","id":4,"path":"sim/a","extra":[1]})", Op::kGet, "4", "", "sim/a"},
       }) {
    const auto decoded = DecodeRequest(c.text);
    ASSERT_TRUE(std::holds_alternative<Request>(decoded)) << c.text;
    const Request& req = std::get<Request>(decoded);
    EXPECT_EQ(req.op, c.op) << c.text;
    EXPECT_EQ(req.id, c.id) << c.text;
    EXPECT_EQ(req.prefix, c.prefix) << c.text;
    EXPECT_EQ(req.path, c.path) << c.text;
  }
}

// Values are compared through the text AppendValue writes, which shows more than comparing doubles
// would: -0.0 equals 0.0 as a number, but "-0.0" and "0.0" differ as text.
TEST(ProtocolDecode, SetValuesOfEachType) {
  struct Case {
    const char* text;
    // The type follows the message's "type" and not the form of the literal, so the integer 3
    // declared as a double comes back as 3.0.
    OSTREL_Type type;
    const char* shown;  // the value as AppendValue writes it back
  };
  // Some rows depend on rounding. 18446744073709551615 has no exact double and goes to the
  // nearest, 2^64, which ends in 6. 2.4703282292062328e-324 is just over half of the smallest
  // double, so it rounds up to 5e-324 and not down to zero. NaN and the infinities come as strings
  // because JSON has no numbers for them.
  for (const Case& c : {
           Case{R"({"op":"set","path":"a","type":"boolean","value":false})", OSTREL_BOOLEAN,
                "false"},
           Case{R"({"op":"set","path":"a","type":"double","value":3})", OSTREL_DOUBLE, "3.0"},
           Case{R"({"op":"set","path":"a","type":"double","value":-7})", OSTREL_DOUBLE, "-7.0"},
           Case{R"({"op":"set","path":"a","type":"double","value":18446744073709551615})",
                OSTREL_DOUBLE, "18446744073709551616.0"},
           Case{R"({"op":"set","path":"a","type":"double","value":-0.0})", OSTREL_DOUBLE, "-0.0"},
           Case{R"({"op":"set","path":"a","type":"double","value":-0})", OSTREL_DOUBLE, "-0.0"},
           // The extremes a double holds arrive as written.
           Case{R"({"op":"set","path":"a","type":"double","value":5e-324})", OSTREL_DOUBLE,
                "5e-324"},
           Case{R"({"op":"set","path":"a","type":"double","value":2.4703282292062328e-324})",
                OSTREL_DOUBLE, "5e-324"},
           Case{R"({"op":"set","path":"a","type":"double","value":-1.7976931348623157e308})",
                OSTREL_DOUBLE, "-1.7976931348623157e+308"},
           Case{R"({"op":"set","path":"a","type":"double","value":"NaN"})", OSTREL_DOUBLE,
                "\"NaN\""},
           Case{R"({"op":"set","path":"a","type":"double","value":"-Infinity"})", OSTREL_DOUBLE,
                "\"-Infinity\""},
           Case{R"({"op":"set","path":"a","type":"string","value":"\u00e9\n"})", OSTREL_STRING,
                "\"\xc3\xa9\\n\""},
       }) {
    const auto decoded = DecodeRequest(c.text);
    ASSERT_TRUE(std::holds_alternative<Request>(decoded)) << c.text;
    const Request& req = std::get<Request>(decoded);
    ASSERT_TRUE(req.value) << c.text;
    EXPECT_EQ(req.value->type(), c.type) << c.text;
    // AppendValue adds to the string it is given, so each row starts with an empty one.
    std::string shown;
    wire::AppendValue(shown, *req.value);
    EXPECT_EQ(shown, c.shown) << c.text;
  }
}

TEST(ProtocolDecode, RefusalsNameTheirCodeAndKeepTheId) {
  struct Case {
    // A std::string and not a char pointer, because the row with the 256-character path is put
    // together at run time.
    std::string text;
    ErrorCode code;
    // The id the error must carry. It is empty when the message has none, and also when the id
    // itself is unusable, as 1.5 and true are.
    const char* id;
  };
  // The rows mark where one code ends and the next begins. Valid JSON that is not an object, such
  // as null, is kBadJson like a truncated text; a missing or wrongly typed field is kBadMessage;
  // an unfamiliar word in "op" or "type" has its own code; a value that does not fit its declared
  // type is kBadValue.
  const std::vector<Case> cases = {
      {"", ErrorCode::kBadJson, ""},
      {"{\"op\":\"ping\"", ErrorCode::kBadJson, ""},
      {"{\"op\":\"ping\"}{}", ErrorCode::kBadJson, ""},
      {"\"ping\"", ErrorCode::kBadJson, ""},
      {"null", ErrorCode::kBadJson, ""},
      {R"({"id":1})", ErrorCode::kBadMessage, "1"},
      {R"({"op":null,"id":2})", ErrorCode::kBadMessage, "2"},
      {R"({"op":"ping","id":1.5})", ErrorCode::kBadMessage, ""},
      {R"({"op":"ping","id":true})", ErrorCode::kBadMessage, ""},
      {R"({"op":"PING","id":3})", ErrorCode::kUnknownOp, "3"},
      {R"({"op":"ping\nset","id":6})", ErrorCode::kUnknownOp, "6"},
      {R"({"op":"subscribe","id":4})", ErrorCode::kBadMessage, "4"},
      {R"({"op":"get","path":5})", ErrorCode::kBadMessage, ""},
      {R"({"op":"get","path":"/"})", ErrorCode::kBadPath, ""},
      {R"({"op":"set","path":"a","value":1})", ErrorCode::kBadMessage, ""},
      {R"({"op":"set","path":"a","type":"double"})", ErrorCode::kBadMessage, ""},
      {R"({"op":"set","path":"a","type":"number","value":1})", ErrorCode::kUnknownType, ""},
      {R"({"op":"set","path":"a","type":"dou\u0000ble\r\n","value":1})", ErrorCode::kUnknownType,
       ""},
      {R"({"op":"set","path":"a","type":"boolean","value":1})", ErrorCode::kBadValue, ""},
      {R"({"op":"set","path":"a","type":"boolean","value":null})", ErrorCode::kBadValue, ""},
      {R"({"op":"set","path":"a","type":"double","value":"infinity"})", ErrorCode::kBadValue, ""},
      {R"({"op":"set","path":"a","type":"double","value":true})", ErrorCode::kBadValue, ""},
      {R"({"op":"set","path":"a","type":"string","value":["x"]})", ErrorCode::kBadValue, ""},
      {R"({"op":"set","path":"a\u007fb","type":"string","value":"x"})", ErrorCode::kBadPath, ""},
      {R"({"op":"set","path":")" + std::string(256, 'p') + R"(","type":"string","value":"x"})",
       ErrorCode::kBadPath, ""},
  };
  for (const Case& c : cases) {
    const auto decoded = DecodeRequest(c.text);
    ASSERT_TRUE(std::holds_alternative<RequestError>(decoded)) << c.text;
    const RequestError& error = std::get<RequestError>(decoded);
    // Comparing the names makes a failure print readable codes.
    EXPECT_EQ(ErrorCodeName(error.code), ErrorCodeName(c.code)) << c.text;
    EXPECT_EQ(error.id, c.id) << c.text;
    EXPECT_FALSE(error.message.empty()) << c.text;
    EXPECT_EQ(error.message.find('\n'), std::string::npos) << c.text;
  }
}

// A number no double holds would be stored as infinity or zero: the set is refused, with
// its id, saying which number and why.
TEST(ProtocolDecode, ASetOfANumberOutOfADoublesRangeIsABadValue) {
  const struct {
    const char* text;
    // The message is compared whole and contains the number as the client wrote it. Once
    // converted, 1e400 would be infinity and its digits gone.
    const char* message;
  } cases[] = {
      {R"({"op":"set","id":7,"path":"a","type":"double","value":1e400})",
       "value 1e400 is beyond the largest double (1.7976931348623157e308)"},
      {R"({"op":"set","id":7,"path":"a","type":"double","value":-1e400})",
       "value -1e400 is beyond the largest double (1.7976931348623157e308)"},
      {R"({"op":"set","id":7,"path":"a","type":"double","value":1e-400})",
       "value 1e-400 is not zero but nearer to it than any double (the smallest is 5e-324)"},
      {R"({"value":-2e-324,"type":"double","op":"set","path":"a","id":7})",
       "value -2e-324 is not zero but nearer to it than any double (the smallest is 5e-324)"},
  };
  // One decoder serves all rows, so each refusal is also checked right after another. In the last
  // row the value comes before type, op and id, so the number is met before its type is known, and
  // the id must still reach the error.
  RequestDecoder decoder;
  for (const auto& c : cases) {
    const auto decoded = decoder.Decode(c.text);
    ASSERT_TRUE(std::holds_alternative<RequestError>(decoded)) << c.text;
    const RequestError& error = std::get<RequestError>(decoded);
    EXPECT_EQ(ErrorCodeName(error.code), ErrorCodeName(ErrorCode::kBadValue)) << c.text;
    EXPECT_EQ(error.id, "7") << c.text;
    EXPECT_EQ(error.message, c.message) << c.text;
  }
  // The same decoder reads the next set as a fresh one.
  const auto next = decoder.Decode(R"({"op":"set","path":"a","type":"double","value":0})");
  // The message before this one was refused for -2e-324, which would round to zero. A genuine 0
  // must not inherit that refusal.
  ASSERT_TRUE(std::holds_alternative<Request>(next));
  // Another type's rule speaks for a value that is no value of that type anyway.
  const auto boolean = DecodeRequest(R"({"op":"set","path":"a","type":"boolean","value":1e400})");
  ASSERT_TRUE(std::holds_alternative<RequestError>(boolean));
  EXPECT_EQ(std::get<RequestError>(boolean).message, "value of type boolean must be true or false");
  // A number out of range outside the value changes nothing the request asks for.
  EXPECT_TRUE(std::holds_alternative<Request>(
      DecodeRequest(R"({"op":"set","path":"a","type":"double","value":1,"note":1e400})")));
  // Here the number lies inside an array, and the op takes no value at all.
  EXPECT_TRUE(std::holds_alternative<Request>(DecodeRequest(R"({"op":"ping","pad":[1e-400]})")));
}

// Whole strings are compared, so key order, spacing and number format are fixed too: 2.0 must not
// turn into 2.
TEST(ProtocolEncode, RepliesAreTheDocumentedObjects) {
  struct Case {
    std::string encoded;
    const char* expected;
  };
  // The entries and the update below cover both sides of "writable". An entry whose flags include
  // kNotifyRemote is written as true, one with kNotifyLocal alone as false. In the update,
  // std::nullopt leaves the key out, while false writes it.
  const auto flag = Value::MakeBoolean(true);
  std::vector<EntryInfo> entries(2);
  entries[0].name = "sim/a";
  entries[0].value = Value::MakeDouble(1.5);
  entries[0].listenerFlags = kNotifyRemote | kNotifyLocal;
  entries[1].name = "sim/b";
  entries[1].value = Value::MakeString("x\"y");
  entries[1].listenerFlags = kNotifyLocal;
  UpdateBuilder update;
  update.Add("sim/a", *Value::MakeDouble(2.0), std::nullopt);
  update.Add("sim/c", *flag, false);

  // The byte count and state are left unset, so the expected "bytes":0 and "state":"open" check
  // the defaults of ClientStatus. The missing persistence in StatusInfo is written as null, not
  // left out.
  ClientStatus client;
  client.id = 3;
  client.peer = "127.0.0.1:5000";
  client.protocol = "ostrel";
  client.subscriptions = {"sim", ""};
  client.sent = 10;
  client.coalesced = 4;
  client.pending = 1;
  StatusInfo status{"ostrel/9.9.9", 0.05, 12, {client}, std::nullopt};

  // The whole table, including the call to update.Finish(), is built before the first comparison.
  // An empty id drops the "id" key from the ack instead of writing an empty one.
  for (
      const Case& c : std::vector<Case>{
          {EncodeAck("7"), R"({"op":"ack","id":7})"},
          {EncodeAck(""), R"({"op":"ack"})"},
          {EncodePong("-1"), R"({"op":"pong","id":-1})"},
          {EncodeError(ErrorCode::kTypeMismatch, "3",
                       TypeMismatchMessage("p", OSTREL_BOOLEAN, OSTREL_DOUBLE)),
           R"({"op":"error","id":3,"code":"type_mismatch","message":"p holds a boolean, not a double"})"},
          {EncodeValueReply("4", "sim/a", *flag, true),
           R"({"op":"value","id":4,"path":"sim/a","type":"boolean","value":true,"writable":true})"},
          {EncodeSnapshot("1", "sim", entries),
           R"({"op":"snapshot","id":1,"prefix":"sim","entries":[{"path":"sim/a","type":"double","value":1.5,"writable":true},{"path":"sim/b","type":"string","value":"x\"y","writable":false}]})"},
          {update.Finish(),
           R"({"op":"update","entries":[{"path":"sim/a","type":"double","value":2.0},{"path":"sim/c","type":"boolean","value":true,"writable":false}]})"},
          {EncodeHello({"ostrel/9.9.9", 7, 0.05}),
           R"({"op":"hello","protocol":1,"server":"ostrel/9.9.9","client_id":7,"update_rate":0.05,"types":["boolean","double","string"],"limits":{"max_message_bytes":65536,"max_entries":10000,"max_subscriptions":32,"max_clients":1024}})"},
          {EncodeStatus(status),
           R"({"server":"ostrel/9.9.9","protocol":1,"update_rate":0.05,"entries":12,"clients":[{"id":3,"peer":"127.0.0.1:5000","protocol":"ostrel","subscriptions":["sim",""],"sent":10,"coalesced":4,"bytes":0,"pending":1,"state":"open"}],"persistence":null})"},
      }) {
    EXPECT_EQ(c.encoded, c.expected);
  }
  // Finish, called while the table was built, must leave the builder empty; otherwise a second
  // update would repeat the entries of the first.
  EXPECT_TRUE(update.Empty());
}

}  // namespace
}  // namespace ostrel::detail::server
