// The compact encoding over loopback, byte for byte as docs/protocol.md writes it: a whole
// session of hand-written frames, the refusals of frames that cannot be carried out, and the
// choice of encoding at the upgrade.
#include <gtest/gtest.h>

#include <string>

#include "../mcap/HexBytes.h"
#include "ServerFixture.h"
#include "ostrel/Entry.h"
#include "testkit/CaseNames.h"
#include "testkit/RawSocket.h"
#include "testkit/WebSocketFrames.h"

namespace ostrel::testing {
namespace {

using detail::mcap::testing::HexBytes;
using testkit::PrintTo;

ClientOptions CompactOptions() {
  ClientOptions options;
  options.headers = {{"Sec-WebSocket-Protocol", "ostrel.compact.v1"}};
  return options;
}

class CompactSession : public ServerFixture {
 protected:
  void SetUp() override {
    ServerFixture::SetUp();
    SetUpdateRate(instance(), 0.01);
  }

  /// A client of the compact encoding whose hello has been read and checked.
  std::unique_ptr<WsClient> ConnectCompact() {
    auto client = std::make_unique<WsClient>(port(), CompactOptions());
    EXPECT_TRUE(client->Connected()) << "refused with HTTP " << client->RefusedStatus();
    const auto hello = client->ReadText();
    EXPECT_TRUE(hello);
    if (hello) CheckHello(*hello);
    return client;
  }

