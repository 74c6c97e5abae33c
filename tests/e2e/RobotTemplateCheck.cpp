// The robot template as a user builds it: its librobot.so, built outside the repository
// against the installed packages (cmake/RobotTemplateTest.cmake builds it), run by the
// installed korvane-sim with the plug-in installed beside it. Not a test of its own: the
// template's test runs this program with KORVANE_SIM and KORVANE_ROBOT set.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "SimulationHost.h"
#include "TreeWatch.h"
#include "ostrel/client/Client.h"
#include "testkit/ScratchFolder.h"
#include "testkit/WaitUntil.h"

namespace korvane::e2e {
namespace {

using namespace std::chrono_literals;
using korvane::testing::RunningHost;
using korvane::testing::ScratchFolder;
using korvane::testing::TreeWatch;
using ostrel::Value;
using ostrel::client::Client;
using ostrel::client::EntryValue;

// Bounds each single client request: a connect, subscribe, set or get. The longer limit below is
// used twice in the device test, once for starting the host and again for the devices being
// claimed, so that test may take about two minutes before it fails.
constexpr ostrel::client::Timeout kWait = 5s;
constexpr auto kStartLimit = 60s;

// An unset variable and an empty one both come back as "", so SetUp needs only one check for each.
std::string Required(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// Each test starts its own host with Start and ends it with Stop; there is no TearDown that does
// so. GoogleTest builds a new fixture for each test, so what a robot persists in one test's folder
// is not there for the next.
class RobotTemplateTest : public ::testing::Test {
 protected:
  // A failed ASSERT here keeps the test body from running, so no test tries to start a program
  // with an empty path.
  void SetUp() override {
    ASSERT_FALSE(Required("KORVANE_SIM").empty()) << "KORVANE_SIM names no korvane-sim";
    ASSERT_FALSE(Required("KORVANE_ROBOT").empty()) << "KORVANE_ROBOT names no librobot.so";
  }

  // The installed korvane-sim running the template in the test's folder, with the plug-in
  // it finds beside itself.
  std::optional<RunningHost> Start() {
    std::string error;
    auto host = korvane::testing::StartHost(
        Required("KORVANE_SIM"), {"--robot", Required("KORVANE_ROBOT")},
        {{"HALSIM_EXTENSIONS", std::nullopt}, {"OSTREL_PERSIST_FILE", std::nullopt}}, kStartLimit,
        error, m_folder.path().string());
    // EXPECT rather than ASSERT, because ASSERT can only return from a void function. The caller
    // gets the empty optional and must check it before using the host.
    EXPECT_TRUE(host) << error;
    return host;
  }

  // The exit code is part of each test: a robot that crashes while shutting down fails here even
  // when all earlier checks passed.
  static void Stop(RunningHost& host) {
    EXPECT_TRUE(host.process.Signal(SIGINT));
    const auto result = host.process.Finish(20s);
    EXPECT_FALSE(result.timedOut) << "korvane-sim did not stop after SIGINT";
    EXPECT_EQ(result.exitCode, 0) << "signal " << result.signal << "; it wrote: " << result.err;
  }

  // A client of `host` subscribed to `prefix`, its snapshot taken by `watch`.
  static void Watch(Client& client, TreeWatch& watch, const RunningHost& host, const char* prefix) {
    // One client can be given several prefixes in turn: the first call connects, later ones add a
    // subscription on the same connection. A failed ASSERT returns from this helper only, and the
    // test goes on.
    if (!client.IsConnected()) {
      ASSERT_TRUE(client.Connect("127.0.0.1", host.port, kWait).ok());
    }
    auto snapshot = client.Subscribe(prefix, kWait);
    ASSERT_TRUE(snapshot.ok()) << snapshot.error().message;
    watch.Take(*snapshot);
  }

  static void Write(Client& client, const std::string& path, const Value& value) {
    auto set = client.Set(path, value, kWait);
    ASSERT_TRUE(set.ok()) << path << ": " << set.error().message;
  }

  // Belongs to the fixture, so it outlives the hosts, which are locals of the test body, and two
  // starts within one test share it.
  ScratchFolder m_folder{"korvane-robot-template"};
};

// The result points into `entries` and is good only until that vector is replaced or changed;
// nullptr when no entry has the path.
const EntryValue* Find(const std::vector<EntryValue>& entries, const std::string& path) {
  for (const auto& e : entries) {
    if (e.path == path) return &e;
  }
  return nullptr;
}

TEST_F(RobotTemplateTest, ItsDevicesAreMirroredWithThePlugInsKeysAndTypes) {
  auto host = Start();
  ASSERT_TRUE(host);
  Client client;
  ASSERT_TRUE(client.Connect("127.0.0.1", host->port, kWait).ok());
  // The host serves before the robot has started: its devices are claimed soon after.
  auto tree = client.Subscribe("sim", kWait);
  ASSERT_TRUE(tree.ok()) << tree.error().message;
  // Captures `tree` by reference, so each call sees the latest snapshot. A missing entry counts as
  // not yet claimed.
  const auto claimed = [&] {
    for (const char* path : {"sim/PWM/PWM0/init?", "sim/PWM/PWM1/init?", "sim/PWM/PWM2/init?",
                             "sim/Encoder/Encoder0/init?", "sim/Encoder/Encoder1/init?",
                             "sim/AI/AI0/init?", "sim/DIO/DIO0/init?"}) {
      const EntryValue* entry = Find(*tree, path);
      if (entry == nullptr || !entry->value->GetBoolean()) return false;
    }
    return true;
  };
  // The result is not checked: after a timeout the table below names the path that is wrong. A
  // failed Subscribe ends the wait at once, so claimed() never reads a failed result, and the
  // ASSERT after it reports the error.
  testkit::WaitUntil(
      kStartLimit,
      [&] {
        if (claimed()) return true;
        tree = client.Subscribe("sim", kWait);
        return !tree.ok();
      },
      50ms);
  ASSERT_TRUE(tree.ok()) << tree.error().message;
  // PWM3 is the counterexample: its entry exists but is unclaimed, so init? must be false. Rows
  // with nullopt are checked for type and access only.
  const struct {
    const char* path;
    OSTREL_Type type;
    bool writable;
    std::optional<bool> flag;  // what a truth value holds
  } rows[] = {
      {"sim/PWM/PWM0/init?", OSTREL_BOOLEAN, false, true},
      {"sim/PWM/PWM1/init?", OSTREL_BOOLEAN, false, true},
      {"sim/PWM/PWM2/init?", OSTREL_BOOLEAN, false, true},
      {"sim/PWM/PWM3/init?", OSTREL_BOOLEAN, false, false},
      {"sim/PWM/PWM2/speed", OSTREL_DOUBLE, false, std::nullopt},
      {"sim/Encoder/Encoder0/init?", OSTREL_BOOLEAN, false, true},
      {"sim/Encoder/Encoder1/init?", OSTREL_BOOLEAN, false, true},
      {"sim/Encoder/Encoder1/count", OSTREL_DOUBLE, true, std::nullopt},
      {"sim/AI/AI0/init?", OSTREL_BOOLEAN, false, true},
      {"sim/AI/AI0/voltage", OSTREL_DOUBLE, true, std::nullopt},
      {"sim/DIO/DIO0/init?", OSTREL_BOOLEAN, false, true},
      {"sim/DIO/DIO0/input?", OSTREL_BOOLEAN, false, true},
      {"sim/DIO/DIO0/value", OSTREL_BOOLEAN, true, false},
  };
  for (const auto& row : rows) {
    const EntryValue* entry = Find(*tree, row.path);
    ASSERT_NE(entry, nullptr) << row.path << " is missing";
    EXPECT_EQ(entry->type, row.type) << row.path;
    EXPECT_EQ(entry->writable, row.writable) << row.path;
    if (row.flag) {
      EXPECT_EQ(entry->value->GetBoolean(), *row.flag) << row.path;
    }
  }
  Stop(*host);
}

TEST_F(RobotTemplateTest, ClosingItsLimitSwitchFromAClientStopsTheArm) {
  auto host = Start();
  ASSERT_TRUE(host);
  Client client;
  TreeWatch watch{client};
  Watch(client, watch, *host, "sim");
  Watch(client, watch, *host, "robot");
  // The arm all the way down and its target far up: it rises for seconds once enabled.
  Write(client, "robot/Arm/target", *Value::MakeDouble(175.0));
  Write(client, "sim/AI/AI0/voltage", *Value::MakeDouble(0.0));
  // The arm must be seen driving first; otherwise a speed of 0 after the switch closes would prove
  // nothing.
  ASSERT_TRUE(watch.WaitFor([](const TreeWatch& w) {
    return w.Flag("sim/DriverStation/enabled?") && w.Number("sim/PWM/PWM2/speed") > 0.1;
  })) << "the arm never rose: speed "
      << watch.Number("sim/PWM/PWM2/speed");
  Write(client, "sim/DIO/DIO0/value", *Value::MakeBoolean(true));
  // Speed 0 alone could have another cause; at_limit? shows that the robot saw the switch.
  EXPECT_TRUE(watch.WaitFor([](const TreeWatch& w) {
    return w.Number("sim/PWM/PWM2/speed") == 0.0 && w.Flag("robot/Arm/at_limit?");
  })) << "the arm kept rising with its limit switch closed: speed "
      << watch.Number("sim/PWM/PWM2/speed");
  // Down again by hand, so that it has far to rise whatever it reached meanwhile; it rises
  // only once the switch opens.
  Write(client, "sim/AI/AI0/voltage", *Value::MakeDouble(0.0));
  Write(client, "sim/DIO/DIO0/value", *Value::MakeBoolean(false));
  EXPECT_TRUE(watch.WaitFor([](const TreeWatch& w) {
    return !w.Flag("robot/Arm/at_limit?") && w.Number("sim/PWM/PWM2/speed") > 0.0;
  })) << "the arm did not rise again once the switch opened";
  Stop(*host);
}

TEST_F(RobotTemplateTest, ItsOwnValuesAreInItsTable) {
  auto host = Start();
  ASSERT_TRUE(host);
  Client client;
  ASSERT_TRUE(client.Connect("127.0.0.1", host->port, kWait).ok());
  const struct {
    const char* path;
    OSTREL_Type type;
    bool writable;
    bool persistent;
  } rows[] = {
      {"robot/Arm/angle", OSTREL_DOUBLE, false, false},
      {"robot/Arm/at_limit?", OSTREL_BOOLEAN, false, false},
      {"robot/Arm/target", OSTREL_DOUBLE, true, false},
      {"robot/Arm/kp", OSTREL_DOUBLE, true, true},
      {"robot/Auto/distance", OSTREL_DOUBLE, true, false},
      {"robot/Drive/distance", OSTREL_DOUBLE, false, false},
      {"robot/Drive/speed", OSTREL_DOUBLE, true, false},
      {"robot/loop/mode", OSTREL_STRING, false, false},
      {"robot/loop/period", OSTREL_DOUBLE, false, false},
      {"robot/loop/overruns", OSTREL_DOUBLE, false, false},
  };
  // Kept outside the poll so that a failed Subscribe leaves the last good snapshot in place and
  // the next round tries again.
  std::vector<EntryValue> tree;
  testkit::WaitUntil(
      20s,
      [&] {
        auto snapshot = client.Subscribe("robot", kWait);
        if (snapshot) tree = std::move(snapshot).value();
        // One entry from the arm and one from the loop stand for the rest; any other row still
        // missing is reported below.
        return Find(tree, "robot/Arm/angle") && Find(tree, "robot/loop/overruns");
      },
      50ms);
  for (const auto& row : rows) {
    const EntryValue* entry = Find(tree, row.path);
    ASSERT_NE(entry, nullptr) << row.path << " is missing";
    EXPECT_EQ(entry->type, row.type) << row.path;
    EXPECT_EQ(entry->writable, row.writable) << row.path;
    EXPECT_EQ(entry->persistent, row.persistent) << row.path;
  }
  Stop(*host);
}

// The inner block stops the first host and waits for its exit before the second starts in the same
// folder, so the gain can only come back from what was saved there.
TEST_F(RobotTemplateTest, ItsTunedGainIsBackAfterARestart) {
  {
    auto host = Start();
    ASSERT_TRUE(host);
    Client client;
    ASSERT_TRUE(client.Connect("127.0.0.1", host->port, kWait).ok());
    Write(client, "robot/Arm/kp", *Value::MakeDouble(0.035));
    Stop(*host);
  }
  auto again = Start();
  ASSERT_TRUE(again);
  Client client;
  ASSERT_TRUE(client.Connect("127.0.0.1", again->port, kWait).ok());
  auto kp = client.Get("robot/Arm/kp", kWait);
  ASSERT_TRUE(kp.ok()) << kp.error().message;
  // An exact comparison: 0.035 must survive saving and loading without losing a bit.
  EXPECT_EQ(kp->value->GetDouble(), 0.035);
  // The persistent mark must come back with the value, not just the number.
  EXPECT_TRUE(kp->persistent);
  Stop(*again);
}

}  // namespace
}  // namespace korvane::e2e
