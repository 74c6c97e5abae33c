// The in-process recorder's figures:
//  - the most changes a second it keeps without dropping one: a setter paced at a rate for
//    a second, on 60 entries in 10 tables (the plug-in's shape), rates doubled until the
//    recorder drops, then halved between the last kept and the first dropped;
//  - bytes per change on disk, zstd and uncompressed: 200,000 changes of a robot-like run
//    (speeds following a sine, counts climbing, flags toggling) written by the recording's
//    file writer.
//
// Run: build/release/bench/recording/recording_bench

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "RecordingServer.h"
#include "Summary.h"
#include "ostrel/HandleFunctions.h"
#include "ostrel/Recording.h"
#include "recording/RecordingFile.h"
#include "recording/RecordingMetadata.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using korvane::bench::PrintSummary;

// Both measurements walk 10 x 6 = 60 paths, pushed table by table, so a path's position modulo
// kEntriesPerTable is its field number.
constexpr int kTables = 10;
constexpr int kEntriesPerTable = 6;

std::string PathOf(int table, int entry) {
  return "sim/PWM/PWM" + std::to_string(table) + "/field" + std::to_string(entry);
}

// The process id keeps two runs at the same time off each other's files, and the name keeps the
// measurements within one run apart.
std::filesystem::path Scratch(const char* name) {
  return std::filesystem::temp_directory_path() /
         ("recording_bench-" + std::to_string(::getpid()) + "-" + name + ".mcap");
}

/// Sets the entries round-robin at `rate` a second for `duration`; returns the changes made.
std::uint64_t SetAtRate(const std::vector<ostrel::EntryHandle>& entries, double rate,
                        Clock::duration duration, std::uint64_t& counter) {
  const auto start = Clock::now();
  const auto step = std::chrono::duration<double>(1.0 / rate);
  std::uint64_t made = 0;
  for (;;) {
    // Each due time is counted from the start, not from the previous set, so one late set does not
    // shift the rest: those already due follow without a wait. The end is judged by the due time
    // too, so at 100,000 a second for 1 s exactly that many sets are made, even if they take
    // longer.
    const auto due = start + std::chrono::duration_cast<Clock::duration>(step * made);
    if (due - start >= duration) return made;
    // Spins instead of sleeping, because the gaps are 10 us at the lowest doubled rate and shorter
    // above it, finer than a sleep can be relied on to keep.
    while (Clock::now() < due) {
    }
    const ostrel::EntryHandle entry = entries[made % entries.size()];
    // The counter runs on across rounds, so no set repeats the value its entry already holds.
    ostrel::SetEntryValue(entry, ostrel::Value::MakeDouble(static_cast<double>(++counter)));
    ++made;
  }
}

/// Waits until the recorder has written what it was given (its message count stays put).
void WaitForWriter(ostrel::InstanceHandle instance) {
  // No real count reaches this start value, so at least two readings 20 ms apart are compared.
  // After 200 rounds, about 4 s, it returns even if the count still moves.
  std::uint64_t last = ~std::uint64_t{0};
  for (int i = 0; i < 200; ++i) {
    const std::uint64_t now = ostrel::GetRecordingStatus(instance).messages;
    if (now == last) return;
    last = now;
    std::this_thread::sleep_for(20ms);
  }
}

double SustainedRate() {
  const ostrel::InstanceHandle instance = ostrel::CreateInstance();
  std::vector<ostrel::EntryHandle> entries;
  for (int t = 0; t < kTables; ++t) {
    for (int e = 0; e < kEntriesPerTable; ++e) {
      entries.push_back(ostrel::GetEntry(instance, PathOf(t, e)));
      // Gives every entry a value before recording starts, so the paced rounds only change
      // existing entries.
      ostrel::SetEntryValue(entries.back(), ostrel::Value::MakeDouble(0));
    }
  }
  const std::filesystem::path file = Scratch("rate");
  if (!korvane::bench::StartRecordingServer(instance, file)) {
    std::fprintf(stderr, "recording_bench: the recorder did not start\n");
    return 0.0;
  }
  std::uint64_t counter = 0;
  // The drop count is cumulative, so a round is judged by its difference. The writer is waited for
  // on both sides, to keep one round's backlog out of the next and to count late drops.
  const auto keeps = [&](double rate) {
    WaitForWriter(instance);
    const std::uint64_t before = ostrel::GetRecordingStatus(instance).droppedChanges;
    const std::uint64_t made = SetAtRate(entries, rate, 1s, counter);
    WaitForWriter(instance);
    const std::uint64_t dropped = ostrel::GetRecordingStatus(instance).droppedChanges - before;
    std::printf("  %9.0f changes/s asked, %9llu made, %9llu dropped\n", rate,
                static_cast<unsigned long long>(made), static_cast<unsigned long long>(dropped));
    return dropped == 0;
  };
  double kept = 0.0;
  double dropped = 0.0;
  // If even 12.8 million a second is kept, `dropped` stays 0, the halving is skipped and that rate
  // is the result.
  for (double rate = 100'000; rate <= 12'800'000; rate *= 2) {
    if (!keeps(rate)) {
      dropped = rate;
      break;
    }
    kept = rate;
  }
  // Three halvings narrow the gap to an eighth. With 800,000 kept and 1,600,000 dropped it tries
  // 1,200,000; if that is kept, 1,400,000; if that drops, 1,300,000. The result is the lower
  // bound, a rate that was really kept.
  for (int i = 0; i < 3 && dropped > 0.0; ++i) {
    const double middle = (kept + dropped) / 2;
    (keeps(middle) ? kept : dropped) = middle;
  }
  ostrel::DestroyInstance(instance);
  std::filesystem::remove(file);
  return kept;
}

