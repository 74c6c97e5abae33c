// The ostrel program itself, run as a subprocess against an in-process server on an
// ephemeral loopback port.

#include <gtest/gtest.h>

#include <algorithm>

#include <signal.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "ostrel/HandleFunctions.h"
#include "ostrel/ServerOptions.h"
#include "ostrel/client/JsonText.h"
#include "testkit/BadUtf8.h"
#include "testkit/ChildProcess.h"
#include "testkit/LoopbackPort.h"
#include "testkit/ScratchFolder.h"
#include "testkit/WaitUntil.h"

namespace ostrel::cli {
namespace {

using namespace std::chrono_literals;
using korvane::testing::ChildProcess;
using korvane::testing::ChildResult;

// Bounds one wait on one child, not a whole test. It is well above the 5 seconds that Command
// passes as --timeout, so a tool that gives up by itself can still report its own error before it
// is killed.
constexpr auto kRunLimit = 20s;

// Splits at newlines and drops them. A final newline adds no empty element: "a\nb\n" and "a\nb"
// both give two lines, and empty text gives none. A size of 1 therefore does not show that the
// line was terminated; a blank line in the middle does count.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in{text};
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Holds a server inside the test process and runs the tool against it as a separate process. Tests
// can thus arrange and check the table directly through m_instance, without relying on the tool
// under test for either.
class CliTest : public ::testing::Test {
 protected:
  // Seeds five entries, three under t and two under u, which the listings and counts below depend
  // on. The way an entry is made decides how the tool treats it: t/speed and t/name can be set by
  // a client although listings do not call them writable, t/flag is listed as writable, and the
  // two under u refuse writes.
  void SetUp() override {
    m_instance = CreateInstance();
    // A persistence file of its own, so that a persistent mark is kept.
    ServerOptions options;
    // Port 0 lets the system pick a free port, so test processes running side by side do not
    // collide. The real number is known once the server runs and is read back from its status
    // below.
    options.port = 0;
    options.persistFilename = m_folder / "ostrel.ini";
    StartServer(m_instance, options);
    const ServerStatus status = GetServerStatus(m_instance);
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs the tool against
    // port 0.
    ASSERT_TRUE(status.running && status.port != 0) << status.error;
    m_port = status.port;
    // Entries a client made, which any client may write...
    ApplyRemoteValue(GetEntry(m_instance, "t/speed"), Value::MakeDouble(0.5));
    ApplyRemoteValue(GetEntry(m_instance, "t/name"), Value::MakeString("left motor"));
    // ...one the process publishes and takes clients' writes of...
    const EntryHandle flag = GetEntry(m_instance, "t/flag");
    SetEntryValue(flag, Value::MakeBoolean(false));
    // The callback has nothing to do: what counts is that a listener for remote changes is
    // registered. The entries under u are published by the process in the same way but without
    // one, and a client's write to them is refused as read_only.
    AddEntryListener(
        flag, [](const EntryNotification&) {}, kNotifyRemote);
    // ...and outputs of the process, which no client may write.
    SetEntryValue(GetEntry(m_instance, "u/other"), Value::MakeDouble(1.0));
    SetEntryValue(GetEntry(m_instance, "u/state"), Value::MakeString("idle"));
  }
  // Runs before the fixture's members are destroyed, so the server is gone before m_folder, where
  // its persistence file lies.
  void TearDown() override { DestroyInstance(m_instance); }

  // Puts the connection options ahead of the test's arguments, so `args` may begin with a
  // subcommand or with a general option such as --json. {"ls", "t"} becomes the tool's path,
  // --port N --timeout 5 ls t. It reads m_port at the time of the call, so a test that restarts
  // the server has to update m_port first.
  std::vector<std::string> Command(const std::vector<std::string>& args) const {
    std::vector<std::string> argv{OSTREL_CLI_PATH, "--port", std::to_string(m_port), "--timeout",
                                  "5"};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }
  // Blocks the test until the tool has ended. A test that must change the table or send a signal
  // while the tool runs uses ChildProcess::Start with Command instead.
  ChildResult Ostrel(const std::vector<std::string>& args) const {
    return ChildProcess::Run(Command(args), kRunLimit);
  }
  // Reads the server's own table, bypassing the tool. The result is null when nothing is stored at
  // the path, which the refusal tests use to show that no entry was created; check it before
  // dereferencing where the entry may be absent.
  std::shared_ptr<Value> Stored(std::string_view path) const {
    return GetEntryValue(FindEntry(m_instance, path));
  }

