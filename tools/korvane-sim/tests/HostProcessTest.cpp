// The korvane-sim binary, run as a child process: which extensions it loads, the single
// line it prints when one fails or an option or setting is wrong, where it says it serves,
// and its orderly exit on SIGINT and SIGTERM.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "SimulationHost.h"
#include "testkit/ChildProcess.h"
#include "testkit/Interruptible.h"

namespace korvane_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using korvane::testing::ChildProcess;
using korvane::testing::ChildResult;
using korvane::testing::EnvironmentChanges;

// The build passes these paths in as macros. The tests start the host as a separate process, so
// the libraries are handed over by path and never linked in.
constexpr const char* kHost = KORVANE_SIM_PATH;
constexpr const char* kGood = HALSIM_TEST_PLUGIN_GOOD;
constexpr const char* kNoEntry = HALSIM_TEST_PLUGIN_NO_ENTRY;
constexpr const char* kInitFails = HALSIM_TEST_PLUGIN_INIT_FAILS;
constexpr const char* kPlugin = KORVANE_PLUGIN_PATH;
constexpr const char* kGoodRobot = HALSIM_TEST_ROBOT_GOOD;
// What the good test extension prints when it starts.
constexpr const char* kGoodStarted = "halsim test plugin: started";

// Generous: the host may run under a sanitizer on a busy machine. Each wait ends as soon
// as its condition holds.
constexpr auto kStartLimit = 20s;
constexpr auto kExitLimit = 10s;

// The environment without HALSIM_EXTENSIONS, unless a case sets it.
EnvironmentChanges WithExtensions(std::optional<std::string> list) {
  // nullopt takes the variable out of the child's environment, so a list set in the shell that
  // runs the tests cannot change a case. An empty string is a different input, with a row of its
  // own below.
  return {{"HALSIM_EXTENSIONS", std::move(list)}};
}

// The host's command line with `args`.
std::vector<std::string> Host(const std::vector<std::string>& args) {
  // The program's own path comes first, as argv[0]; the options follow it.
  std::vector<std::string> argv{kHost};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

// Gives each test a fresh folder, so that recordings and missing files cannot collide between
// tests that run at the same time.
class HostProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X's in place, so it needs a writable string, which holds the real
    // folder name afterwards.
    std::string pattern = (fs::path(::testing::TempDir()) / "korvane-sim-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    // The name says shared library but the content is text. The file exists, so the refusal has to
    // come from trying to load it and not from the check for a missing file.
    textFile_ = (dir_ / "readme.so").string();
    std::ofstream(textFile_) << "a text file\n";
  }
  void TearDown() override {
    // The error_code overload does not throw, so a folder that cannot be removed does not turn a
    // passed test into a failed one.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  fs::path dir_;
  std::string textFile_;
};

// Exactly one line, ending in a newline.
bool IsOneLine(const std::string& text) {
  // The first newline must be the last character: "a\n" passes, while "a" and "a\nb\n" do not. The
  // check for empty text is needed because size() - 1 would wrap round to npos there, which is
  // also what find returns, and no output at all would count as one line.
  return !text.empty() && text.find('\n') == text.size() - 1;
}

// One way for an extension to fail. `hint` is text the line must contain, pointing to the setting
// to change, and `goodStartedFirst` says whether a good extension ahead of the failing one gets to
// print its line.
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
  // The message is compared as text, so the path is built beside the host and its `.` and `..`
  // parts are folded, as in the host's own message. Two rows count on no plug-in lying there.
  const std::string beside =
      (fs::path(kHost).parent_path() / KORVANE_SIM_DEFAULT_PLUGIN).lexically_normal().string();
  // The rows go through each source of the list: --plugin, HALSIM_EXTENSIONS and the default
  // beside the host. Those ending in true put a good extension first, which shows that loading
  // goes in order and that an early success does not excuse a later failure. In the row where
  // --plugin replaces the variable, the good extension is named only in the environment and must
  // stay silent.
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
    // No signal is sent here: the host has to end by itself, and a run into the time limit is a
    // failure.
    const ChildResult host = ChildProcess::Run(Host(c.args), kStartLimit, c.environment);
    ASSERT_FALSE(host.timedOut) << "the host kept running";
    EXPECT_EQ(host.signal, 0) << "killed by signal " << host.signal;
    // 1 is what main returns when LoadExtensions fails; usage errors give 2 and robot failures 3
    // to 6.
    EXPECT_EQ(host.exitCode, 1);
    const std::string& errors = host.err;
    EXPECT_TRUE(IsOneLine(errors)) << errors;
    // rfind from position 0 can match only at the very start, so comparing its result with 0 asks
    // whether the text begins this way. The tests below use the same form.
    EXPECT_EQ(errors.rfind("korvane-sim: cannot load extension '" + c.named + "'", 0), 0u)
        << errors;
    EXPECT_NE(errors.find(c.hint), std::string::npos) << errors;
    // The good extension's line is the sign that it was loaded, and it must be there exactly when
    // the row says so.
    EXPECT_EQ(host.out.find(kGoodStarted) != std::string::npos, c.goodStartedFirst) << host.out;
  }
}

