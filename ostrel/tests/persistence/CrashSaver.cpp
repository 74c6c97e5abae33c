// The crash test's saver: saves one state after another under a storm of changes until it
// is killed (or, left alone, for a minute). Prints "saving" once its first save is done.
// Its generations go on from the one the file holds.
//   ostrel_persistence_crash_saver FILE ENTRIES
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>

#include "CrashState.h"
#include "persistence/Persistence.h"

int main(int argc, char** argv) {
  using namespace ostrel::detail;
  using namespace ostrel::detail::persistence;
  using namespace std::chrono_literals;
  if (argc != 3) {
    std::fputs("usage: ostrel_persistence_crash_saver FILE ENTRIES\n", stderr);
    return 2;
  }
  const int count = std::stoi(argv[2]);
  // Each save follows the one before at once, so that a kill finds one under way.
  Persistence persistence{{.file = argv[1], .timing = {0s, 0s, 1ms}}};
  if (!persistence.Status().enabled) return 1;
  std::atomic<std::uint64_t> generation{
      CrashGeneration(persistence.TakeLoadedEntries()).value_or(0)};
  persistence.Start([&] { return CrashState(generation.load(), count); });

  bool announced = false;
  const auto end = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < end) {
    generation.fetch_add(1);
    persistence.NotifyChanged();
    if (!announced && persistence.Status().saves > 0) {
      std::puts("saving");
      std::fflush(stdout);
      announced = true;
    }
  }
  return 0;
}
