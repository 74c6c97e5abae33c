// The compact encoding over loopback, byte for byte as docs/protocol.md writes it: a whole
// session of hand-written frames, the updates that clients due together share, the
// refusals of frames that cannot be carried out, and the choice of encoding at the upgrade.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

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
    KeepPersistentEntries();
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
  x.AddListener([](const EntryNotification&) {}, kNotifyRemote);  // takes clients' writes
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

  // subscribe "t": the snapshot announces t/x as id 0 (writable) with its value 1.5.
  exchange("41 01 01 't'", "02 01 01 't' 11 00 03 't/x' 22 00 000000000000f83f");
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
  exchange("44 04 03 't/x'", "05 04 11 00 03 't/x' 22 00 0000000000000440");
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

// A double's 8 bytes as the encoding writes them (little-endian).
std::string DoubleBytes(double value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  std::string out;
  for (int i = 0; i < 8; ++i) out += static_cast<char>((bits >> (8 * i)) & 0xFF);
  return out;
}

// Subscribes `client` to `prefix` with request id 1 and returns the snapshot.
std::string SubscribeCompact(WsClient& client, std::string_view prefix) {
  std::string request = HexBytes("41 01");
  request += static_cast<char>(prefix.size());
  request += prefix;
  EXPECT_TRUE(client.SendBinary(request));
  const auto snapshot = client.ReadText();
  EXPECT_TRUE(snapshot) << client.LastError();
  return snapshot.value_or("");
}

// Clients due together with the same subscriptions are sent one update frame, built once:
// each still reads what it would have been sent alone. Ids are the server's, the same for
// every client; a client of another prefix hears of none of it; a client that joins later
// is told of an entry before its values come by id.
TEST_F(CompactSession, ClientsDueTogetherReadTheUpdateTheyWouldReadAlone) {
  Entry x{GetEntry(instance(), "a/x")};
  x.SetDouble(1.0);
  Entry y{GetEntry(instance(), "b/y")};
  y.SetDouble(1.0);
  auto first = ConnectCompact();
  auto second = ConnectCompact();
  auto other = ConnectCompact();
  const std::string snapshotOfA = HexBytes("02 01 01 'a' 10 00 03 'a/x' 22 00");
  EXPECT_EQ(SubscribeCompact(*first, "a"), snapshotOfA + DoubleBytes(1.0));
  EXPECT_EQ(SubscribeCompact(*second, "a"), snapshotOfA + DoubleBytes(1.0));
  EXPECT_EQ(SubscribeCompact(*other, "b"),
            HexBytes("02 01 01 'b' 10 01 03 'b/y' 22 01") + DoubleBytes(1.0));

  x.SetDouble(2.0);
  for (WsClient* c : {first.get(), second.get()}) {
    EXPECT_EQ(c->ReadText(), HexBytes("03 22 00") + DoubleBytes(2.0)) << c->LastError();
  }
  // The other client's next update is of b/y alone.
  y.SetDouble(3.0);
  EXPECT_EQ(other->ReadText(), HexBytes("03 22 01") + DoubleBytes(3.0)) << other->LastError();

  auto late = ConnectCompact();
  EXPECT_EQ(SubscribeCompact(*late, "a"), snapshotOfA + DoubleBytes(2.0));
  // A new entry: every client of "a" is told of it with its first value, then hears of it
  // by id.
  Entry z{GetEntry(instance(), "a/z")};
  z.SetDouble(4.0);
  for (WsClient* c : {first.get(), second.get(), late.get()}) {
    EXPECT_EQ(c->ReadText(), HexBytes("03 10 02 03 'a/z' 22 02") + DoubleBytes(4.0))
        << c->LastError();
  }
  z.SetDouble(5.0);
  for (WsClient* c : {first.get(), second.get(), late.get()}) {
    EXPECT_EQ(c->ReadText(), HexBytes("03 22 02") + DoubleBytes(5.0)) << c->LastError();
  }
}

