// The host, the plug-in and the table server together: korvane-sim runs as a child
// process with the plug-in on a free port (OSTREL_PORT=0), and a client reads and writes
// the "sim" tree on the port the host names.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "SimulationHost.h"
#include "TreeWatch.h"
#include "ostrel/client/Client.h"
#include "ostrel/client/JsonText.h"
#include "testkit/ChildProcess.h"
#include "testkit/WaitUntil.h"

namespace korvane::e2e {
namespace {

using namespace std::chrono_literals;
using korvane::testing::ChildProcess;
using ostrel::Value;
using ostrel::client::Client;
using ostrel::client::EntryValue;
using ostrel::client::ErrorKind;
using ostrel::client::Timeout;
using testkit::Deadline;
using testkit::WaitUntil;

// Bounds each single client call, and the whole of WaitForValue; the waits for the host to start
// or stop have longer limits of their own.
constexpr Timeout kWait = 5s;
// Sanitizer builds start slowly; the host must answer well within this.
constexpr auto kStartLimit = 30s;

// JSON text of a value, for failure messages and for the tests that compare or list values as
// strings.
std::string Show(const Value& value) { return ostrel::client::ValueToJson(value); }

class SimulationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    std::vector<std::string> args{"--plugin", KORVANE_PLUGIN_PATH};
    // Without the demo robot nothing but the test changes the simulation.
    if (!WithRobot()) args.emplace_back("--no-robot");
    const auto more = MoreArgs();
    args.insert(args.end(), more.begin(), more.end());
    auto host = korvane::testing::StartHost(KORVANE_SIM_PATH, args, {}, kStartLimit, error);
    ASSERT_TRUE(host) << error;
    m_port = host->port;
    if (host->folder) m_folder.emplace(std::move(*host->folder));
    m_host.emplace(std::move(host->process));
    ASSERT_TRUE(WaitForTree()) << "korvane-sim did not serve sim/PWM/PWM0/speed on port " << m_port;
  }

  // Every test ends with the host stopping cleanly on SIGINT (a host that died during the
  // test shows here as a non-zero exit or a signal).
  void TearDown() override {
    // GoogleTest calls TearDown even after a fatal failure in SetUp, so there may be no process to
    // stop.
    if (!m_host) return;
    // A test may have ended the host itself, as the SIGINT test does; then there is nothing to
    // signal, but the exit code is still checked below.
    if (m_host->Running()) {
      ASSERT_TRUE(m_host->Signal(SIGINT));
    }
    const auto result = m_host->Finish(20s);
    EXPECT_FALSE(result.timedOut) << "korvane-sim did not stop after SIGINT";
    EXPECT_EQ(result.exitCode, 0) << "signal " << result.signal << "; it wrote: " << result.err;
  }

  // A client connected to the host and subscribed to "sim"; fails the test otherwise.
  std::vector<EntryValue> ConnectAndSubscribe(Client& client) {
    // The ASSERT macros need a function returning void, so this one uses EXPECT and returns an
    // empty snapshot by hand on failure. A caller that cannot go on without entries has to check
    // for that.
    auto hello = client.Connect("127.0.0.1", m_port, kWait);
    EXPECT_TRUE(hello.ok()) << hello.error().message;
    if (!hello) return {};
    // The result is the tree at the moment of subscribing; later changes come through NextUpdate
    // on the same client.
    auto snapshot = client.Subscribe("sim", kWait);
    EXPECT_TRUE(snapshot.ok()) << snapshot.error().message;
    return snapshot ? std::move(snapshot).value() : std::vector<EntryValue>{};
  }

  virtual bool WithRobot() const { return false; }
  virtual std::vector<std::string> MoreArgs() const { return {}; }

  // The host's working folder; it goes after the host.
  std::optional<korvane::testing::ScratchFolder> m_folder;
  std::optional<ChildProcess> m_host;
  std::uint16_t m_port = 0;

 private:
  // Connects until the host answers and its tree holds the PWM entries.
  bool WaitForTree() {
    // WaitUntil also ends with success when the host has died, so the answer is kept here and its
    // return value is ignored.
    bool served = false;
    WaitUntil(
        kStartLimit,
        [&] {
          // Ends the wait at once for a dead host instead of using up the start limit; served is
          // still false then, so SetUp fails.
          if (!m_host->Running()) return true;
          Client client;
          // An accepted connection alone is not enough, since the tree may still lack its entries;
          // the Get makes sure that a PWM entry is there. Each attempt uses a new client.
          served = client.Connect("127.0.0.1", m_port, 1s) && client.Get("sim/PWM/PWM0/speed", 1s);
          return served;
        },
        50ms);
    return served;
  }
};

