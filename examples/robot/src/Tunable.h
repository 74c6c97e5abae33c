#pragma once

// A number of the robot's own in the table "robot" beside the simulation's "sim", that a
// client (the dashboard, `ostrel set`) may change while the robot runs. Marked persistent,
// the server keeps it in its persistence file, and it is back after a restart.

#include <atomic>
#include <memory>
#include <string>

#include <ostrel/Entry.h>

namespace robot {

class Tunable {
 public:
  enum class Keep { kUntilStop, kAcrossRestarts };

  /// The entry robot/<path>, holding `initial` unless it has a number already (one kept
  /// from the last run, say).
  Tunable(const std::string& path, double initial, Keep keep = Keep::kUntilStop);
  ~Tunable();
  Tunable(const Tunable&) = delete;
  Tunable& operator=(const Tunable&) = delete;

  /// The value now: the last one a client wrote, or the initial one. Any thread.
  double Get() const { return m_value->load(std::memory_order_relaxed); }

 private:
  ostrel::Entry m_entry;
  // Shared with the listener, which may still run once after it is removed.
  std::shared_ptr<std::atomic<double>> m_value;
  ostrel::ListenerHandle m_listener = 0;
};

/// A value the robot shows under robot/<path> and writes every period.
class Shown {
 public:
  explicit Shown(const std::string& path);
  void Set(double value) { m_entry.SetDouble(value); }
  void Set(bool value) { m_entry.SetBoolean(value); }

 private:
  ostrel::Entry m_entry;
};

}  // namespace robot