// An entry that has no value yet when a client subscribes is left out of the snapshot: its
// first value comes with its announcement, never by an id the client was not given.
TEST_F(CompactSession, AnEntryWithoutAValueAtTheSnapshotIsAnnouncedWithItsFirstValue) {
  Entry x{GetEntry(instance(), "a/x")};
  x.SetDouble(1.0);
  Entry empty{GetEntry(instance(), "a/w")};
  auto client = ConnectCompact();
  ASSERT_EQ(SubscribeCompact(*client, "a"),
            HexBytes("02 01 01 'a' 10 00 03 'a/x' 22 00") + DoubleBytes(1.0));
  empty.SetDouble(2.0);
  const auto update = client->ReadText();
  ASSERT_TRUE(update) << client->LastError();
  // Its id is the server's next one, whichever that is: the announcement names the path.
  ASSERT_GE(update->size(), 3u);
  const std::string id = update->substr(2, 1);
  EXPECT_EQ(*update, HexBytes("03 10") + id + HexBytes("03 'a/w' 22") + id + DoubleBytes(2.0));
}

// An update whose frame is larger than the stream's pending buffer (64 KiB) still goes out
// whole: a string just short of the size at which an update is split. (A frame was once
// taken only when it fitted beside the pending bytes, even with none pending, and this one
// never went.)
TEST_F(CompactSession, AnUpdateFrameLargerThanThePendingBufferGoesOut) {
  Entry big{GetEntry(instance(), "a/big")};
  big.SetString("small");
  auto client = ConnectCompact();
  SubscribeCompact(*client, "a");
  // Kind, tag, id, a 3-byte length and the string: 65535 bytes, the most an update holds
  // unsplit; with its 4-byte frame header, more than the 65536 pending bytes.
  const std::string text(65529, 'x');
  big.SetString(text);
  const auto update = client->ReadText();
  ASSERT_TRUE(update) << client->LastError();
  EXPECT_EQ(update->size(), 65535u);
  EXPECT_EQ(update->substr(0, 6), HexBytes("03 23 00 f9 ff 03"));
  EXPECT_EQ(update->substr(6), text);
}

// A burst of changes reaches several clients that share their updates: every one of them
// ends holding the burst's last value. Sharing a frame across collections (the generation
// never moving on) failed this test: every client stayed at the first value it was sent.
TEST_F(CompactSession, EveryClientSharingABurstEndsWithItsLastValue) {
  Entry x{GetEntry(instance(), "a/x")};
  x.SetDouble(0.0);
  std::vector<std::unique_ptr<WsClient>> clients;
  for (int i = 0; i < 4; ++i) {
    clients.push_back(ConnectCompact());
    SubscribeCompact(*clients.back(), "a");
  }
  constexpr double kLast = 3000.0;
  for (double v = 1.0; v <= kLast; v += 1.0) x.SetDouble(v);
  for (std::size_t i = 0; i < clients.size(); ++i) {
    // An update of a/x alone: 03 22 00, then the value's 8 bytes.
    std::string update;
    while (update != HexBytes("03 22 00") + DoubleBytes(kLast)) {
      const auto got = clients[i]->ReadText();
      ASSERT_TRUE(got) << "client " << i << " read " << update.size()
                       << " bytes last: " << clients[i]->LastError();
      update = *got;
    }
  }
}

// The tests below give one client (the "paced" one) an update just before the changes that
// matter, so that its next flush waits for the end of its period, while a quiet client
// takes the same changes at once and keeps its frame: the paced client's flush then comes
// in the same collection's generation, where the kept frame is offered to it. The period
// is long beside the steps in between, so the quiet client is served first; were it not
// (a very slow machine), each test still passes, only without offering the frame.
constexpr double kLongPeriod = 1.0;

// The update of a double at entry id `id` alone: kind, tag, id, the value's bytes.
std::string DoubleUpdate(std::string_view id, double value) {
  return HexBytes("03 22") + std::string{id} + DoubleBytes(value);
}

// Reads updates until one equals `expected`; false (with what came last) when none does
// before the client's read times out.
::testing::AssertionResult ReadsUntil(WsClient& client, const std::string& expected) {
  std::string last;
  while (last != expected) {
    const auto got = client.ReadText();
    if (!got) {
      return ::testing::AssertionFailure()
             << "last update " << ::testing::PrintToString(last) << ": " << client.LastError();
    }
    last = *got;
  }
  return ::testing::AssertionSuccess();
}