// Each way a --robot can fail to start, as a row: one line naming the file (or the robot)
// and the cause, and an exit code of its own, after the extensions were loaded.
TEST_F(HostProcessTest, ARobotThatDoesNotStartStopsTheHostWithOneLineAndItsOwnCode) {
  const std::string missing = (dir_ / "librobot.so").string();
  const std::string noEntry = HALSIM_TEST_ROBOT_NO_ENTRY;
  const std::string refused = HALSIM_TEST_ROBOT_CLAIM_REFUSED;
  const std::string startUp = HALSIM_TEST_ROBOT_START_UP_FAILS;
  const struct {
    std::string what;
    std::string robot;
    // The code tells how far the start got: 3 when there is no file, 4 when it does not load, 5
    // when it lacks the entry point, 6 when making the robot or its StartUp fails.
    int exitCode;
    std::string line;  // the whole line, or its start where the dynamic loader has its say
    bool whole;
  } cases[] = {
      {"missing file", missing, 3,
       "korvane-sim: cannot load robot '" + missing +
           "': no such file (check the path given to --robot)",
       true},
      {"text file", textFile_, 4,
       "korvane-sim: cannot load robot '" + textFile_ + "': not a loadable shared library (",
       false},
      {"no entry point", noEntry, 5,
       "korvane-sim: cannot load robot '" + noEntry +
           "': it does not export HALSIM_CreateRobot (add HALSIM_EXPORT_ROBOT(YourRobot) to one "
           "of its sources)",
       true},
      {"a channel refused", refused, 6,
       "korvane-sim: cannot load robot '" + refused +
           "': the robot could not be made: PWM channel 3 is already in use by another device "
           "(see docs/robot.md)",
       true},
      {"StartUp throws", startUp, 6,
       "korvane-sim: robot '" + startUp +
           "' failed to start: StartUp threw: the gyro did not answer",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A good extension comes along in each row. Its line on standard output proves that extensions
    // load before the robot, and the host has to shut down with it in place and still return the
    // robot's code.
    const ChildResult host = ChildProcess::Run(Host({"--plugin", kGood, "--robot", c.robot}),
                                               kStartLimit, WithExtensions(std::nullopt));
    ASSERT_FALSE(host.timedOut) << "the host kept running";
    EXPECT_EQ(host.signal, 0) << "killed by signal " << host.signal;
    EXPECT_EQ(host.exitCode, c.exitCode) << host.err;
    // For the row compared only by its start, this check is what rules out further lines after it.
    EXPECT_TRUE(IsOneLine(host.err)) << host.err;
    if (c.whole) {
      EXPECT_EQ(host.err, c.line + "\n");
    } else {
      EXPECT_EQ(host.err.rfind(c.line, 0), 0u) << host.err;
    }
    EXPECT_EQ(host.out, std::string(kGoodStarted) + "\n") << "the extensions load first";
  }
}

// --robot with the other options of the host at once: the plug-in on a port of its own, a
// recording, a period and a station; the robot runs until SIGINT and the recording is
// completed.
TEST_F(HostProcessTest, ARobotRunsWithTheHostsOtherOptions) {
  // A new name in the test's own folder, since an existing file would be refused without
  // --overwrite.
  const std::string recording = (dir_ / "run.mcap").string();
  std::string error;
  auto host = korvane::testing::StartHost(kHost,
                                          {"--plugin", kPlugin, "--robot", kGoodRobot, "--record",
                                           recording, "--period", "0.01", "--alliance", "red3"},
                                          WithExtensions(std::nullopt), kStartLimit, error);
  ASSERT_TRUE(host) << error;
  // Sent while the robot runs and the recording is open, so the stop has to end both.
  EXPECT_TRUE(host->process.Signal(SIGINT));
  const ChildResult stopped = host->process.Finish(kExitLimit);
  EXPECT_EQ(stopped.exitCode, 0) << stopped.err;
  EXPECT_GT(fs::file_size(recording), 0u) << "the recording was not completed";
  // A .part file left behind would mean that the stop did not complete the recording.
  EXPECT_FALSE(fs::exists(recording + ".part"));
}

struct RunCase {
  std::string what;
  std::vector<std::string> args;
  EnvironmentChanges environment;
  int signal;
};

TEST_F(HostProcessTest, TheHostRunsUntilSigintOrSigtermAndThenExitsWithZero) {
  // The colons around the path in the last row leave an empty entry on each side, which the host
  // must skip instead of trying to load a file with no name.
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
    // The extension loads after main has blocked the signals, so its line shows that the mask is
    // in place. A signal sent sooner could reach the host unblocked and kill it, and the exit code
    // below would not be 0.
    ASSERT_TRUE(host->WaitForOutput(kGoodStarted, kStartLimit)) << host->Output();
    // The extension is loaded; the host must now stay up until it is told to stop.
    EXPECT_FALSE(host->WaitForExit(200ms)) << "the host stopped by itself";
    // The signal stays pending until the main thread takes it, so it is not lost if the host is
    // still on its way from loading to waiting.
    host->Signal(c.signal);
    const ChildResult status = host->Finish(kExitLimit);
    ASSERT_FALSE(status.timedOut) << "no exit after the signal";
    // A host that took the signal in its wait returns from main; one killed by it would show the
    // signal's number here.
    EXPECT_EQ(status.signal, 0) << "killed by signal " << status.signal;
    EXPECT_EQ(status.exitCode, 0);
    // With this extension no table server runs, so there is no line about serving either.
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
  // Parsing fails before anything is loaded, and the message goes to standard error alone.
  EXPECT_EQ(host.out, "");
}

// Every wrong option a user can type: one line naming the option, the value given and what
// is accepted, exit code 2, and nothing started.
TEST(HostOptions, EveryBadOptionGetsOneLineAndExitCodeTwo) {
  // Each ending opens with the quote that closes the value, so a row is the option, the value and
  // the ending: "--period: '5" + period reads "--period: '5' is not a number of seconds between
  // 0.001 and 1".
  const std::string period = "' is not a number of seconds between 0.001 and 1";
  const std::string station = "' is not a station: give red1, red2, red3, blue1, blue2 or blue3";
  const std::string speed = "' is not a speed factor between 0.1 and 10";
  const std::string until = "' is not a number of seconds between 0 and 1e+09";
  // The values probe where number parsing tends to slip. nan compares false with both limits, so a
  // test for too low or too high would let it pass; 1e400 is beyond the range of a double; 0.0009
  // and 0.09 lie just under their lower limits; 0.02s and 10s carry text after a valid number.
  // Other rows cover missing values, empty ones and options that exclude or need each other.
  const struct {
    std::vector<std::string> args;
    std::string line;  // without "korvane-sim: " and the hint
  } cases[] = {
      {{"--period", "nan"}, "--period: 'nan" + period},
      {{"--period", "-nan"}, "--period: '-nan" + period},
      {{"--period", "inf"}, "--period: 'inf" + period},
      {{"--period", "0"}, "--period: '0" + period},
      {{"--period", "5"}, "--period: '5" + period},
      {{"--period", "0.0009"}, "--period: '0.0009" + period},
      {{"--period", "abc"}, "--period: 'abc" + period},
      {{"--period", "0.02s"}, "--period: '0.02s" + period},
      {{"--period", "1e400"}, "--period: '1e400" + period},
      {{"--period"}, "--period: give SECONDS after it"},
      {{"--alliance", "purple"}, "--alliance: 'purple" + station},
      {{"--alliance", "3"}, "--alliance: '3" + station},
      {{"--alliance", ""}, "--alliance: '" + station},
      {{"--plugin"}, "--plugin: give PATH after it"},
      {{"--robot"}, "--robot: give PATH after it"},
      {{"--robot", ""}, "--robot: give the path of the robot's shared library"},
      {{"--robot", kGoodRobot, "--no-robot"}, "--no-robot excludes --robot"},
      {{"--no-robot=maybe"}, "--no-robot: 'maybe' is not true or false (the flag needs no value)"},
      {{"--frob"}, "unknown option '--frob'"},
      {{"robot"}, "unexpected argument 'robot'"},
      {{"--record"}, "--record: give FILE after it"},
      {{"--overwrite"}, "--overwrite requires --record"},
      {{"--speed", "0"}, "--speed: '0" + speed},
      {{"--speed", "11"}, "--speed: '11" + speed},
      {{"--speed", "0.09"}, "--speed: '0.09" + speed},
      {{"--speed", "nan"}, "--speed: 'nan" + speed},
      {{"--speed", "fast"}, "--speed: 'fast" + speed},
      {{"--speed"}, "--speed: give X after it"},
      {{"--until", "-1"}, "--until: '-1" + until},
      {{"--until", "nan"}, "--until: 'nan" + until},
      {{"--until", "inf"}, "--until: 'inf" + until},
      {{"--until", "10s"}, "--until: '10s" + until},
      {{"--until"}, "--until: give SECONDS after it"},
      {{"--fast", "--speed", "2"}, "--speed excludes --fast"},
      {{"--paused=maybe"}, "--paused: 'maybe' is not true or false (the flag needs no value)"},
      // A file that exists (the host itself) is kept unless told otherwise.
      {{"--record", kHost},
       std::string{"--record: "} + kHost +
           " exists; give --overwrite to replace it, or choose another name"},
      // A folder that is not there is refused as early (before, the host ran on without
      // recording).
      {{"--record", "no-such-folder/run.mcap"},
       "--record: there is no folder no-such-folder to hold no-such-folder/run.mcap; make it "
       "first, or choose another name"},
  };
  for (const auto& c : cases) {
    // The good extension is named in the environment so that there is something to load: empty
    // standard output then proves that the host refused the options before loading.
    const ChildResult host = ChildProcess::Run(Host(c.args), kStartLimit, WithExtensions(kGood));
    const std::string shown = ::testing::PrintToString(c.args);
    EXPECT_EQ(host.exitCode, 2) << shown << ": " << host.err;
    // The whole line is compared, hint included, so a change to a message in the host has to be
    // made here as well.
    EXPECT_EQ(host.err, "korvane-sim: " + c.line + " (see korvane-sim --help)\n") << shown;
    EXPECT_EQ(host.out, "") << shown << ": an extension was loaded";
  }
}

TEST(HostOptions, GoodOptionsAreTaken) {
  // Both ends of a range are allowed: 0.001 and 1 for the period, 0.1 and 10 for the speed. A
  // number may have a plus sign and no digit before the point, and a station may be in upper case.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--period", "0.001"},
        {"--period", "1"},
        {"--period", "+.5"},
        {"--alliance", "BLUE2"},
        {"--no-robot"},
        {"--no-robot=true"},
        {"--robot", kGoodRobot},
        {"--robot", kGoodRobot, "--period", "0.005", "--alliance", "blue3"},
        {"--paused"},
        {"--fast"},
        {"--speed", "0.1"},
        {"--speed", "10"},
        {"--paused", "--until", "0.5"}}) {
    std::string error;
    auto host = ChildProcess::Start(Host(args), true, error, WithExtensions(kGood));
    ASSERT_TRUE(host) << error;
    // Loading comes after parsing in main, so this line means that the options were accepted.
    EXPECT_TRUE(host->WaitForOutput(kGoodStarted, kStartLimit))
        << ::testing::PrintToString(args) << ": " << host->Errors();
    // In the paused rows this also shows that a stop does not depend on simulated time moving.
    host->Signal(SIGTERM);
    EXPECT_EQ(host->Finish(kExitLimit).exitCode, 0) << ::testing::PrintToString(args);
  }
}

