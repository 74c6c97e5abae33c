// One PWM publication through the plug-in (a HAL set, its change callback and six entry
// writes) against the same six writes into a plain mutex-guarded unordered_map keyed by
// std::string, with heap allocations counted per publication.
//
// Run: build/release/bench/publication/publication_bench

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <variant>

#include <benchmark/benchmark.h>
#include <halsim/Extensions.h>
#include <halsim/PWMData.h>

namespace {
std::atomic<std::size_t> allocations{0};
}  // namespace

// Counts every heap allocation of the process, the plug-in's and the libraries' included.
void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc{};
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

void LoadPluginOnce() {
  static const bool loaded = [] {
    char error[512] = {};
    if (HALSIM_LoadExtension(KORVANE_PLUGIN_PATH, error, sizeof error) != HALSIM_LOAD_OK) {
      std::fprintf(stderr, "%s\n", error);
      std::exit(1);
    }
    return true;
  }();
  (void)loaded;
}

void PluginPwmPublication(benchmark::State& state) {
  LoadPluginOnce();
  double speed = 0.0;
  const std::size_t before = allocations.load();
  for (auto _ : state) {
    speed = speed == 0.5 ? -0.5 : 0.5;  // a real change every time, so every set publishes
    HALSIM_SetPWMSpeed(0, speed);
  }
  state.counters["allocs/publication"] =
      static_cast<double>(allocations.load() - before) / static_cast<double>(state.iterations());
}

void MutexMapSixWrites(benchmark::State& state) {
  using Value = std::variant<bool, double>;
  std::mutex mutex;
  std::unordered_map<std::string, Value> entries;
  const char* keys[] = {"sim/PWM/PWM0/init?",        "sim/PWM/PWM0/speed",
                        "sim/PWM/PWM0/position",     "sim/PWM/PWM0/raw",
                        "sim/PWM/PWM0/period_scale", "sim/PWM/PWM0/zero_latch?"};
  for (const char* key : keys) entries[key] = 0.0;
  double speed = 0.0;
  const std::size_t before = allocations.load();
  for (auto _ : state) {
    speed = speed == 0.5 ? -0.5 : 0.5;
    const Value values[] = {true, speed, 0.5, 1000.0, 0.0, false};
    for (int i = 0; i < 6; ++i) {
      std::lock_guard lock{mutex};
      entries[keys[i]] = values[i];
    }
  }
  benchmark::DoNotOptimize(entries);
  state.counters["allocs/publication"] =
      static_cast<double>(allocations.load() - before) / static_cast<double>(state.iterations());
}

BENCHMARK(PluginPwmPublication);
BENCHMARK(MutexMapSixWrites);

// Prints the usual table, then the ratio of the two times.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) m_times[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const auto plugin = m_times.find("PluginPwmPublication");
    const auto map = m_times.find("MutexMapSixWrites");
    if (plugin != m_times.end() && map != m_times.end() && map->second > 0) {
      std::printf("plug-in publication / mutex-guarded map: %.2fx\n", plugin->second / map->second);
    }
  }

 private:
  std::map<std::string, double> m_times;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
