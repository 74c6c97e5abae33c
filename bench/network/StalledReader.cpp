// ostrel-stalled-reader-bench: what a client that subscribes and then never reads costs the
// server. 200 entries of 2 kB under "sim" change every 50 ms; a healthy client measures the
// latency of each round's first change, first alone, then beside a stalled one (a raw
// socket with a small receive buffer that subscribes to "sim" and reads nothing). Prints
// the resident memory the stalled client adds, both phases' latency percentiles, and
// whether the server closed the stalled client. Run by hand: ostrel-stalled-reader-bench
// [seconds per phase, default 60].

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Percentiles.h"
#include "ostrel/HandleFunctions.h"
#include "ostrel/ServerOptions.h"
#include "ostrel/client/Client.h"

namespace {
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kEntries = 200;
constexpr std::size_t kEntryBytes = 2048;
constexpr auto kRound = 50ms;

std::size_t ResidentBytes() {
  std::ifstream statm{"/proc/self/statm"};
  std::size_t pages = 0;
  std::size_t resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// A masked text frame, as a client must send.
std::string TextFrame(const std::string& payload) {
  std::string out{static_cast<char>(0x81), static_cast<char>(0x80 | payload.size())};
  const char key[4] = {1, 2, 3, 4};
  out.append(key, 4);
  for (std::size_t i = 0; i < payload.size(); ++i)
    out += static_cast<char>(payload[i] ^ key[i % 4]);
  return out;
}

// Connects, upgrades and subscribes to "sim", then reads nothing more. -1 on failure.
int StalledReader(unsigned int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  const int small = 4096;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  const std::string request =
      "GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
  const std::string subscribe = TextFrame(R"({"op":"subscribe","id":1,"prefix":"sim"})");
  // Frames may follow only the server's answer to the upgrade: read its head first.
  std::string head;
  char c = 0;
  bool ok = ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(request.size());
  while (ok && head.size() < 8192 && head.find("\r\n\r\n") == std::string::npos) {
    ok = ::recv(fd, &c, 1, 0) == 1;
    head += c;
  }
  ok = ok && head.starts_with("HTTP/1.1 101") &&
       ::send(fd, subscribe.data(), subscribe.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(subscribe.size());
  if (!ok) {
    ::close(fd);
    return -1;
  }
  return fd;
}

struct Phase {
  std::vector<double> latencyMs;
  std::size_t peakResident = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
  const ostrel::InstanceHandle instance = ostrel::CreateInstance();
  ostrel::ServerOptions options;
  options.port = 0;
  options.updateRate = 0.01;
  ostrel::StartServer(instance, options);
  const ostrel::ServerStatus status = ostrel::GetServerStatus(instance);
  if (!status.running) {
    std::fprintf(stderr, "stalled-reader: the server did not start: %s\n", status.error.c_str());
    return 1;
  }

  std::vector<ostrel::EntryHandle> entries;
  for (int i = 0; i < kEntries; ++i) {
    entries.push_back(ostrel::GetEntry(instance, "sim/e" + std::to_string(i)));
    ostrel::SetEntryValue(entries.back(), ostrel::Value::MakeString(std::string(kEntryBytes, 'x')));
  }

  // The setter: round r writes "r:" then filler into every entry, e0 first.
  std::mutex mutex;
  std::vector<Clock::time_point> setAt;
  std::atomic<bool> stop{false};
  std::thread setter{[&] {
    for (int round = 0; !stop.load(); ++round) {
      {
        std::lock_guard lock{mutex};
        setAt.push_back(Clock::now());
      }
      std::string text = std::to_string(round) + ":";
      text.resize(kEntryBytes, 'x');
      for (const ostrel::EntryHandle e : entries)
        ostrel::SetEntryValue(e, ostrel::Value::MakeString(text));
      std::this_thread::sleep_for(kRound);
    }
  }};

  ostrel::client::Client healthy;
  if (!healthy.Connect("127.0.0.1", static_cast<std::uint16_t>(status.port), 5s) ||
      !healthy.Subscribe("sim", 5s)) {
    std::fprintf(stderr, "stalled-reader: the healthy client could not subscribe\n");
    return 1;
  }
  const auto measure = [&](Phase& phase, const std::function<void()>& sample) {
    const auto end = Clock::now() + std::chrono::seconds{seconds};
    auto nextSample = Clock::now();
    while (Clock::now() < end) {
      auto update = healthy.NextUpdate(1s);
      const auto now = Clock::now();
      if (update) {
        for (const auto& e : *update) {
          if (e.path != "sim/e0") continue;
          const int round = std::atoi(std::string{e.value->GetString()}.c_str());
          std::lock_guard lock{mutex};
          if (round >= 0 && static_cast<std::size_t>(round) < setAt.size()) {
            phase.latencyMs.push_back(std::chrono::duration<double, std::milli>(
                                          now - setAt[static_cast<std::size_t>(round)])
                                          .count());
          }
        }
      }
      if (now >= nextSample) {
        phase.peakResident = std::max(phase.peakResident, ResidentBytes());
        sample();
        nextSample = now + 100ms;
      }
    }
  };

  Phase alone;
  measure(alone, [] {});
  const int stalledFd = StalledReader(status.port);
  if (stalledFd < 0) {
    std::fprintf(stderr, "stalled-reader: the stalled client could not connect\n");
    return 1;
  }
  Phase beside;
  std::size_t mostClients = 0;
  std::size_t fewestClients = 99;
  measure(beside, [&] {
    const std::size_t clients = ostrel::GetServerStatus(instance).clients;
    mostClients = std::max(mostClients, clients);
    fewestClients = std::min(fewestClients, clients);
  });
  stop.store(true);
  setter.join();

  const korvane::bench::Summary a = korvane::bench::Summarize(alone.latencyMs);
  const korvane::bench::Summary b = korvane::bench::Summarize(beside.latencyMs);
  std::printf("stalled reader, %d entries x %zu B every %lld ms, %d s per phase\n", kEntries,
              kEntryBytes, static_cast<long long>(kRound.count()), seconds);
  std::printf("  resident memory: %.1f MiB alone, %.1f MiB with the stalled client (+%.0f kB)\n",
              static_cast<double>(alone.peakResident) / 1048576.0,
              static_cast<double>(beside.peakResident) / 1048576.0,
              (static_cast<double>(beside.peakResident) - static_cast<double>(alone.peakResident)) /
                  1024.0);
  std::printf(
      "  healthy client's change latency, ms: alone p50 %.2f p99 %.2f; beside p50 %.2f "
      "p99 %.2f\n",
      a.p50, a.p99, b.p50, b.p99);
  std::printf("  stalled client %s (sessions seen: %zu at most, %zu at least)\n",
              mostClients == 2 && fewestClients == 1 ? "was closed" : "was NOT closed", mostClients,
              fewestClients);
  ::close(stalledFd);
  healthy.Close();
  ostrel::DestroyInstance(instance);
  return 0;
}
