// ostrel-persistent-set-bench: what being persistent costs a set. The store's own objects
// with the persistence file joined to them as a running server joins it (the hook, a copy
// under the store's locks for each save), on the real file system of the temp folder:
//   - the rate of typed sets that change a persistent entry, against a plain one;
//   - a set's p99 while saves of 10,000 persistent entries run back to back, against the
//     same sets with nothing saving.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Summary.h"
#include "ostrel/Entry.h"
#include "ostrel/HandleFunctions.h"
#include "ostrel/Instance.h"
#include "persistence/Persistence.h"
#include "serverlink/PersistenceHandle.h"
#include "serverlink/PersistentEntries.h"
#include "serverlink/RecorderHandle.h"
#include "serverlink/ServerHandle.h"
#include "testkit/ScratchFolder.h"

// The store's server control calls these; this program starts no server.
namespace ostrel::detail {
std::unique_ptr<ServerHandle> StartNetworkServer(InstanceHandle, const ServerOptions&,
                                                 std::string& error) {
  error = "no network server in this program";
  return nullptr;
}
std::unique_ptr<PersistenceHandle> StartPersistence(InstanceHandle, const std::string&) {
  return nullptr;
}
Result<std::unique_ptr<RecorderHandle>, std::string> StartRecorder(InstanceHandle,
                                                                   const ServerOptions&) {
  return std::string{"no recorder in this program"};
}
}  // namespace ostrel::detail

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using ostrel::detail::persistence::Persistence;
using ostrel::detail::persistence::SaveTiming;

constexpr int kSavedEntries = 10000;
constexpr int kRateSets = 4'000'000;
constexpr int kRateRounds = 7;
constexpr int kLatencySets = 4'000'000;

// The file of one instance, joined to its store as InstancePersistence joins it, with a
// timing of the caller's.
class JoinedPersistence final : public ostrel::detail::PersistenceHandle {
 public:
  JoinedPersistence(ostrel::InstanceHandle instance, const std::string& file, SaveTiming timing)
      : m_instance{instance}, m_persistence{{.file = file, .timing = timing}} {
    ostrel::detail::SetPersistenceHook(m_instance, this);
    m_persistence.Start([instance] {
      auto entries = ostrel::detail::CopyPersistentEntries(instance);
      return entries;
    });
  }
  ~JoinedPersistence() override { Stop(); }
  void NotifyChanged() noexcept override { m_persistence.NotifyChanged(); }
  void Stop() override {
    ostrel::detail::SetPersistenceHook(m_instance, nullptr);
    m_persistence.Stop();
  }
  ostrel::detail::PersistenceStatus Status() const override { return m_persistence.Status(); }

 private:
  ostrel::InstanceHandle m_instance;
  Persistence m_persistence;
};

// Sets per second of kRateSets typed sets that each change `entry`.
double SetRate(ostrel::Entry entry) {
  const auto start = Clock::now();
  for (int i = 0; i < kRateSets; ++i) entry.SetDouble(static_cast<double>(i & 1023));
  const std::chrono::duration<double> took = Clock::now() - start;
  return kRateSets / took.count();
}

// The best rate of each entry over rounds that take turns, so that a machine busy for a
// while slows both alike.
std::pair<double, double> BestRates(ostrel::Entry first, ostrel::Entry second) {
  std::pair<double, double> best{0, 0};
  for (int round = 0; round < kRateRounds; ++round) {
    best.first = std::max(best.first, SetRate(first));
    best.second = std::max(best.second, SetRate(second));
  }
  return best;
}

// Each set's time, in nanoseconds, sorted.
std::vector<double> SetTimes(ostrel::Entry entry) {
  std::vector<double> times(kLatencySets);
  for (int i = 0; i < kLatencySets; ++i) {
    const auto start = Clock::now();
    entry.SetDouble(static_cast<double>(i & 1023));
    times[static_cast<std::size_t>(i)] =
        std::chrono::duration<double, std::nano>(Clock::now() - start).count();
  }
  std::sort(times.begin(), times.end());
  return times;
}

double Percentile(const std::vector<double>& sorted, double p) {
  return sorted[static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1))];
}

void MakeSavedEntries(ostrel::Instance& instance) {
  for (int i = 0; i < kSavedEntries; ++i) {
    ostrel::Entry entry =
        instance.GetEntry("robot/table " + std::to_string(i / 32) + "/entry " + std::to_string(i));
    if (i % 2 == 0) {
      entry.SetDouble(i * 0.001 + 1.0 / 3.0);
    } else {
      entry.SetString("setting " + std::to_string(i));
    }
    entry.SetPersistent();
  }
}

}  // namespace

int main() {
  const korvane::testing::ScratchFolder folder{"ostrel-set-bench"};
  using korvane::bench::PrintSummary;

  // The rate, with the default timing: a notice while one is pending is what nearly every
  // set of a persistent entry pays.
  {
    ostrel::Instance instance{ostrel::CreateInstance()};
    JoinedPersistence persistence{instance.GetHandle(), folder / "rate.ini", SaveTiming{}};
    ostrel::Entry plain = instance.GetEntry("bench/plain");
    ostrel::Entry kept = instance.GetEntry("bench/kept");
    plain.SetDouble(-1);
    kept.SetDouble(-1);
    kept.SetPersistent();
    const auto [plainRate, keptRate] = BestRates(plain, kept);
    std::printf("typed sets that change the value: plain %.3g/s, persistent %.3g/s\n", plainRate,
                keptRate);
    PrintSummary("persistence: set rate of a plain entry", plainRate / 1e6, "M/s");
    PrintSummary("persistence: set rate of a persistent entry", keptRate / 1e6, "M/s");
    PrintSummary("persistence: persistent / plain set rate", keptRate / plainRate, "x");
    ostrel::DestroyInstance(instance.GetHandle());
  }

  // The p99, with saves of 10,000 entries back to back: every set of the entry measured is
  // a change that asks for the next save at once.
  {
    ostrel::Instance instance{ostrel::CreateInstance()};
    MakeSavedEntries(instance);
    ostrel::Entry measured = instance.GetEntry("bench/measured");
    measured.SetDouble(-1);
    measured.SetPersistent();
    const std::vector<double> quiet = SetTimes(measured);
    std::uint64_t saves = 0;
    std::vector<double> saving;
    {
      JoinedPersistence persistence{instance.GetHandle(), folder / "p99.ini",
                                    SaveTiming{.quiet = 0ms, .longest = 0ms, .look = 1ms}};
      measured.SetDouble(-2);  // the first save starts
      saving = SetTimes(measured);
      saves = persistence.Status().saves;
    }
    std::printf(
        "set p50/p99/p99.9 in ns: nothing saving %.0f/%.0f/%.0f, saving %.0f/%.0f/%.0f "
        "(%llu saves of %d entries meanwhile)\n",
        Percentile(quiet, 0.5), Percentile(quiet, 0.99), Percentile(quiet, 0.999),
        Percentile(saving, 0.5), Percentile(saving, 0.99), Percentile(saving, 0.999),
        static_cast<unsigned long long>(saves), kSavedEntries + 1);
    PrintSummary("persistence: set p99, nothing saving", Percentile(quiet, 0.99), "ns");
    PrintSummary("persistence: set p99 while 10,000 entries are saved", Percentile(saving, 0.99),
                 "ns");
    PrintSummary("persistence: saves during the p99 run", static_cast<double>(saves), "saves");
    ostrel::DestroyInstance(instance.GetHandle());
  }
  return 0;
}
