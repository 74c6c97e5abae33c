/*
 * Publishes the robot loop's figures as table entries. The constructor looks the entries up once
 * in the default instance, and Publish compares each figure with the last one written and sets the
 * entry only on a difference.
 */
#include "RobotTable.h"

#include <ostrel/Instance.h>

namespace korvane::sim {

RobotTable::RobotTable() {
  const ostrel::Instance instance = ostrel::Instance::GetDefault();
  const std::string loop = std::string{kRoot} + "/loop/";
  m_mode = instance.GetEntry(loop + "mode");
  m_period = instance.GetEntry(loop + "period");
  m_overruns = instance.GetEntry(loop + "overruns");
  m_hookFailures = instance.GetEntry(loop + "hook_failures");
}

// The starting values (an empty mode, -1 and UINT64_MAX) make the first call write even a zero
// count: overruns of 0, 0, 1 give two writes, 0 and then 1.
void RobotTable::Publish(const halsim::robot::LoopStats& stats) {
  const std::string mode = halsim::robot::ModeName(stats.mode);
  if (mode != m_lastMode) {
    m_mode.SetString(mode);
    m_lastMode = mode;
  }
  if (stats.period != m_lastPeriod) {
    m_period.SetDouble(stats.period);
    m_lastPeriod = stats.period;
  }
  if (stats.overruns != m_lastOverruns) {
    m_overruns.SetDouble(static_cast<double>(stats.overruns));
    m_lastOverruns = stats.overruns;
  }
  if (stats.hookFailures != m_lastHookFailures) {
    m_hookFailures.SetDouble(static_cast<double>(stats.hookFailures));
    m_lastHookFailures = stats.hookFailures;
  }
}

}  // namespace korvane::sim
