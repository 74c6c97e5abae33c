// The saver's thread: a notice leads to a save, a storm coalesces, nothing is lost to a
// notice made during a save, and an orderly stop saves what is unsaved.
#include "persistence/SaverThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "TestEntries.h"
#include "testkit/WaitUntil.h"

namespace ostrel::detail::persistence {
namespace {

using namespace std::chrono_literals;

// Never due before the stop: only Stop saves.
constexpr SaveTiming kNeverDue{std::chrono::hours{1}, std::chrono::hours{1},
                               std::chrono::milliseconds{1}};

// A saver whose save counts its calls and answers `works`.
struct CountingSaver {
  explicit CountingSaver(SaveTiming timing, bool saves = true) : works{saves}, saver{timing} {}
  void Start() {
    saver.Start([this] {
      ++calls;
      return works;
    });
  }
  /// Waits, at most 10 s, until the save has been called `count` times.
  bool WaitForCalls(int count) {
    return testkit::WaitUntil(
        10s, [&] { return calls.load() >= count; }, 1ms);
  }

  const bool works;
  std::atomic<int> calls{0};
  SaverThread saver;
};

TEST(SaverThread, ANoticeLeadsToASave) {
  CountingSaver counting{kSaveAtOnce};
  counting.Start();
  counting.saver.NotifyChanged();
  EXPECT_TRUE(counting.WaitForCalls(1));
}

TEST(SaverThread, AStormOfNoticesFromManyThreadsMakesOneSave) {
  CountingSaver counting{kNeverDue};
  counting.Start();
  std::vector<std::thread> setters;
  for (int t = 0; t < 4; ++t) {
    setters.emplace_back([&] {
      for (int i = 0; i < 25000; ++i) counting.saver.NotifyChanged();
    });
  }
  for (auto& setter : setters) setter.join();
  EXPECT_EQ(counting.calls.load(), 0);
  counting.saver.Stop();
  EXPECT_EQ(counting.calls.load(), 1);
}

TEST(SaverThread, StopWithNothingChangedSavesNothing) {
  CountingSaver counting{kSaveAtOnce};
  counting.Start();
  counting.saver.Stop();
  EXPECT_EQ(counting.calls.load(), 0);
}

TEST(SaverThread, ANoticeBeforeStartIsSavedOnceStarted) {
  CountingSaver counting{kNeverDue};
  counting.saver.NotifyChanged();
  counting.Start();
  counting.saver.Stop();
  EXPECT_EQ(counting.calls.load(), 1);
}

TEST(SaverThread, ANoticeDuringASaveLeadsToAnotherSave) {
  std::mutex mutex;
  std::condition_variable changed;
  int saves = 0;
  bool release = false;
  SaverThread saver{kSaveAtOnce};
  saver.Start([&] {
    std::unique_lock lock{mutex};
    ++saves;
    changed.notify_all();
    // The first save stays busy until the test has made its notice.
    changed.wait_for(lock, 10s, [&] { return release || saves > 1; });
    return true;
  });
  saver.NotifyChanged();
  {
    std::unique_lock lock{mutex};
    ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return saves == 1; }));
  }
  saver.NotifyChanged();
  {
    const std::lock_guard lock{mutex};
    release = true;
  }
  changed.notify_all();
  std::unique_lock lock{mutex};
  EXPECT_TRUE(changed.wait_for(lock, 10s, [&] { return saves == 2; }));
}

TEST(SaverThread, AFailedSaveIsRetriedAtTheNextChangeAndAtTheStop) {
  CountingSaver counting{kSaveAtOnce, false};
  counting.Start();
  counting.saver.NotifyChanged();
  ASSERT_TRUE(counting.WaitForCalls(1));
  counting.saver.NotifyChanged();
  ASSERT_TRUE(counting.WaitForCalls(2));
  counting.saver.Stop();
  EXPECT_EQ(counting.calls.load(), 3);
}

TEST(SaverThread, StopSavesABurstThatIsNotDueYet) {
  CountingSaver counting{kNeverDue};
  counting.Start();
  counting.saver.NotifyChanged();
  counting.saver.Stop();
  counting.saver.Stop();
  EXPECT_EQ(counting.calls.load(), 1);
}

}  // namespace
}  // namespace ostrel::detail::persistence
