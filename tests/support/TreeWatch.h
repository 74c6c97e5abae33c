#pragma once

// The latest value of every entry one client is subscribed to, and a bounded wait for the
// tree to show something: what the end-to-end tests of a running robot watch it with.

#include <chrono>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ostrel/client/Client.h"
#include "testkit/WaitUntil.h"

namespace korvane::testing {

class TreeWatch {
 public:
  explicit TreeWatch(ostrel::client::Client& client) : m_client{client} {}

  void Take(const std::vector<ostrel::client::EntryValue>& entries) {
    for (const auto& e : entries) m_latest[e.path] = e.value;
  }

  // Reads updates until `holds` is true of the tree, or the robot's time limit passes.
  template <typename Predicate>
  bool WaitFor(Predicate holds) {
    using namespace std::chrono_literals;
    bool failed = false;
    const bool ended = testkit::WaitUntil(kRobotWait, [&] {
      if (holds(*this)) return true;
      auto update = m_client.NextUpdate(1s);
      if (update) {
        Take(*update);
        return holds(*this);
      }
      failed = update.error().kind != ostrel::client::ErrorKind::kTimeout;
      return failed;
    });
    return ended && !failed;
  }

  double Number(const std::string& path) const {
    auto it = m_latest.find(path);
    return it != m_latest.end() && it->second->IsDouble() ? it->second->GetDouble() : kNaN;
  }
  bool Flag(const std::string& path) const {
    auto it = m_latest.find(path);
    return it != m_latest.end() && it->second->IsBoolean() && it->second->GetBoolean();
  }
  std::string Text(const std::string& path) const {
    auto it = m_latest.find(path);
    return it != m_latest.end() && it->second->IsString() ? std::string{it->second->GetString()}
                                                          : std::string{};
  }

 private:
  // The robot idles a few seconds before its match starts; sanitizer builds run slower.
  static constexpr auto kRobotWait = std::chrono::seconds{40};
  static constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

  ostrel::client::Client& m_client;
  std::map<std::string, std::shared_ptr<ostrel::Value>> m_latest;
};

}  // namespace korvane::testing