// Linear search by exact path, null when there is none. The pointer goes into the vector passed
// in, so that vector must outlive it and stay unchanged.
const EntryValue* Find(const std::vector<EntryValue>& entries, std::string_view path) {
  for (const auto& e : entries) {
    if (e.path == path) return &e;
  }
  return nullptr;
}

// Reads updates until `path` holds `expected`; returns the values seen for it on the way.
std::vector<std::string> WaitForValue(Client& client, std::string_view path, const Value& expected,
                                      bool& reached) {
  std::vector<std::string> seen;
  reached = false;
  // One deadline covers the whole wait: each read gets only what is left of it, so a stream of
  // unrelated updates cannot stretch the limit.
  const Deadline deadline{kWait};
  WaitUntil(deadline, [&] {
    auto update = client.NextUpdate(deadline.Left());
    // An error or a timeout ends the loop with reached still false; true here means only "stop
    // waiting".
    if (!update) return true;
    for (const auto& e : *update) {
      if (e.path != path) continue;
      seen.push_back(Show(*e.value));
      // The last value for the path in an update decides. With 12 expected, an update holding
      // 12.75 then 12 ends the wait, while one holding 12 then 12.75 does not.
      reached = *e.value == expected;
    }
    return reached;
  });
  return seen;
}

TEST_F(SimulationTest, SnapshotListsTheSimTreeWithWritableInputs) {
  Client client;
  const auto snapshot = ConnectAndSubscribe(client);
  const struct {
    const char* path;
    OSTREL_Type type;
    bool writable;
  } expected[] = {
      {"sim/PWM/PWM0/speed", OSTREL_DOUBLE, false},
      {"sim/PWM/PWM0/position", OSTREL_DOUBLE, false},
      {"sim/DIO/DIO0/value", OSTREL_BOOLEAN, true},
      {"sim/DIO/DIO0/input?", OSTREL_BOOLEAN, false},
      {"sim/AI/AI0/voltage", OSTREL_DOUBLE, true},
      {"sim/Encoder/Encoder0/count", OSTREL_DOUBLE, true},
      {"sim/Encoder/Encoder0/direction", OSTREL_BOOLEAN, true},
      {"sim/Encoder/Encoder0/period", OSTREL_DOUBLE, false},
      {"sim/RoboRIO/RoboRIO0/fpga_button?", OSTREL_BOOLEAN, true},
  };
  for (const auto& e : expected) {
    const EntryValue* entry = Find(snapshot, e.path);
    ASSERT_NE(entry, nullptr) << e.path << " is missing from the snapshot";
    EXPECT_EQ(entry->type, e.type) << e.path;
    EXPECT_EQ(entry->writable, e.writable) << e.path;
  }
  // Strictly rising paths mean sorted and without duplicates. Starting at 1 also keeps an empty
  // snapshot from underflowing the index.
  for (std::size_t i = 1; i < snapshot.size(); ++i) {
    EXPECT_LT(snapshot[i - 1].path, snapshot[i].path);
  }
}