  /// The hello: kind, version, the server's name, a client id, then the update rate and the
  /// limits, which the test knows.
  void CheckHello(const std::string& hello) {
    ASSERT_GE(hello.size(), 3u);
    EXPECT_EQ(hello.substr(0, 2), HexBytes("01 01"));
    const std::size_t nameLength = static_cast<unsigned char>(hello[2]);
    ASSERT_GT(hello.size(), 3 + nameLength);
    EXPECT_EQ(hello.substr(3, 7), "ostrel/");
    std::size_t at = 3 + nameLength;
    while (at < hello.size() && (static_cast<unsigned char>(hello[at]) & 0x80) != 0) ++at;
    // 0.01 s; 65536, 10000, 32 and 1024 as varints.
    EXPECT_EQ(hello.substr(at + 1), HexBytes("7b14ae47e17a843f 808004 904e 20 8008"));
  }
};

TEST_F(CompactSession, AWholeSessionIsTheBytesTheDocumentWrites) {
  Entry x{GetEntry(instance(), "t/x")};
  x.SetDouble(1.5);
  auto client = ConnectCompact();
  const auto exchange = [&](std::string_view request, std::string_view reply) {
    ASSERT_TRUE(client->SendBinary(HexBytes(request))) << request;
    const auto got = client->ReadText();
    ASSERT_TRUE(got) << request << ": " << client->LastError();
    EXPECT_EQ(*got, HexBytes(reply)) << request;
  };
  const auto update = [&](std::string_view expected) {
    const auto got = client->ReadText();
    ASSERT_TRUE(got) << client->LastError();
    EXPECT_EQ(*got, HexBytes(expected));
  };

  // subscribe "t": the snapshot announces t/x as id 0 (not writable) with its value 1.5.
  exchange("41 01 01 't'", "02 01 01 't' 10 00 03 't/x' 22 00 000000000000f83f");
  // The process sets 2.5: an update of id 0, its path not told again.
  x.SetDouble(2.5);
  update("03 22 00 0000000000000440");
  // A client makes t/s = "hi": ack, then the new entry is announced in an update.
  exchange("43 02 03 't/s' 23 02 'hi'", "04 02");
  update("03 10 01 03 't/s' 23 01 02 'hi'");
  // persist t/s: ack, and the entry comes again with its persistent mark (0x08).
  exchange("45 03 03 't/s' 01", "04 03");
  update("03 2b 01 02 'hi'");
  // get: the value reply announces the entry and carries its value.
  exchange("44 04 03 't/x'", "05 04 10 00 03 't/x' 22 00 0000000000000440");
  exchange("46 05", "06 05");
  // A refusal: its id, its code and its one-line message.
  exchange("43 06 03 't/x' 21",
           "07 01 06 0d 'type_mismatch' 21 't/x' 20 'holds' 20 'a' 20 'double,' 20 'not' 20 'a' "
           "20 'boolean'");
  // A set that marks the entry persistent in the same step (0x04 given, 0x08 the mark).
  exchange("43 07 03 't/x' 2e 000000000000f0bf", "04 07");
  update("03 2a 00 000000000000f0bf");
  EXPECT_TRUE(GetEntryPersistent(FindEntry(instance(), "t/x")));
}

struct BadFrame {
  const char* name;
  const char* bytes;  // as HexBytes writes them
  const char* code;   // of the error reply
  bool withId;        // whether the reply carries the request's id, 7
};

class CompactBadFrames : public CompactSession, public ::testing::WithParamInterface<BadFrame> {};

TEST_P(CompactBadFrames, AreRefusedWithAnErrorAndTheSessionGoesOn) {
  const BadFrame& c = GetParam();
  Entry{GetEntry(instance(), "p")}.SetDouble(1.0);
  const std::string before = TreeText();
  auto client = ConnectCompact();
  ASSERT_TRUE(client->SendBinary(HexBytes(c.bytes)));
  const auto reply = client->ReadText();
  ASSERT_TRUE(reply) << client->LastError();
  // kind 07, then whether an id follows, then the code as a string.
  const std::string head =
      HexBytes(c.withId ? "07 01 07" : "07 00") + static_cast<char>(std::strlen(c.code)) + c.code;
  EXPECT_EQ(reply->substr(0, head.size()), head) << "got " << *reply;
  // Then the message, one line (its length is a single byte: under 128).
  ASSERT_GT(reply->size(), head.size());
  const std::string message = reply->substr(head.size() + 1);
  EXPECT_EQ(static_cast<unsigned char>((*reply)[head.size()]), message.size()) << message;
  EXPECT_EQ(message.find('\n'), std::string::npos) << message;
  // The connection stays open, and the tree as it was.
  ASSERT_TRUE(client->SendBinary(HexBytes("46 08")));
  EXPECT_EQ(client->ReadText(), HexBytes("06 08"));
  EXPECT_EQ(TreeText(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CompactBadFrames,
    ::testing::Values(
        BadFrame{"Empty", "", "bad_message", false},
        BadFrame{"UnknownKind", "99 07", "unknown_op", false},
        BadFrame{"AServersKind", "03 07", "unknown_op", false},
        BadFrame{"NoId", "41", "bad_message", false},
        BadFrame{"EndlessVarint", "46 ffffffffffffffffffff 01", "bad_message", false},
        BadFrame{"VarintBeyond64Bits", "46 ffffffffffffffffff 02", "bad_message", false},
        BadFrame{"PrefixLongerThanTheMessage", "41 07 05 'ab'", "bad_message", true},
        BadFrame{"PathThatIsNoUtf8", "44 07 02 c328", "bad_path", true},
        BadFrame{"PathWithAControlCharacter", "44 07 03 'a' 01 'b'", "bad_path", true},
        BadFrame{"UnknownValueTag", "43 07 01 'p' 30", "unknown_type", true},
        BadFrame{"DoubleCutShort", "43 07 01 'p' 22 000000", "bad_message", true},
        BadFrame{"SetWithoutAValue", "43 07 01 'p'", "bad_message", true},
        BadFrame{"StringThatIsNoUtf8", "43 07 01 'p' 23 01 ff", "bad_value", true},
        BadFrame{"PersistFlagNeitherZeroNorOne", "45 07 01 'p' 02", "bad_message", true},
        BadFrame{"BytesLeftOver", "46 07 00", "bad_message", true},
        BadFrame{"TypeOfTheEntryHeld", "43 07 01 'p' 23 01 'x'", "type_mismatch", true}),
    testkit::CaseName{});

TEST_F(CompactSession, ATextFrameClosesWith1003) {
  auto client = ConnectCompact();
  ASSERT_TRUE(client->Send(R"({"op":"ping","id":1})"));
  while (client->ReadText()) {
  }
  EXPECT_EQ(client->CloseCode(), 1003);
  EXPECT_EQ(client->CloseReason(), "text frames are not supported in the compact encoding");
}

struct Offer {
  const char* name;
  const char* subprotocols;  // the Sec-WebSocket-Protocol offered; empty: none
  int status;                // of the answer
  const char* chosen;        // the subprotocol echoed, or empty for none
  char firstByte;            // of the hello: '{' for JSON, 0x01 for compact
};

class EncodingOffers : public ServerFixture, public ::testing::WithParamInterface<Offer> {};

TEST_P(EncodingOffers, ChooseTheEncodingOrRefuseNamingThoseSpoken) {
  const Offer& c = GetParam();
  testkit::RawSocket socket{port()};
  ASSERT_TRUE(socket.Connected());
  const testkit::Upgrade answer =
      testkit::UpgradeToWebSocket(socket, testkit::Clock::now() + kNetWait, c.subprotocols);
  EXPECT_NE(answer.head.find("HTTP/1.1 " + std::to_string(c.status)), std::string::npos)
      << answer.head;
  const std::string echoed = "Sec-WebSocket-Protocol: " + std::string{c.chosen};
  EXPECT_EQ(answer.head.find(echoed) != std::string::npos, *c.chosen != '\0') << answer.head;
  std::string rest = answer.rest;
  if (c.status != 101) {
    socket.ReadUntil(rest, "\n", testkit::Clock::now() + kNetWait);
    EXPECT_NE(rest.find("this server speaks ostrel.compact.v1 and ostrel.json.v1"),
              std::string::npos)
        << rest;
    return;
  }
  // The hello's frame: two bytes of head, two more when its length is over 125.
  const testkit::Deadline deadline{kNetWait};
  while (rest.size() < 5 && socket.ReadSome(rest, testkit::Clock::now() + deadline.Left()) ==
                                testkit::RawSocket::Read::kData) {
  }
  ASSERT_GE(rest.size(), 5u);
  const std::size_t payload = (static_cast<unsigned char>(rest[1]) & 0x7F) == 126 ? 4 : 2;
  EXPECT_EQ(rest[payload], c.firstByte) << "the hello's first byte";
}

INSTANTIATE_TEST_SUITE_P(
    Table, EncodingOffers,
    ::testing::Values(Offer{"NoneIsJson", "", 101, "", '{'},
                      Offer{"JsonByName", "ostrel.json.v1", 101, "ostrel.json.v1", '{'},
                      Offer{"Compact", "ostrel.compact.v1", 101, "ostrel.compact.v1", '\x01'},
                      Offer{"TheClientsFirstChoice", "ostrel.json.v1, ostrel.compact.v1", 101,
                            "ostrel.json.v1", '{'},
                      Offer{"OursAmongOthers", "mqtt, ostrel.compact.v1", 101, "ostrel.compact.v1",
                            '\x01'},
                      Offer{"AnotherVersion", "ostrel.compact.v9", 400, "", 0},
                      Offer{"NoneSpokenHere", "mqtt, wamp", 400, "", 0}),
    testkit::CaseName{});

}  // namespace
}  // namespace ostrel::testing
