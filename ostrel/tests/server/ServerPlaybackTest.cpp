// A replay's playback as Foxglove clients over 127.0.0.1 see it: time that never goes back
// for a client that joins at any moment, and playbackState only for a client that has
// sent a playbackControlRequest.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../replay/SmallRecording.h"
#include "TestClient.h"
#include "ostrel/HandleFunctions.h"
#include "ostrel/Replay.h"
#include "testkit/ScratchFolder.h"
#include "testkit/WaitUntil.h"

namespace ostrel::testing {
namespace {

using namespace std::chrono_literals;
using replay_testing::kSecond;
using replay_testing::kStart;

constexpr std::uint8_t kTime = 0x02;
constexpr std::uint8_t kPlaybackState = 0x05;

// Five minutes of a counter that changes every second, beside a hundred tables of twenty
// entries that keep their first values: a tree whose channels take a joining Foxglove
// session a while to advertise, as a robot's do.
std::vector<replay_testing::Change> LongRun() {
  std::vector<replay_testing::Change> changes;
  std::uint32_t index = 1;
  for (int table = 0; table < 100; ++table) {
    for (int entry = 0; entry < 20; ++entry) {
      changes.push_back({kStart, index++,
                         "sim/T/T" + std::to_string(table) + "/e" + std::to_string(entry),
                         Value::MakeDouble(entry)});
    }
  }
  for (std::uint64_t s = 0; s <= 300; ++s) {
    changes.push_back(
        {kStart + s * kSecond, 0, "sim/A/x", Value::MakeDouble(static_cast<double>(s))});
  }
  return changes;
}

std::uint64_t U64At(const std::string& bytes, std::size_t at) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    value |= std::uint64_t{static_cast<unsigned char>(bytes[at + i])} << (8 * i);
  }
  return value;
}

// A playbackControlRequest: pause or play, at speed 1, with an optional seek.
std::string ControlRequest(bool play, std::optional<std::uint64_t> seekNs, std::string_view id) {
  std::string out;
  out.push_back(0x03);
  out.push_back(play ? 0 : 1);
  const float speed = 1.0F;
  char speedBytes[4];
  std::memcpy(speedBytes, &speed, 4);
  out.append(speedBytes, 4);
  out.push_back(seekNs ? 1 : 0);
  for (std::size_t i = 0; i < 8; ++i) {
    out.push_back(static_cast<char>((seekNs.value_or(0) >> (8 * i)) & 0xFF));
  }
  for (std::size_t i = 0; i < 4; ++i) {
    out.push_back(static_cast<char>((id.size() >> (8 * i)) & 0xFF));
  }
  out.append(id);
  return out;
}

bool IsBinary(const std::string& message, std::uint8_t opcode) {
  return !message.empty() && static_cast<std::uint8_t>(message[0]) == opcode;
}

class ServerPlayback : public ::testing::Test {
 protected:
  void Serve(const std::vector<replay_testing::Change>& changes, const ReplayOptions& options) {
    ASSERT_NO_FATAL_FAILURE(replay_testing::Record(m_path, changes));
    m_instance = CreateInstance();
    auto opened = Replay::Open(m_instance, m_path, options);
    ASSERT_TRUE(opened) << opened.error().message;
    m_replay = std::move(opened).value();
    StartServer(m_instance, "", "", 0);
    const ServerStatus status = GetServerStatus(m_instance);
    ASSERT_TRUE(status.running) << status.error;
    m_port = status.port;
    m_replay->Start();
  }
  void TearDown() override {
    StopServer(m_instance);
    m_replay.reset();
    if (m_instance != 0) DestroyInstance(m_instance);
  }

  std::unique_ptr<WsClient> ConnectFoxglove() {
    ClientOptions options;
    options.target = "/";
    options.headers = {{"Sec-WebSocket-Protocol", "foxglove.websocket.v1"}};
    auto client = std::make_unique<WsClient>(m_port, std::move(options));
    EXPECT_TRUE(client->Connected()) << "refused with HTTP " << client->RefusedStatus();
    return client;
  }

  korvane::testing::ScratchFolder m_folder;
  std::filesystem::path m_path = m_folder.path() / "run.mcap";
  InstanceHandle m_instance = 0;
  unsigned int m_port = 0;
  std::unique_ptr<Replay> m_replay;
};