// A frame kept for one client's entries is never sent to a client due in the same
// generation with other entries. (Finding a kept frame whatever its entries failed this:
// the client of "b" was sent the update of a/x.)
TEST_F(CompactSession, AKeptFrameGoesOnlyToClientsDueWithItsEntries) {
  Entry x{GetEntry(instance(), "a/x")};
  x.SetDouble(1.0);
  Entry y{GetEntry(instance(), "b/y")};
  y.SetDouble(1.0);
  auto quiet = ConnectCompact();
  auto paced = ConnectCompact();
  SubscribeCompact(*quiet, "a");
  SubscribeCompact(*paced, "b");
  SetUpdateRate(instance(), kLongPeriod);
  y.SetDouble(2.0);
  ASSERT_TRUE(ReadsUntil(*paced, DoubleUpdate(HexBytes("01"), 2.0)));
  // The paced client's change waits for its period; the quiet one's goes now, and is kept.
  y.SetDouble(3.0);
  x.SetDouble(2.0);
  ASSERT_TRUE(ReadsUntil(*quiet, DoubleUpdate(HexBytes("00"), 2.0)));
  EXPECT_EQ(paced->ReadText(), DoubleUpdate(HexBytes("01"), 3.0)) << paced->LastError();
}

// A client that has not been told of an entry yet is announced it with the value, even
// when a client that knew it had the same update kept. (Offering the kept frame without
// checking what the client knows failed this: the paced client was sent the value by an
// id it had never been given.)
TEST_F(CompactSession, AClientNotYetToldOfAnEntryIsAnnouncedItBeforeAnyValue) {
  Entry x{GetEntry(instance(), "a/x")};
  x.SetDouble(1.0);
  Entry w{GetEntry(instance(), "a/w")};  // no value yet: not in the paced client's snapshot
  auto paced = ConnectCompact();
  SubscribeCompact(*paced, "a");
  SetUpdateRate(instance(), kLongPeriod);
  x.SetDouble(2.0);
  ASSERT_TRUE(ReadsUntil(*paced, DoubleUpdate(HexBytes("00"), 2.0)));
  // The first value of a/w waits for the paced client's period; a client that subscribes
  // now has it in its snapshot, and is sent the next value by id at once.
  w.SetDouble(1.0);
  auto quiet = std::make_unique<WsClient>(port(), CompactOptions());
  ASSERT_TRUE(quiet->ReadText());  // the hello, with the rate just set
  const std::string snapshot = SubscribeCompact(*quiet, "a");
  const auto named = snapshot.find("a/w");
  ASSERT_NE(named, std::string::npos) << ::testing::PrintToString(snapshot);
  const std::string id = snapshot.substr(named - 2, 1);
  w.SetDouble(2.0);
  ASSERT_TRUE(ReadsUntil(*quiet, DoubleUpdate(id, 2.0)));
  EXPECT_EQ(paced->ReadText(),
            HexBytes("03 10") + id + HexBytes("03 'a/w'") + DoubleUpdate(id, 2.0).substr(1))
      << paced->LastError();
}

// A frame kept in one generation is never sent after a newer change was collected: the
// paced client's last value is the latest. (Keeping one generation for ever failed this:
// the paced client was sent the quiet one's older frame, 1, and never heard of 2.)
TEST_F(CompactSession, AFrameOfAnOlderGenerationIsNeverSentAfterANewerChange) {
  Entry x{GetEntry(instance(), "a/x")};
  x.SetDouble(0.0);
  Entry y{GetEntry(instance(), "b/y")};
  y.SetDouble(0.0);
  auto quiet = ConnectCompact();
  auto paced = ConnectCompact();
  SubscribeCompact(*quiet, "a");
  SubscribeCompact(*paced, "a");
  SubscribeCompact(*paced, "b");
  SetUpdateRate(instance(), kLongPeriod);
  y.SetDouble(1.0);
  ASSERT_TRUE(ReadsUntil(*paced, DoubleUpdate(HexBytes("01"), 1.0)));
  // The quiet client is sent 1 at once, and keeps that frame; 2 comes in a later
  // collection, while the paced client still waits with a/x pending.
  x.SetDouble(1.0);
  ASSERT_TRUE(ReadsUntil(*quiet, DoubleUpdate(HexBytes("00"), 1.0)));
  x.SetDouble(2.0);
  EXPECT_TRUE(ReadsUntil(*paced, DoubleUpdate(HexBytes("00"), 2.0)));
  EXPECT_TRUE(ReadsUntil(*quiet, DoubleUpdate(HexBytes("00"), 2.0)));
}

