// One PWM publication through the plug-in (a HAL set, its change callback and six entry
// look-ups and writes), idle, with 50 clients subscribed to the whole tree and with the
// in-process recorder on, against the
// same six writes into a mutex-guarded unordered_map keyed by std::string: once building
// its key strings on every write (the naive map), once with keys built beforehand (the
// prebuilt-key map). The HAL's own share (the set, the callback and the six reads of the
// channel, with no table) is measured too, before the plug-in is loaded, and so is the whole
// publication with the prebuilt-key map in the table's place: what a plug-in writing into
// such a map would cost, and so the least any table could cost. Heap allocations are
// counted per publication, on the publishing thread (the publication's own) and in the whole
// process (with clients, the server's flushes too).
//
// Every case, the floors included, runs in a process with a second thread running (an idle
// one, started first), as the plug-in's always is: while a process has only one thread,
// libstdc++ and the C library skip the atomic operations of a mutex and of a shared count,
// which would make the floors about half of what the same code costs beside the plug-in.
//
// Run: build/release/bench/publication/publication_bench

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <unordered_map>
#include <variant>

#include <benchmark/benchmark.h>
#include <halsim/PWMData.h>
#include <sys/single_threaded.h>
#include <unistd.h>

#include <condition_variable>

#include "ostrel/HandleFunctions.h"
#include "ostrel/Recording.h"

#include "ClientFleet.h"
#include "PluginServer.h"
#include "RecordingServer.h"
#include "Summary.h"

namespace {
std::atomic<std::size_t> processAllocations{0};
thread_local std::size_t threadAllocations = 0;
}  // namespace

