// The hot path makes no allocation: looking up an existing entry and setting a boolean or a
// double, changed or not; and while the in-process recorder records every change, with its
// writer keeping up or its queue full, a set still makes none and takes no lock more than
// without it. This binary replaces the global operator new with one that counts, and the C
// library's mutex and read-write lock calls with ones that count, on the measuring thread
// only, while a counter lives. It is built from the store's and the recorder's objects
// (with the fake network server), so that nothing but the store and the recorder hears a
// set.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <functional>
#include <new>

#include <condition_variable>
#include <mutex>

#include "ostrel/Entry.h"
#include "ostrel/HandleFunctions.h"
#include "ostrel/Instance.h"
#include "ostrel/Table.h"
#include "recording/RecordingMetadata.h"
#include "recording/lossless/LosslessRecorder.h"
#include "testkit/ScratchFolder.h"
#include "testkit/WaitUntil.h"

namespace {

thread_local bool t_counting = false;
thread_local std::size_t t_allocations = 0;
thread_local std::size_t t_locks = 0;

// Not inlined, so that the compiler does not pair malloc and free across operator new and
// delete and warn about a mismatch that is not there.
[[gnu::noinline]] void* CountedAlloc(std::size_t size) {
  if (t_counting) ++t_allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc{};
}

[[gnu::noinline]] void Release(void* p) noexcept { std::free(p); }

/// Counts the allocations and the locks the calling thread makes while alive.
class AllocationCounter {
 public:
  AllocationCounter() {
    t_allocations = 0;
    t_locks = 0;
    t_counting = true;
  }
  AllocationCounter(const AllocationCounter&) = delete;
  AllocationCounter& operator=(const AllocationCounter&) = delete;
  ~AllocationCounter() { t_counting = false; }
  std::size_t Count() const { return t_allocations; }
  std::size_t Locks() const { return t_locks; }
};

// The definition a lock call is passed on to: the thread sanitizer's interceptor when the
// binary has one (so that it still sees every lock), else the C library's. Looked up once,
// without a guarded static, since a guard may itself take a mutex.
template <typename Fn>
Fn Next(std::atomic<Fn>& next, Fn intercepted, const char* name) {
  Fn fn = next.load(std::memory_order_acquire);
  if (fn == nullptr) {
    fn = intercepted != nullptr ? intercepted : reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
    next.store(fn, std::memory_order_release);
  }
  return fn;
}

using MutexCall = int (*)(pthread_mutex_t*);
using RwLockCall = int (*)(pthread_rwlock_t*);
std::atomic<MutexCall> g_mutexLock{nullptr};
std::atomic<RwLockCall> g_readLock{nullptr};
std::atomic<RwLockCall> g_writeLock{nullptr};

}  // namespace

void* operator new(std::size_t size) { return CountedAlloc(size); }
void* operator new[](std::size_t size) { return CountedAlloc(size); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }

// What std::mutex and std::shared_mutex lock with.
extern "C" {
int __interceptor_pthread_mutex_lock(pthread_mutex_t*) __attribute__((weak));
int __interceptor_pthread_rwlock_rdlock(pthread_rwlock_t*) __attribute__((weak));
int __interceptor_pthread_rwlock_wrlock(pthread_rwlock_t*) __attribute__((weak));

int pthread_mutex_lock(pthread_mutex_t* mutex) {
  if (t_counting) ++t_locks;
  return Next(g_mutexLock, &__interceptor_pthread_mutex_lock, "pthread_mutex_lock")(mutex);
}
int pthread_rwlock_rdlock(pthread_rwlock_t* lock) {
  if (t_counting) ++t_locks;
  return Next(g_readLock, &__interceptor_pthread_rwlock_rdlock, "pthread_rwlock_rdlock")(lock);
}
int pthread_rwlock_wrlock(pthread_rwlock_t* lock) {
  if (t_counting) ++t_locks;
  return Next(g_writeLock, &__interceptor_pthread_rwlock_wrlock, "pthread_rwlock_wrlock")(lock);
}
}

namespace ostrel {
namespace {

class AllocationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_instance = CreateInstance();
    ASSERT_NE(m_instance, 0u);
    // A realistic tree around the entries measured.
    for (int i = 0; i < 20; ++i) {
      Instance{m_instance}.GetEntry("sim/PWM/PWM" + std::to_string(i) + "/speed").SetDouble(0);
    }
    ASSERT_TRUE(Instance{m_instance}.GetEntry("sim/DIO/DIO5/value").SetBoolean(false));
  }
  void TearDown() override { DestroyInstance(m_instance); }
  InstanceHandle m_instance = 0;
};

