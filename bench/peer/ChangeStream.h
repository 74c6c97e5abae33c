#pragma once

// The change stream both servers relay: kRate changes a second, round robin over kEntries
// double entries, for kLength. Change k sets entry k % kEntries to ValueOf(k), due kPeriod
// * k after the start, so that every subscriber's last values are known beforehand.

#include <chrono>
#include <cstddef>
#include <string>

namespace korvane::bench::peer {

inline constexpr std::size_t kEntries = 20;
inline constexpr long long kRate = 1000;
inline constexpr std::chrono::seconds kLength{6};
inline constexpr long long kChanges = kRate * kLength.count();
inline constexpr std::chrono::nanoseconds kPeriod{1'000'000'000 / kRate};
/// The subscribers of the like-for-like comparison, and of the run at scale.
inline constexpr std::size_t kSubscribers = 50;
inline constexpr std::size_t kManySubscribers = 1000;
/// The most MQTT subscribers this program holds: libmosquitto waits on its descriptors with
/// select(), which takes none numbered 1024 or more, and each client holds three.
inline constexpr std::size_t kMostMqttSubscribers = 300;
/// The update interval of our server and the coalescing tick of the broker's publisher.
inline constexpr std::chrono::milliseconds kUpdateInterval{50};
/// What every subscriber covers, and the entries' common prefix.
inline constexpr const char* kPrefix = "bench/peer";

inline double ValueOf(long long change) { return 0.5 + static_cast<double>(change); }
/// The change that set `value`.
inline long long ChangeOf(double value) { return static_cast<long long>(value - 0.5); }
/// The value entry `entry` holds once the whole stream has gone by.
inline double LastValueOf(std::size_t entry) {
  const auto n = static_cast<long long>(kEntries);
  const long long last = kChanges - 1;
  const long long k = last - ((last % n - static_cast<long long>(entry) + n) % n);
  return ValueOf(k);
}
/// "bench/peer/e07", the path of an entry and the broker's topic for it.
inline std::string PathOf(std::size_t entry) {
  std::string path = std::string(kPrefix) + "/e00";
  path[path.size() - 2] = static_cast<char>('0' + entry / 10);
  path[path.size() - 1] = static_cast<char>('0' + entry % 10);
  return path;
}
/// The entry a path or topic names, or kEntries when it names none.
inline std::size_t EntryOf(std::string_view path) {
  const std::string_view head = "bench/peer/e";
  if (path.size() != head.size() + 2 || path.substr(0, head.size()) != head) return kEntries;
  const char tens = path[head.size()];
  const char ones = path[head.size() + 1];
  if (tens < '0' || tens > '9' || ones < '0' || ones > '9') return kEntries;
  const auto entry =
      static_cast<std::size_t>(tens - '0') * 10 + static_cast<std::size_t>(ones - '0');
  return entry < kEntries ? entry : kEntries;
}

}  // namespace korvane::bench::peer
