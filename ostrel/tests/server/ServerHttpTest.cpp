// The plain HTTP side of the server, the Origin and Host checks of the upgrade, and what
// happens when the port is taken.
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "ServerFixture.h"
#include "ostrel/Entry.h"
#include "testkit/WaitUntil.h"

namespace ostrel::testing {
namespace {
namespace json = boost::json;
namespace fs = std::filesystem;

using ServerHttp = ServerFixture;

// The subscription is made before the request so that the clients array has a row to check.
// Subscribe returns once the snapshot has been read, so the server has handled the request by then
// and the listed prefixes are not a race.
TEST_F(ServerHttp, StatusListsTheServerAndItsClients) {
  Entry{GetEntry(instance(), "sim/a")}.SetDouble(1.0);
  auto client = Connect();
  // Connect keeps the hello it read, and a second Connect would overwrite it, so the id is copied
  // here for the comparison with the listed client.
  const json::value id = LastHello().at("client_id");
  Subscribe(*client, "sim", 1);

  const HttpResult res = HttpGet(port(), "/status");
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.contentType, "application/json");
  const json::object status = json::parse(res.body).as_object();
  EXPECT_TRUE(status.at("server").as_string().starts_with("ostrel/"));
  EXPECT_EQ(status.at("protocol"), 1);
  EXPECT_DOUBLE_EQ(status.at("update_rate").to_number<double>(),
                   GetServerStatus(instance()).updateRate);
  // Compared with the instance's own count rather than with 1, so that the test does not depend on
  // which entries the instance holds besides sim/a.
  EXPECT_EQ(status.at("entries").to_number<std::size_t>(), GetEntryCount(instance()));
  const json::array& clients = status.at("clients").as_array();
  ASSERT_EQ(clients.size(), 1u);
  const json::object& c = clients[0].as_object();
  EXPECT_EQ(c.at("id"), id);
  // The port after the colon is the client's own ephemeral one and not known here, so the check
  // stops at the address.
  EXPECT_TRUE(c.at("peer").as_string().starts_with("127.0.0.1:"));
  EXPECT_EQ(c.at("subscriptions"), json::parse(R"(["sim"])"));
  EXPECT_EQ(c.at("protocol"), "ostrel");
  EXPECT_EQ(c.at("state"), "open");
  // How much was sent, merged or still waits depends on timing, so these are checked for their
  // type and not for a value.
  for (const char* counter : {"sent", "coalesced", "pending"}) {
    EXPECT_TRUE(c.at(counter).is_number()) << counter;
  }
}

// The client is built directly instead of through Connect, which reads the hello as parsed JSON
// and would lose its length on the wire. The hello counts as well, so its raw text is added to the
// sum before the snapshot's. Nothing changes sim/a after the snapshot, so no update adds bytes
// that the test has not read.
TEST_F(ServerHttp, StatusCountsTheBytesOfEveryMessageWrittenToAClient) {
  Entry{GetEntry(instance(), "sim/a")}.SetDouble(1.0);
  WsClient client{port()};
  ASSERT_TRUE(client.Connected());
  std::size_t read = 0;
  const auto hello = client.ReadText();
  ASSERT_TRUE(hello);
  read += hello->size();
  ASSERT_TRUE(client.Send(R"({"op":"subscribe","id":1,"prefix":"sim"})"));
  const auto snapshot = client.ReadText();
  ASSERT_TRUE(snapshot);
  read += snapshot->size();
  // The count follows the write's completion, which may come a moment after the read.
  std::uint64_t counted = 0;
  // The wait is for equality, so a server that counts too much fails too, by running into the
  // deadline. The last count is kept outside the lambda for the failure message.
  const bool equal = testkit::WaitUntil(
      kNetWait,
      [&] {
        const json::object status = Status();
        // Index 0 is this test's client, the one WebSocket connection open; the /status request
        // itself adds no row, as the test above shows with its size of 1.
        counted = status.at("clients").as_array().at(0).at("bytes").to_number<std::uint64_t>();
        return counted == read;
      },
      std::chrono::milliseconds{5});
  EXPECT_TRUE(equal) << "counted " << counted << " bytes, the client read " << read;
}

TEST_F(ServerHttp, RootWithoutDashboardExplainsHowToConnect) {
  // A web root without an index.html, whatever the build tree holds.
  ::setenv("OSTREL_WEB_ROOT", "/nonexistent/ostrel-web", 1);
  // The variable has to be set while the server starts and is removed directly afterwards, so that
  // it does not reach later tests in the same process.
  StartServer(instance(), "", "", 0);
  ::unsetenv("OSTREL_WEB_ROOT");
  // Port 0 asks for a free port again, so the fixture's port() still names the one from SetUp and
  // must not be used from here on.
  const unsigned int restarted = GetServerStatus(instance()).port;
  ASSERT_NE(restarted, 0u);
  const HttpResult res = HttpGet(restarted, "/");
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.contentType, "text/html; charset=utf-8");
  EXPECT_NE(res.body.find("ws://127.0.0.1:" + std::to_string(restarted) + "/ws"),
            std::string::npos);
  EXPECT_NE(res.body.find("protocol.md"), std::string::npos);
}