// A change still pending when its client unsubscribes from its prefix is not sent to that
// client, nor the frame a client still subscribed kept for it. (Marking no subscription
// change for the next update failed this: the paced client was sent b/y after its ack.)
TEST_F(CompactSession, AChangePendingWhenItsPrefixIsUnsubscribedIsNotSent) {
  Entry x{GetEntry(instance(), "a/x")};
  x.SetDouble(0.0);
  Entry y{GetEntry(instance(), "b/y")};
  y.SetDouble(0.0);
  Entry z{GetEntry(instance(), "c/z")};
  z.SetDouble(0.0);
  auto quiet = ConnectCompact();
  auto paced = ConnectCompact();
  for (const char* prefix : {"a", "b"}) {
    SubscribeCompact(*quiet, prefix);
    SubscribeCompact(*paced, prefix);
  }
  SubscribeCompact(*paced, "c");
  SetUpdateRate(instance(), kLongPeriod);
  z.SetDouble(1.0);
  ASSERT_TRUE(ReadsUntil(*paced, DoubleUpdate(HexBytes("02"), 1.0)));
  y.SetDouble(1.0);
  x.SetDouble(1.0);
  std::string update;
  while (update.find(DoubleUpdate(HexBytes("00"), 1.0).substr(1)) == std::string::npos) {
    const auto got = quiet->ReadText();
    ASSERT_TRUE(got) << quiet->LastError();
    update = *got;
  }
  ASSERT_TRUE(paced->SendBinary(HexBytes("42 02 01 'b'")));
  // The ack, then a/x's changes alone (an update that went before the ack may hold b/y).
  ASSERT_TRUE(ReadsUntil(*paced, HexBytes("04 02")));
  x.SetDouble(2.0);
  const std::string ofY = HexBytes("22 01");
  for (update.clear(); update != DoubleUpdate(HexBytes("00"), 2.0);) {
    const auto got = paced->ReadText();
    ASSERT_TRUE(got) << paced->LastError();
    update = *got;
    EXPECT_EQ(update.find(ofY), std::string::npos) << ::testing::PrintToString(update);
  }
}

// Clients that share their update frames go on being served, each burst's last value
// reaching every one of them, while a client beside them that reads nothing is closed as
// too slow. (Closing no stalled client failed this: the one that read nothing was never
// closed.)
TEST_F(CompactSession, AStalledClientCostsTheClientsSharingFramesNothing) {
  const std::string filler(32 * 1024, 'x');
  constexpr int kBigEntries = 8;
  for (int i = 0; i < kBigEntries; ++i) {
    Entry{GetEntry(instance(), "a/big" + std::to_string(i))}.SetString(filler);
  }
  Entry marker{GetEntry(instance(), "a/marker")};
  marker.SetDouble(0.0);
  ClientOptions small = CompactOptions();
  small.receiveBuffer = 4096;
  auto stalled = std::make_unique<WsClient>(port(), small);
  ASSERT_TRUE(stalled->ReadText());
  SubscribeCompact(*stalled, "a");
  std::vector<std::unique_ptr<WsClient>> sharing;
  for (int i = 0; i < 3; ++i) {
    sharing.push_back(ConnectCompact());
    SubscribeCompact(*sharing.back(), "a");
  }
  const std::string markerId{static_cast<char>(kBigEntries)};
  bool closed = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds{60};
  for (int round = 1; !closed && std::chrono::steady_clock::now() < deadline; ++round) {
    const std::string content = std::to_string(round) + filler;
    for (int i = 0; i < kBigEntries; ++i) {
      Entry{FindEntry(instance(), "a/big" + std::to_string(i))}.SetString(content);
    }
    // A burst: only its last value need arrive, and it must.
    const double last = round * 100.0;
    for (double v = last - 99.0; v <= last; v += 1.0) marker.SetDouble(v);
    for (std::size_t i = 0; i < sharing.size(); ++i) {
      const std::string record = HexBytes("22") + markerId + DoubleBytes(last);
      std::string update;
      while (update.find(record) == std::string::npos) {
        const auto got = sharing[i]->ReadText();
        ASSERT_TRUE(got) << "client " << i << " was held up in round " << round << ": "
                         << sharing[i]->LastError();
        update = *got;
      }
    }
    const boost::json::object status = Status();
    for (const auto& c : status.at("clients").as_array()) {
      if (c.at("state") == "closing") closed = true;
    }
  }
  ASSERT_TRUE(closed) << "the client that reads nothing was never closed";
  while (stalled->ReadText()) {
  }
  EXPECT_EQ(stalled->CloseCode(), 1008);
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
  Entry p{GetEntry(instance(), "p")};
  p.SetDouble(1.0);
  p.AddListener([](const EntryNotification&) {}, kNotifyRemote);  // takes clients' writes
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
