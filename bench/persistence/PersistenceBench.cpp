// ostrel-persistence-bench: the persistence file's costs on the real file system of the
// temp folder (TMPDIR, else /tmp): a save of 10,000 entries (format, write, fsync, rename,
// fsync of the folder), its formatting alone, a load (read and parse), a change notice,
// and the saves a storm of 100,000 change notices makes with the default timing; then the
// big files: a server's start on a file as full as the table can hold (262,144 entries),
// and the refusal of a file of 1,000,001 entries, each with the memory it takes at its peak.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "Summary.h"
#include "ostrel/HandleFunctions.h"
#include "ostrel/ServerOptions.h"
#include "persistence/AtomicSave.h"
#include "persistence/EntryFormat.h"
#include "persistence/Persistence.h"
#include "testkit/ScratchFolder.h"

namespace {

using namespace ostrel::detail;
using namespace ostrel::detail::persistence;
using namespace std::chrono_literals;

constexpr int kEntries = 10000;
constexpr int kStormNotices = 100000;
// The storm's notices are spread over this long: longer than the longest wait for a save,
// so that the coalescing rule, not the storm's brevity, decides how many saves there are.
constexpr std::chrono::nanoseconds kStormLength = 6s;

// A folder of its own under the temp folder, removed at exit.
class BenchFolder {
 public:
  std::string File(const char* name) const { return m_folder / name; }

 private:
  korvane::testing::ScratchFolder m_folder{"ostrel-persistence"};
};

BenchFolder& Folder() {
  static BenchFolder folder;
  return folder;
}

// 10,000 entries of the three types, under a few hundred tables.
const std::vector<PersistedEntry>& Entries() {
  static const std::vector<PersistedEntry> entries = [] {
    std::vector<PersistedEntry> made;
    for (int i = 0; i < kEntries; ++i) {
      std::string path = "robot/table " + std::to_string(i / 32) + "/entry " + std::to_string(i);
      std::shared_ptr<ostrel::Value> value;
      switch (i % 3) {
        case 0:
          value = ostrel::Value::MakeDouble(i * 0.001 + 1.0 / 3.0);
          break;
        case 1:
          value = ostrel::Value::MakeString("setting " + std::to_string(i) + " \"tuned\"\n");
          break;
        default:
          value = ostrel::Value::MakeBoolean(i % 2 == 0);
      }
      made.push_back({std::move(path), std::move(value)});
    }
    return made;
  }();
  return entries;
}

void SaveOf10000Entries(benchmark::State& state) {
  const std::string file = Folder().File("save.ini");
  for (auto _ : state) {
    if (auto saved = SaveAtomically(RealFileSystem(), file, FormatEntries(Entries())); !saved) {
      state.SkipWithError(saved.error().message.c_str());
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}

void FormatOf10000Entries(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(FormatEntries(Entries()));
  state.SetItemsProcessed(state.iterations() * kEntries);
}

void LoadOf10000Entries(benchmark::State& state) {
  const std::string file = Folder().File("load.ini");
  if (!SaveAtomically(RealFileSystem(), file, FormatEntries(Entries()))) {
    state.SkipWithError("could not write the file to load");
    return;
  }
  for (auto _ : state) {
    std::string bytes;
    if (RealFileSystem().ReadFile(file, bytes, kMostFileBytes) != 0) {
      state.SkipWithError("could not read the file");
      return;
    }
    const ParsedEntries parsed = ParseEntries(bytes);
    if (parsed.entries.size() != kEntries) state.SkipWithError("the file did not read whole");
    benchmark::DoNotOptimize(parsed);
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}

// The process's peak resident memory since the last ResetPeak, in MiB (Linux's VmHWM).
double PeakMiB() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return 0.0;
  char line[256];
  double kib = 0.0;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::sscanf(line, "VmHWM: %lf kB", &kib) == 1) break;
  }
  std::fclose(status);
  return kib / 1024.0;
}

// Makes the peak the memory resident now, so that the next PeakMiB is the peak from here.
void ResetPeak() {
  if (std::FILE* refs = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", refs);
    std::fclose(refs);
  }
}

// A file of `count` double entries under a few thousand tables, as a person's big robot
// would keep them.
void WriteBigFile(const std::string& file, std::size_t count) {
  std::string text = "[ostrel-persistent 1]\n";
  for (std::size_t i = 0; i < count; ++i) {
    text += "\"robot/table " + std::to_string(i / 64) + "/entry " + std::to_string(i) +
            "\" = double " + std::to_string(i) + ".5\n";
  }
  if (!SaveAtomically(RealFileSystem(), file, text))
    std::fprintf(stderr, "cannot write %s\n", file.c_str());
}

// A server's start on a file that holds as many entries as the table can: read, parsed,
// and every entry made in the store, before the first client is accepted.
void StartOnAFullFile(benchmark::State& state) {
  const std::string file = Folder().File("full.ini");
  WriteBigFile(file, kMostEntries);
  // The first start's peak: later ones reuse what the allocator kept of the one before.
  double peak = 0.0;
  ResetPeak();
  const double before = PeakMiB();
  for (auto _ : state) {
    const ostrel::InstanceHandle instance = ostrel::CreateInstance();
    ostrel::ServerOptions options;
    options.port = 0;
    options.persistFilename = file;
    ostrel::StartServer(instance, options);
    peak = std::max(peak, PeakMiB() - before);
    state.PauseTiming();
    if (ostrel::GetEntryCount(instance) < kMostEntries) state.SkipWithError("not loaded whole");
    ostrel::DestroyInstance(instance);
    std::filesystem::remove(file + ".lock");
    state.ResumeTiming();
  }
  state.counters["peak_MiB"] = peak;
}

// A start on a file of 1,000,001 entries, more than the table can hold: refused whole.
void RefusalOfAMillionEntries(benchmark::State& state) {
  const std::string file = Folder().File("million.ini");
  WriteBigFile(file, 1000001);
  double peak = 0.0;
  ResetPeak();
  const double before = PeakMiB();
  for (auto _ : state) {
    Persistence persistence{{.file = file, .report = [](const std::string&) {}}};
    peak = std::max(peak, PeakMiB() - before);
    if (persistence.Status().enabled) state.SkipWithError("the file was not refused");
  }
  state.counters["peak_MiB"] = peak;
}

// A notice while one is pending already: what nearly every set of a persistent entry pays.
void ChangeNotice(benchmark::State& state) {
  Persistence persistence{{.file = Folder().File("notice.ini"),
                           .timing = {std::chrono::hours{1}, std::chrono::hours{1}, 100ms}}};
  persistence.Start([] { return std::vector<PersistedEntry>{}; });
  for (auto _ : state) persistence.NotifyChanged();
}

// 100,000 notices spread evenly over kStormLength, with the default timing (1 s quiet,
// 5 s longest), then an orderly stop. Counts the saves made, the stop's included.
void StormOfChanges(benchmark::State& state) {
  std::uint64_t saves = 0;
  for (auto _ : state) {
    Persistence persistence{{.file = Folder().File("storm.ini")}};
    persistence.Start([] { return Entries(); });
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kStormNotices; ++i) {
      std::this_thread::sleep_until(start + kStormLength * i / kStormNotices);
      persistence.NotifyChanged();
    }
    persistence.Stop();
    saves = persistence.Status().saves;
  }
  state.counters["saves"] = static_cast<double>(saves);
}

