/*
 * Supplies the tests with value builders, a bitwise comparison, a callback recorder, a fixture and
 * a watchdog. A test registers CallbackRecorder::Callback with a recorder's address as param; each
 * call is appended under the recorder's mutex, and the readers return copies, so a test can
 * inspect them while other threads still report. The recorder must outlive its registration,
 * because the library holds only a raw pointer to it.
 */
#include "CallbackRecorder.h"

#include <bit>
#include <future>
#include <memory>
#include <sstream>
#include <thread>

#include "halsim/ChannelCounts.h"

namespace halsim_test {

HAL_Value Bool(bool v) { return HAL_Value{.data = {.v_boolean = v ? 1 : 0}, .type = HAL_BOOLEAN}; }
HAL_Value Double(double v) { return HAL_Value{.data = {.v_double = v}, .type = HAL_DOUBLE}; }
HAL_Value Int(int32_t v) { return HAL_Value{.data = {.v_int = v}, .type = HAL_INT}; }
HAL_Value Long(int64_t v) { return HAL_Value{.data = {.v_long = v}, .type = HAL_LONG}; }
HAL_Value Enum(int32_t v) { return HAL_Value{.data = {.v_enum = v}, .type = HAL_ENUM}; }

HAL_Value ZeroOf(HAL_Type type) {
  switch (type) {
    case HAL_BOOLEAN:
      return Bool(false);
    case HAL_DOUBLE:
      return Double(0.0);
    case HAL_ENUM:
      return Enum(0);
    case HAL_INT:
      return Int(0);
    case HAL_LONG:
      return Long(0);
    case HAL_UNASSIGNED:
      break;
  }
  return HAL_Value{};
}

bool SameValue(const HAL_Value& a, const HAL_Value& b) {
  if (a.type != b.type) return false;
  switch (a.type) {
    case HAL_BOOLEAN:
      return a.data.v_boolean == b.data.v_boolean;
    case HAL_DOUBLE:
      // With == a NaN would differ from itself and -0.0 would equal 0.0. Comparing the bits
      // reverses both results.
      return std::bit_cast<uint64_t>(a.data.v_double) == std::bit_cast<uint64_t>(b.data.v_double);
    case HAL_ENUM:
      return a.data.v_enum == b.data.v_enum;
    case HAL_INT:
      return a.data.v_int == b.data.v_int;
    case HAL_LONG:
      return a.data.v_long == b.data.v_long;
    case HAL_UNASSIGNED:
      return true;
  }
  return false;
}

std::string Describe(const HAL_Value& v) {
  std::ostringstream out;
  switch (v.type) {
    case HAL_BOOLEAN:
      out << "boolean " << v.data.v_boolean;
      break;
    case HAL_DOUBLE:
      // The stream's default precision is six significant digits, so two doubles that SameValue()
      // tells apart can print alike in a failure message.
      out << "double " << v.data.v_double;
      break;
    case HAL_ENUM:
      out << "enum " << v.data.v_enum;
      break;
    case HAL_INT:
      out << "int " << v.data.v_int;
      break;
    case HAL_LONG:
      out << "long " << v.data.v_long;
      break;
    case HAL_UNASSIGNED:
      out << "unassigned";
      break;
  }
  return out.str();
}

void CallbackRecorder::Callback(const char* name, void* param, const HAL_Value* value) {
  auto* self = static_cast<CallbackRecorder*>(param);
  std::lock_guard lock(self->m_mutex);
  // Stores the name as a string and the value by copy, so a record does not depend on the caller's
  // pointers after the call returns.
  self->m_calls.push_back({name, *value});
}

std::vector<RecordedCall> CallbackRecorder::Calls() const {
  std::lock_guard lock(m_mutex);
  return m_calls;
}

std::size_t CallbackRecorder::Count() const {
  std::lock_guard lock(m_mutex);
  return m_calls.size();
}

std::vector<HAL_Value> CallbackRecorder::ValuesOf(const std::string& name) const {
  std::lock_guard lock(m_mutex);
  std::vector<HAL_Value> values;
  for (const RecordedCall& call : m_calls) {
    if (call.name == name) values.push_back(call.value);
  }
  return values;
}

void CallbackRecorder::Clear() {
  std::lock_guard lock(m_mutex);
  m_calls.clear();
}

namespace {
void RestoreDefaults() {
  const HALSIM_ChannelCounts defaults = HALSIM_GetDefaultChannelCounts();
  // Setting the counts resets values but keeps the registrations of surviving devices, so the full
  // reset has to follow.
  ASSERT_TRUE(HALSIM_SetChannelCounts(&defaults));
  HALSIM_ResetSimulation();
}
}  // namespace

void SimulationTest::SetUp() { RestoreDefaults(); }
void SimulationTest::TearDown() { RestoreDefaults(); }

void RunWithTimeout(const std::function<void()>& body, std::chrono::seconds limit) {
  // The thread shares ownership of the promise and has its own copy of the body, so both outlive
  // this function if the wait times out. Anything the body captures by reference is not covered by
  // that.
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  std::thread([body, done] {
    body();
    done->set_value();
  }).detach();
  // A fatal assertion returns only from this function, so the calling test carries on after a
  // timeout unless it checks for the failure.
  ASSERT_EQ(finished.wait_for(limit), std::future_status::ready)
      << "did not finish within " << limit.count() << " s: a deadlock?";
}

}  // namespace halsim_test

// Kept in the global namespace beside HAL_Value, because GoogleTest finds PrintTo by
// argument-dependent lookup.
void PrintTo(const HAL_Value& value, std::ostream* os) { *os << halsim_test::Describe(value); }
