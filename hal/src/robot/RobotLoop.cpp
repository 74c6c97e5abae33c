// The robot loop: start-up once, then the hooks each period on one thread, timed through
// the loop clock.

#include "halsim/robot/RobotLoop.h"

#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "robot/EncoderResets.h"
#include "robot/LoopClock.h"
#include "robot/LoopSchedule.h"

namespace halsim::robot {
namespace {

// Every call the loop guards, by the name it reports.
enum class Hook {
  kStartUp,
  kEnterDisabled,
  kDisabledPeriod,
  kEnterAutonomous,
  kAutonomousPeriod,
  kEnterTeleop,
  kTeleopPeriod,
  kEnterTest,
  kTestPeriod,
  kEveryPeriod,
  kPhysicsPeriod,
  kBeforePeriod,
  kAfterPeriod,
  kCount
};

constexpr std::array<const char*, static_cast<std::size_t>(Hook::kCount)> kHookNames = {
    "StartUp",       "EnterDisabled", "DisabledPeriod", "EnterAutonomous", "AutonomousPeriod",
    "EnterTeleop",   "TeleopPeriod",  "EnterTest",      "TestPeriod",      "EveryPeriod",
    "PhysicsPeriod", "BeforePeriod",  "AfterPeriod"};

const char* NameOf(Hook hook) { return kHookNames[static_cast<std::size_t>(hook)]; }

double CheckedPeriod(double period) {
  if (!(period >= RobotLoop::kMinPeriod && period <= RobotLoop::kMaxPeriod)) {
    std::ostringstream message;
    message << "the robot loop's period must be between " << RobotLoop::kMinPeriod << " and "
            << RobotLoop::kMaxPeriod << " seconds, not " << period;
    throw std::invalid_argument{message.str()};
  }
  return period;
}

// What an exception says, whatever it is.
std::string WhatOf(const std::exception_ptr& thrown) {
  try {
    std::rethrow_exception(thrown);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "something that is not a std::exception";
  }
}

// The observer the loop uses when given none: HookFailed's default alone.
LoopObserver& QuietObserver() {
  static LoopObserver* const observer = new LoopObserver();
  return *observer;
}

}  // namespace

LoopObserver::~LoopObserver() = default;
void LoopObserver::BeforePeriod(double) {}
void LoopObserver::AfterPeriod(const LoopStats&) {}
void LoopObserver::HookFailed(const char* hook, const char* what) {
  // One write, so that the line is never split by another thread's output.
  std::cerr << (std::string{"robot: "} + hook + " threw: " + what +
                " (reported once; the loop goes on)\n")
            << std::flush;
}

struct RobotLoop::State {
  State(Robot& robotToRun, LoopOptions loopOptions, std::unique_ptr<detail::LoopClock> own,
        detail::LoopClock* given)
      : robot{robotToRun},
        period{CheckedPeriod(loopOptions.period)},
        observer{loopOptions.observer != nullptr ? *loopOptions.observer : QuietObserver()},
        ownClock{std::move(own)},
        clock{given != nullptr ? *given : *ownClock},
        schedule{period} {
    stats.period = period;
    robot.m_period = period;
  }

  Robot& robot;
  const double period;
  LoopObserver& observer;
  std::unique_ptr<detail::LoopClock> ownClock;
  detail::LoopClock& clock;
  detail::LoopSchedule schedule;

  // The loop's own, touched only by the thread that runs the robot.
  std::optional<std::string> startUpError;  // set once StartUp ran: empty when it returned
  std::optional<Mode> lastMode;
  std::optional<double> lastTime;
  std::uint64_t nextSlot = 0;
  std::array<bool, static_cast<std::size_t>(Hook::kCount)> reported{};

  std::atomic<bool> running{false};
  std::atomic<bool> stopping{false};
  std::thread thread;
  // How Start's thread tells Start that StartUp has returned, and how.
  std::mutex startMutex;
  std::condition_variable startedUp;
  std::optional<bool> startUpOk;

  mutable std::mutex statsMutex;
  LoopStats stats;

  bool StopRequested() const {
    return stopping.load(std::memory_order_acquire) ||
           robot.m_stopRequested.load(std::memory_order_acquire);
  }

  // Runs one guarded call: a throw is counted, and reported on its first time.
  template <typename Call>
  void Guard(Hook hook, Call&& call) {
    try {
      call();
    } catch (...) {
      const std::string what = WhatOf(std::current_exception());
      {
        std::lock_guard lock{statsMutex};
        ++stats.hookFailures;
      }
      bool& once = reported[static_cast<std::size_t>(hook)];
      if (once) return;
      once = true;
      // The observer's own failure to report is not reported again.
      try {
        observer.HookFailed(NameOf(hook), what.c_str());
      } catch (...) {
      }
    }
  }

  bool StartUpOnce(std::string* error) {
    if (!startUpError) {
      try {
        robot.m_time = 0.0;
        robot.StartUp();
        startUpError.emplace();
      } catch (...) {
        startUpError = std::string{"StartUp threw: "} + WhatOf(std::current_exception());
      }
    }
    if (startUpError->empty()) return true;
    if (error != nullptr) *error = *startUpError;
    return false;
  }