TEST_F(HostProcessTest, HelpExplainsTheSourcesOfExtensionsAndTheSignals) {
  const ChildResult host =
      ChildProcess::Run(Host({"--help"}), kStartLimit, WithExtensions(std::nullopt));
  ASSERT_FALSE(host.timedOut);
  EXPECT_EQ(host.exitCode, 0);
  // Only fragments are looked for, so the text around them can be reworded without touching the
  // test.
  for (const char* topic :
       {"--plugin", "HALSIM_EXTENSIONS", "libkorvane.so", "SIGINT", "SIGTERM", "OSTREL_PORT",
        "red1, red2, red3, blue1, blue2 or blue3", "2 for a usage error", "--record", "--overwrite",
        "--robot PATH", "HALSIM_CreateRobot", "6 when the robot fails to start", "--paused",
        "--speed", "--fast", "--until", "simulated clock"}) {
    EXPECT_NE(host.out.find(topic), std::string::npos) << topic;
  }
  // Names, not CLI11's inner workings: no defaults of negated flags, no station numbers.
  for (const char* leak : {"{false}", "{true}", "->", "red1->"}) {
    EXPECT_EQ(host.out.find(leak), std::string::npos) << leak;
  }
  // What --overwrite needs is a line of its own under its text, not in the column of names.
  const std::size_t overwrite = host.out.find("\n  --overwrite ");
  ASSERT_NE(overwrite, std::string::npos) << host.out;
  // The match itself begins with a newline, so the search for the end of the line starts one
  // character later, or it would find that same newline.
  const std::size_t lineEnd = host.out.find('\n', overwrite + 1);
  // Leaves out both newlines: with `overwrite` at 10 and `lineEnd` at 50, this takes the 39
  // characters from 11 to 49.
  const std::string line = host.out.substr(overwrite + 1, lineEnd - overwrite - 1);
  EXPECT_EQ(line.find("Needs"), std::string::npos) << line;
  EXPECT_NE(line.find("Let --record replace an existing FILE"), std::string::npos) << line;
  // The line after it, cut out the same way.
  const std::string next =
      host.out.substr(lineEnd + 1, host.out.find('\n', lineEnd + 1) - lineEnd - 1);
  // The indent is dropped, so the column may move. On a blank line substr would throw, which fails
  // the test too.
  EXPECT_EQ(next.substr(next.find_first_not_of(' ')), "Needs: --record") << next;
}

