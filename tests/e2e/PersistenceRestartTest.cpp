// An entry marked persistent from the command line is back after korvane-sim restarts in
// the same folder: the plug-in names the file "ostrel.ini", which the server reads at start
// and saves at the orderly stop SIGINT makes.

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "SimulationHost.h"
#include "ostrel/client/Client.h"
#include "ostrel/client/JsonText.h"
#include "testkit/ChildProcess.h"
#include "testkit/ScratchFolder.h"
#include "testkit/WaitUntil.h"

namespace korvane::e2e {
namespace {

using namespace std::chrono_literals;
using korvane::testing::ChildProcess;
using korvane::testing::RunningHost;
using korvane::testing::ScratchFolder;
using ostrel::client::Client;
using ostrel::client::EntryValue;

constexpr auto kStartLimit = 30s;
constexpr ostrel::client::Timeout kWait = 5s;
// The entries the plug-in publishes under "sim" with the demo robot off.
constexpr std::size_t kPluginEntries = 443;

std::string FileText(const std::string& path) {
  std::ifstream in{path, std::ios::binary};
  return {std::istreambuf_iterator<char>{in}, std::istreambuf_iterator<char>{}};
}

class PersistenceRestartTest : public ::testing::Test {
 protected:
  // A host in the test's folder, with the plug-in's own file name (no OSTREL_PERSIST_FILE),
  // and the demo robot when asked for.
  std::optional<RunningHost> Start(bool robot = false) {
    std::string error;
    std::vector<std::string> args{"--plugin", KORVANE_PLUGIN_PATH};
    if (!robot) args.push_back("--no-robot");
    auto host =
        korvane::testing::StartHost(KORVANE_SIM_PATH, args, {{"OSTREL_PERSIST_FILE", std::nullopt}},
                                    kStartLimit, error, m_folder.path().string());
    EXPECT_TRUE(host) << error;
    return host;
  }

  // Waits until `path` holds a value that `holds` accepts; the last value read, if any.
  std::shared_ptr<ostrel::Value> WaitFor(std::uint16_t port, const std::string& path,
                                         const std::function<bool(const ostrel::Value&)>& holds) {
    std::shared_ptr<ostrel::Value> last;
    Client client;
    if (!client.Connect("127.0.0.1", port, kWait)) return last;
    testkit::WaitUntil(
        kStartLimit,
        [&] {
          auto got = client.Get(path, kWait);
          if (got) last = got->value;
          return last && holds(*last);
        },
        20ms);
    return last;
  }

  // The entries under "sim" once the plug-in has published them all (at least `least`).
  std::vector<EntryValue> Tree(std::uint16_t port, std::size_t least) {
    std::vector<EntryValue> tree;
    testkit::WaitUntil(
        kStartLimit,
        [&] {
          Client client;
          if (!client.Connect("127.0.0.1", port, 1s)) return false;
          auto snapshot = client.Subscribe("sim", kWait);
          if (snapshot) tree = std::move(snapshot).value();
          return tree.size() >= least;
        },
        50ms);
    return tree;
  }

  korvane::testing::ChildResult Ostrel(std::uint16_t port, std::vector<std::string> args) {
    args.insert(args.begin(), {OSTREL_CLI_PATH, "--port", std::to_string(port)});
    return ChildProcess::Run(args, 30s);
  }

  // SIGINT: the orderly stop, whose last save writes the file.
  static std::string Stop(RunningHost& host) {
    EXPECT_TRUE(host.process.Signal(SIGINT));
    const auto result = host.process.Finish(20s);
    EXPECT_FALSE(result.timedOut) << "korvane-sim did not stop after SIGINT";
    EXPECT_EQ(result.exitCode, 0) << "signal " << result.signal << "; it wrote: " << result.err;
    return result.err;
  }