TEST_F(SimulationTest, ClientWritesReachTheSimulationAndAreRepublished) {
  const struct {
    const char* path;
    std::shared_ptr<Value> written;
    std::shared_ptr<Value> republished;
  } cases[] = {
      {"sim/DIO/DIO0/value", Value::MakeBoolean(true), Value::MakeBoolean(true)},
      {"sim/AI/AI0/voltage", Value::MakeDouble(3.3), Value::MakeDouble(3.3)},
      // The HAL counts whole ticks: the simulation's answer differs from the write.
      {"sim/Encoder/Encoder0/count", Value::MakeDouble(12.75), Value::MakeDouble(12.0)},
      {"sim/Encoder/Encoder0/direction", Value::MakeBoolean(true), Value::MakeBoolean(true)},
      {"sim/RoboRIO/RoboRIO0/fpga_button?", Value::MakeBoolean(true), Value::MakeBoolean(true)},
  };
  Client client;
  ConnectAndSubscribe(client);
  // The encoder count tells the simulation's answer from the write itself: 12.75 goes in, and the
  // loop waits until 12 comes back.
  for (const auto& c : cases) {
    auto set = client.Set(c.path, *c.written, kWait);
    ASSERT_TRUE(set.ok()) << c.path << ": " << set.error().message;
    bool reached = false;
    const auto seen = WaitForValue(client, c.path, *c.republished, reached);
    EXPECT_TRUE(reached) << c.path << " never showed " << Show(*c.republished) << "; saw "
                         << ::testing::PrintToString(seen);
    // The simulation's value is what stays, also for a newcomer.
    Client reader;
    // A new connection has seen none of the updates, so its Get shows what the table holds now.
    ASSERT_TRUE(reader.Connect("127.0.0.1", m_port, kWait).ok());
    auto got = reader.Get(c.path, kWait);
    ASSERT_TRUE(got.ok()) << got.error().message;
    EXPECT_TRUE(*got->value == *c.republished) << c.path << " holds " << Show(*got->value);
  }
}

TEST_F(SimulationTest, WriteToAnOutputIsRefusedAtOnceAndChangesNothing) {
  Client client;
  const auto before = ConnectAndSubscribe(client);
  ASSERT_FALSE(before.empty());
  const std::string speed = "sim/PWM/PWM0/speed";
  auto set = client.Set(speed, *Value::MakeDouble(0.5), kWait);
  ASSERT_FALSE(set.ok());
  EXPECT_EQ(set.error().code, "read_only") << set.error().message;
  auto persist = client.SetPersistent(speed, true, kWait);
  ASSERT_FALSE(persist.ok());
  EXPECT_EQ(persist.error().code, "read_only") << persist.error().message;

  Client later;
  const auto after = ConnectAndSubscribe(later);
  std::map<std::string, std::string> changed;
  for (const auto& e : after) {
    const EntryValue* old = Find(before, e.path);
    if (old == nullptr) {
      changed[e.path] = "new " + Show(*e.value);
    } else if (!(*old->value == *e.value)) {
      changed[e.path] = Show(*old->value) + " -> " + Show(*e.value);
    }
  }
  EXPECT_TRUE(changed.empty()) << ::testing::PrintToString(changed);
  EXPECT_EQ(after.size(), before.size());
}

// What the ostrel program says of a count the simulation cannot hold: it keeps its own, and
// the program says so with exit code 3 and prints what the table holds.
TEST_F(SimulationTest, TheCliReportsACountTheSimulationKeptAsRefused) {
  const std::string path = "sim/Encoder/Encoder3/count";
  const std::string port = std::to_string(m_port);
  // The count is a signed 32-bit number: 2147483648 is one above its highest value and -2147483649
  // one below its lowest. Each refused write must leave the count at 0, which the next round
  // relies on.
  for (const std::string count : {"4294967296", "2147483648", "-2147483649", "1e12", "nan"}) {
    const auto r =
        ChildProcess::Run({OSTREL_CLI_PATH, "--port", port, "--json", "set", path, count}, 30s);
    EXPECT_EQ(r.exitCode, 3) << count << ": " << r.err;
    EXPECT_NE(r.err.find("the simulation kept 0"), std::string::npos) << count << ": " << r.err;
    EXPECT_EQ(r.out, R"({"path":"sim/Encoder/Encoder3/count","type":"double","value":0,)"
                     R"("writable":true})"
                     "\n")
        << count;
  }
  // The lowest 32-bit value still fits, so it is taken without complaint. This has to follow the
  // loop, which expects the count to be 0 throughout.
  const auto taken =
      ChildProcess::Run({OSTREL_CLI_PATH, "--port", port, "set", path, "-2147483648"}, 30s);
  EXPECT_EQ(taken.exitCode, 0) << taken.err;
  EXPECT_EQ(taken.err, "");
}

TEST_F(SimulationTest, WriteOfTheWrongTypeIsRefused) {
  Client client;
  ConnectAndSubscribe(client);
  auto set = client.Set("sim/AI/AI0/voltage", *Value::MakeBoolean(true), kWait);
  ASSERT_FALSE(set.ok());
  // kServer means that the server answered with a refusal, as opposed to a lost connection or a
  // timeout.
  EXPECT_EQ(set.error().kind, ErrorKind::kServer);
  EXPECT_EQ(set.error().code, "type_mismatch") << set.error().message;
  // The same connection must still work after the refusal, and the entry must still be a double.
  auto got = client.Get("sim/AI/AI0/voltage", kWait);
  ASSERT_TRUE(got.ok()) << got.error().message;
  EXPECT_EQ(got->type, OSTREL_DOUBLE);
}

