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

TEST(SaverThread, ANoticeLeadsToASave) {
  std::atomic<int> saves{0};
  SaverThread saver{kSaveAtOnce};
  saver.Start([&] {
    ++saves;
    return true;
  });
  saver.NotifyChanged();
  EXPECT_TRUE(testkit::WaitUntil(
      10s, [&] { return saves.load() >= 1; }, 1ms));
}

TEST(SaverThread, AStormOfNoticesFromManyThreadsMakesOneSave) {
  std::atomic<int> saves{0};
  SaverThread saver{kNeverDue};
  saver.Start([&] {
    ++saves;
    return true;
  });
  std::vector<std::thread> setters;
  for (int t = 0; t < 4; ++t) {
    setters.emplace_back([&] {
      for (int i = 0; i < 25000; ++i) saver.NotifyChanged();
    });
  }
  for (auto& setter : setters) setter.join();
  EXPECT_EQ(saves.load(), 0);
  saver.Stop();
  EXPECT_EQ(saves.load(), 1);
}

TEST(SaverThread, StopWithNothingChangedSavesNothing) {
  std::atomic<int> saves{0};
  SaverThread saver{kSaveAtOnce};
  saver.Start([&] {
    ++saves;
    return true;
  });
  saver.Stop();
  EXPECT_EQ(saves.load(), 0);
}

TEST(SaverThread, ANoticeBeforeStartIsSavedOnceStarted) {
  std::atomic<int> saves{0};
  SaverThread saver{kNeverDue};
  saver.NotifyChanged();
  saver.Start([&] {
    ++saves;
    return true;
  });
  saver.Stop();
  EXPECT_EQ(saves.load(), 1);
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
  std::atomic<int> attempts{0};
  SaverThread saver{kSaveAtOnce};
  saver.Start([&] {
    ++attempts;
    return false;
  });
  saver.NotifyChanged();
  ASSERT_TRUE(testkit::WaitUntil(
      10s, [&] { return attempts.load() == 1; }, 1ms));
  saver.NotifyChanged();
  ASSERT_TRUE(testkit::WaitUntil(
      10s, [&] { return attempts.load() == 2; }, 1ms));
  saver.Stop();
  EXPECT_EQ(attempts.load(), 3);
}

TEST(SaverThread, StopSavesABurstThatIsNotDueYet) {
  std::atomic<int> saves{0};
  SaverThread saver{kNeverDue};
  saver.Start([&] {
    ++saves;
    return true;
  });
  saver.NotifyChanged();
  saver.Stop();
  saver.Stop();
  EXPECT_EQ(saves.load(), 1);
}

}  // namespace
}  // namespace ostrel::detail::persistence