// Returns 0.0 on failure, which main turns into a failing exit code.
double BytesPerChange(ostrel::detail::mcap::Compression compression, const char* name) {
  using namespace ostrel::detail;
  const std::filesystem::path file = Scratch(name);
  mcap::WriterOptions options;
  options.compression = compression;
  options.overwrite = true;
  auto opened = recording::RecordingFile::Open(file, options, recording::StartMetadata({}));
  if (!opened) {
    std::fprintf(stderr, "recording_bench: %s\n", opened.error().message.c_str());
    return 0.0;
  }
  recording::RecordingFile& out = opened.value();
  std::vector<std::string> paths;
  for (int t = 0; t < kTables; ++t) {
    for (int e = 0; e < kEntriesPerTable; ++e) paths.push_back(PathOf(t, e));
  }
  constexpr std::uint32_t kChanges = 200'000;
  std::uint64_t timeNs = 1'700'000'000'000'000'000;
  for (std::uint32_t i = 0; i < kChanges; ++i) {
    const auto index = static_cast<std::uint32_t>(i % paths.size());
    // Field 0 is a speed, field 5 a flag and fields 1 to 4 are counts: change 125 goes to path 5,
    // a flag.
    const std::uint32_t kind = index % kEntriesPerTable;
    std::shared_ptr<ostrel::Value> value;
    if (kind == 0) {
      // Rounded to four decimals: at i = 600, sin(0.6) is stored as 0.5646.
      value = ostrel::Value::MakeDouble(std::round(std::sin(i * 1e-3) * 1e4) / 1e4);  // a speed
    } else if (kind == 5) {
      // An entry's turn comes every 60 changes, so a flag holds its state for ten of its own
      // updates.
      value = ostrel::Value::MakeBoolean((i / 600) % 2 == 0);  // a flag
    } else {
      value = ostrel::Value::MakeDouble(static_cast<double>(i / 3));  // a count
    }
    // One pass over the 60 paths spans about 20 ms: 333,333 ns a change.
    timeNs += 20'000'000 / paths.size();
    const mcap::Status written =
        out.Change({index, paths[index], false, std::move(value)}, timeNs, timeNs);
    if (!written) {
      std::fprintf(stderr, "recording_bench: %s\n", written.error().message.c_str());
      return 0.0;
    }
  }
  // The file is measured only after closing, so the size includes what closing writes, and
  // metadata is spread over the changes too.
  if (!out.Close(recording::EndMetadata({}))) return 0.0;
  const auto bytes = static_cast<double>(std::filesystem::file_size(file));
  std::filesystem::remove(file);
  return bytes / kChanges;
}

}  // namespace

int main() {
  std::printf("the most changes a second the in-process recorder keeps without dropping:\n");
  const double rate = SustainedRate();
  PrintSummary("recorder: changes/s kept without dropping", rate, "changes/s");
  const double zstd = BytesPerChange(ostrel::detail::mcap::Compression::kZstd, "zstd");
  const double none = BytesPerChange(ostrel::detail::mcap::Compression::kNone, "none");
  std::printf("bytes per change on disk: %.1f with zstd, %.1f uncompressed\n", zstd, none);
  PrintSummary("recording: bytes per change, zstd", zstd, "bytes");
  PrintSummary("recording: bytes per change, uncompressed", none, "bytes");
  return rate > 0.0 && zstd > 0.0 && none > 0.0 ? 0 : 1;
}
