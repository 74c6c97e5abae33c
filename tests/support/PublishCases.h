#pragma once

// Table-driven checks that a simulated value is published as the expected entry.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <ostrel/Value.h>

#include "Publications.h"

namespace testsupport {

/// One row: set something in the simulation, then `path` must hold `expected`.
struct PublishCase {
  std::string path;
  std::function<void()> set;
  std::shared_ptr<ostrel::Value> expected;
};

inline std::shared_ptr<ostrel::Value> Bool(bool v) { return ostrel::Value::MakeBoolean(v); }
inline std::shared_ptr<ostrel::Value> Double(double v) { return ostrel::Value::MakeDouble(v); }
inline std::shared_ptr<ostrel::Value> String(std::string_view v) {
  return ostrel::Value::MakeString(v);
}

/// Runs every row in order, naming the failing row.
inline void ExpectPublished(const std::vector<PublishCase>& cases) {
  for (const auto& c : cases) {
    c.set();
    ostrel::WaitForNotifierQueue(ostrel::GetDefaultInstance(), kNotifierTimeoutSeconds);
    const auto actual = ValueAt(c.path);
    ASSERT_TRUE(actual) << c.path << " has no value";
    EXPECT_EQ(*actual, *c.expected)
        << "row " << c.path << ": published " << ::testing::PrintToString(*actual) << ", expected "
        << ::testing::PrintToString(*c.expected);
  }
}

}  // namespace testsupport
