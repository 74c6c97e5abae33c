// ostrel-persistence-bench: the persistence file's costs on the real file system of the
// temp folder (TMPDIR, else /tmp): a save of 10,000 entries (format, write, fsync, rename,
// fsync of the folder), its formatting alone, a load (read and parse), a change notice,
// and the saves a storm of 100,000 change notices makes with the default timing.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "Summary.h"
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
    if (RealFileSystem().ReadFile(file, bytes) != 0) {
      state.SkipWithError("could not read the file");
      return;
    }
    const ParsedEntries parsed = ParseEntries(bytes);
    if (parsed.entries.size() != kEntries) state.SkipWithError("the file did not read whole");
    benchmark::DoNotOptimize(parsed);
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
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