BENCHMARK(SaveOf10000Entries)->Unit(benchmark::kMillisecond);
BENCHMARK(FormatOf10000Entries)->Unit(benchmark::kMillisecond);
BENCHMARK(LoadOf10000Entries)->Unit(benchmark::kMillisecond);
BENCHMARK(ChangeNotice);
BENCHMARK(StormOfChanges)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(StartOnAFullFile)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RefusalOfAMillionEntries)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// Prints the usual table, then the summary lines.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (!run.error_occurred) m_runs.emplace(run.benchmark_name(), run);
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    using korvane::bench::PrintSummary;
    // Each time is in its benchmark's own unit.
    if (const Run* run = Find("SaveOf10000Entries")) {
      PrintSummary("persistence: save of 10,000 entries (with fsync)", run->GetAdjustedRealTime(),
                   "ms");
    }
    if (const Run* run = Find("FormatOf10000Entries")) {
      PrintSummary("persistence: formatting 10,000 entries", run->GetAdjustedRealTime(), "ms");
    }
    if (const Run* run = Find("LoadOf10000Entries")) {
      PrintSummary("persistence: load of 10,000 entries", run->GetAdjustedRealTime(), "ms");
    }
    if (const Run* run = Find("ChangeNotice")) {
      PrintSummary("persistence: change notice", run->GetAdjustedRealTime(), "ns");
    }
    if (const Run* run = Find("StormOfChanges/iterations:1/real_time")) {
      PrintSummary("persistence: saves for 100,000 changes over 6 s", run->counters.at("saves"),
                   "saves");
    }
    if (const Run* run = Find("StartOnAFullFile/iterations:3/real_time")) {
      PrintSummary("persistence: start on a file of 262,144 entries", run->GetAdjustedRealTime(),
                   "ms");
      PrintSummary("persistence: its peak memory", run->counters.at("peak_MiB"), "MiB");
    }
    if (const Run* run = Find("RefusalOfAMillionEntries/iterations:3/real_time")) {
      PrintSummary("persistence: refusal of a file of 1,000,001 entries",
                   run->GetAdjustedRealTime(), "ms");
      PrintSummary("persistence: its peak memory", run->counters.at("peak_MiB"), "MiB");
    }
  }

 private:
  const Run* Find(const std::string& name) const {
    const auto it = m_runs.find(name);
    return it == m_runs.end() ? nullptr : &it->second;
  }
  std::map<std::string, Run> m_runs;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
