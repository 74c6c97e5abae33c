#pragma once

// The robot loop's figures in the robot's own table, beside "sim": robot/loop/mode,
// robot/loop/period, robot/loop/overruns and robot/loop/hook_failures, so that a dashboard
// shows how the robot program keeps its period. Each entry is written when it changes.

#include <cstdint>
#include <string>

#include <halsim/robot/RobotLoop.h>
#include <ostrel/Entry.h>

namespace korvane::sim {

class RobotTable {
 public:
  /// The table's name, beside the simulation's "sim".
  static constexpr const char* kRoot = "robot";

  RobotTable();
  /// Writes what changed since the last call. The loop's thread.
  void Publish(const halsim::robot::LoopStats& stats);

 private:
  ostrel::Entry m_mode, m_period, m_overruns, m_hookFailures;
  std::string m_lastMode;
  double m_lastPeriod = -1.0;
  std::uint64_t m_lastOverruns = UINT64_MAX, m_lastHookFailures = UINT64_MAX;
};

}  // namespace korvane::sim