  ScratchFolder m_folder{"korvane-persistence"};
};

const EntryValue* Find(const std::vector<EntryValue>& entries, std::string_view path) {
  for (const auto& e : entries) {
    if (e.path == path) return &e;
  }
  return nullptr;
}

TEST_F(PersistenceRestartTest, AnEntrySetPersistentFromTheCliIsBackAfterARestart) {
  {
    auto host = Start();
    ASSERT_TRUE(host);
    ASSERT_EQ(Tree(host->port, kPluginEntries).size(), kPluginEntries);
    auto set =
        Ostrel(host->port, {"set", "--persistent", "--type", "double", "sim/Tuning/kP", "0.25"});
    ASSERT_EQ(set.exitCode, 0) << set.err;
    set = Ostrel(host->port, {"set", "--type", "string", "sim/Tuning/scratch", "gone"});
    ASSERT_EQ(set.exitCode, 0) << set.err;
    const std::string errors = Stop(*host);
    EXPECT_EQ(errors.find("persistence"), std::string::npos) << errors;
  }
  EXPECT_EQ(FileText(m_folder / "ostrel.ini"),
            "[ostrel-persistent 1]\n\"sim/Tuning/kP\" = double 0.25\n");

  auto again = Start();
  ASSERT_TRUE(again);
  const std::vector<EntryValue> tree = Tree(again->port, kPluginEntries + 1);
  EXPECT_EQ(tree.size(), kPluginEntries + 1) << "the plug-in's entries and the one kept";
  const EntryValue* kP = Find(tree, "sim/Tuning/kP");
  ASSERT_TRUE(kP);
  EXPECT_EQ(kP->value->GetDouble(), 0.25);
  EXPECT_TRUE(kP->persistent);
  EXPECT_FALSE(Find(tree, "sim/Tuning/scratch")) << "an entry not marked persistent is not kept";

  const auto ls = Ostrel(again->port, {"ls", "sim/Tuning"});
  EXPECT_EQ(ls.out, "sim/Tuning/kP  double  0.25  persistent\n");
  Stop(*again);
}

// The kept value of an entry the simulation takes from clients reaches the simulation at the
// next start, as a client's write would, and the demo robot acts on it: the arm's target
// (digital PWM 0) follows the potentiometer, the limit switch lights relay 0 in reverse and
// holds the arm still, and the arm's gauge (analog output 0) shows its encoder's count. No
// save replaces the kept values, which nobody changed. Without the kept values' delivery the
// plug-in's start values (0 V, false, 0) come back and are saved over them.
TEST_F(PersistenceRestartTest, KeptInputsReachTheSimulationAtTheNextStart) {
  const std::string kept =
      "[ostrel-persistent 1]\n"
      "\"sim/AI/AI0/voltage\" = double 4.5\n"
      "\"sim/DIO/DIO0/value\" = boolean true\n"
      "\"sim/Encoder/Encoder2/count\" = double 300.0\n";
  {
    auto host = Start(true);
    ASSERT_TRUE(host);
    ASSERT_GE(Tree(host->port, kPluginEntries).size(), kPluginEntries);
    for (const std::vector<std::string>& set :
         {std::vector<std::string>{"set", "--persistent", "sim/DIO/DIO0/value", "true"},
          {"set", "--persistent", "sim/AI/AI0/voltage", "4.5"},
          {"set", "--persistent", "sim/Encoder/Encoder2/count", "300"}}) {
      const auto r = Ostrel(host->port, set);
      ASSERT_EQ(r.exitCode, 0) << set[2] << ": " << r.err;
    }
    Stop(*host);
  }
  ASSERT_EQ(FileText(m_folder / "ostrel.ini"), kept);

  auto again = Start(true);
  ASSERT_TRUE(again);
  const auto near = [](double wanted) {
    return [wanted](const ostrel::Value& v) { return std::abs(v.GetDouble() - wanted) < 1e-9; };
  };
  const auto isTrue = [](const ostrel::Value& v) { return v.GetBoolean(); };
  const struct {
    const char* path;
    std::function<bool(const ostrel::Value&)> holds;
  } expected[] = {
      {"sim/AI/AI0/voltage", near(4.5)},         {"sim/DIO/DIO0/value", isTrue},
      {"sim/Encoder/Encoder2/count", near(300)}, {"sim/dPWM/dPWM0/duty_cycle", near(0.9)},
      {"sim/Relay/Relay0/rvs?", isTrue},         {"sim/AO/AO0/voltage", near(1.5)},
  };
  for (const auto& e : expected) {
    const auto held = WaitFor(again->port, e.path, e.holds);
    ASSERT_TRUE(held) << e.path;
    EXPECT_TRUE(e.holds(*held)) << e.path << " holds " << ostrel::client::ValueToJson(*held);
  }
  const auto get = Ostrel(again->port, {"get", "sim/AI/AI0/voltage"});
  EXPECT_EQ(get.out, "4.5\n");
  Stop(*again);
  EXPECT_EQ(FileText(m_folder / "ostrel.ini"), kept) << "no save replaced what nobody changed";
}

// An output of the simulation cannot be kept: its value is the simulation's to give.
TEST_F(PersistenceRestartTest, AnOutputCannotBeKeptAndTheRefusalIsOneLine) {
  auto host = Start();
  ASSERT_TRUE(host);
  ASSERT_EQ(Tree(host->port, kPluginEntries).size(), kPluginEntries);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"set", "--persistent", "sim/PWM/PWM0/speed", "0.7"},
        {"set", "sim/PWM/PWM0/speed", "0.7"},
        {"persist", "sim/PWM/PWM0/speed"},
        {"persist", "sim/RoboRIO/RoboRIO0/vin_voltage"}}) {
    const auto r = Ostrel(host->port, args);
    EXPECT_EQ(r.exitCode, 4) << args[1] << ": " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find("is read only"), std::string::npos) << r.err;
  }
  const auto get = Ostrel(host->port, {"get", "sim/PWM/PWM0/speed"});
  EXPECT_EQ(get.out, "0\n");
  Stop(*host);
  EXPECT_FALSE(std::filesystem::exists(m_folder / "ostrel.ini"));
}