TEST_F(SimulationTest, SigintStopsTheHostAndClosesClientsAsGoingAway) {
  Client client;
  ConnectAndSubscribe(client);
  ASSERT_TRUE(m_host->Signal(SIGINT));
  // Keep reading so that the close handshake completes on this side.
  std::optional<ostrel::client::Error> closed;
  WaitUntil(20s, [&] {
    auto update = client.NextUpdate(1s);
    // A timeout only means a quiet second and updates still in flight are ignored; any other error
    // is taken as the end of the connection.
    if (!update && update.error().kind != ErrorKind::kTimeout) closed = update.error();
    return closed.has_value();
  });
  ASSERT_TRUE(closed) << "the connection stayed open after SIGINT";
  EXPECT_EQ(closed->kind, ErrorKind::kClosed) << closed->message;
  // 1001 is the WebSocket close code for an endpoint that is going away.
  EXPECT_NE(closed->message.find("1001"), std::string::npos) << closed->message;
  const auto result = m_host->Finish(20s);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 0) << "signal " << result.signal;
  // Standard output holds the plug-in's two lines and nothing else, to the end.
  EXPECT_EQ(result.out,
            "Ostrel Korvane Simulator Initializing.\nOstrel Korvane Simulator Initialized!\n");
}

class SimulationWithRobotTest : public SimulationTest {
 protected:
  bool WithRobot() const override { return true; }
};

TEST_F(SimulationWithRobotTest, TheDemoRobotsChangesStreamToClients) {
  Client client;
  const auto snapshot = ConnectAndSubscribe(client);
  std::map<std::string, std::string> values;
  for (const auto& e : snapshot) values[e.path] = Show(*e.value);
  // An update that repeats a value proves nothing; one that differs came from the robot.
  std::optional<std::string> changed;
  std::optional<ostrel::client::Error> failed;
  WaitUntil(10s, [&] {
    auto update = client.NextUpdate(1s);
    if (!update) {
      // A second without updates is no failure; any other error ends the wait, and is reported
      // apart from "nothing changed".
      if (update.error().kind != ErrorKind::kTimeout) failed = update.error();
      return failed.has_value();
    }
    for (const auto& e : *update) {
      // A path that was not in the snapshot counts as a change too, because the map adds it with
      // an empty text, which no JSON value has.
      if (values[e.path] != Show(*e.value)) changed = e.path;
    }
    return changed.has_value();
  });
  ASSERT_FALSE(failed) << failed->message;
  EXPECT_TRUE(changed) << "nothing under sim changed within 10 s with the robot running";
}

using korvane::testing::TreeWatch;

constexpr const char* kArmSpeed = "sim/PWM/PWM2/speed";
constexpr const char* kArmPosition = "sim/Encoder/Encoder2/count";
constexpr const char* kLimitSwitch = "sim/DIO/DIO0/value";
constexpr const char* kPotentiometer = "sim/AI/AI0/voltage";

class DemoRobotTest : public SimulationWithRobotTest {
 protected:
  void SetUp() override {
    SimulationWithRobotTest::SetUp();
    // A failed ASSERT in the base SetUp returns only from that function, so this one must stop by
    // itself.
    if (HasFatalFailure()) return;
    watch.Take(ConnectAndSubscribe(client));
    ASSERT_TRUE(watch.WaitFor([](const TreeWatch& w) {
      return w.Flag("sim/DriverStation/enabled?");
    })) << "the demo robot was never enabled";
  }

  // A failed ASSERT here leaves only this helper; the test is marked failed but runs on. Success
  // means the write was accepted, not that the robot has reacted, so the tests follow it with a
  // WaitFor.
  void Write(const char* path, const Value& value) {
    auto set = client.Set(path, value, kWait);
    ASSERT_TRUE(set.ok()) << path << ": " << set.error().message;
  }

  // Must be declared before watch, which keeps a reference to it.
  Client client;
  TreeWatch watch{client};
};

