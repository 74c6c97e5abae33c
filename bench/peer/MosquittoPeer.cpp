// The broker's side of the comparison: mosquitto on a free loopback port, the subscribers
// of libmosquitto on "bench/peer/#", and one publisher of values as text
// in this process (QoS 0, not retained). Coalescing, the publisher keeps each entry's latest value
// and publishes the changed ones every update interval, which is what our server does per client;
// relaying, it publishes every change at once.

#include <mosquitto.h>
#include <signal.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ChangeStream.h"
#include "PeerResult.h"
#include "ProcessCpu.h"
#include "testkit/ChildProcess.h"
#include "testkit/LoopbackPort.h"

namespace korvane::bench::peer {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The wildcard matches every topic below bench/peer, so one subscription covers all the topics
// PathOf makes; EntryOf sorts the messages out again.
constexpr const char* kTopics = "bench/peer/#";

// One MQTT client with its network thread; disconnected and freed when it goes.
class MqttClient {
 public:
  // Without an id the library makes one up, which keeps clients from clashing at the broker. The
  // context comes back as the void* of each callback.
  explicit MqttClient(void* context) : m_client(mosquitto_new(nullptr, true, context)) {}
  // The order matters: disconnecting lets the network thread end, stopping the loop joins it, and
  // only then may the client it was using be freed.
  ~MqttClient() {
    if (m_client == nullptr) return;
    if (m_connected) mosquitto_disconnect(m_client);
    if (m_looping) mosquitto_loop_stop(m_client, true);
    mosquitto_destroy(m_client);
  }
  // A copy would disconnect and destroy the same handle a second time.
  MqttClient(const MqttClient&) = delete;
  MqttClient& operator=(const MqttClient&) = delete;

  mosquitto* get() const noexcept { return m_client; }
  /// Connects to 127.0.0.1:`port` and starts the network thread; false on failure.
  bool Connect(std::uint16_t port) {
    if (m_client == nullptr) return false;
    // Both flags are kept because a connection whose network thread failed to start must still be
    // disconnected, but has no thread to stop. 60 is the keepalive in seconds.
    m_connected = mosquitto_connect(m_client, "127.0.0.1", port, 60) == MOSQ_ERR_SUCCESS;
    m_looping = m_connected && mosquitto_loop_start(m_client) == MOSQ_ERR_SUCCESS;
    return m_looping;
  }

