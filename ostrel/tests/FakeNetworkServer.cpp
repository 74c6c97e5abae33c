/*
 * Stands in for the network server with an object that merely keeps its options and logs what it
 * is asked to do. StartNetworkServer either fails as the test ordered or logs the start and
 * returns the fake, whose later rate changes and stops go to the same list. The one shared state
 * is guarded by its mutex, so a test can set up a failure beforehand and read the events back as
 * text in call order.
 */
#include "FakeNetworkServer.h"

#include <memory>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace ostrel {
namespace testing {

FakeServerState& FakeServer() {
  static FakeServerState state;
  return state;
}

void ResetFakeServer() {
  auto& state = FakeServer();
  std::lock_guard lock{state.mutex};
  state.events.clear();
  state.failNextStart.clear();
  state.throwNextStart = false;
}

// Returns a copy made under the lock, so a test can go through it while more events arrive.
std::vector<std::string> FakeServerEvents() {
  auto& state = FakeServer();
  std::lock_guard lock{state.mutex};
  return state.events;
}

void RecordFakeEvent(const std::string& event) {
  auto& state = FakeServer();
  std::lock_guard lock{state.mutex};
  state.events.push_back(event);
}

namespace {

void Record(const std::string& event) { RecordFakeEvent(event); }

class RecordingFake final : public detail::ServerHandle {
 public:
  explicit RecordingFake(const ServerOptions& options) : m_options{options} {}
  void Accept() override {}
  void SetUpdateRate(double interval) override {
    m_options.updateRate = interval;
    std::ostringstream event;
    event << "rate " << interval;
    Record(event.str());
  }
  void Stop() override {
    m_running = false;
    Record("stop " + std::to_string(m_options.port));
  }
  ServerStatus Status() const override {
    ServerStatus status;
    status.running = m_running;
    status.address = m_options.listenAddress;
    status.port = m_options.port;
    status.clients = 3;
    return status;
  }

 private:
  ServerOptions m_options;
  bool m_running = true;
};

}  // namespace
}  // namespace testing

namespace detail {

std::unique_ptr<ServerHandle> StartNetworkServer(InstanceHandle, const ServerOptions& options,
                                                 std::string& error) {
  auto& state = testing::FakeServer();
  {
    std::lock_guard lock{state.mutex};
    // Clears the request before throwing, so one start is used up and the next goes ahead. With
    // both requests set, the throw comes first and the error waits for the following start.
    if (state.throwNextStart) {
      state.throwNextStart = false;
      throw std::runtime_error{"fake server exploded"};
    }
    if (!state.failNextStart.empty()) {
      // Takes the message and empties the request in one step.
      error = std::exchange(state.failNextStart, {});
      return nullptr;
    }
    std::ostringstream event;
    // An unset rate is logged as "rate=-1".
    event << "start " << options.listenAddress << ":" << options.port
          << " rate=" << options.updateRate.value_or(-1.0)
          << " persist=" << options.persistFilename;
    // Pushes directly because the lock is already held; RecordFakeEvent would lock the same mutex
    // again.
    state.events.push_back(event.str());
  }
  return std::make_unique<testing::RecordingFake>(options);
}

}  // namespace detail
}  // namespace ostrel