TEST_F(DemoRobotTest, LimitSwitchStopsTheArmUntilReleased) {
  Write(kPotentiometer, *Value::MakeDouble(5.0));  // arm all the way up
  // The arm must be seen moving first; otherwise the zero speed expected below could be that of an
  // arm that had not started yet.
  ASSERT_TRUE(watch.WaitFor([](const TreeWatch& w) { return w.Number(kArmSpeed) > 0.1; }))
      << "the arm never drove toward the potentiometer's target";
  Write(kLimitSwitch, *Value::MakeBoolean(true));
  EXPECT_TRUE(watch.WaitFor([](const TreeWatch& w) {
    return w.Number(kArmSpeed) == 0.0 && w.Flag("sim/Relay/Relay0/rvs?");
  })) << "the arm kept driving with the limit switch pressed: "
      << watch.Number(kArmSpeed);
  // The potentiometer still asks for the upper end, so releasing the switch is all it should take
  // to drive up again.
  Write(kLimitSwitch, *Value::MakeBoolean(false));
  EXPECT_TRUE(watch.WaitFor([](const TreeWatch& w) { return w.Number(kArmSpeed) > 0.0; }))
      << "the arm did not drive again once the switch was released";
}

TEST_F(DemoRobotTest, ArmFollowsThePotentiometer) {
  Write(kPotentiometer, *Value::MakeDouble(4.0));  // 800 counts
  // Within 100 counts of the target is enough: 700 on the way up to 800, and 300 on the way down
  // to 200.
  EXPECT_TRUE(watch.WaitFor([](const TreeWatch& w) { return w.Number(kArmPosition) >= 700.0; }))
      << "the arm stopped at " << watch.Number(kArmPosition) << " on its way up to 800";
  Write(kPotentiometer, *Value::MakeDouble(1.0));  // 200 counts
  EXPECT_TRUE(watch.WaitFor([](const TreeWatch& w) { return w.Number(kArmSpeed) < 0.0; }))
      << "the arm did not turn back toward a lower target";
  EXPECT_TRUE(watch.WaitFor([](const TreeWatch& w) { return w.Number(kArmPosition) <= 300.0; }))
      << "the arm stopped at " << watch.Number(kArmPosition) << " on its way down to 200";
}

TEST_F(DemoRobotTest, WrittenEncoderCountIsRepublishedAndCountedOnFrom) {
  Write("sim/Encoder/Encoder0/count", *Value::MakeDouble(100000.75));
  EXPECT_TRUE(watch.WaitFor([](const TreeWatch& w) {
    const double count = w.Number("sim/Encoder/Encoder0/count");
    // The fraction is dropped, so 100000 is the lowest count accepted; the room up to 110000 is
    // for a wheel that keeps turning.
    return count >= 100000.0 && count < 110000.0;
  })) << "encoder 0 shows "
      << watch.Number("sim/Encoder/Encoder0/count");
}

TEST_F(DemoRobotTest, ButtonResetsTheEncoders) {
  Write("sim/Encoder/Encoder0/count", *Value::MakeDouble(100000));
  Write("sim/Encoder/Encoder1/count", *Value::MakeDouble(100000));
  // Both high counts must show before the press, or the small counts from before the writes would
  // pass for a reset.
  ASSERT_TRUE(watch.WaitFor([](const TreeWatch& w) {
    return w.Number("sim/Encoder/Encoder0/count") >= 100000.0 &&
           w.Number("sim/Encoder/Encoder1/count") >= 100000.0;
  }));
  Write("sim/RoboRIO/RoboRIO0/fpga_button?", *Value::MakeBoolean(true));
  EXPECT_TRUE(watch.WaitFor([](const TreeWatch& w) {
    // Well below 100000 but not exactly 0, since the wheels may count on after the reset.
    return w.Number("sim/Encoder/Encoder0/count") < 5000.0 &&
           w.Number("sim/Encoder/Encoder1/count") < 5000.0;
  })) << "encoders show "
      << watch.Number("sim/Encoder/Encoder0/count") << " and "
      << watch.Number("sim/Encoder/Encoder1/count") << " after the button";

  // A release and a press back to back, between two loop iterations of the robot, are a
  // press too.
  Write("sim/Encoder/Encoder0/count", *Value::MakeDouble(100000));
  // The high count has to be seen again, or the value left by the first reset would satisfy the
  // last check.
  ASSERT_TRUE(watch.WaitFor(
      [](const TreeWatch& w) { return w.Number("sim/Encoder/Encoder0/count") >= 100000.0; }));
  Write("sim/RoboRIO/RoboRIO0/fpga_button?", *Value::MakeBoolean(false));
  Write("sim/RoboRIO/RoboRIO0/fpga_button?", *Value::MakeBoolean(true));
  EXPECT_TRUE(watch.WaitFor([](const TreeWatch& w) {
    return w.Number("sim/Encoder/Encoder0/count") < 5000.0;
  })) << "encoder 0 shows "
      << watch.Number("sim/Encoder/Encoder0/count") << " after a release and a press";
}

