// A replay's figures, on a 10-minute recording of the demo robot's shape written over
// simulated time by the recording's file writer: 81 tables as the demo robot publishes them
// (8 that change at 8 to 33 Hz, as its motors, encoders and match clock do, and 73 that
// change every 2 s), 5 entries each.
//  - start-up to the first snapshot: `ostrel replay FILE --paused` started as a process
//    until a client holds the whole tree's snapshot (fastest and median of 5);
//  - peak memory (VmHWM) of that process after 3 s of playing at 10x;
//  - the time a seek takes (Replay::Seek, which sets every table before it returns): near
//    (1 s on), far (9 minutes on) and backwards (9 minutes back), median of 21 each.
//
// Run: build/release/bench/replay/replay_bench

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "Summary.h"
#include "ostrel/HandleFunctions.h"
#include "ostrel/Replay.h"
#include "ostrel/client/Client.h"
#include "recording/RecordingFile.h"
#include "recording/RecordingMetadata.h"
#include "testkit/ChildProcess.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using korvane::bench::PrintSummary;

constexpr std::uint64_t kStartNs = 1'700'000'000'000'000'000;
constexpr std::uint64_t kSecondNs = 1'000'000'000;
constexpr std::uint64_t kRecordedSeconds = 600;
constexpr int kTables = 81;
constexpr int kEntriesPerTable = 5;
// The demo robot's busy tables, in changes a second (measured on a live run).
constexpr double kFastRates[] = {33, 33, 33, 32, 24, 17, 14, 8};
constexpr double kSlowRate = 0.5;

std::string TablePath(int table) {
  static const char* families[] = {"PWM", "DIO", "AI", "Encoder", "Relay", "AO", "dPWM"};
  const char* family = families[table % 7];
  return std::string{"sim/"} + family + "/" + family + std::to_string(table / 7);
}

struct Change {
  std::uint64_t timeNs;
  int table;
};