TEST(HostExtensions, AListThatNamesNoFileStopsTheHostWithOneLine) {
  // Set, but with nothing between the colons. An empty value falls back to the plug-in beside the
  // host, whereas these lists are refused.
  for (const std::string list : {":", ":::"}) {
    const ChildResult host = ChildProcess::Run(Host({}), kStartLimit, WithExtensions(list));
    // This counts as a failure to load, hence 1, and not as a usage error, which would be 2.
    EXPECT_EQ(host.exitCode, 1) << list;
    EXPECT_EQ(host.err, "korvane-sim: HALSIM_EXTENSIONS='" + list +
                            "' names no extension (list the extensions' paths separated by ':', "
                            "or unset HALSIM_EXTENSIONS to load the Korvane plug-in beside the "
                            "host)\n");
    EXPECT_EQ(host.out, "");
  }
}

// Whether something accepts TCP connections on 127.0.0.1:`port`.
bool Accepts(std::uint16_t port) {
  // If no socket can be had, fd is -1, the connect fails on it and the answer is false. Nothing is
  // sent: a connection that is made is answer enough, and it is closed at once.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  const bool connected = testkit::ConnectThroughSignals(
                             fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

TEST(HostServer, TheHostSaysWhereItServesAndASecondOneOnThatPortHowToChooseAnother) {
  std::string error;
  auto first = korvane::testing::StartHost(kHost, {"--plugin", kPlugin, "--no-robot"}, {},
                                           kStartLimit, error);
  ASSERT_TRUE(first) << error;
  // The port is known only once the host runs, so the expected lines are put together from it.
  const std::string port = std::to_string(first->port);
  EXPECT_TRUE(Accepts(first->port));
  // The command carries --port, which ServingLine adds only for a port other than 1735, so this
  // host has to be serving on another one.
  EXPECT_EQ(first->process.Errors(), "korvane-sim: serving on http://127.0.0.1:" + port +
                                         "/ (open it for the dashboard, or run: ostrel --port " +
                                         port + " watch sim; Ctrl-C stops)\n");

  // The same port again: the server says what to do, and the simulation carries on.
  auto second = ChildProcess::Start(Host({"--plugin", kPlugin, "--no-robot"}), true, error,
                                    {{"OSTREL_PORT", port}});
  ASSERT_TRUE(second) << error;
  // Waiting for this line makes sure that the plug-in came up although its port was taken, and
  // that the signals are blocked before SIGTERM is sent.
  ASSERT_TRUE(second->WaitForOutput("Initialized!", kStartLimit)) << second->Errors();
  // A server that cannot listen is not an extension that failed to load, so the host must stay up.
  EXPECT_FALSE(second->WaitForExit(200ms)) << "the second host stopped by itself";
  second->Signal(SIGTERM);
  const ChildResult stopped = second->Finish(kExitLimit);
  EXPECT_EQ(stopped.exitCode, 0);
  // The server's complaint is the whole output: with no server running, AnnounceServer has nothing
  // to add.
  EXPECT_EQ(stopped.err, "ostrel: cannot listen on 127.0.0.1:" + port +
                             ": address already in use (is another server running? stop it, or "
                             "set OSTREL_PORT to a free port, 0 for any)\n");

  // The first host keeps the port until this point; stopped any earlier, it would leave the port
  // free for the second.
  first->process.Signal(SIGTERM);
  EXPECT_EQ(first->process.Finish(kExitLimit).exitCode, 0);
}

// The table library's settings, as the host with the plug-in meets them: a value the server
// cannot use is one line at start, and the simulation carries on.
TEST(HostServer, SettingsTheServerCannotUseAreNamedOnceAtStart) {
  const std::string origins =
      " (an entry is an exact origin such as https://app.foxglove.dev, comma-separated; "
      "file:// lets the desktop apps in, and null is never allowed)";
  const std::string none = "; no foreign origin may connect";
  // The rows with an empty line are settings the server accepts: blanks after a comma or none, a
  // bare slash at the end, an IPv6 host, capitals. A real path is refused, unlike the bare slash.
  // An empty value counts as not set, while ',,,' is set and names nothing, so it gets a line.
  const struct {
    EnvironmentChanges environment;
    std::string line;  // empty: none
  } cases[] = {
      {{{"OSTREL_WEB_ROOT", "/nonexistent"}},
       "ostrel: OSTREL_WEB_ROOT='/nonexistent' is not a folder: the dashboard's pages will be "
       "answered 404 (name a folder holding index.html, or unset it to serve the installed "
       "dashboard)"},
      {{{"OSTREL_FOXGLOVE_ORIGINS", "*"}},
       "ostrel: OSTREL_FOXGLOVE_ORIGINS: ignoring '*'" + origins + none},
      {{{"OSTREL_FOXGLOVE_ORIGINS", "not a url"}},
       "ostrel: OSTREL_FOXGLOVE_ORIGINS: ignoring 'not a url'" + origins + none},
      {{{"OSTREL_FOXGLOVE_ORIGINS", "null"}},
       "ostrel: OSTREL_FOXGLOVE_ORIGINS: ignoring 'null'" + origins + none},
      {{{"OSTREL_FOXGLOVE_ORIGINS", "https://app.foxglove.dev/path, *, file://"}},
       "ostrel: OSTREL_FOXGLOVE_ORIGINS: ignoring 'https://app.foxglove.dev/path' and '*'" +
           origins},
      {{{"OSTREL_FOXGLOVE_ORIGINS", ",,,"}},
       "ostrel: OSTREL_FOXGLOVE_ORIGINS=',,,' names no origin" + origins + none},
      {{{"OSTREL_FOXGLOVE_ORIGINS", "https://app.foxglove.dev, http://localhost:8080/,file://"}},
       ""},
      {{{"OSTREL_FOXGLOVE_ORIGINS", "http://[::1]:8080,HTTPS://App.Example"}}, ""},
      {{{"OSTREL_FOXGLOVE_ORIGINS", ""}}, ""},
  };
  for (const auto& c : cases) {
    // Each row sets a single variable and gives it a value, so the first entry is the whole
    // setting and the optional is never empty.
    const std::string shown = c.environment.begin()->first + "=" + *c.environment.begin()->second;
    std::string error;
    auto host = korvane::testing::StartHost(kHost, {"--plugin", kPlugin, "--no-robot"},
                                            c.environment, kStartLimit, error);
    ASSERT_TRUE(host) << shown << ": " << error;
    const std::string& errors = host->process.Errors();
    // Complaints about settings come ahead of the line about serving, so what stands before that
    // line must be exactly the expected one, or nothing. Were the serving line absent, find would
    // give npos and the whole text would be compared.
    const std::string before = errors.substr(0, errors.find("korvane-sim: serving on"));
    EXPECT_EQ(before, c.line.empty() ? "" : c.line + "\n") << shown;
    host->process.Signal(SIGTERM);
    EXPECT_EQ(host->process.Finish(kExitLimit).exitCode, 0) << shown;
  }
}

// A port that is no port number leaves the plug-in's own, 1735, which may be taken (by a
// `make run`, say): only the line about the setting is checked.
TEST(HostServer, APortSettingThatIsNoPortIsNamedAndThePlugInsOwnKept) {
  // Values a lenient parser might take: 70000 does not fit in 16 bits, "17 35" begins with a valid
  // number, and 0x6c7 is 1735 in hexadecimal.
  for (const std::string value : {"abc", "70000", "-1", "17 35", "0x6c7"}) {
    std::string error;
    // Started without StartHost, which hands back the port being served: with 1735 taken there
    // would be none.
    auto host = ChildProcess::Start(Host({"--plugin", kPlugin, "--no-robot"}), true, error,
                                    {{"OSTREL_PORT", value}});
    ASSERT_TRUE(host) << error;
    const std::string line = "ostrel: OSTREL_PORT='" + value +
                             "' is not a port number between 0 and 65535 (0 picks a free one); "
                             "using port 1735\n";
    EXPECT_TRUE(host->WaitForErrors(line, kStartLimit)) << value << ": " << host->Errors();
    // The line must come first, but what follows depends on whether 1735 was free, so the rest is
    // left unchecked.
    EXPECT_EQ(host->Errors().rfind(line, 0), 0u) << host->Errors();
    host->Signal(SIGTERM);
    // The exit code is 0 whether or not the server got its port.
    EXPECT_EQ(host->Finish(kExitLimit).exitCode, 0) << value;
  }
}

}  // namespace
}  // namespace korvane_test
