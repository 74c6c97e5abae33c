// An entry marked persistent from the command line is back after korvane-sim restarts in
// the same folder: the plug-in names the file "ostrel.ini", which the server reads at start
// and saves at the orderly stop SIGINT makes.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "SimulationHost.h"
#include "ostrel/client/Client.h"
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
  // A host in the test's folder, with the plug-in's own file name (no OSTREL_PERSIST_FILE).
  std::optional<RunningHost> Start() {
    std::string error;
    auto host = korvane::testing::StartHost(
        KORVANE_SIM_PATH, {"--plugin", KORVANE_PLUGIN_PATH, "--no-robot"},
        {{"OSTREL_PERSIST_FILE", std::nullopt}}, kStartLimit, error, m_folder.path().string());
    EXPECT_TRUE(host) << error;
    return host;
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