// A robot library run with --robot instead of the demo: the plug-in mirrors its devices as
// it mirrors the demo's, the host plays the match for it, and its loop's figures are in
// its own table.
class RobotLibraryTest : public SimulationWithRobotTest {
 protected:
  std::vector<std::string> MoreArgs() const override {
    return {"--robot", HALSIM_TEST_ROBOT_GOOD, "--period", "0.01", "--alliance", "blue2"};
  }
};

TEST_F(RobotLibraryTest, TheHostRunsTheRobotLibraryAndPublishesItsLoop) {
  Client client;
  TreeWatch watch{client};
  watch.Take(ConnectAndSubscribe(client));
  auto robot = client.Subscribe("robot", kWait);
  ASSERT_TRUE(robot.ok()) << robot.error().message;
  watch.Take(*robot);
  EXPECT_TRUE(watch.WaitFor([](const TreeWatch& w) {
    return w.Flag("sim/PWM/PWM0/init?") && w.Number("sim/DriverStation/alliance/station") == 2.0 &&
           w.Text("sim/DriverStation/alliance/color") == "blue";
  })) << "the robot's motor or the host's station never showed";
  // The loop's table is published once its periods start, after the host serves.
  EXPECT_TRUE(watch.WaitFor([](const TreeWatch& w) {
    return w.Number("robot/loop/period") == 0.01;
  })) << "the loop's period shows "
      << watch.Number("robot/loop/period");
  EXPECT_TRUE(watch.WaitFor([](const TreeWatch& w) {
    return w.Flag("sim/DriverStation/autonomous?") && w.Number("sim/PWM/PWM0/speed") == 0.25 &&
           w.Text("robot/loop/mode") == "autonomous";
  })) << "the robot did not drive in autonomous: speed "
      << watch.Number("sim/PWM/PWM0/speed") << ", mode " << watch.Text("robot/loop/mode");
  EXPECT_FALSE(watch.Flag("sim/PWM/PWM1/init?")) << "a channel the robot does not use";
}

// A robot whose periods overrun and whose DisabledPeriod throws: the loop's figures say so
// in the robot's table, the failure is one line however often it throws, and the robot
// runs on.
class TroubledRobotTest : public SimulationWithRobotTest {
 protected:
  std::vector<std::string> MoreArgs() const override {
    return {"--robot", HALSIM_TEST_ROBOT_TROUBLED, "--period", "0.001"};
  }
};

TEST_F(TroubledRobotTest, OverrunsAndFailuresAreCountedInTheRobotsTableAndReportedOnce) {
  Client client;
  TreeWatch watch{client};
  ASSERT_TRUE(client.Connect("127.0.0.1", m_port, kWait).ok());
  auto robot = client.Subscribe("robot", kWait);
  ASSERT_TRUE(robot.ok()) << robot.error().message;
  watch.Take(*robot);
  EXPECT_TRUE(watch.WaitFor([](const TreeWatch& w) {
    return w.Number("robot/loop/overruns") >= 3 && w.Number("robot/loop/hook_failures") >= 3;
  })) << "overruns "
      << watch.Number("robot/loop/overruns") << ", hook failures "
      << watch.Number("robot/loop/hook_failures");
  EXPECT_EQ(watch.Text("robot/loop/mode"), "disabled");
  const std::string line =
      "korvane-sim: the robot's DisabledPeriod threw: the arm is missing (reported once; the "
      "robot runs on)\n";
  EXPECT_TRUE(m_host->WaitForErrors(line, 20s)) << m_host->Errors();
  const std::string& errors = m_host->Errors();
  EXPECT_EQ(errors.find(line), errors.rfind(line)) << "reported more than once: " << errors;
}

}  // namespace
}  // namespace korvane::e2e