// Counts every heap allocation of the process, the plug-in's and the libraries' included.
void* operator new(std::size_t size) {
  ++threadAllocations;
  processAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc{};
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace std::chrono_literals;
using korvane::bench::ClientFleet;

constexpr std::size_t kClients = 50;

// The plug-in's server port, once loaded.
std::uint16_t pluginPort = 0;

void LoadPluginOnce() {
  if (pluginPort != 0) return;
  std::string error;
  pluginPort = korvane::bench::LoadPluginOnFreePort(KORVANE_PLUGIN_PATH, error);
  if (pluginPort == 0) {
    std::fprintf(stderr, "publication_bench: %s\n", error.c_str());
    std::exit(1);
  }
}

// The subscribed clients of the second case; kept between repetitions, stopped in main.
ClientFleet& Fleet() {
  static ClientFleet fleet;
  return fleet;
}
std::size_t fleetSize = 0;

bool UseClients(std::size_t count, benchmark::State& state) {
  if (fleetSize == count) return true;
  Fleet().Stop();
  fleetSize = 0;
  if (count == 0) return true;
  std::string error;
  if (!Fleet().Start(
          count, pluginPort, "sim", [](std::size_t, const ostrel::client::EntryValue&, auto) {},
          error)) {
    state.SkipWithError(("cannot start the clients: " + error).c_str());
    return false;
  }
  fleetSize = count;
  std::this_thread::sleep_for(200ms);  // let the snapshots go out
  return true;
}

// Allocations per iteration on this thread and in the process, as counters.
class AllocationCount {
 public:
  AllocationCount() : m_thread(threadAllocations), m_process(processAllocations.load()) {}
  void Report(benchmark::State& state) const {
    const auto n = static_cast<double>(state.iterations());
    state.counters["allocs/pub"] = static_cast<double>(threadAllocations - m_thread) / n;
    state.counters["process allocs/pub"] =
        static_cast<double>(processAllocations.load() - m_process) / n;
  }

 private:
  std::size_t m_thread;
  std::size_t m_process;
};

// PWM 0's speed set at every iteration, its allocations counted.
void PublishPwmSpeeds(benchmark::State& state) {
  double speed = 0.0;
  const AllocationCount count;
  for (auto _ : state) {
    speed = speed == 0.5 ? -0.5 : 0.5;  // a real change every time, so every set publishes
    HALSIM_SetPWMSpeed(0, speed);
  }
  count.Report(state);
}

void PluginPwmPublication(benchmark::State& state) {
  LoadPluginOnce();
  if (!UseClients(static_cast<std::size_t>(state.range(0)), state)) return;
  PublishPwmSpeeds(state);
  if (Fleet().Closed() != 0) state.SkipWithError("a subscribed client was disconnected");
}

// The publication with the in-process recorder on: the default instance's server restarted
// with a record file, so that every change is also queued for the recorder's writer. Its
// allocation count is the publishing thread's (the writer's own are its thread's); the
// changes the writer could not keep up with at this rate are counted, not waited for.
void PluginPwmPublicationRecorded(benchmark::State& state) {
  LoadPluginOnce();
  if (!UseClients(0, state)) return;
  const ostrel::InstanceHandle instance = ostrel::GetDefaultInstance();
  const std::string file = "/tmp/publication_bench-" + std::to_string(::getpid()) + ".mcap";
  if (!korvane::bench::StartRecordingServer(instance, file)) {
    state.SkipWithError("the recorder did not start");
    return;
  }
  PublishPwmSpeeds(state);
  ostrel::StartServer(instance, "", "127.0.0.1", 0);  // the recording completes here
  const ostrel::RecordingStatus status = ostrel::GetRecordingStatus(instance);
  pluginPort = static_cast<std::uint16_t>(ostrel::GetServerStatus(instance).port);
  state.counters["dropped/pub"] =
      static_cast<double>(status.droppedChanges) / static_cast<double>(state.iterations());
  std::remove(file.c_str());
}

// One publication every 5 us (200,000 a second, a rate the recorder keeps up with), each
// timed on its own: the steady state, recorder off (0) or on (1), apart from a flood that
// the recorder cannot keep up with.
void PluginPwmPublicationPaced(benchmark::State& state) {
  LoadPluginOnce();
  if (!UseClients(0, state)) return;
  const bool recorded = state.range(0) != 0;
  const ostrel::InstanceHandle instance = ostrel::GetDefaultInstance();
  const std::string file = "/tmp/publication_bench-" + std::to_string(::getpid()) + ".mcap";
  if (recorded && !korvane::bench::StartRecordingServer(instance, file)) {
    state.SkipWithError("the recorder did not start");
    return;
  }
  using Clock = std::chrono::steady_clock;
  auto due = Clock::now();
  double speed = 0.0;
  const AllocationCount count;
  for (auto _ : state) {
    due += 5us;
    while (Clock::now() < due) {
    }
    speed = speed == 0.5 ? -0.5 : 0.5;
    const auto start = Clock::now();
    HALSIM_SetPWMSpeed(0, speed);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
  count.Report(state);
  if (!recorded) return;
  ostrel::StartServer(instance, "", "127.0.0.1", 0);  // the recording completes here
  pluginPort = static_cast<std::uint16_t>(ostrel::GetServerStatus(instance).port);
  state.counters["dropped/pub"] =
      static_cast<double>(ostrel::GetRecordingStatus(instance).droppedChanges) /
      static_cast<double>(state.iterations());
  std::remove(file.c_str());
}

using MapValue = std::variant<bool, double>;
const char* const kKeys[] = {"sim/PWM/PWM0/init?",        "sim/PWM/PWM0/speed",
                             "sim/PWM/PWM0/position",     "sim/PWM/PWM0/raw",
                             "sim/PWM/PWM0/period_scale", "sim/PWM/PWM0/zero_latch?"};

// A callback doing what the plug-in's does, minus the table: the six reads of the channel.
extern "C" void ReadPwmChannel(const char*, void* param, const HAL_Value*) {
  const int32_t index = 0;
  auto* sink = static_cast<double*>(param);
  *sink += HALSIM_GetPWMInitialized(index) + HALSIM_GetPWMSpeed(index) +
           HALSIM_GetPWMPosition(index) + HALSIM_GetPWMRawValue(index) +
           HALSIM_GetPWMPeriodScale(index) + HALSIM_GetPWMZeroLatch(index);
}

// PWM sets with `callback` as the channel's only callback, the plug-in's stand-in; must run
// before the plug-in registers its own callbacks.
void HalPwmSetsInto(benchmark::State& state, HAL_ValueChangedCallback callback, void* param) {
  if (pluginPort != 0) {
    state.SkipWithError("the plug-in is loaded already");
    return;
  }
  HALSIM_RegisterPWMAllCallbacks(0, callback, param, false);
  PublishPwmSpeeds(state);
  HALSIM_CancelPWMAllCallbacks(0, callback, param);
}

// The HAL's part of a publication.
void HalPwmSetWithoutTable(benchmark::State& state) {
  double sink = 0.0;
  HalPwmSetsInto(state, ReadPwmChannel, &sink);
  benchmark::DoNotOptimize(sink);
}

// The prebuilt-key map standing in for the table: a mutex, and the keys made beforehand.
struct PrebuiltKeyMap {
  std::mutex mutex;
  std::unordered_map<std::string, MapValue> entries;
  std::string keys[6] = {kKeys[0], kKeys[1], kKeys[2], kKeys[3], kKeys[4], kKeys[5]};

  PrebuiltKeyMap() {
    for (const auto& key : keys) entries[key] = 0.0;
  }
  void Write(int i, MapValue value) {
    std::lock_guard lock{mutex};
    entries.find(keys[i])->second = value;
  }
};

// The callback of a plug-in that publishes into the prebuilt-key map: six reads, six writes.
extern "C" void WritePwmChannelIntoMap(const char*, void* param, const HAL_Value*) {
  const int32_t index = 0;
  auto& map = *static_cast<PrebuiltKeyMap*>(param);
  map.Write(0, HALSIM_GetPWMInitialized(index) != 0);
  map.Write(1, HALSIM_GetPWMSpeed(index));
  map.Write(2, HALSIM_GetPWMPosition(index));
  map.Write(3, static_cast<double>(HALSIM_GetPWMRawValue(index)));
  map.Write(4, static_cast<double>(HALSIM_GetPWMPeriodScale(index)));
  map.Write(5, HALSIM_GetPWMZeroLatch(index) != 0);
}

// The whole publication with the prebuilt-key map in the table's place.
void HalPwmPublicationIntoPrebuiltKeyMap(benchmark::State& state) {
  PrebuiltKeyMap map;
  HalPwmSetsInto(state, WritePwmChannelIntoMap, &map);
  benchmark::DoNotOptimize(map.entries);
}

// Six writes, each taking the lock and making its key string from the name, as code that
// looks entries up by name does.
void NaiveMapSixWrites(benchmark::State& state) {
  std::mutex mutex;
  std::unordered_map<std::string, MapValue> entries;
  for (const char* key : kKeys) entries[key] = 0.0;
  double speed = 0.0;
  const AllocationCount count;
  for (auto _ : state) {
    speed = speed == 0.5 ? -0.5 : 0.5;
    const MapValue values[] = {true, speed, 0.5, 1000.0, 0.0, false};
    for (int i = 0; i < 6; ++i) {
      std::lock_guard lock{mutex};
      entries[kKeys[i]] = values[i];
    }
  }
  benchmark::DoNotOptimize(entries);
  count.Report(state);
}

// The same six writes with the key strings made once beforehand: a hash, a find and a
// store per write, no allocation.
void PrebuiltKeyMapSixWrites(benchmark::State& state) {
  PrebuiltKeyMap map;
  double speed = 0.0;
  const AllocationCount count;
  for (auto _ : state) {
    speed = speed == 0.5 ? -0.5 : 0.5;
    const MapValue values[] = {true, speed, 0.5, 1000.0, 0.0, false};
    for (int i = 0; i < 6; ++i) map.Write(i, values[i]);
  }
  benchmark::DoNotOptimize(map.entries);
  count.Report(state);
}

BENCHMARK(HalPwmSetWithoutTable);
BENCHMARK(HalPwmPublicationIntoPrebuiltKeyMap);
BENCHMARK(NaiveMapSixWrites);
BENCHMARK(PrebuiltKeyMapSixWrites);
// The recorder's cases and the publication they are compared with are repeated, and the
// fastest run of each is compared: a shared machine's other work makes single runs of these
// differ by more than the recorder's share.
constexpr int kRepetitions = 7;
double Fastest(const std::vector<double>& runs) {
  return *std::min_element(runs.begin(), runs.end());
}
BENCHMARK(PluginPwmPublication)
    ->ArgName("clients")
    ->Arg(0)
    ->Arg(kClients)
    ->Repetitions(kRepetitions)
    ->ComputeStatistics("min", Fastest)
    ->ReportAggregatesOnly(true);
BENCHMARK(PluginPwmPublicationRecorded)
    ->Repetitions(kRepetitions)
    ->ComputeStatistics("min", Fastest)
    ->ReportAggregatesOnly(true);
BENCHMARK(PluginPwmPublicationPaced)
    ->ArgName("recorder")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Repetitions(kRepetitions)
    ->ComputeStatistics("min", Fastest)
    ->ReportAggregatesOnly(true);

// Prints the usual table, then the ratios of the publication to the two maps (measured in
// the same run) and the summary lines.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.error_occurred) continue;
      // Of repeated runs, the fastest (their "min"): what the code costs, least disturbed by
      // the machine's other work.
      const bool repeated = run.repetitions > 1;
      if (repeated != (run.run_type == Run::RT_Aggregate && run.aggregate_name == "min")) {
        continue;
      }
      const std::string name = WithoutRepeats(run.run_name.str());
      m_times[name] = run.GetAdjustedRealTime();
      const auto allocs = run.counters.find("allocs/pub");
      if (allocs != run.counters.end()) m_allocs[name] = allocs->second;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const double naive = Time("NaiveMapSixWrites");
    const double prebuilt = Time("PrebuiltKeyMapSixWrites");
    const std::string idleName = "PluginPwmPublication/clients:0";
    const std::string busyName = "PluginPwmPublication/clients:" + std::to_string(kClients);
    const double idle = Time(idleName);
    const double busy = Time(busyName);
    const double hal = Time("HalPwmSetWithoutTable");
    const double halIntoMap = Time("HalPwmPublicationIntoPrebuiltKeyMap");
    using korvane::bench::PrintSummary;
    if (halIntoMap > 0 && prebuilt > 0) {
      std::printf("publication into the prebuilt-key map / prebuilt-key map: %.2fx\n",
                  halIntoMap / prebuilt);
      PrintSummary("publication into the prebuilt-key map (threaded floor)", halIntoMap, "ns");
      PrintSummary("publication into the prebuilt-key map / prebuilt-key map (threaded floor)",
                   halIntoMap / prebuilt, "x");
    }
    if (idle > 0 && halIntoMap > 0) {
      std::printf("publication idle / publication into the prebuilt-key map: %.2fx\n",
                  idle / halIntoMap);
      PrintSummary("publication idle / publication into the prebuilt-key map (threaded floor)",
                   idle / halIntoMap, "x");
    }
    if (busy > 0 && halIntoMap > 0) {
      PrintSummary(
          "publication, 50 clients / publication into the prebuilt-key map (threaded floor)",
          busy / halIntoMap, "x");
    }
    if (idle > 0 && hal > 0 && prebuilt > 0) {
      std::printf("publication idle less the HAL's share / prebuilt-key map: %.2fx\n",
                  (idle - hal) / prebuilt);
      PrintSummary("HAL set + callback + six reads, no table (threaded floor)", hal, "ns");
      PrintSummary("publication idle less the HAL's share / prebuilt-key map (threaded floor)",
                   (idle - hal) / prebuilt, "x");
    }
    if (idle > 0 && naive > 0 && prebuilt > 0) {
      std::printf("publication idle / naive map:          %.2fx\n", idle / naive);
      std::printf("publication idle / prebuilt-key map:   %.2fx\n", idle / prebuilt);
      PrintSummary("publication idle", idle, "ns");
      PrintSummary("publication idle / prebuilt-key map (threaded floor)", idle / prebuilt, "x");
      PrintSummary("publication idle / naive map (threaded floor)", idle / naive, "x");
      PrintSummary("publication allocations (idle)", m_allocs[idleName], "per publication");
    }
    const std::string recordedName = "PluginPwmPublicationRecorded";
    const double recorded = Time(recordedName);
    if (recorded > 0 && idle > 0) {
      std::printf("publication flooding the recorder / recorder off: %.2fx\n", recorded / idle);
      PrintSummary("publication flooding the recorder (most dropped)", recorded, "ns");
      PrintSummary("publication flooding the recorder / recorder off", recorded / idle, "x");
    }
    const std::string pacedOffName = "PluginPwmPublicationPaced/recorder:0/manual_time";
    const std::string pacedOnName = "PluginPwmPublicationPaced/recorder:1/manual_time";
    const double pacedOff = Time(pacedOffName);
    const double pacedOn = Time(pacedOnName);
    if (pacedOff > 0 && pacedOn > 0) {
      std::printf("publication at 200k/s, recorder on / recorder off: %.2fx\n", pacedOn / pacedOff);
      PrintSummary("publication at 200k/s, recorder off", pacedOff, "ns");
      PrintSummary("publication at 200k/s, recorder on", pacedOn, "ns");
      PrintSummary("publication at 200k/s, recorder on / recorder off", pacedOn / pacedOff, "x");
      PrintSummary("publication allocations (recorder on)", m_allocs[pacedOnName],
                   "per publication");
    }
    if (busy > 0 && prebuilt > 0) {
      std::printf("publication, %zu clients / prebuilt-key map: %.2fx\n", kClients,
                  busy / prebuilt);
      PrintSummary("publication, 50 clients", busy, "ns");
      PrintSummary("publication, 50 clients / prebuilt-key map (threaded floor)", busy / prebuilt,
                   "x");
      PrintSummary("publication allocations (50 clients)", m_allocs[busyName], "per publication");
    }
  }

 private:
  /// "A/clients:0/repeats:7/manual_time" as "A/clients:0/manual_time".
  static std::string WithoutRepeats(std::string name) {
    const std::size_t at = name.find("/repeats:");
    if (at == std::string::npos) return name;
    const std::size_t end = name.find('/', at + 1);
    return name.erase(at, end == std::string::npos ? std::string::npos : end - at);
  }
  double Time(const std::string& name) const {
    const auto it = m_times.find(name);
    return it == m_times.end() ? 0.0 : it->second;
  }
  std::map<std::string, double> m_times;
  std::map<std::string, double> m_allocs;
};

// A thread that only waits, from its start until it goes: the process is then threaded.
class IdleThread {
 public:
  IdleThread()
      : m_thread{[this] {
          std::unique_lock lock{m_mutex};
          m_wake.wait(lock, [this] { return m_done; });
        }} {}
  ~IdleThread() {
    {
      std::lock_guard lock{m_mutex};
      m_done = true;
    }
    m_wake.notify_one();
    m_thread.join();
  }
  IdleThread(const IdleThread&) = delete;
  IdleThread& operator=(const IdleThread&) = delete;

 private:
  std::mutex m_mutex;
  std::condition_variable m_wake;
  bool m_done = false;
  std::thread m_thread;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const IdleThread idle;
  if (__libc_single_threaded != 0) {
    std::fputs("publication_bench: the process still counts as single-threaded\n", stderr);
    return 1;
  }
  std::puts("every case, the floors included, timed in a threaded process (one idle thread)");
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  Fleet().Stop();
  if (pluginPort != 0) korvane::bench::UnloadPlugin();
  return 0;
}
