// The registration lists a set walks without a lock: a list replaced while a set still walks
// it stays alive and intact until that set is done, and is then freed, by the set itself or
// by the next replacement. Own binary: it counts the heap blocks alive with a replaced
// operator new, which sees the library's allocations too.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <new>
#include <thread>

#include "CallbackRecorder.h"
#include "halsim/PWMData.h"

namespace {
std::atomic<long> liveBlocks{0};
}  // namespace

void* operator new(std::size_t size) {
  if (void* p = std::malloc(size == 0 ? 1 : size)) {
    liveBlocks.fetch_add(1);
    return p;
  }
  throw std::bad_alloc{};
}
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  liveBlocks.fetch_sub(1);
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace halsim_test {
namespace {

class RegistrationListTest : public SimulationTest {};

constexpr int kReplacements = 100;
// What the device may hold after the churn beyond what it held before: the array of its
// current list and of its own list of retired lists. Each replacement kept would add two.
constexpr long kSlack = 4;

// Registers and cancels a callback on PWM 0 again and again: each step replaces the list.
void ChurnRegistrations() {
  CallbackRecorder churn;
  for (int i = 0; i < kReplacements; ++i) {
    HALSIM_RegisterPWMAllCallbacks(0, CallbackRecorder::Callback, &churn, 0);
    HALSIM_CancelPWMAllCallbacks(0, CallbackRecorder::Callback, &churn);
  }
}

// Holds the set that calls it inside the callback until released.
struct Blocker {
  std::promise<void> entered;
  std::promise<void> release;
  static void Callback(const char*, void* param, const HAL_Value*) {
    auto* self = static_cast<Blocker*>(param);
    self->entered.set_value();
    self->release.get_future().wait();
  }
};

TEST_F(RegistrationListTest, AListReplacedDuringASetLivesUntilTheSetEndsThenIsFreed) {
  Blocker blocker;
  CallbackRecorder later;
  HALSIM_RegisterPWMAllCallbacks(0, Blocker::Callback, &blocker, 0);
  HALSIM_RegisterPWMAllCallbacks(0, CallbackRecorder::Callback, &later, 0);

  RunWithTimeout(
      [&] {
        std::thread setter([] { HALSIM_SetPWMSpeed(0, 0.5); });
        blocker.entered.get_future().wait();
        const long before = liveBlocks.load();
        // The set holds the list with both callbacks; replace it many times meanwhile.
        HALSIM_CancelPWMAllCallbacks(0, CallbackRecorder::Callback, &later);
        ChurnRegistrations();
        const long during = liveBlocks.load();
        blocker.release.set_value();
        setter.join();
        const long after = liveBlocks.load();

        // Two blocks per list (the vector and its array): none freed while the set ran...
        EXPECT_GE(during - before, 2 * kReplacements);
        // ...all freed once it ended.
        EXPECT_LE(after - before, kSlack);
      },
      std::chrono::seconds(30));
  // The set had read the list before the cancellation, so it still made that call, on a
  // list that was kept intact.
  EXPECT_EQ(later.ValuesOf("Speed").size(), 1u);
}

TEST_F(RegistrationListTest, AListReplacedWhileNoSetRunsIsFreedAtOnce) {
  HALSIM_SetPWMSpeed(0, 0.25);  // a set before, so that nothing is first made below
  const long before = liveBlocks.load();
  ChurnRegistrations();
  EXPECT_LE(liveBlocks.load() - before, kSlack);
}

}  // namespace
}  // namespace halsim_test