 private:
  mosquitto* m_client;
  bool m_connected = false;
  bool m_looping = false;
};

// What each subscriber holds: held[entry] and its arrivals, written by its network thread.
struct Subscriber {
  // Atomic because RunMosquitto polls these while the network thread still writes. The arrivals
  // have no such protection and may be read only once that thread is joined.
  std::array<std::atomic<double>, kEntries> held{};
  std::atomic<bool> subscribed{false};
  std::vector<Arrival> arrivals;
};

// Runs on the network thread when the broker acknowledges the subscription; RunMosquitto waits for
// this flag before it goes on.
void OnSubscribed(mosquitto*, void* context, int, int, const int*) {
  static_cast<Subscriber*>(context)->subscribed = true;
}

void OnMessage(mosquitto*, void* context, const mosquitto_message* message) {
  const std::size_t e = EntryOf(message->topic);
  // The payload is not null-terminated, so it is copied for strtod; at most 63 bytes leave room
  // for the terminator. Messages of other topics or sizes are dropped without a trace.
  if (e >= kEntries || message->payloadlen <= 0 || message->payloadlen >= 64) return;
  char text[64];
  std::memcpy(text, message->payload, static_cast<std::size_t>(message->payloadlen));
  text[message->payloadlen] = '\0';
  const double value = std::strtod(text, nullptr);
  auto* subscriber = static_cast<Subscriber*>(context);
  subscriber->held[e].store(value);
  // The value itself tells which change it came from: 7.5 is change 7, whose due time Staleness
  // can work out.
  subscriber->arrivals.push_back({Clock::now(), ChangeOf(value)});
}

bool Publish(mosquitto* publisher, std::size_t entry, double value) {
  char text[32];
  // Seventeen significant digits bring a double back exactly, which the comparison with
  // LastValueOf relies on.
  const int length = std::snprintf(text, sizeof text, "%.17g", value);
  return mosquitto_publish(publisher, nullptr, PathOf(entry).c_str(), length, text, 0, false) ==
         MOSQ_ERR_SUCCESS;
}

// A broker of its own: a config file in a fresh temporary folder, removed when it goes.
class Broker {
 public:
  bool Start(const std::string& program, std::string& error) {
    // A writable array, since mkdtemp replaces the X's in place.
    char folder[] = "/tmp/korvane-peer-XXXXXX";
    if (::mkdtemp(folder) == nullptr) {
      error = "cannot make a temporary folder";
      return false;
    }
    m_folder = folder;
    m_port = testkit::UnusedLoopbackPort();
    const std::string config = m_folder + "/mosquitto.conf";
    // The temporary stream is closed at the end of this statement, so the whole file is written
    // before the broker starts and reads it.
    std::ofstream{config} << "listener " << m_port << " 127.0.0.1\n"
                          << "allow_anonymous true\npersistence false\n"
                          << "log_dest stderr\nlog_type error\n";
    auto process = korvane::testing::ChildProcess::Start({program, "-c", config}, true, error);
    if (!process) return false;
    m_process.emplace(std::move(*process));
    // Ready once a client can connect.
    const auto deadline = Clock::now() + 10s;
    while (Clock::now() < deadline) {
      mosquitto* probe = mosquitto_new(nullptr, true, nullptr);
      const bool up = mosquitto_connect(probe, "127.0.0.1", m_port, 5) == MOSQ_ERR_SUCCESS;
      if (up) mosquitto_disconnect(probe);
      mosquitto_destroy(probe);
      if (up) return true;
      // A broker that has already exited will not come up, so its error output is reported without
      // sitting out the ten seconds.
      if (!m_process->Running()) break;
      std::this_thread::sleep_for(20ms);
    }
    error = "mosquitto did not start listening on port " + std::to_string(m_port) + ": " +
            m_process->Errors();
    return false;
  }
  // The process is ended before its folder is removed. The folder goes even if Start failed after
  // making it, and the error code keeps the removal from throwing in a destructor.
  ~Broker() {
    if (m_process) {
      m_process->Signal(SIGTERM);
      m_process->Finish(5s);
    }
    std::error_code ec;
    if (!m_folder.empty()) std::filesystem::remove_all(m_folder, ec);
  }
  std::uint16_t port() const noexcept { return m_port; }
  pid_t pid() const noexcept { return m_process ? m_process->pid() : -1; }
  /// What the broker wrote on its standard error so far.
  std::string Errors() const { return m_process ? m_process->Errors() : std::string{}; }

