// The hot path makes no allocation beyond the value itself. This binary replaces the global
// operator new with one that counts, on the measuring thread only, between Arm and Disarm.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <new>

#include "ostrel/Core.h"
#include "ostrel/Entry.h"
#include "ostrel/Instance.h"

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

TEST_F(AllocationTest, GetEntryAndSetOnAnExistingEntryAllocateOnlyTheValue) {
  // Only listeners that cannot hear a local set: none of them may cost an allocation.
  const auto ignore = [](const EntryNotification&) {};
  ASSERT_NE(AddEntryListener(GetEntry(m_instance, "sim/PWM/PWM3/speed"), ignore, kNotifyRemote),
            0u);
  {
    AllocationCounter counter;
    Entry speed = Instance{m_instance}.GetEntry("sim/PWM/PWM3/speed");
    EXPECT_EQ(counter.Count(), 0u) << "GetEntry of an existing entry";
    ASSERT_TRUE(speed.SetDouble(0.75));
    EXPECT_EQ(counter.Count(), 1u) << "GetEntry + SetDouble";
  }
  {
    AllocationCounter counter;
    Entry value = Entry{GetEntry(m_instance, "/sim//DIO/DIO5/value")};
    ASSERT_TRUE(value.SetBoolean(true));
    EXPECT_EQ(counter.Count(), 1u) << "GetEntry + SetBoolean";
  }
  {
    const auto table = Instance{m_instance}.GetTable("sim/PWM");
    AllocationCounter counter;
    Entry speed = table->GetEntry("PWM7/speed");
    ASSERT_TRUE(speed.SetDouble(0.5));
    EXPECT_EQ(counter.Count(), 1u) << "Table::GetEntry + SetDouble";
  }
}

}  // namespace
}  // namespace ostrel