// The example a person copies from the documentation, as it read before the text rule, with
// a Latin-1 byte in a string: it loads (the string repaired), the file is kept aside as it
// was, and every command that shows the table works.
TEST_F(PersistenceRestartTest, TheDocumentedExampleLinesLoadAndEveryCommandShowsThem) {
  const std::string example =
      "[ostrel-persistent 1]\n"
      "\"sim/Tuning/arm kD\" = double -0.0\n"
      "\"sim/Tuning/arm kP\" = double 0.25\n"
      "\"sim/Tuning/enabled\" = boolean true\n"
      "\"sim/Tuning/limit\" = double Infinity\n"
      "\"sim/Tuning/note\" = string \"two\\nlines, \\\"quoted\\\"\"\n"
      "\"sim/Tuning/tag\" = string \"caf\\xe9 (a Latin-1 byte) and caf\u00e9 (UTF-8)\"\n";
  { std::ofstream{m_folder / "ostrel.ini", std::ios::binary} << example; }
  auto host = Start();
  ASSERT_TRUE(host);
  ASSERT_EQ(Tree(host->port, kPluginEntries + 6).size(), kPluginEntries + 6);
  const auto ls = Ostrel(host->port, {"ls", "sim"});
  EXPECT_EQ(ls.exitCode, 0) << ls.err;
  const auto tuning = Ostrel(host->port, {"ls", "sim/Tuning"});
  EXPECT_EQ(tuning.exitCode, 0) << tuning.err;
  EXPECT_NE(tuning.out.find("\"caf\uFFFD (a Latin-1 byte) and caf\u00e9 (UTF-8)\""),
            std::string::npos)
      << tuning.out;
  // watch shows the snapshot, then follows a change until its count is reached.
  std::string error;
  auto watch = ChildProcess::Start(
      {OSTREL_CLI_PATH, "--port", std::to_string(host->port), "watch", "sim", "--count", "1"}, true,
      error);
  ASSERT_TRUE(watch) << error;
  double volts = 0.0;
  testkit::WaitUntil(
      kStartLimit,
      [&] {
        if (!watch->Running()) return true;
        Ostrel(host->port, {"set", "sim/AI/AI1/voltage", std::to_string(volts += 0.5)});
        return false;
      },
      20ms);
  const auto watched = watch->Finish(kStartLimit);
  EXPECT_EQ(watched.exitCode, 0) << watched.err;
  EXPECT_NE(watched.out.find("sim/Tuning/tag"), std::string::npos);
  EXPECT_NE(host->process.Errors().find("ostrel: persistence: "), std::string::npos);
  Stop(*host);
  bool keptAside = false;
  for (const auto& item : std::filesystem::directory_iterator{m_folder.path()}) {
    keptAside = keptAside || (item.path().filename().string().starts_with("ostrel.ini.bad-") &&
                              FileText(item.path()) == example);
  }
  EXPECT_TRUE(keptAside) << "the file as it was is kept aside";
}

TEST_F(PersistenceRestartTest, ASecondHostInTheSameFolderRunsWithPersistenceOffAndSaysSo) {
  auto first = Start();
  ASSERT_TRUE(first);
  auto second = Start();  // its own free port, the same file
  ASSERT_TRUE(second);
  const std::string file = (m_folder.path() / "ostrel.ini").string();
  EXPECT_NE(second->process.Errors().find("ostrel: persistence: another server is using " + file),
            std::string::npos)
      << second->process.Errors();
  Stop(*second);
  Stop(*first);
}

}  // namespace
}  // namespace korvane::e2e
