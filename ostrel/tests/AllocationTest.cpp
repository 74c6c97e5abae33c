// The hot path makes no allocation: looking up an existing entry and setting a boolean or a
// double, changed or not. This binary replaces the global operator new with one that
// counts, on the measuring thread only, while an AllocationCounter lives.

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <functional>
#include <new>

#include "ostrel/Entry.h"
#include "ostrel/HandleFunctions.h"
#include "ostrel/Instance.h"
#include "ostrel/Table.h"

namespace {

thread_local bool t_counting = false;
thread_local std::size_t t_allocations = 0;

// Not inlined, so that the compiler does not pair malloc and free across operator new and
// delete and warn about a mismatch that is not there.
[[gnu::noinline]] void* CountedAlloc(std::size_t size) {
  if (t_counting) ++t_allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc{};
}

[[gnu::noinline]] void Release(void* p) noexcept { std::free(p); }

/// Counts the allocations the calling thread makes while alive.
class AllocationCounter {
 public:
  AllocationCounter() {
    t_allocations = 0;
    t_counting = true;
  }
  AllocationCounter(const AllocationCounter&) = delete;
  AllocationCounter& operator=(const AllocationCounter&) = delete;
  ~AllocationCounter() { t_counting = false; }
  std::size_t Count() const { return t_allocations; }
};

}  // namespace

void* operator new(std::size_t size) { return CountedAlloc(size); }
void* operator new[](std::size_t size) { return CountedAlloc(size); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }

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

}  // namespace
}  // namespace ostrel