  void EnterAndRun(Mode mode) {
    const bool entering = lastMode != mode;
    lastMode = mode;
    switch (mode) {
      case Mode::kDisabled:
        if (entering) Guard(Hook::kEnterDisabled, [&] { robot.EnterDisabled(); });
        Guard(Hook::kDisabledPeriod, [&] { robot.DisabledPeriod(); });
        return;
      case Mode::kAutonomous:
        if (entering) Guard(Hook::kEnterAutonomous, [&] { robot.EnterAutonomous(); });
        Guard(Hook::kAutonomousPeriod, [&] { robot.AutonomousPeriod(); });
        return;
      case Mode::kTeleop:
        if (entering) Guard(Hook::kEnterTeleop, [&] { robot.EnterTeleop(); });
        Guard(Hook::kTeleopPeriod, [&] { robot.TeleopPeriod(); });
        return;
      case Mode::kTest:
        if (entering) Guard(Hook::kEnterTest, [&] { robot.EnterTest(); });
        Guard(Hook::kTestPeriod, [&] { robot.TestPeriod(); });
        return;
    }
  }

  // One period's work at loop time `time`, up to the robot's last hook.
  void RunPeriod(double time) {
    const double began = clock.Now();
    detail::LowerEncoderResets();
    robot.m_time = time;
    Guard(Hook::kBeforePeriod, [&] { observer.BeforePeriod(time); });
    const Mode mode = DriverStation::CurrentMode();
    robot.m_mode = mode;
    const double seconds = lastTime ? time - *lastTime : 0.0;
    lastTime = time;
    Guard(Hook::kPhysicsPeriod, [&] { robot.PhysicsPeriod(seconds); });
    EnterAndRun(mode);
    Guard(Hook::kEveryPeriod, [&] { robot.EveryPeriod(); });
    std::lock_guard lock{statsMutex};
    ++stats.periods;
    stats.time = time;
    stats.mode = mode;
    stats.lastBusy = clock.Now() - began;
  }

  void Report() {
    LoopStats copy;
    {
      std::lock_guard lock{statsMutex};
      copy = stats;
    }
    Guard(Hook::kAfterPeriod, [&] { observer.AfterPeriod(copy); });
  }

  // Periods on the clock until a stop.
  void RunTimed() {
    schedule.Begin(clock.Now(), nextSlot);
    std::uint64_t late = clock.LateTicks();
    while (!StopRequested()) {
      RunPeriod(schedule.LoopTime());
      // Late on the clock's time, or (on a simulated clock, whose time waits for the loop)
      // a tick the clock had to take late since the last period.
      const std::uint64_t lateNow = clock.LateTicks();
      if (schedule.Finish(clock.Now()) || lateNow != late) {
        std::lock_guard lock{statsMutex};
        ++stats.overruns;
      }
      late = lateNow;
      nextSlot = schedule.Slot();
      Report();
      // A wait cut short by a stale interruption goes on waiting unless a stop asked for it.
      while (!StopRequested() && !clock.WaitUntil(schedule.Due())) {
      }
    }
  }

  void BeginRunning() {
    if (running.exchange(true)) throw std::logic_error{"the robot loop runs already"};
    if (thread.joinable()) thread.join();  // a thread that a robot's RequestStop ended
    stopping.store(false);
    robot.m_stopRequested.store(false);
  }
};

RobotLoop::RobotLoop(Robot& robot, LoopOptions options)
    : m_state{std::make_unique<State>(robot, options, detail::MakeSimulatedLoopClock(), nullptr)} {}

RobotLoop::RobotLoop(Robot& robot, LoopOptions options, detail::LoopClock& clock)
    : m_state{std::make_unique<State>(robot, options, nullptr, &clock)} {}

RobotLoop::~RobotLoop() { Stop(); }

bool RobotLoop::Start(std::string* error) {
  State& state = *m_state;
  state.BeginRunning();
  state.startUpOk.reset();
  state.thread = std::thread{[&state, error] {
    const bool ok = state.StartUpOnce(error);
    {
      std::lock_guard lock{state.startMutex};
      state.startUpOk = ok;
    }
    state.startedUp.notify_all();
    if (ok) state.RunTimed();
    state.running.store(false);
  }};
  std::unique_lock lock{state.startMutex};
  state.startedUp.wait(lock, [&state] { return state.startUpOk.has_value(); });
  if (*state.startUpOk) return true;
  lock.unlock();
  state.thread.join();
  return false;
}

bool RobotLoop::Run(std::string* error) {
  State& state = *m_state;
  state.BeginRunning();
  const bool ok = state.StartUpOnce(error);
  if (ok) state.RunTimed();
  state.running.store(false);
  return ok;
}

bool RobotLoop::RunPeriods(int count, std::string* error) {
  State& state = *m_state;
  state.BeginRunning();
  const bool ok = state.StartUpOnce(error);
  for (int i = 0; ok && i < count && !state.StopRequested(); ++i) {
    state.RunPeriod(static_cast<double>(state.nextSlot) * state.period);
    ++state.nextSlot;
    state.Report();
  }
  state.running.store(false);
  return ok;
}

void RobotLoop::Stop() {
  State& state = *m_state;
  state.stopping.store(true, std::memory_order_release);
  state.clock.Interrupt();
  if (state.thread.joinable() && state.thread.get_id() != std::this_thread::get_id()) {
    state.thread.join();
  }
}

LoopStats RobotLoop::Stats() const {
  std::lock_guard lock{m_state->statsMutex};
  return m_state->stats;
}

}  // namespace halsim::robot