TEST_F(AllocationTest, CounterSeesAllocationsInTheLibrary) {
  AllocationCounter counter;
  Instance{m_instance}.GetEntry("sim/a/brand/new/entry");
  EXPECT_GT(counter.Count(), 0u);
}

TEST_F(AllocationTest, LookUpAndBooleanOrDoubleSetsOfAnExistingEntryAllocateNothing) {
  // Only listeners that cannot hear a local set: none of them may cost an allocation.
  const auto ignore = [](const EntryNotification&) {};
  ASSERT_NE(AddEntryListener(GetEntry(m_instance, "sim/PWM/PWM3/speed"), ignore, kNotifyRemote),
            0u);
  ASSERT_NE(AddPrefixListener(m_instance, "sim/PWM", ignore, kNotifyRemote), 0u);
  const auto pwm3 = Instance{m_instance}.GetTable("sim/PWM/PWM3");
  const auto pwm = Instance{m_instance}.GetTable("sim/PWM");
  struct Case {
    const char* what;
    const char* path;  // the entry set
    std::function<bool(double)> lookUpAndSet;
  } const cases[] = {
      {"Table::GetEntry by key + SetDouble", "sim/PWM/PWM3/speed",
       [&](double v) { return pwm3->GetEntry("speed").SetDouble(v); }},
      {"Table::GetEntry into a sub-table + SetDouble", "sim/PWM/PWM7/speed",
       [&](double v) { return pwm->GetEntry("PWM7/speed").SetDouble(v); }},
      {"Instance::GetEntry + SetDouble", "sim/PWM/PWM3/speed",
       [&](double v) { return Instance{m_instance}.GetEntry("sim/PWM/PWM3/speed").SetDouble(v); }},
      {"GetEntry with odd slashes + SetBoolean", "sim/DIO/DIO5/value",
       [&](double v) {
         return Entry{GetEntry(m_instance, "/sim//DIO/DIO5/value")}.SetBoolean(v > 0);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.lookUpAndSet(-1.0));
    // A reader in between makes the shared Value; the sets that follow still allocate nothing.
    ASSERT_TRUE(Entry{GetEntry(m_instance, c.path)}.GetValue());
    AllocationCounter counter;
    ASSERT_TRUE(c.lookUpAndSet(0.25));  // changed
    ASSERT_TRUE(c.lookUpAndSet(0.25));  // the same again
    ASSERT_TRUE(c.lookUpAndSet(-0.25));
    EXPECT_EQ(counter.Count(), 0u);
  }
}

TEST_F(AllocationTest, ListenerThatHearsTheSetGetsAValueMadeForIt) {
  // The inline value becomes a shared Value only for someone who needs one.
  std::atomic<double> heard{0.0};
  Entry entry = Instance{m_instance}.GetEntry("sim/PWM/PWM4/speed");
  ASSERT_NE(entry.AddListener([&](const EntryNotification& n) { heard = n.value->GetDouble(); },
                              kNotifyLocal),
            0u);
  {
    AllocationCounter counter;
    ASSERT_TRUE(entry.SetDouble(0.125));
    EXPECT_GT(counter.Count(), 0u);
  }
  ASSERT_TRUE(WaitForNotifierQueue(m_instance, 10.0));
  EXPECT_EQ(heard.load(), 0.125);
}

// What the sets of a publication cost its thread, with the in-process recorder on or not.
class PublishingTest : public AllocationTest {
 protected:
  using Recorder = detail::recording::LosslessRecorder;
  struct Cost {
    std::size_t sets = 0;
    std::size_t allocations = 0;
    std::size_t locks = 0;
  };

  void SetUp() override {
    AllocationTest::SetUp();
    m_speed = Instance{m_instance}.GetEntry("sim/PWM/PWM3/speed").GetHandle();
    m_level = Instance{m_instance}.GetEntry("sim/DIO/DIO5/value").GetHandle();
  }
  void TearDown() override {
    Release();
    if (m_recorder) m_recorder->Stop();
    AllocationTest::TearDown();
  }

  // A recorder of the instance with a queue of `capacity` changes, hearing every change and
  // writing with a thread of its own, which holds in its first batch when `held`.
  void Record(std::size_t capacity, bool held) {
    auto file = detail::recording::RecordingFile::Open(m_folder / "run.mcap", {},
                                                       detail::recording::StartMetadata({}));
    ASSERT_TRUE(file) << file.error().message;
    Recorder::Settings settings;
    settings.queueCapacity = capacity;
    if (held) {
      settings.beforeWriting = [this](std::size_t) {
        std::unique_lock lock{m_holdMutex};
        m_holding = true;
        m_hold.notify_all();
        m_hold.wait(lock, [this] { return m_released; });
      };
    }
    m_recorder =
        std::make_unique<Recorder>(m_instance, std::move(file).value(),
                                   detail::recording::WallClockNs(), 0.1, std::move(settings));
    m_recorder->Attach();
    m_recorder->StartWriter();
  }
  bool WriterHeld() {
    std::unique_lock lock{m_holdMutex};
    return m_hold.wait_for(lock, std::chrono::seconds{30}, [this] { return m_holding; });
  }
  void Release() {
    std::lock_guard lock{m_holdMutex};
    m_released = true;
    m_hold.notify_all();
  }

  // `rounds` sets of each entry, every one a change.
  Cost Publish(int rounds) {
    Entry speed{m_speed};
    Entry level{m_level};
    const int base = m_published;
    m_published += rounds;
    AllocationCounter counter;
    for (int i = base + 1; i <= base + rounds; ++i) {
      speed.SetDouble(i);
      level.SetBoolean(i % 2 == 1);  // false before the first
    }
    return {static_cast<std::size_t>(2 * rounds), counter.Count(), counter.Locks()};
  }

  korvane::testing::ScratchFolder m_folder{"ostrel-allocation"};
  EntryHandle m_speed = 0;
  EntryHandle m_level = 0;
  int m_published = 0;
  std::unique_ptr<Recorder> m_recorder;
  std::mutex m_holdMutex;
  std::condition_variable m_hold;
  bool m_holding = false;
  bool m_released = false;
};

TEST_F(PublishingTest, TheRecorderAddsNoAllocationAndNoLockToASetWhileItKeepsUp) {
  // What a set costs with no recorder: the store's own locks, no allocation.
  const Cost plain = Publish(100);
  EXPECT_EQ(plain.allocations, 0u);
  ASSERT_EQ(plain.locks % plain.sets, 0u);
  const std::size_t locksPerSet = plain.locks / plain.sets;

  // Idle: the writer takes each change as it comes, and keeps every one.
  ASSERT_NO_FATAL_FAILURE(Record(std::size_t{1} << 16, false));
  const Cost idle = Publish(100);
  EXPECT_EQ(idle.allocations, 0u) << "with the writer keeping up";
  EXPECT_EQ(idle.locks, idle.sets * locksPerSet) << "with the writer keeping up";
  EXPECT_TRUE(testkit::WaitUntil(
      std::chrono::seconds{30}, [&] { return m_recorder->Status().messages >= 2 + idle.sets; },
      std::chrono::milliseconds{1}))
      << "the recorder did not write the changes";
  EXPECT_EQ(m_recorder->Status().droppedChanges, 0u);
}

TEST_F(PublishingTest, TheRecorderAddsNoAllocationAndNoLockToASetWithItsQueueFull) {
  const Cost plain = Publish(100);
  ASSERT_EQ(plain.locks % plain.sets, 0u);
  const std::size_t locksPerSet = plain.locks / plain.sets;

  // Flooded: the writer holds one change while its queue of 64 fills, and the rest drop.
  ASSERT_NO_FATAL_FAILURE(Record(64, true));
  ASSERT_TRUE(Entry{m_speed}.SetDouble(-1));
  ASSERT_TRUE(WriterHeld()) << "the writer never took the first change";
  const Cost flood = Publish(1000);
  EXPECT_EQ(m_recorder->Status().droppedChanges, flood.sets - 64) << "the queue did not fill";
  // A setter that made a Value of every double, or took the writer's mutex, made one of
  // these counts grow by a set's worth, here and while the writer keeps up.
  EXPECT_EQ(flood.allocations, 0u) << "with the queue full";
  EXPECT_EQ(flood.locks, flood.sets * locksPerSet) << "with the queue full";
}

}  // namespace
}  // namespace ostrel
