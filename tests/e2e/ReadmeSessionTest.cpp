// The README's session, run as written against the host with its demo robot: every
// "$ ostrel ..." line of it, given the port of this test's host, must end with the exit
// code its comment names ("exit code 3"), 0 when it names none; a watch that runs "until
// Ctrl-C" gets SIGINT once it has printed.

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "SimulationHost.h"
#include "ostrel/client/Client.h"
#include "testkit/ChildProcess.h"
#include "testkit/WaitUntil.h"

namespace korvane::e2e {
namespace {

using namespace std::chrono_literals;
using korvane::testing::ChildProcess;
using korvane::testing::ChildResult;

constexpr auto kStartLimit = 30s;
constexpr auto kCommandLimit = 60s;

struct SessionLine {
  std::string text;                // as the README has it, after "$ "
  std::vector<std::string> words;  // the command, quotes taken off
  int exitCode = 0;
};

// The words of a shell command line without its comment: blanks separate words, single
// quotes keep what they hold together, and a '#' that starts a word starts the comment.
std::vector<std::string> ShellWords(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  bool quoted = false;
  for (const char c : line) {
    if (quoted) {
      if (c == '\'') {
        quoted = false;
      } else {
        word += c;
      }
    } else if (c == '\'') {
      quoted = inWord = true;
    } else if (c == ' ' || c == '\t') {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else if (c == '#' && !inWord) {
      break;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

// The "$ " lines of the README's first ```sh block that has any.
std::vector<SessionLine> ReadmeSession() {
  std::ifstream file{KORVANE_README_PATH};
  std::vector<SessionLine> session;
  bool inBlock = false;
  for (std::string line; std::getline(file, line);) {
    if (!inBlock) {
      inBlock = line == "```sh";
      continue;
    }
    if (line.rfind("```", 0) == 0) {
      if (!session.empty()) break;
      inBlock = false;
      continue;
    }
    if (line.rfind("$ ", 0) != 0) continue;
    SessionLine entry{line.substr(2), ShellWords(line.substr(2)), 0};
    // "... exit code 3" in the comment.
    const std::size_t comment = line.find(" # ");
    const std::size_t named = line.find("exit code ", comment == std::string::npos ? 0 : comment);
    if (comment != std::string::npos && named != std::string::npos) {
      entry.exitCode = std::atoi(line.c_str() + named + std::string_view{"exit code "}.size());
    }
    session.push_back(std::move(entry));
  }
  return session;
}

bool Has(const std::vector<std::string>& words, const std::string& word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

TEST(ReadmeSession, EveryLineEndsAsItsCommentSays) {
  const std::vector<SessionLine> session = ReadmeSession();
  ASSERT_GE(session.size(), 5u) << "no session found in " << KORVANE_README_PATH;
  // It starts by putting the installed tools on PATH, where `make run` installs them.
  EXPECT_EQ(session.front().words.at(0), "export") << session.front().text;
  EXPECT_NE(session.front().text.find("build/release/install/bin"), std::string::npos)
      << session.front().text;

  std::string error;
  auto host = korvane::testing::StartHost(KORVANE_SIM_PATH, {"--plugin", KORVANE_PLUGIN_PATH}, {},
                                          kStartLimit, error);
  ASSERT_TRUE(host) << error;
  // As a person would, the session starts once the robot is driving (it idles a few
  // seconds at the start of its match).
  ostrel::client::Client probe;
  ASSERT_TRUE(probe.Connect("127.0.0.1", host->port, 5s).ok());
  const bool enabled = testkit::WaitUntil(
      40s,
      [&] {
        auto flag = probe.Get("sim/DriverStation/enabled?", 1s);
        return flag && flag->value->IsBoolean() && flag->value->GetBoolean();
      },
      100ms);
  ASSERT_TRUE(enabled) << "the demo robot was never enabled";

  for (const SessionLine& line : session) {
    if (line.words.empty() || line.words[0] != "ostrel") continue;
    SCOPED_TRACE(line.text);
    std::vector<std::string> argv{OSTREL_CLI_PATH, "--port", std::to_string(host->port)};
    argv.insert(argv.end(), line.words.begin() + 1, line.words.end());
    const bool untilInterrupted = line.words.at(1) == "watch" && !Has(line.words, "--count");
    ChildResult result;
    if (untilInterrupted) {
      auto watch = ChildProcess::Start(argv, true, error);
      ASSERT_TRUE(watch) << error;
      EXPECT_TRUE(watch->WaitForOutput("\n", kCommandLimit)) << watch->Errors();
      watch->Signal(SIGINT);
      result = watch->Finish(kCommandLimit);
    } else {
      result = ChildProcess::Run(argv, kCommandLimit);
    }
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, line.exitCode) << result.err;
    if (line.exitCode == 0) {
      // Nothing but, for a count the wheel moved on from, what the simulation took it as.
      EXPECT_TRUE(result.err.empty() || result.err.find("took it as") != std::string::npos)
          << result.err;
    }
  }

  host->process.Signal(SIGINT);
  const ChildResult stopped = host->process.Finish(20s);
  EXPECT_EQ(stopped.exitCode, 0) << stopped.err;
}

}  // namespace
}  // namespace korvane::e2e
