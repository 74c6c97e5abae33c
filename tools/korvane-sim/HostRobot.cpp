/*
 * Makes the robot program, runs it in a loop and turns each way it can fail to start into one line
 * and an exit code. StartUp builds robot, observer and loop in that order and keeps them only if
 * the robot's own start succeeds; Run then begins the periods and Stop ends them. During the run
 * the loop calls HostLoopObserver, which plays the match before a period and publishes the loop's
 * figures after it.
 */
#include "HostRobot.h"

#include <string>

#include <halsim/robot/RobotLibrary.h>
#include <halsim/robot/RobotLoop.h>

#include "DemoRobot.h"
#include "MatchPlayer.h"
#include "RobotTable.h"

namespace korvane::sim {
namespace {

using halsim::robot::RobotLoadResult;

// Seconds of disabled time that open every match cycle.
constexpr double kDisabledSeconds = 3.0;

// One write per line, so that a reader never meets half of one.
void Report(std::ostream& errors, const std::string& line) {
  errors << ("korvane-sim: " + line + "\n") << std::flush;
}

// There is no default label, so that a compiler can warn when a new result is not handled.
// kCreateFailed, and any value not listed, ends as kExitRobotStartFailed.
int ExitCodeOf(RobotLoadResult result) {
  switch (result) {
    case RobotLoadResult::kOk:
      return 0;
    case RobotLoadResult::kFileNotFound:
      return kExitRobotNotFound;
    case RobotLoadResult::kNotALibrary:
      return kExitRobotNotALibrary;
    case RobotLoadResult::kNoEntryPoint:
      return kExitRobotNoEntryPoint;
    case RobotLoadResult::kCreateFailed:
      break;
  }
  return kExitRobotStartFailed;
}

// What to do, after the loader's own words.
std::string HintFor(RobotLoadResult result) {
  switch (result) {
    case RobotLoadResult::kFileNotFound:
      return " (check the path given to --robot)";
    case RobotLoadResult::kNotALibrary:
      return " (--robot takes the robot's shared library, such as build/librobot.so)";
    case RobotLoadResult::kNoEntryPoint:
      return "";  // the loader's words say what to add
    case RobotLoadResult::kOk:
    case RobotLoadResult::kCreateFailed:
      break;
  }
  return " (see docs/robot.md)";
}

// What the host does on the loop's thread around the robot's hooks.
class HostLoopObserver final : public halsim::robot::LoopObserver {
 public:
  // The stream is kept by reference for HookFailed, so it has to outlive the loop and not just the
  // call to StartUp.
  HostLoopObserver(const HostOptions& options, std::ostream& errors)
      : m_match{options.allianceStation, kDisabledSeconds}, m_errors{errors} {}

  void BeforePeriod(double time) override { m_match.Play(time); }
  void AfterPeriod(const halsim::robot::LoopStats& stats) override { m_table.Publish(stats); }
  void HookFailed(const char* hook, const char* what) override {
    Report(m_errors, std::string{"the robot's "} + hook + " threw: " + what +
                         " (reported once; the robot runs on)");
  }

 private:
  demo::MatchPlayer m_match;
  RobotTable m_table;
  std::ostream& m_errors;
};

}  // namespace

// The order of the members matters. They are destroyed in reverse, so the loop goes first, while
// the robot and the observer it refers to still exist.
struct HostRobot::Running {
  std::unique_ptr<halsim::robot::Robot> robot;
  std::unique_ptr<HostLoopObserver> observer;
  std::unique_ptr<halsim::robot::RobotLoop> loop;
};

HostRobot::HostRobot() = default;

HostRobot::~HostRobot() { Stop(); }

int HostRobot::StartUp(const HostOptions& options, std::ostream& errors) {
  if (!options.runRobot) return 0;
  // Built in a local and moved to m_running only at the end: after a failure m_running is still
  // null, and Run and Stop do nothing.
  auto running = std::make_unique<Running>();
  const std::string name =
      options.robotLibrary.empty() ? "the demo robot" : "robot '" + options.robotLibrary + "'";
  try {
    if (options.robotLibrary.empty()) {
      running->robot = std::make_unique<demo::DemoRobot>();
    } else {
      auto loaded = halsim::robot::LoadRobotLibrary(options.robotLibrary);
      if (!loaded.robot) {
        Report(errors, loaded.error + HintFor(loaded.result));
        return ExitCodeOf(loaded.result);
      }
      running->robot = std::move(loaded.robot);
    }
    running->observer = std::make_unique<HostLoopObserver>(options, errors);
    running->loop = std::make_unique<halsim::robot::RobotLoop>(
        *running->robot, halsim::robot::LoopOptions{options.robotPeriod, running->observer.get()});
  } catch (const std::exception& e) {
    Report(errors, name + " could not be made: " + e.what());
    return kExitRobotStartFailed;
  }
  // The loop hands back a failed start as text rather than as an exception, so this stands outside
  // the try block.
  std::string error;
  if (!running->loop->StartUp(&error)) {
    Report(errors, name + " failed to start: " + error);
    return kExitRobotStartFailed;
  }
  m_running = std::move(running);
  return 0;
}

void HostRobot::Run() {
  // StartUp has run and returned: Start only begins the periods.
  if (m_running) m_running->loop->Start();
}

// m_running is kept, so the robot outlives its loop's run. The destructor comes here too, so the
// loop's Stop is called a second time after an explicit one, and also when Run was never called.
void HostRobot::Stop() {
  if (m_running) m_running->loop->Stop();
}

}  // namespace korvane::sim