TEST_F(ServerHttp, RoutesAnswerWhatTheyServe) {
  struct Case {
    const char* method;
    const char* target;
    int status;
  };
  // A known path with a method it does not take gives 405, an unknown path 404. /ws counts as
  // unknown to a plain GET, and the client below shows the reverse: an upgrade at a path other
  // than /ws is 404 as well.
  for (const Case& c : {Case{"GET", "/nothing-here", 404}, Case{"POST", "/status", 405},
                        Case{"PUT", "/", 405}, Case{"GET", "/ws", 404}}) {
    EXPECT_EQ(HttpRequest(port(), c.method, c.target).status, c.status)
        << c.method << " " << c.target;
  }
  ClientOptions elsewhere;
  elsewhere.target = "/socket";
  WsClient client{port(), elsewhere};
  EXPECT_FALSE(client.Connected());
  EXPECT_EQ(client.RefusedStatus(), 404);
}

// An Origin passes when it is absent, or is http with a loopback name and the server's own port:
// another scheme, port or host gives 403. A Host may leave the port out, but a wrong one gives
// 403. An empty Host is answered 400 instead. ForeignHostAndOrigin has the two agree with each
// other and is still refused, so agreement alone is not enough.
TEST_F(ServerHttp, UpgradeChecksOriginAndHost) {
  const std::string p = std::to_string(port());
  struct Case {
    const char* name;
    Headers headers;
    int refusedWith;  // 0: accepted
  };
  const std::vector<Case> cases = {
      {"NoOrigin", {}, 0},
      {"OwnOriginLocalhost", {{"Origin", "http://localhost:" + p}}, 0},
      {"OwnOriginLoopback", {{"Origin", "http://127.0.0.1:" + p}}, 0},
      {"OwnOriginIpv6", {{"Origin", "http://[::1]:" + p}}, 0},
      {"HostLocalhost", {{"Host", "localhost:" + p}, {"Origin", "http://localhost:" + p}}, 0},
      {"HostWithoutPort", {{"Host", "localhost"}}, 0},
      {"ForeignOrigin", {{"Origin", "http://evil.example"}}, 403},
      {"OriginOtherPort", {{"Origin", "http://localhost:1"}}, 403},
      {"OriginHttps", {{"Origin", "https://localhost:" + p}}, 403},
      {"NullOrigin", {{"Origin", "null"}}, 403},
      {"ForeignHost", {{"Host", "evil.example:" + p}}, 403},
      {"ForeignHostAndOrigin",
       {{"Host", "evil.example:" + p}, {"Origin", "http://evil.example:" + p}},
       403},
      {"HostOtherPort", {{"Host", "127.0.0.1:1"}}, 403},
      {"NoHost", {{"Host", ""}}, 400},
  };
  for (const Case& c : cases) {
    ClientOptions options;
    options.headers = c.headers;
    WsClient client{port(), options};
    if (c.refusedWith == 0) {
      EXPECT_TRUE(client.Connected()) << c.name << ": refused with " << client.RefusedStatus();
    } else {
      EXPECT_FALSE(client.Connected()) << c.name;
      EXPECT_EQ(client.RefusedStatus(), c.refusedWith) << c.name;
    }
  }
  // Plain requests are held to the Host check too.
  EXPECT_EQ(HttpRequest(port(), "GET", "/status", {}, "evil.example:" + p).status, 403);
}