// Without the join's mark (each session starting from the link's last tell, dropping the
// ticks told before it), every one of ten runs had one to four of its 320 joins see their
// first time message followed by an older one.
TEST_F(ServerPlayback, TimeNeverGoesBackForClientsThatJoinWhilePlayingAtTenTimes) {
  ASSERT_NO_FATAL_FAILURE(Serve(LongRun(), {.speed = 10.0}));
  constexpr int kWaves = 8;
  constexpr int kClientsPerWave = 40;  // below the server's 64 clients at once
  constexpr int kTimesPerClient = 4;
  // Each client's time messages, joined a wave at a time, all of a wave at once.
  std::vector<std::vector<std::uint64_t>> times(kWaves * kClientsPerWave);
  std::vector<std::string> failures(times.size());
  for (int wave = 0; wave < kWaves; ++wave) {
    std::vector<std::thread> joining;
    for (int i = 0; i < kClientsPerWave; ++i) {
      const std::size_t slot = static_cast<std::size_t>(wave * kClientsPerWave + i);
      joining.emplace_back([&, slot] {
        auto client = ConnectFoxglove();
        const bool enough = testkit::WaitUntil(20s, [&] {
          const auto message = client->ReadText(1s);
          if (message && IsBinary(*message, kTime) && message->size() == 9) {
            times[slot].push_back(U64At(*message, 1));
          }
          return times[slot].size() > kTimesPerClient || !client->Connected();
        });
        if (!enough || !client->Connected()) failures[slot] = client->LastError();
      });
    }
    for (std::thread& t : joining) t.join();
  }
  int joined = 0;
  for (std::size_t slot = 0; slot < times.size(); ++slot) {
    SCOPED_TRACE("client " + std::to_string(slot));
    EXPECT_EQ(failures[slot], "");
    for (std::size_t t = 1; t < times[slot].size(); ++t) {
      EXPECT_GE(times[slot][t], times[slot][t - 1])
          << "time message " << t << " went back by " << (times[slot][t - 1] - times[slot][t])
          << " ns";
    }
    if (times[slot].size() > kTimesPerClient) ++joined;
  }
  EXPECT_EQ(joined, kWaves * kClientsPerWave);
  // Still within the recording: no wrap or end came in between.
  EXPECT_EQ(m_replay->Status().phase, PlaybackPhase::kPlaying);
}

// Without the gate, the watcher got the controller's pause and seek as playbackState
// messages before their time message.
TEST_F(ServerPlayback, StatesReachOnlyAClientThatSentAPlaybackControlRequest) {
  ASSERT_NO_FATAL_FAILURE(Serve(replay_testing::RecordedRun(), {.paused = true}));
  auto controller = ConnectFoxglove();
  auto watcher = ConnectFoxglove();
  // Reads `client` until a time message at `timeNs`; returns how many playbackStates came
  // before it, or nullopt when none came in time.
  const auto statesBeforeTime = [](WsClient& client, std::uint64_t timeNs) {
    std::optional<int> states;
    int seen = 0;
    testkit::WaitUntil(20s, [&] {
      const auto message = client.ReadText(1s);
      if (!message) return !client.Connected();
      if (IsBinary(*message, kPlaybackState)) ++seen;
      if (IsBinary(*message, kTime) && U64At(*message, 1) == timeNs) states = seen;
      return states.has_value();
    });
    return states;
  };

  // Others seek and play: the watcher follows the time and hears of no state.
  const std::uint64_t at7 = kStart + 7 * kSecond;
  ASSERT_TRUE(controller->SendBinary(ControlRequest(false, at7, "seek")));
  EXPECT_EQ(statesBeforeTime(*controller, at7), 1);
  EXPECT_EQ(statesBeforeTime(*watcher, at7), 0);
  m_replay->Seek(2.0);
  EXPECT_EQ(statesBeforeTime(*watcher, kStart + 2 * kSecond), 0);

  // Once it has sent a request of its own, it hears of its answer and of every later change.
  const std::uint64_t at4 = kStart + 4 * kSecond;
  ASSERT_TRUE(watcher->SendBinary(ControlRequest(false, at4, "mine")));
  EXPECT_EQ(statesBeforeTime(*watcher, at4), 1);
  // Each change before the tick that follows it: without the fanout's own queue, a command
  // of a client (told on the I/O thread) reached the others after the tick the replay's
  // thread posted meanwhile in one seek of four, and was then dropped as stale.
  for (std::uint64_t seek = 0; seek < 20; ++seek) {
    SCOPED_TRACE("seek " + std::to_string(seek));
    const std::uint64_t at = kStart + (seek % 2 == 0 ? 9 : 1) * kSecond;
    ASSERT_TRUE(controller->SendBinary(ControlRequest(false, at, "again")));
    EXPECT_EQ(statesBeforeTime(*watcher, at), 1);
  }
}

}  // namespace
}  // namespace ostrel::testing