  korvane::testing::ScratchFolder m_folder{"ostrel-cli"};
  InstanceHandle m_instance = 0;
  // The port the server really listens on, filled in by SetUp and again by the test that restarts
  // the server.
  unsigned int m_port = 0;
};

// Column widths come from the widest cell plus two spaces. The quoted "left motor" is 12
// characters, so "false" is followed by 9 spaces to reach column 14, where the flags begin. Rows
// without flags end right after the value, with no trailing blanks.
TEST_F(CliTest, LsPrintsTheEntriesUnderThePrefixAsASortedTable) {
  const ChildResult r = Ostrel({"ls", "t"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "t/flag   boolean  false         writable\n"
            "t/name   string   \"left motor\"\n"
            "t/speed  double   0.5\n");
  EXPECT_EQ(r.err, "");

  const ChildResult all = Ostrel({"ls"});
  ASSERT_EQ(all.exitCode, 0) << all.err;
  // Without a prefix the whole table is listed: three entries under t and two under u.
  EXPECT_EQ(Lines(all.out).size(), 5u) << all.out;
}

// The order itself is NaturalOrderTest's; here every listing of the tool is seen to use it.
TEST_F(CliTest, LsGetAndWatchListPathsInTheDashboardsOrder) {
  // Created out of order on purpose of the check: the expected order treats digits as numbers and
  // ignores case. Plain byte order would put PWM10 ahead of PWM2 and the lower-case pwm3 last.
  for (const char* path : {"n/PWM10/speed", "n/pwm3", "n/PWM2/speed", "n/PWM1/speed", "n/PWM2_x"}) {
    SetEntryValue(GetEntry(m_instance, path), Value::MakeDouble(0.0));
  }
  const std::string table =
      "n/PWM1/speed   double  0\n"
      "n/PWM2/speed   double  0\n"
      "n/PWM2_x       double  0\n"
      "n/pwm3         double  0\n"
      "n/PWM10/speed  double  0\n";
  const ChildResult ls = Ostrel({"ls", "n"});
  ASSERT_EQ(ls.exitCode, 0) << ls.err;
  EXPECT_EQ(ls.out, table);

  const ChildResult json = Ostrel({"--json", "ls", "n"});
  ASSERT_EQ(json.exitCode, 0) << json.err;
  std::vector<std::string> paths;
  // The path is cut out between this 9-character opening and the following "type" key. For n/pwm3
  // the key's separator is found at 15, and 15 - 9 gives the 6 characters of the path. The cut
  // does no unescaping, which is enough for the plain paths used here.
  const std::string start = R"({"path":")";
  for (const std::string& line : Lines(json.out)) {
    paths.push_back(line.substr(start.size(), line.find(R"(","type")") - start.size()));
  }
  EXPECT_EQ(paths, (std::vector<std::string>{"n/PWM1/speed", "n/PWM2/speed", "n/PWM2_x", "n/pwm3",
                                             "n/PWM10/speed"}));

  // For a table, get names just the direct children, with a slash after those that are tables
  // themselves, in the same order as ls.
  const ChildResult get = Ostrel({"get", "n"});
  EXPECT_EQ(get.exitCode, 2);
  EXPECT_EQ(get.err,
            "ostrel: n is a table, not an entry; under it: PWM1/, PWM2/, PWM2_x, pwm3, "
            "PWM10/\n");

  std::string error;
  // Without --count a watch has no end of its own, so the test waits for the full snapshot and
  // then interrupts it. Signalling earlier could cut the table short. The final comparison also
  // shows that the interrupt adds nothing to stdout.
  auto watch = ChildProcess::Start(Command({"watch", "n"}), true, error);
  ASSERT_TRUE(watch) << error;
  EXPECT_TRUE(watch->WaitForOutput(table, kRunLimit)) << watch->Output();
  ASSERT_TRUE(watch->Signal(SIGINT));
  const ChildResult watched = watch->Finish(kRunLimit);
  EXPECT_EQ(watched.exitCode, 0) << watched.err;
  EXPECT_EQ(watched.out, table);
}

// Covers --json both after the subcommand and its prefix and ahead of the subcommand. Strings keep
// their JSON quotes, and "writable" is present even when false, while "persistent" is left out of
// unmarked entries.
TEST_F(CliTest, JsonOutputIsOneObjectPerLine) {
  const ChildResult ls = Ostrel({"ls", "t", "--json"});
  ASSERT_EQ(ls.exitCode, 0) << ls.err;
  EXPECT_EQ(Lines(ls.out),
            (std::vector<std::string>{
                R"({"path":"t/flag","type":"boolean","value":false,"writable":true})",
                R"({"path":"t/name","type":"string","value":"left motor","writable":false})",
                R"({"path":"t/speed","type":"double","value":0.5,"writable":false})"}));
  const ChildResult get = Ostrel({"--json", "get", "t/flag"});
  ASSERT_EQ(get.exitCode, 0) << get.err;
  EXPECT_EQ(get.out, R"({"path":"t/flag","type":"boolean","value":false,"writable":true})"
                     "\n");
}

// The steps build on each other: t/kP made here appears in the later listings and in the names
// reported by the refusals at the end, so moving a step changes what the following ones expect.
TEST_F(CliTest, SetPersistentMarksTheEntryPersistClearsItAndLsShowsIt) {
  // The entry does not exist yet, so nothing tells its type and --type is needed. The later set of
  // t/kP does without it.
  ChildResult r = Ostrel({"set", "--persistent", "--type", "double", "t/kP", "0.25"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(GetEntryPersistent(FindEntry(m_instance, "t/kP")));
  EXPECT_EQ(Stored("t/kP")->GetDouble(), 0.25);

  r = Ostrel({"persist", "t/flag"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  r = Ostrel({"ls", "t"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The flags share one column and leave no gap for a missing one: "persistent" on t/kP starts at
  // column 14, where "writable" starts on t/flag.
  EXPECT_EQ(r.out,
            "t/flag   boolean  false         writable persistent\n"
            "t/kP     double   0.25          persistent\n"
            "t/name   string   \"left motor\"\n"
            "t/speed  double   0.5\n");
  r = Ostrel({"--json", "get", "t/kP"});
  EXPECT_EQ(r.out,
            R"({"path":"t/kP","type":"double","value":0.25,"writable":false,"persistent":true})"
            "\n");

  // Cleared: by persist --off, leaving the value, or by a set with --no-persistent.
  r = Ostrel({"persist", "--off", "t/flag"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_FALSE(GetEntryPersistent(FindEntry(m_instance, "t/flag")));
  EXPECT_FALSE(Stored("t/flag")->GetBoolean());
  r = Ostrel({"set", "--no-persistent", "t/kP", "0.5"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_FALSE(GetEntryPersistent(FindEntry(m_instance, "t/kP")));
  // A set that says nothing of the flag leaves it.
  SetEntryPersistent(FindEntry(m_instance, "t/speed"), true);
  r = Ostrel({"set", "t/speed", "0.75"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(GetEntryPersistent(FindEntry(m_instance, "t/speed")));

  // Exit code 2 stands for a path that names no entry, 64 for a command line that is wrong in
  // itself. Where `line` is null just the code and the single line are checked.
  const struct {
    std::vector<std::string> args;
    int exitCode;
    const char* line;  // the whole line, when it is given
  } refusals[] = {
      {{"persist", "t/none"}, 2, "ostrel: persist t/none: no entry t/none (unknown_path)\n"},
      // A table is named as get names it, with what is under it.
      {{"persist", "t"},
       2,
       "ostrel: t is a table, not an entry; under it: flag, kP, name, speed\n"},
      {{"persist", "--off", "/t/"},
       2,
       "ostrel: t is a table, not an entry; under it: flag, kP, name, speed\n"},
      {{"set", "--persistent", "--no-persistent", "t/kP", "1"}, 64, nullptr},
      {{"persist"}, 64, nullptr},
  };
  for (const auto& c : refusals) {
    // Takes the first and last argument, so a row must not have an empty list. For {"persist"}
    // both are the same word.
    SCOPED_TRACE(c.args.front() + " " + c.args.back());
    r = Ostrel(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    // Counts newline characters instead of calling Lines, so an unterminated message fails here
    // too.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    if (c.line != nullptr) {
      EXPECT_EQ(r.err, c.line);
    }
  }
}

// A mark that no file keeps would say what is not so: on a server started without a
// persistence file, setting one is refused in one line and nothing changes; clearing one
// is no promise, and is taken. Without the store's check, every row exits with 0.
TEST_F(CliTest, OnAServerThatKeepsNothingAMarkIsRefusedAndNothingChanges) {
  // The instance is kept and just its server is restarted, so the entries seeded by SetUp are
  // still there; the checks at the end rely on that.
  StopServer(m_instance);
  StartServer(m_instance, "", "", 0);
  // The restart asks for port 0 again and may get another port, so this must come before the first
  // Ostrel call.
  m_port = GetServerStatus(m_instance).port;
  // The common end of the three messages. The path stands twice in each line, once in the command
  // that failed and once as the subject of this sentence: "set t/speed: t/speed is not kept: ...".
  const std::string why =
      " is not kept: this server keeps nothing across restarts, as it was started without a "
      "persistence file; nothing was changed (persistence_off)\n";
  const struct {
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      {{"set", "--persistent", "t/speed", "0.75"}, "ostrel: set t/speed: t/speed" + why},
      {{"set", "--persistent", "--type", "double", "t/new", "1"}, "ostrel: set t/new: t/new" + why},
      {{"persist", "t/flag"}, "ostrel: persist t/flag: t/flag" + why},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const ChildResult r = Ostrel(c.args);
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_EQ(r.err, c.line);
  }
  // A refused mark must take the value down with it. t/speed keeps 0.5 instead of 0.75, and t/new
  // is not created without its mark, so a set with --persistent either does both or neither.
  EXPECT_EQ(Stored("t/speed")->GetDouble(), 0.5);
  EXPECT_FALSE(Stored("t/new"));
  EXPECT_FALSE(GetEntryPersistent(FindEntry(m_instance, "t/flag")));
  EXPECT_EQ(Ostrel({"persist", "--off", "t/flag"}).exitCode, 0);
  EXPECT_EQ(Ostrel({"set", "--no-persistent", "t/speed", "0.75"}).exitCode, 0);
}

// Strings come without the quotes that ls puts around them, so the output can go straight into a
// script; one newline ends it.
TEST_F(CliTest, GetPrintsTheBareValue) {
  const struct {
    const char* path;
    const char* out;
  } cases[] = {{"t/speed", "0.5\n"}, {"t/name", "left motor\n"}, {"t/flag", "false\n"}};
  for (const auto& c : cases) {
    const ChildResult r = Ostrel({"get", c.path});
    EXPECT_EQ(r.exitCode, 0) << c.path << ": " << r.err;
    EXPECT_EQ(r.out, c.out) << c.path;
  }
}

TEST_F(CliTest, SetParsesTheValueAsTheEntrysTypeOrTheGivenOne) {
  // An existing entry supplies the type and a new one needs --type, which may stand before or
  // after the path. So "on" becomes true for t/flag but stays text for new/label. The "--" ends
  // the options, so that -inf is read as a value; -0.25 is accepted without it. The rows share one
  // server, and each is checked before the next overwrites its entry.
  const struct {
    std::vector<std::string> args;
    const char* path;
    std::shared_ptr<Value> expected;
  } cases[] = {
      {{"set", "t/speed", "-0.25"}, "t/speed", Value::MakeDouble(-0.25)},
      {{"set", "t/speed", "--", "-inf"}, "t/speed", Value::MakeDouble(-INFINITY)},
      {{"set", "t/speed", "1e-300"}, "t/speed", Value::MakeDouble(1e-300)},
      {{"set", "t/flag", "on"}, "t/flag", Value::MakeBoolean(true)},
      {{"set", "t/flag", "0"}, "t/flag", Value::MakeBoolean(false)},
      {{"set", "t/name", "right motor"}, "t/name", Value::MakeString("right motor")},
      {{"set", "new/count", "3", "--type", "double"}, "new/count", Value::MakeDouble(3.0)},
      {{"set", "--type", "string", "new/label", "on"}, "new/label", Value::MakeString("on")},
  };
  for (const auto& c : cases) {
    const ChildResult r = Ostrel(c.args);
    EXPECT_EQ(r.exitCode, 0) << c.args[1] << ": " << r.err;
    EXPECT_EQ(r.out, "");
    auto stored = Stored(c.path);
    // Must be fatal, as the comparison below dereferences the pointer.
    ASSERT_TRUE(stored) << c.path;
    EXPECT_TRUE(*stored == *c.expected) << c.path;
  }
  // Kept apart from the table because NaN as a double is not equal to itself; isnan is the
  // dependable check.
  const ChildResult nan = Ostrel({"set", "t/speed", "nan"});
  EXPECT_EQ(nan.exitCode, 0) << nan.err;
  EXPECT_TRUE(std::isnan(Stored("t/speed")->GetDouble()));
}

TEST_F(CliTest, FailuresExitWithTheirCodeAndOneLineOnStderr) {
  // The codes group the causes: 2 when the path has no entry, 3 when the value does not fit the
  // type, 4 when the server refuses the write. "true" with --type boolean is a valid value, yet
  // t/speed holds a double, hence type_mismatch and 3. `mentions` is a part of the message, not
  // the whole line.
  const struct {
    std::vector<std::string> args;
    int exitCode;
    const char* mentions;
  } cases[] = {
      {{"get", "t/missing"}, 2, "t/missing"},
      {{"set", "new/x", "1"}, 2, "--type"},
      {{"set", "t/speed", "fast"}, 3, "'fast' is not a double"},
      {{"set", "t/flag", "maybe"}, 3, "'maybe' is not a boolean"},
      {{"set", "t/speed", "true", "--type", "boolean"}, 3, "type_mismatch"},
      // An output of the process: its value is the process's, so a client can neither set
      // it (the table would show what the process does not hold) nor keep it.
      {{"set", "u/other", "2"},
       4,
       "set u/other: u/other is read only: the process that serves this table publishes it "
       "and takes no writes from clients (read_only)"},
      {{"set", "--persistent", "u/other", "2"}, 4, "(read_only)"},
      {{"set", "u/state", "busy"}, 4, "(read_only)"},
      {{"persist", "u/state"}, 4, "u/state is read only"},
      {{"set", "--type", "double", "replay/time", "3"},
       4,
       "replay/ is the table of a replayed recording, and this server replays none"},
  };
  for (const auto& c : cases) {
    const ChildResult r = Ostrel(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << ::testing::PrintToString(c.args) << ": " << r.err;
    EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
    // rfind with position 0 can match nowhere but at the start, so a result of 0 means "begins
    // with".
    EXPECT_EQ(r.err.rfind("ostrel: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.mentions), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  // Looked at after the whole loop, as no row may have changed anything: one write that slipped
  // through shows up here even if its exit code was right.
  EXPECT_EQ(Stored("t/speed")->GetDouble(), 0.5);
  EXPECT_FALSE(Stored("new/x"));
  EXPECT_EQ(Stored("u/other")->GetDouble(), 1.0);
  EXPECT_EQ(Stored("u/state")->GetString(), "idle");
  EXPECT_FALSE(GetEntryPersistent(FindEntry(m_instance, "u/other")));
  EXPECT_FALSE(Stored("replay/time"));
}

// Builds its own command line, since Command would point the tool at the fixture's running server.
// Exit code 1 is kept apart from the codes for wrong input and for refusals by the server.
TEST_F(CliTest, RefusedConnectionExitsOneWithAHint) {
  const std::string port = std::to_string(testkit::UnusedLoopbackPort());
  const ChildResult r = ChildProcess::Run({OSTREL_CLI_PATH, "--port", port, "ls"}, kRunLimit);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "ostrel: cannot connect to 127.0.0.1:" + port +
                       ": connection refused (is korvane-sim running? start it, or give --host "
                       "and --port of the server)\n");
}

TEST_F(CliTest, UsageErrorsAreReportedByTheParser) {
  // The first element is spelled out as a vector because the element type of the braced list is
  // deduced from it; the bare braces after it then convert. With Command's options in front, the
  // empty list means options but no subcommand.
  for (const std::vector<std::string>& args : {std::vector<std::string>{},
                                               {"get"},
                                               {"set", "a", "1", "--type", "integer"},
                                               {"frobnicate"}}) {
    const ChildResult r = Ostrel(args);
    EXPECT_NE(r.exitCode, 0) << (args.empty() ? "(no command)" : args[0]);
    // Code 1 is what a failed connection gives, and a usage error must not look like one.
    EXPECT_NE(r.exitCode, 1);
    EXPECT_FALSE(r.err.empty());
  }
}

// Every wrong input a user can type: one line naming what was given and what is accepted,
// and exit code 64, which no answer of the server can give.
TEST(CliUsage, EveryBadInputGetsOneLineAndExitCode64) {
  const std::string see = " (see ostrel --help)\n";
  // Begins with the quote that closes the offending value, so a row reads "--timeout: '0" +
  // seconds. The same holds for `changes` below.
  const std::string seconds = "' is not a number of seconds between 0.001 and 86400";
  // The upper limit is 2^64 - 1, the largest unsigned 64-bit number. The 23-digit row goes past it
  // and must be refused, not wrapped or clamped.
  const std::string changes =
      "' is not a whole number of changes between 1 and 18446744073709551615";
  // The number rows sit on different sides of the limits. 1e-9 is positive but below 0.001, 1e5 is
  // just above 86400, 9.3e9 seconds would be 9.3e18 nanoseconds and overflow a signed 64-bit
  // count, and 1e400 does not fit a double. All of them get the same message as text that is no
  // number.
  const struct {
    std::vector<std::string> args;
    std::string line;  // without "ostrel: " and the hint
  } cases[] = {
      {{},
       "no command given: give ls, get, set, persist, watch, record, replay, playback or clock"},
      {{"frob"},
       "'frob' is not a command: give ls, get, set, persist, watch, record, replay, playback or "
       "clock"},
      {{"get"}, "PATH is required"},
      {{"get", "a", "b"}, "unexpected argument 'b'"},
      {{"ls", "--frob"}, "unknown option '--frob'"},
      {{"--timeout", "0", "ls"}, "--timeout: '0" + seconds},
      {{"--timeout", "-1", "ls"}, "--timeout: '-1" + seconds},
      {{"--timeout", "abc", "ls"}, "--timeout: 'abc" + seconds},
      {{"--timeout", "nan", "ls"}, "--timeout: 'nan" + seconds},
      {{"--timeout", "1e-9", "ls"}, "--timeout: '1e-9" + seconds},
      {{"--timeout", "9.3e9", "ls"}, "--timeout: '9.3e9" + seconds},
      {{"--timeout", "1e18", "ls"}, "--timeout: '1e18" + seconds},
      {{"--timeout", "1e400", "ls"}, "--timeout: '1e400" + seconds},
      {{"ls", "--timeout"}, "--timeout: give SECONDS after it"},
      {{"--port", "0", "ls"}, "--port: '0' is not a port number between 1 and 65535"},
      {{"--port", "65536", "ls"}, "--port: '65536' is not a port number between 1 and 65535"},
      {{"--port", "1735x", "ls"}, "--port: '1735x' is not a port number between 1 and 65535"},
      {{"watch", "--count", "0"}, "--count: '0" + changes},
      {{"watch", "--count", "-1"}, "--count: '-1" + changes},
      {{"watch", "--count", "abc"}, "--count: 'abc" + changes},
      {{"watch", "--count", "1.5"}, "--count: '1.5" + changes},
      {{"watch", "--count", "99999999999999999999999"},
       "--count: '99999999999999999999999" + changes},
      {{"set", "a", "1", "--type", "integer"},
       "--type: 'integer' is not a type: give boolean, double or string"},
      {{"--json=maybe", "ls"}, "--json: 'maybe' is not true or false (the flag needs no value)"},
      {{"record"}, "FILE is required"},
      {{"record", "run.mcap", "--duration", "0"}, "--duration: '0" + seconds},
      {{"record", "run.mcap", "--duration", "1e5"}, "--duration: '1e5" + seconds},
      {{"record", "run.mcap", "--prefix"}, "--prefix: give PREFIX after it"},
      {{"replay"}, "FILE is required"},
      {{"replay", "run.mcap", "--speed", "0.05"},
       "--speed: '0.05' is not a speed factor between 0.1 and 10"},
      {{"replay", "run.mcap", "--speed", "11"},
       "--speed: '11' is not a speed factor between 0.1 and 10"},
      {{"playback"}, "ACTION is required"},
      {{"playback", "rewind"},
       "ACTION: 'rewind' is not a playback action: give play, pause, seek, speed or loop"},
      {{"playback", "seek"}, "playback seek takes a number of seconds from the start, e.g. 10"},
      {{"playback", "seek", "ten"},
       "playback seek takes a number of seconds from the start, e.g. 10 ('ten' is none)"},
      {{"playback", "speed", "fast"},
       "playback speed takes a factor from 0.1 to 10, e.g. 2 ('fast' is none)"},
      {{"playback", "loop", "yes"}, "playback loop takes on or off"},
      {{"playback", "pause", "now"}, "playback pause takes no value"},
      {{"clock", "rewind"},
       "ACTION: 'rewind' is not a clock action: give play, pause, step or speed"},
      {{"clock", "step", "0"},
       "clock step takes a whole number of robot periods from 1 to 1000000 ('0' is none)"},
      {{"clock", "step", "-1"},
       "clock step takes a whole number of robot periods from 1 to 1000000 ('-1' is none)"},
      {{"clock", "step", "nan"},
       "clock step takes a whole number of robot periods from 1 to 1000000 ('nan' is none)"},
      {{"clock", "step", "abc"},
       "clock step takes a whole number of robot periods from 1 to 1000000 ('abc' is none)"},
      {{"clock", "speed"}, "clock speed takes a factor from 0.1 to 10, e.g. 2"},
      {{"clock", "speed", "fast"},
       "clock speed takes a factor from 0.1 to 10, e.g. 2 ('fast' is none)"},
      {{"clock", "play", "now"}, "clock play takes no value"},
  };
  for (const auto& c : cases) {
    // Only the program's path goes in front, unlike in Command, so the empty row really runs the
    // tool with no arguments.
    std::vector<std::string> argv{OSTREL_CLI_PATH};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const ChildResult r = ChildProcess::Run(argv, kRunLimit);
    const std::string shown = c.args.empty() ? "(nothing)" : ::testing::PrintToString(c.args);
    EXPECT_EQ(r.exitCode, 64) << shown << ": " << r.err;
    // Compares stderr as a whole, so a second line, a missing hint or a missing newline fails as
    // well.
    EXPECT_EQ(r.err, "ostrel: " + c.line + see) << shown;
    EXPECT_EQ(r.out, "") << shown;
  }
}

// The existing file is noticed before a connection is needed: no server is started here, and the
// exit code is 64, not 1. Unlike the other usage errors, this line carries no pointer to --help.
TEST(CliUsage, RecordKeepsAnExistingFileUnlessToldToOverwriteIt) {
  // The tool itself exists: a file that record must not replace.
  const ChildResult r = ChildProcess::Run({OSTREL_CLI_PATH, "record", OSTREL_CLI_PATH}, kRunLimit);
  EXPECT_EQ(r.exitCode, 64) << r.err;
  EXPECT_EQ(r.err, std::string{"ostrel: record: "} + OSTREL_CLI_PATH +
                       " exists; give --overwrite to replace it, or choose another name\n");
}

TEST(CliUsage, HelpNamesEveryExitCode) {
  const ChildResult r = ChildProcess::Run({OSTREL_CLI_PATH, "--help"}, kRunLimit);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The newline, indent and padding around a code tie it to its own row of the help text. "\n  6
  // " does not match the row of 64, because a space must follow the 6.
  for (const char* code : {"\n  0   ", "\n  1   ", "\n  2   ", "\n  3   ", "\n  4   ", "\n  5   ",
                           "\n  6   ", "\n  64  "}) {
    EXPECT_NE(r.out.find(code), std::string::npos) << "exit code" << code;
  }
}

TEST_F(CliTest, PathsTheServerCannotHoldExitWithFour) {
  const std::string tooLong(300, 'a');
  // The literal "t/a\x01" "b" is split because a hex escape takes in as many hex digits as follow,
  // and b is one: written together it would be a single escape, not a control character and a
  // letter.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"get", ""},
                                               {"get", tooLong},
                                               {"get",
                                                "t/a\x01"
                                                "b"},
                                               {"set", "", "1", "--type", "double"}}) {
    const ChildResult r = Ostrel(args);
    // Shows the size of the argument, since the path itself may be empty, 300 characters long or
    // hold a control character.
    EXPECT_EQ(r.exitCode, 4) << args[0] << ' ' << args[1].size() << ": " << r.err;
    EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
    EXPECT_NE(r.err.find("(bad_path)"), std::string::npos) << r.err;
  }
  // A path that is not UTF-8 names nothing in the table, whichever command gives it: the
  // client refuses it before it is sent, as the server would.
  for (const auto& bad : testkit::kBadUtf8) {
    const std::string path = "t/" + std::string{bad.bytes};
    // Puts the bad path into each of the five commands that take one here, among them ls and
    // watch, where it is a prefix. The set passes --type string, so a missing type cannot be what
    // fails.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"get", path},
                                                 {"set", "--type", "string", path, "x"},
                                                 {"persist", path},
                                                 {"ls", path},
                                                 {"watch", path, "--count", "1"}}) {
      SCOPED_TRACE(std::string{bad.name} + " " + args[0]);
      const ChildResult r = Ostrel(args);
      EXPECT_EQ(r.exitCode, 4) << r.err;
      EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
      EXPECT_NE(r.err.find("the path is not valid UTF-8: byte 0x"), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("(bad_path)"), std::string::npos) << r.err;
      // The message must be valid UTF-8 itself, so the bad bytes may not be echoed as they came.
      EXPECT_TRUE(client::IsValidUtf8(r.err)) << r.err;
    }
  }
  // An empty path shows as "" and a control character escaped, so that the line says what
  // was given.
  EXPECT_EQ(Ostrel({"get", ""}).err.rfind("ostrel: get \"\": ", 0), 0u);
  EXPECT_NE(Ostrel({"get",
                    "t/a\x01"
                    "b"})
                .err.find("get \"t/a\\u0001b\""),
            std::string::npos);
}

// A bad value is treated differently from a bad path: it is repaired and stored with exit code 0,
// and the change is announced on stderr. The same repaired text must be in the server's table and
// come back through get.
TEST_F(CliTest, AStringThatIsNotUtf8IsSetRepairedAndSaidSo) {
  for (const auto& bad : testkit::kBadUtf8) {
    SCOPED_TRACE(bad.name);
    const ChildResult r = Ostrel({"set", "t/name", std::string{bad.bytes}});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err,
              "ostrel: set t/name: the value is not valid UTF-8; it is set with U+FFFD in "
              "place of each bad sequence\n");
    ASSERT_TRUE(Stored("t/name"));
    EXPECT_EQ(Stored("t/name")->GetString(), bad.repaired);
    EXPECT_EQ(Ostrel({"get", "t/name"}).out, std::string{bad.repaired} + "\n");
  }
}

TEST_F(CliTest, APathThatNamesATableSaysWhatIsUnderIt) {
  // The message names the table in its plain form: "/t/" is reported as t, the same as "t".
  const std::string line = "ostrel: t is a table, not an entry; under it: flag, name, speed\n";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"get", "t"}, {"get", "/t/"}, {"set", "t", "1"}}) {
    const ChildResult r = Ostrel(args);
    EXPECT_EQ(r.exitCode, 2) << args[0] << ' ' << args[1];
    EXPECT_EQ(r.err, line) << args[0] << ' ' << args[1];
    EXPECT_EQ(r.out, "");
  }
  // Adds an entry one level deeper. The list then shows the table deeper/ with its slash, and not
  // the x inside it.
  SetEntryValue(GetEntry(m_instance, "t/deeper/x"), Value::MakeDouble(1.0));
  EXPECT_EQ(Ostrel({"get", "t"}).err,
            "ostrel: t is a table, not an entry; under it: deeper/, flag, name, speed\n");
}

TEST_F(CliTest, LsOfAPrefixWithNothingUnderItExitsWithTwo) {
  // A prefix matches whole path parts, so "t/spe" does not find t/speed, and an entry has nothing
  // beneath it, so "t/speed/x" fails too. The loop variable is a std::string, not a char pointer,
  // so that the message can be joined with +.
  for (const std::string prefix : {"nope", "t/spe", "t/speed/x"}) {
    const ChildResult r = Ostrel({"ls", prefix});
    EXPECT_EQ(r.exitCode, 2) << prefix;
    EXPECT_EQ(r.err, "ostrel: ls " + prefix + ": no entry under " + prefix + "\n");
    EXPECT_EQ(r.out, "");
  }
}

// An entry whose process answers every client's write with a value of its own, as the
// simulation does for a value it cannot take: `answer` maps the value written to the one
// put back.
class PutBackTest : public CliTest {
 protected:
  // `start` is published before the listener exists, so it is the value in place when the tool
  // first looks. This works for double entries alone, as the listener reads the written value with
  // GetDouble.
  void Answer(std::string_view path, double start, std::function<double(double)> answer) {
    const EntryHandle entry = GetEntry(m_instance, path);
    SetEntryValue(entry, Value::MakeDouble(start));
    AddEntryListener(
        entry,
        [entry, answer = std::move(answer)](const EntryNotification& n) {
          SetEntryValue(entry, Value::MakeDouble(answer(n.value->GetDouble())));
        },
        kNotifyRemote);
    // Slow updates make the tool's watch long enough for a loaded machine's notifier.
    SetUpdateRate(m_instance, 0.5);
  }
};

TEST_F(PutBackTest, AValueTheProcessPutsBackExitsWithThreeNamingTheValueKept) {
  // The answer equals the starting value, so the write of 2^32 leaves no trace in the table. The
  // tool has to report 7 as kept and exit with 3, and its JSON shows the value held, not the one
  // asked for.
  Answer("t/count", 7.0, [](double) { return 7.0; });
  const ChildResult r = Ostrel({"--json", "set", "t/count", "4294967296"});
  EXPECT_EQ(r.exitCode, 3) << r.err;
  EXPECT_EQ(r.err, "ostrel: set t/count: the simulation kept 7 (it did not take 4294967296)\n");
  EXPECT_EQ(r.out, R"({"path":"t/count","type":"double","value":7,"writable":true})"
                   "\n");
  EXPECT_EQ(Stored("t/count")->GetDouble(), 7.0);
}

TEST_F(PutBackTest, AValueTheProcessTakesAsANearOneIsTakenAndSaidSo) {
  // Truncation turns 12.75 into 12, which differs from both the old value 0 and the one written.
  // Being close to the request it counts as taken: exit code 0, with the difference told on
  // stderr.
  Answer("t/count", 0.0, [](double written) { return std::trunc(written); });
  const ChildResult r = Ostrel({"--json", "set", "t/count", "12.75"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "ostrel: set t/count: the simulation took it as 12\n");
  EXPECT_EQ(r.out, R"({"path":"t/count","type":"double","value":12,"writable":true})"
                   "\n");
}

// Without --json a successful set prints nothing; with it, the entry is printed in the same form
// as by get.
TEST_F(CliTest, SetWithJsonPrintsWhatTheTableHolds) {
  const ChildResult r = Ostrel({"--json", "set", "t/flag", "on"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, R"({"path":"t/flag","type":"boolean","value":true,"writable":true})"
                   "\n");
}

// Changes `path` to 1, 2, 3... until the child ends (or the time runs out), so that a watch
// sees changes whenever it has subscribed.
void ChangeUntilExit(InstanceHandle instance, std::string_view path, ChildProcess& child) {
  const EntryHandle entry = GetEntry(instance, path);
  double x = 0.0;
  // Tries every 20 ms for at most 10 seconds, about 500 changes. The result is not looked at: the
  // caller's Finish tells whether the child ended properly.
  testkit::WaitUntil(
      10s,
      [&] {
        // Asked before the next change is made. Running reaps a child that has ended, and the
        // status is kept, so a later Finish still returns its exit code.
        if (!child.Running()) return true;
        // The value grows by 1 on each call, so no write repeats the last one and goes unnoticed
        // as a change.
        SetEntryValue(entry, Value::MakeDouble(x += 1.0));
        return false;
      },
      20ms);
}

TEST_F(CliTest, WatchPrintsTheSnapshotThenStopsAfterCountChanges) {
  std::string error;
  auto child = ChildProcess::Start(Command({"watch", "t", "--count", "2"}), true, error);
  ASSERT_TRUE(child) << error;
  ChangeUntilExit(m_instance, "t/speed", *child);
  const ChildResult r = child->Finish(kRunLimit);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto lines = Lines(r.out);
  // Three lines of snapshot and two changes. The speed shown in the snapshot is not checked,
  // because the writer may already have moved it before the watch subscribed.
  ASSERT_EQ(lines.size(), 5u) << r.out;
  EXPECT_EQ(lines[0].rfind("t/flag ", 0), 0u) << r.out;
  for (std::size_t i = 3; i < 5; ++i) {
    EXPECT_EQ(lines[i].rfind("t/speed  double  ", 0), 0u) << lines[i];
  }
  EXPECT_NE(lines[3], lines[4]);
}

// A watch of t/speed and t/flag asked for `count` changes; the test makes each change once
// the watch has printed the one before, so that each is a change of its own.
TEST_F(CliTest, WatchCountGivesThatManyChangeLinesInTheColumnsOfLs) {
  SetEntryPersistent(FindEntry(m_instance, "t/flag"), true);
  std::string error;
  auto child = ChildProcess::Start(Command({"watch", "t", "--count", "5"}), true, error);
  ASSERT_TRUE(child) << error;
  const std::string table =
      "t/flag   boolean  false         writable persistent\n"
      "t/name   string   \"left motor\"\n"
      "t/speed  double   0.5\n";
  // The changes may start only after the full snapshot is out; otherwise the first could become
  // part of it and the count would come up one short.
  ASSERT_TRUE(child->WaitForOutput(table, kRunLimit)) << child->Output();
  const EntryHandle speed = FindEntry(m_instance, "t/speed");
  const EntryHandle flag = FindEntry(m_instance, "t/flag");
  // The snapshot's value column is 14 wide, from the 12 characters of "left motor" with quotes
  // plus two, so "true" gets 10 spaces. The 13 characters of -12345.678901 raise it to 15, and the
  // following "true" gets 11. The two rows that change just the mark count toward the five as
  // well.
  const struct {
    std::function<void()> change;
    std::string line;
  } changes[] = {
      {[&] { SetEntryValue(speed, Value::MakeDouble(0.75)); }, "t/speed  double   0.75\n"},
      // The columns of ls: an entry written to the simulation says so on each change.
      {[&] { SetEntryValue(flag, Value::MakeBoolean(true)); },
       "t/flag   boolean  true          writable persistent\n"},
      // The mark alone is a change: the value as it was, without "persistent".
      {[&] { SetEntryPersistent(flag, false); }, "t/flag   boolean  true          writable\n"},
      // A wider value widens the columns from there on.
      {[&] { SetEntryValue(speed, Value::MakeDouble(-12345.678901)); },
       "t/speed  double   -12345.678901\n"},
      {[&] { SetEntryPersistent(flag, true); },
       "t/flag   boolean  true           writable persistent\n"},
  };
  // Grows by one line per change, so each wait checks the entire output so far and not merely the
  // newest line.
  std::string expected = table;
  for (const auto& c : changes) {
    c.change();
    expected += c.line;
    ASSERT_TRUE(child->WaitForOutput(expected, kRunLimit)) << child->Output();
  }
  // No signal is sent: the fifth change fulfils --count 5 and the watch ends by itself.
  const ChildResult r = child->Finish(kRunLimit);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, expected);
}

// The server may send a value of the snapshot once more in the first update: here a change
// that no client was there to collect is still pending when the watch subscribes, so it is
// in the snapshot and in the first update too.
// (Printing every update entry showed 0.25 twice and stopped one change short.)
TEST_F(CliTest, WatchCountsNoValueTheSnapshotAlreadyShowed) {
  // An ls tracks the entries; with it gone, their next change waits for a client.
  ASSERT_EQ(Ostrel({"ls", "t"}).exitCode, 0);
  // The ls process has ended, but the server may notice the lost connection a little later.
  // Setting the value before that could hand it to the old client, and nothing would be left
  // pending.
  testkit::WaitUntil(
      10s, [&] { return GetServerStatus(m_instance).clients == 0; }, 10ms);
  const EntryHandle speed = FindEntry(m_instance, "t/speed");
  SetEntryValue(speed, Value::MakeDouble(0.25));
  // Runs once as text and once as JSON. The end of the loop body restores the starting state for
  // the next round: no client connected and a fresh 0.25 pending.
  for (const bool json : {false, true}) {
    std::vector<std::string> args{"watch", "t/speed", "--count", "1"};
    if (json) args.insert(args.begin(), "--json");
    std::string error;
    auto child = ChildProcess::Start(Command(args), true, error);
    ASSERT_TRUE(child) << error;
    const std::string snapshot =
        json
            ? R"({"event":"snapshot","path":"t/speed","type":"double","value":0.25,"writable":false})"
              "\n"
            : "t/speed  double  0.25\n";
    ASSERT_TRUE(child->WaitForOutput(snapshot, kRunLimit)) << child->Output();
    // This is the one change that may count. Had the repeated 0.25 been counted, the watch would
    // have ended already and the new value would be missing from the output.
    SetEntryValue(speed, Value::MakeDouble(json ? 2.0 : 1.0));
    const ChildResult r = child->Finish(kRunLimit);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(
        r.out,
        snapshot +
            (json
                 ? R"({"event":"update","path":"t/speed","type":"double","value":2,"writable":false})"
                   "\n"
                 : "t/speed  double  1\n"));
    testkit::WaitUntil(
        10s, [&] { return GetServerStatus(m_instance).clients == 0; }, 10ms);
    // The entry holds 1 or 2 by now, so going back to 0.25 is a real change and waits for the next
    // watch.
    SetEntryValue(speed, Value::MakeDouble(0.25));
  }
}

TEST_F(CliTest, WatchJsonMarksSnapshotAndUpdates) {
  std::string error;
  auto child =
      ChildProcess::Start(Command({"--json", "watch", "t/speed", "--count", "1"}), true, error);
  ASSERT_TRUE(child) << error;
  ChangeUntilExit(m_instance, "t/speed", *child);
  const ChildResult r = child->Finish(kRunLimit);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto lines = Lines(r.out);
  // One snapshot line for the single entry and one update. Their values are left open, since the
  // writer is already running while the watch connects.
  ASSERT_EQ(lines.size(), 2u) << r.out;
  EXPECT_EQ(lines[0].rfind(R"({"event":"snapshot","path":"t/speed","type":"double","value":)", 0),
            0u)
      << lines[0];
  EXPECT_EQ(lines[1].rfind(R"({"event":"update","path":"t/speed","type":"double","value":)", 0), 0u)
      << lines[1];
}

TEST_F(CliTest, WatchEndsWithExitZeroOnSigintAndSigterm) {
  // Without a handler the signal would end the process, and exitCode would be -1 instead of 0.
  // Nothing changes under u and no --count is given, so the signal is what ends the watch.
  for (int signal : {SIGINT, SIGTERM}) {
    std::string error;
    auto child = ChildProcess::Start(Command({"watch", "u"}), true, error);
    ASSERT_TRUE(child) << error;
    // The handlers are installed before the connection is made.
    testkit::WaitUntil(
        10s, [&] { return GetServerStatus(m_instance).clients != 0 || !child->Running(); }, 10ms);
    // The wait above also stops when the child has died, so a watch that failed to start is
    // reported here at once and not after the full 10 seconds.
    ASSERT_GT(GetServerStatus(m_instance).clients, 0u);
    ASSERT_TRUE(child->Signal(signal));
    const ChildResult r = child->Finish(kRunLimit);
    EXPECT_EQ(r.exitCode, 0) << "signal " << signal << ": " << r.err;
    EXPECT_FALSE(r.timedOut);
    // Wait for the server to see the watch go before starting the next one.
    testkit::WaitUntil(
        10s, [&] { return GetServerStatus(m_instance).clients == 0; }, 10ms);
  }
}

TEST_F(CliTest, WatchOfAPrefixWithNothingUnderItSaysItWaitsThenFollowsWhatAppears) {
  std::string error;
  auto child = ChildProcess::Start(Command({"watch", "later", "--count", "1"}), true, error);
  ASSERT_TRUE(child) << error;
  const std::string line =
      "ostrel: watch later: nothing under later yet; waiting for entries to appear (Ctrl-C "
      "stops)\n";
  // Waits for the notice before creating the entry, which proves that the watch found nothing
  // first. The notice goes to stderr, so stdout holds entry lines and nothing else.
  ASSERT_TRUE(child->WaitForErrors(line, kRunLimit)) << child->Errors();
  EXPECT_EQ(child->Errors(), line);
  // The first write creates later/x, and the changes go on until --count 1 is met and the watch
  // ends.
  ChangeUntilExit(m_instance, "later/x", *child);
  const ChildResult r = child->Finish(kRunLimit);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The row must stand at the very start of stdout: an empty snapshot prints no table or blank
  // line ahead of it.
  EXPECT_EQ(r.out.rfind("later/x  double  ", 0), 0u) << r.out;
}

}  // namespace
}  // namespace ostrel::cli
