#pragma once

// A fresh instance per test, and a thread-safe log of the notifications a listener gets.

#include <gtest/gtest.h>

#include <mutex>
#include <utility>
#include <vector>

#include "ostrel/HandleFunctions.h"
#include "ostrel/Instance.h"

namespace ostrel::testing {

/// The longest a test waits for the notifier; a hang fails after this instead of stalling.
inline constexpr double kWaitSeconds = 10.0;

class InstanceFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    m_handle = CreateInstance();
    ASSERT_NE(m_handle, 0u);
  }
  void TearDown() override { DestroyInstance(m_handle); }

  InstanceHandle handle() const { return m_handle; }
  Instance instance() const { return Instance{m_handle}; }
  /// Waits, bounded, until every notification queued so far has been delivered.
  bool Drain() const { return WaitForNotifierQueue(m_handle, kWaitSeconds); }

 private:
  InstanceHandle m_handle = 0;
};

/// Records every notification given to its callback; read it after a Drain.
class NotificationLog {
 public:
  EntryListenerCallback Callback() {
    return [this](const EntryNotification& n) {
      std::lock_guard lock{m_mutex};
      m_seen.push_back(n);
    };
  }
  std::vector<EntryNotification> Seen() const {
    std::lock_guard lock{m_mutex};
    return m_seen;
  }
  std::size_t Count() const {
    std::lock_guard lock{m_mutex};
    return m_seen.size();
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<EntryNotification> m_seen;
};

}  // namespace ostrel::testing