 private:
  std::string m_folder;
  std::uint16_t m_port = 0;
  std::optional<korvane::testing::ChildProcess> m_process;
};

// Polls every 5 ms and tests the condition before the deadline, so one that already holds succeeds
// without sleeping.
bool WaitUntil(Clock::duration limit, const auto& done) {
  const auto deadline = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

}  // namespace

PeerResult RunMosquitto(const std::string& program, bool coalesce, std::size_t count) {
  PeerResult result;
  result.subscribers = count;
  mosquitto_lib_init();
  {
    // The inner block makes the broker and all clients go before the library is cleaned up at the
    // end.
    Broker broker;
    if (!broker.Start(program, result.error)) {
      mosquitto_lib_cleanup();
      return result;
    }
    // Declared before the clients, so destroyed after them: the network threads write into these
    // objects. Holding them by pointer keeps their addresses fixed while the vector grows.
    std::vector<std::unique_ptr<Subscriber>> subscribers;
    std::vector<std::unique_ptr<MqttClient>> clients;
    for (std::size_t i = 0; i < count; ++i) {
      subscribers.push_back(std::make_unique<Subscriber>());
      // No change sets a negative value, so an entry that never arrived cannot pass for a received
      // one.
      for (auto& held : subscribers.back()->held) held = -1.0;
      clients.push_back(std::make_unique<MqttClient>(subscribers.back().get()));
      // Both callbacks are set before Connect starts the network thread, so no acknowledgement or
      // message can come too early for them.
      mosquitto_subscribe_callback_set(clients.back()->get(), OnSubscribed);
      mosquitto_message_callback_set(clients.back()->get(), OnMessage);
      if (!clients.back()->Connect(broker.port()) ||
          mosquitto_subscribe(clients.back()->get(), nullptr, kTopics, 0) != MOSQ_ERR_SUCCESS) {
        result.error = "a subscriber cannot connect to mosquitto";
        break;
      }
      // One at a time, as ours connect: a thousand at once overflow the broker's backlog.
      if (!WaitUntil(10s, [&] { return subscribers.back()->subscribed.load(); })) {
        result.error = "subscriber " + std::to_string(i) + "'s subscription was not confirmed";
        break;
      }
    }
    MqttClient publisher{nullptr};
    if (result.error.empty() && !publisher.Connect(broker.port()))
      result.error = "the publisher cannot connect to mosquitto";
    if (result.error.empty() && !WaitUntil(60s, [&] {
          for (const auto& s : subscribers)
            if (!s->subscribed) return false;
          return true;
        })) {
      std::size_t confirmed = 0;
      for (const auto& s : subscribers) {
        if (s->subscribed) ++confirmed;
      }
      result.error = "only " + std::to_string(confirmed) + " of the subscribers' " +
                     std::to_string(count) + " subscriptions were confirmed: " + broker.Errors();
    }

    if (result.error.empty()) {
      std::array<double, kEntries> latest{};
      std::array<bool, kEntries> dirty{};
      const CpuTime before = ReadCpuTime(broker.pid());
      const auto start = Clock::now();
      auto nextTick = start + kUpdateInterval;
      bool published = true;
      // Publish stands left of && so that one failure does not keep the remaining entries from
      // being sent.
      const auto flush = [&] {
        for (std::size_t e = 0; e < kEntries; ++e) {
          if (dirty[e]) published = Publish(publisher.get(), e, latest[e]) && published;
          dirty[e] = false;
        }
      };
      for (long long k = 0; k < kChanges; ++k) {
        const auto due = start + k * kPeriod;
        // A tick goes before a change due at the same moment. The first, at 50 ms, precedes change
        // 50 and covers changes 0 to 49, of which the 20 entries still hold 30 to 49. One tick per
        // change is enough, as changes come every millisecond.
        if (coalesce && nextTick <= due) {
          std::this_thread::sleep_until(nextTick);
          flush();
          nextTick += kUpdateInterval;
        }
        std::this_thread::sleep_until(due);
        const auto e = static_cast<std::size_t>(k) % kEntries;
        if (coalesce) {
          latest[e] = ValueOf(k);
          dirty[e] = true;
        } else {
          published = Publish(publisher.get(), e, ValueOf(k)) && published;
        }
      }
      // Sends what changed since the last tick, which came before change 5950. When relaying,
      // nothing is dirty and this does nothing.
      flush();
      const CpuTime after = ReadCpuTime(broker.pid());
      result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
      result.cpuStatSeconds = after.statSeconds - before.statSeconds;
      result.cpuSchedSeconds = after.schedSeconds - before.schedSeconds;
      if (!published) result.error = "the publisher could not publish every value";
      // Entry 0 must end at 5980.5 and entry 19 at 5999.5. QoS 0 messages are not sent again, so a
      // lost last value shows as allReceived staying false after 20 seconds, without an error.
      result.allReceived = WaitUntil(20s, [&] {
        for (const auto& s : subscribers) {
          for (std::size_t e = 0; e < kEntries; ++e)
            if (s->held[e].load() != LastValueOf(e)) return false;
        }
        return true;
      });
      // Every network thread is joined before the arrivals are read.
      clients.clear();
      std::vector<std::vector<Arrival>> arrivals;
      for (auto& s : subscribers) arrivals.push_back(std::move(s->arrivals));
      // Coalescing counts towards the age: change 30, sent at the 50 ms tick, is at least 20 ms
      // old on arrival.
      result.staleness = Staleness(arrivals, start);
    }
    // Already empty after a full run; this serves the runs that an error cut short.
    clients.clear();  // disconnects and joins every network thread before the broker stops
  }
  mosquitto_lib_cleanup();
  return result;
}

}  // namespace korvane::bench::peer