// Writes the recording; returns false, having said why, when it cannot.
bool WriteRecording(const std::filesystem::path& file) {
  using namespace ostrel::detail;
  mcap::WriterOptions options;
  options.overwrite = true;
  auto opened = recording::RecordingFile::Open(file, options, recording::StartMetadata({}));
  if (!opened) {
    std::fprintf(stderr, "replay_bench: %s\n", opened.error().message.c_str());
    return false;
  }
  recording::RecordingFile& out = opened.value();
  std::vector<std::string> paths;
  for (int t = 0; t < kTables; ++t) {
    for (int e = 0; e < kEntriesPerTable; ++e) {
      paths.push_back(TablePath(t) + "/field" + std::to_string(e));
    }
  }
  std::vector<Change> changes;
  for (int t = 0; t < kTables; ++t) {
    const double rate = t < 8 ? kFastRates[t] : kSlowRate;
    const auto step = static_cast<std::uint64_t>(static_cast<double>(kSecondNs) / rate);
    // Every table starts with all its entries; later changes touch one entry.
    for (std::uint64_t at = 0; at <= kRecordedSeconds * kSecondNs; at += step) {
      changes.push_back({kStartNs + at, t});
    }
  }
  std::sort(changes.begin(), changes.end(),
            [](const Change& a, const Change& b) { return a.timeNs < b.timeNs; });
  std::vector<std::uint32_t> counts(kTables, 0);
  for (const Change& change : changes) {
    const std::uint32_t n = counts[static_cast<std::size_t>(change.table)]++;
    const int first = n == 0 ? 0 : static_cast<int>(n % kEntriesPerTable);
    const int last = n == 0 ? kEntriesPerTable : first + 1;
    for (int e = first; e < last; ++e) {
      const auto index = static_cast<std::uint32_t>(change.table * kEntriesPerTable + e);
      const double value = std::round(std::sin(static_cast<double>(n) * 1e-2) * 1e4) / 1e4;
      const mcap::Status written =
          out.Change({index, paths[index], false, ostrel::Value::MakeDouble(value)}, change.timeNs,
                     change.timeNs);
      if (!written) {
        std::fprintf(stderr, "replay_bench: %s\n", written.error().message.c_str());
        return false;
      }
    }
  }
  return static_cast<bool>(out.Close(recording::EndMetadata({})));
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

long PeakKilobytes(pid_t pid) {
  std::ifstream status{"/proc/" + std::to_string(pid) + "/status"};
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

struct StartUp {
  double seconds = -1;
  long peakKilobytes = -1;
};

// Starts the replay program on the file and waits for a client's snapshot of everything;
// with `play`, then plays at 10x for 3 s and reads the process's peak memory.
StartUp StartReplay(const std::filesystem::path& file, std::size_t expectedEntries, bool play) {
  using korvane::testing::ChildProcess;
  StartUp result;
  const auto begin = Clock::now();
  std::string error;
  auto child = ChildProcess::Start({OSTREL_CLI_PATH, "replay", file.string(), "--paused"}, true,
                                   error, {{"OSTREL_PORT", "0"}});
  if (!child) {
    std::fprintf(stderr, "replay_bench: %s\n", error.c_str());
    return result;
  }
  const auto line = child->WaitForErrorLine("ostrel replay: serving on ", 30s);
  const auto colon = line ? line->find(':', line->find("//127")) : std::string::npos;
  if (colon == std::string::npos) {
    std::fprintf(stderr, "replay_bench: no serving line: %s\n", child->Errors().c_str());
    return result;
  }
  const auto port = static_cast<std::uint16_t>(std::stoul(line->substr(colon + 1)));
  ostrel::client::Client client;
  if (client.Connect("127.0.0.1", port, 10s)) {
    auto snapshot = client.Subscribe("", 10s);
    if (!snapshot || snapshot->size() < expectedEntries) {
      std::fprintf(stderr, "replay_bench: the snapshot held %zu entries, not %zu\n",
                   snapshot ? snapshot->size() : 0, expectedEntries);
    } else {
      result.seconds = Seconds(Clock::now() - begin);
    }
  }
  if (play) {
    (void)client.Set("replay/speed", *ostrel::Value::MakeDouble(10), 5s);
    (void)client.Set("replay/playing", *ostrel::Value::MakeBoolean(true), 5s);
    const auto until = Clock::now() + 3s;
    while (Clock::now() < until) (void)client.NextUpdate(100ms);
    result.peakKilobytes = PeakKilobytes(child->pid());
  }
  client.Close();
  child->Signal(SIGTERM);
  child->Finish(20s);
  return result;
}

// Median seconds of Replay::Seek between `from` and `to`, the replay put at `from` first.
double SeekSeconds(ostrel::Replay& replay, double from, double to) {
  std::vector<double> taken;
  for (int i = 0; i < 21; ++i) {
    replay.Seek(from);
    const auto begin = Clock::now();
    replay.Seek(to);
    taken.push_back(Seconds(Clock::now() - begin));
  }
  return Median(taken);
}

}  // namespace

int main() {
  const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                     ("replay_bench-" + std::to_string(::getpid()) + ".mcap");
  const auto writeBegin = Clock::now();
  if (!WriteRecording(file)) return 1;
  std::printf("a 10-minute recording of %d tables: %.1f MB, written in %.1f s\n", kTables,
              static_cast<double>(std::filesystem::file_size(file)) / 1e6,
              Seconds(Clock::now() - writeBegin));
  const std::size_t entries = kTables * kEntriesPerTable + 9;  // and the replay table's

  std::vector<double> startUps;
  for (int i = 0; i < 5; ++i) startUps.push_back(StartReplay(file, entries, false).seconds);
  const StartUp played = StartReplay(file, entries, true);
  std::printf("start-up to the first snapshot: fastest %.0f ms, median %.0f ms\n",
              *std::min_element(startUps.begin(), startUps.end()) * 1e3, Median(startUps) * 1e3);
  std::printf("peak memory after 3 s at 10x: %.1f MB\n",
              static_cast<double>(played.peakKilobytes) / 1024);

  const ostrel::InstanceHandle instance = ostrel::CreateInstance();
  auto opened = ostrel::Replay::Open(instance, file, {false, 1.0, true});
  if (!opened) {
    std::fprintf(stderr, "replay_bench: %s\n", opened.error().message.c_str());
    return 1;
  }
  auto& replay = **opened;
  replay.Start();
  const double near = SeekSeconds(replay, 300, 301);
  const double far = SeekSeconds(replay, 30, 570);
  const double back = SeekSeconds(replay, 570, 30);
  std::printf("a seek: near %.2f ms, far %.2f ms, backwards %.2f ms\n", near * 1e3, far * 1e3,
              back * 1e3);
  opened->reset();
  ostrel::DestroyInstance(instance);
  std::filesystem::remove(file);

  PrintSummary("replay: start-up to the first snapshot, 10 min (median)", Median(startUps) * 1e3,
               "ms");
  PrintSummary("replay: peak RSS replaying 10 min at 10x",
               static_cast<double>(played.peakKilobytes) / 1024, "MB");
  PrintSummary("replay: seek 1 s on", near * 1e3, "ms");
  PrintSummary("replay: seek 9 min on", far * 1e3, "ms");
  PrintSummary("replay: seek 9 min back", back * 1e3, "ms");
  const bool ok =
      *std::min_element(startUps.begin(), startUps.end()) > 0 && played.peakKilobytes > 0;
  return ok ? 0 : 1;
}
