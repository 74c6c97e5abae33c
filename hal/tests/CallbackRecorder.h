#pragma once

// Test helpers: HAL_Value construction and comparison, a recorder of change callbacks, a
// fixture that puts the simulation back to its defaults, and a watchdog for code that
// could deadlock.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "halsim/Callbacks.h"
#include "halsim/Types.h"

namespace halsim_test {

HAL_Value Bool(bool v);
HAL_Value Double(double v);
HAL_Value Int(int32_t v);
HAL_Value Long(int64_t v);
HAL_Value Enum(int32_t v);
/// The zero value of a type: false, 0 or 0.0.
HAL_Value ZeroOf(HAL_Type type);

/// Same type and same value; doubles by bit pattern, as the library compares them.
bool SameValue(const HAL_Value& a, const HAL_Value& b);
std::string Describe(const HAL_Value& v);

struct RecordedCall {
  std::string name;
  HAL_Value value;
};

/// Records every call made to Callback with the recorder as param. Thread-safe.
class CallbackRecorder {
 public:
  static void Callback(const char* name, void* param, const HAL_Value* value);

  std::vector<RecordedCall> Calls() const;
  std::size_t Count() const;
  /// The calls for the field `name`.
  std::vector<HAL_Value> ValuesOf(const std::string& name) const;
  void Clear();

 private:
  mutable std::mutex m_mutex;
  std::vector<RecordedCall> m_calls;
};

/// Resets the counts, the values and every registration before and after each test.
class SimulationTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

/// Runs `body` on its own thread and fails the test when it has not returned within
/// `limit`; the stuck thread is then left behind, so that a deadlock fails fast instead of
/// hanging the test binary.
void RunWithTimeout(const std::function<void()>& body, std::chrono::seconds limit);

}  // namespace halsim_test

void PrintTo(const HAL_Value& value, std::ostream* os);
