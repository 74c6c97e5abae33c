// The korvane-sim binary, run as a child process: which extensions it loads, the single
// line it prints when one fails, and its orderly exit on SIGINT and SIGTERM.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testkit/ChildProcess.h"

namespace korvane_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using korvane::testing::ChildProcess;
using korvane::testing::ChildResult;
using korvane::testing::EnvironmentChanges;

constexpr const char* kHost = KORVANE_SIM_PATH;
constexpr const char* kGood = HALSIM_TEST_PLUGIN_GOOD;
constexpr const char* kNoEntry = HALSIM_TEST_PLUGIN_NO_ENTRY;
constexpr const char* kInitFails = HALSIM_TEST_PLUGIN_INIT_FAILS;
// What the good test extension prints when it starts.
constexpr const char* kGoodStarted = "halsim test plugin: started";

// Generous: the host may run under a sanitizer on a busy machine. Each wait ends as soon
// as its condition holds.
constexpr auto kStartLimit = 20s;
constexpr auto kExitLimit = 10s;

// The environment without HALSIM_EXTENSIONS, unless a case sets it.
EnvironmentChanges WithExtensions(std::optional<std::string> list) {
  return {{"HALSIM_EXTENSIONS", std::move(list)}};
}

// The host's command line with `args`.
std::vector<std::string> Host(const std::vector<std::string>& args) {
  std::vector<std::string> argv{kHost};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

class HostProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::path(::testing::TempDir()) / "korvane-sim-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    textFile_ = (dir_ / "readme.so").string();
    std::ofstream(textFile_) << "a text file\n";
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  fs::path dir_;
  std::string textFile_;
};

// Exactly one line, ending in a newline.
bool IsOneLine(const std::string& text) {
  return !text.empty() && text.find('\n') == text.size() - 1;
}

struct RefusalCase {
  std::string what;
  std::vector<std::string> args;
  EnvironmentChanges environment;
  std::string named;  // the file the message must name
  std::string hint;
  bool goodStartedFirst = false;
};

TEST_F(HostProcessTest, AnExtensionThatFailsToLoadStopsTheHostWithOneLineNamingIt) {
  const std::string missing = (dir_ / "missing.so").string();
  const std::string beside =
      (fs::path(kHost).parent_path() / KORVANE_SIM_DEFAULT_PLUGIN).lexically_normal().string();
  const std::vector<RefusalCase> cases{
      {"missing file", {"--plugin", missing}, WithExtensions(std::nullopt), missing, "--plugin"},
      {"text file", {"--plugin", textFile_}, WithExtensions(std::nullopt), textFile_, "--plugin"},
      {"no entry point",
       {"--plugin", kNoEntry},
       WithExtensions(std::nullopt),
       kNoEntry,
       "--plugin"},
      {"failing entry point",
       {"--plugin", kInitFails},
       WithExtensions(std::nullopt),
       kInitFails,
       "--plugin"},
      {"second --plugin after a good one",
       {"--plugin", kGood, "--plugin", missing},
       WithExtensions(std::nullopt),
       missing,
       "--plugin",
       true},
      {"--plugin replaces HALSIM_EXTENSIONS",
       {"--plugin", missing},
       WithExtensions(kGood),
       missing,
       "--plugin"},
      {"HALSIM_EXTENSIONS without --plugin",
       {},
       WithExtensions(std::string(kGood) + ":" + missing),
       missing,
       "HALSIM_EXTENSIONS",
       true},
      {"neither: the plug-in beside the host",
       {},
       WithExtensions(std::nullopt),
       beside,
       "install the Korvane plug-in"},
      {"empty HALSIM_EXTENSIONS: the plug-in beside the host",
       {},
       WithExtensions(""),
       beside,
       "install the Korvane plug-in"},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.what);
    const ChildResult host = ChildProcess::Run(Host(c.args), kStartLimit, c.environment);
    ASSERT_FALSE(host.timedOut) << "the host kept running";
    EXPECT_EQ(host.signal, 0) << "killed by signal " << host.signal;
    EXPECT_EQ(host.exitCode, 1);
    const std::string& errors = host.err;
    EXPECT_TRUE(IsOneLine(errors)) << errors;
    EXPECT_EQ(errors.rfind("korvane-sim: cannot load extension '" + c.named + "'", 0), 0u)
        << errors;
    EXPECT_NE(errors.find(c.hint), std::string::npos) << errors;
    EXPECT_EQ(host.out.find(kGoodStarted) != std::string::npos, c.goodStartedFirst) << host.out;
  }
}

struct RunCase {
  std::string what;
  std::vector<std::string> args;
  EnvironmentChanges environment;
  int signal;
};

TEST_F(HostProcessTest, TheHostRunsUntilSigintOrSigtermAndThenExitsWithZero) {
  const std::vector<RunCase> cases{
      {"--plugin, SIGINT", {"--plugin", kGood}, WithExtensions(std::nullopt), SIGINT},
      {"--plugin, SIGTERM", {"--plugin", kGood}, WithExtensions(std::nullopt), SIGTERM},
      {"HALSIM_EXTENSIONS, SIGTERM", {}, WithExtensions(std::string(":") + kGood + ":"), SIGTERM},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    auto host = ChildProcess::Start(Host(c.args), true, error, c.environment);
    ASSERT_TRUE(host) << error;
    ASSERT_TRUE(host->WaitForOutput(kGoodStarted, kStartLimit)) << host->Output();
    // The extension is loaded; the host must now stay up until it is told to stop.
    EXPECT_FALSE(host->WaitForExit(200ms)) << "the host stopped by itself";
    host->Signal(c.signal);
    const ChildResult status = host->Finish(kExitLimit);
    ASSERT_FALSE(status.timedOut) << "no exit after the signal";
    EXPECT_EQ(status.signal, 0) << "killed by signal " << status.signal;
    EXPECT_EQ(status.exitCode, 0);
    EXPECT_EQ(status.err, "");
    EXPECT_EQ(status.out, std::string(kGoodStarted) + "\n") << "the host itself prints nothing";
  }
}

TEST_F(HostProcessTest, AUsageErrorIsOneLineAndExitCodeTwo) {
  const ChildResult host =
      ChildProcess::Run(Host({"--plugin"}), kStartLimit, WithExtensions(std::nullopt));
  ASSERT_FALSE(host.timedOut);
  EXPECT_EQ(host.exitCode, 2);
  EXPECT_TRUE(IsOneLine(host.err)) << host.err;
  EXPECT_EQ(host.err.rfind("korvane-sim: ", 0), 0u) << host.err;
  EXPECT_EQ(host.out, "");
}

TEST_F(HostProcessTest, HelpExplainsTheSourcesOfExtensionsAndTheSignals) {
  const ChildResult host =
      ChildProcess::Run(Host({"--help"}), kStartLimit, WithExtensions(std::nullopt));
  ASSERT_FALSE(host.timedOut);
  EXPECT_EQ(host.exitCode, 0);
  for (const char* topic :
       {"--plugin", "HALSIM_EXTENSIONS", "libkorvane.so", "SIGINT", "SIGTERM"}) {
    EXPECT_NE(host.out.find(topic), std::string::npos) << topic;
  }
}

}  // namespace
}  // namespace korvane_test