TEST(ServerStart, PortInUseIsReportedAndTheInstanceKeepsWorking) {
  const InstanceHandle first = CreateInstance();
  StartServer(first, "", "", 0);
  const unsigned int taken = GetServerStatus(first).port;
  ASSERT_NE(taken, 0u);

  const InstanceHandle second = CreateInstance();
  ::testing::internal::CaptureStderr();
  // The first instance still listens on this port, which makes the bind fail. The address is given
  // so that the message below has a known one to name.
  StartServer(second, "", "127.0.0.1", taken);
  const std::string printed = ::testing::internal::GetCapturedStderr();
  // One text serves both checks: the status holds it bare, standard error has it after "ostrel: "
  // and with a newline.
  const std::string expected = "cannot listen on 127.0.0.1:" + std::to_string(taken) +
                               ": address already in use (is another server running? stop "
                               "it, or set OSTREL_PORT to a free port, 0 for any)";
  EXPECT_EQ(printed, "ostrel: " + expected + "\n");
  const ServerStatus status = GetServerStatus(second);
  EXPECT_FALSE(status.running);
  EXPECT_EQ(status.error, expected);

  // The failed start must leave the table usable, and the same instance must be able to start
  // later on a free port.
  Entry entry{GetEntry(second, "still/works")};
  EXPECT_TRUE(entry.SetDouble(3.0));
  EXPECT_EQ(entry.GetValue()->GetDouble(), 3.0);
  StartServer(second, "", "", 0);
  EXPECT_TRUE(GetServerStatus(second).running);
  DestroyInstance(second);
  DestroyInstance(first);
}

// A web root with a dashboard, a file outside it and a link pointing out.
class WebRootServer : public ::testing::Test {
 protected:
  // The process id and test name keep parallel runs in separate folders, and remove_all clears
  // what an earlier process with the same id may have left. The files are written before the
  // server starts, and the web root variable is set just for that start.
  void SetUp() override {
    m_dir = fs::temp_directory_path() /
            ("ostrel-web-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(m_dir);
    fs::create_directories(m_dir / "web" / "sub");
    Write(m_dir / "web" / "index.html", "<html>dashboard</html>");
    Write(m_dir / "web" / "app.js", "console.log(1);");
    Write(m_dir / "web" / "sub" / "style.css", "body{}");
    Write(m_dir / "secret.txt", "secret");
    // The link lies inside the root and its target outside, so a check of the link's path alone
    // would let it through.
    fs::create_symlink(m_dir / "secret.txt", m_dir / "web" / "leak.txt");
    ::setenv("OSTREL_WEB_ROOT", (m_dir / "web").c_str(), 1);
    m_instance = CreateInstance();
    StartServer(m_instance, "", "", 0);
    ::unsetenv("OSTREL_WEB_ROOT");
    m_port = GetServerStatus(m_instance).port;
    ASSERT_NE(m_port, 0u);
  }
  void TearDown() override {
    // The server goes first, so that it is not left serving a folder that is being deleted.
    DestroyInstance(m_instance);
    fs::remove_all(m_dir);
  }
  // The temporary stream closes at the end of the statement, so the text is flushed before the
  // next step.
  static void Write(const fs::path& file, std::string_view text) { std::ofstream{file} << text; }

  fs::path m_dir;
  InstanceHandle m_instance = 0;
  unsigned int m_port = 0;
};

// The query is dropped before the lookup, so /app.js?v=2 finds app.js. A folder is not a regular
// file and gives 404. The escaped path decodes to /sub/../../secret.txt, which climbs from sub to
// web to m_dir, where secret.txt really exists: a 404 there means refused, not merely absent.
TEST_F(WebRootServer, ServesRegularFilesUnderTheRootOnly) {
  struct Case {
    const char* target;
    int status;
    const char* contentType;
    const char* body;
  };
  for (const Case& c : {
           Case{"/", 200, "text/html; charset=utf-8", "<html>dashboard</html>"},
           Case{"/app.js?v=2", 200, "text/javascript; charset=utf-8", "console.log(1);"},
           Case{"/sub/style.css", 200, "text/css; charset=utf-8", "body{}"},
           Case{"/sub", 404, nullptr, nullptr},
           Case{"/../secret.txt", 404, nullptr, nullptr},
           Case{"/sub/%2e%2e/%2e%2e/secret.txt", 404, nullptr, nullptr},
           Case{"/leak.txt", 404, nullptr, nullptr},
           Case{"/missing.js", 404, nullptr, nullptr},
       }) {
    const HttpResult res = HttpGet(m_port, c.target);
    EXPECT_EQ(res.status, c.status) << c.target;
    // Null marks the rows where just the status matters.
    if (c.contentType != nullptr) {
      EXPECT_EQ(res.contentType, c.contentType) << c.target;
    }
    if (c.body != nullptr) {
      EXPECT_EQ(res.body, c.body) << c.target;
    }
  }
}

}  // namespace
}  // namespace ostrel::testing
