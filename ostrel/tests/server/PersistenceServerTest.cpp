// Persistent entries through the real server over loopback: the flag in our protocol, the
// file read at start and saved at the stop, /status, and a second server on the same file.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include <boost/json.hpp>

#include "TestClient.h"
#include "ostrel/Entry.h"
#include "ostrel/HandleFunctions.h"
#include "ostrel/Instance.h"
#include "ostrel/ServerOptions.h"
#include "testkit/BadUtf8.h"
#include "testkit/ChildProcess.h"
#include "testkit/ScratchFolder.h"
#include "testkit/WaitUntil.h"

namespace ostrel::testing {
namespace {

namespace json = boost::json;

// Binary mode keeps the bytes as they are on disk, since the tests compare whole files. A file
// that cannot be opened reads as an empty string, so a missing file shows up as a failed
// comparison with the expected text.
std::string FileText(const std::string& path) {
  std::ifstream in{path, std::ios::binary};
  return {std::istreambuf_iterator<char>{in}, std::istreambuf_iterator<char>{}};
}

/// An instance whose server keeps `file`, on an ephemeral port.
class PersistentServer {
 public:
  /// `beforeStart` sets what the process publishes before its server starts.
  explicit PersistentServer(const std::string& file,
                            const std::function<void(Instance)>& beforeStart = {})
      : m_instance{CreateInstance()} {
    // This has to run before StartServer, which reads the file:
    // AnEntryTheStoreDoesNotTakeIsReportedAndTheFileKeptWhole needs its boolean in place before
    // the saved double is loaded. The check covers the default argument, as calling an empty
    // std::function throws.
    if (beforeStart) beforeStart(Instance{m_instance});
    ServerOptions options;
    // Port 0 asks the system for a free port, so two servers can run side by side in one test. The
    // number really given is read back from the status into m_port.
    options.port = 0;
    options.persistFilename = file;
    StartServer(m_instance, options);
    const ServerStatus status = GetServerStatus(m_instance);
    // EXPECT and not ASSERT, because a fatal assertion returns from the function and googletest
    // does not allow that in a constructor. After a failed start the test therefore goes on, with
    // whatever port the status holds.
    EXPECT_TRUE(status.running) << status.error;
    m_port = status.port;
  }
  // Tests that look at the file after the last save put the server in an inner block, so that this
  // runs before they read it.
  ~PersistentServer() { DestroyInstance(m_instance); }
  // A copy would hold the same handle and destroy the instance a second time.
  PersistentServer(const PersistentServer&) = delete;
  PersistentServer& operator=(const PersistentServer&) = delete;

  InstanceHandle instance() const { return m_instance; }
  Instance tree() const { return Instance{m_instance}; }

  std::unique_ptr<WsClient> Connect() const {
    auto client = std::make_unique<WsClient>(m_port);
    EXPECT_TRUE(client->Connected());
    // The greeting is consumed here, so tests start with their own requests and need not step over
    // it.
    EXPECT_TRUE(client->ReadOp("hello"));
    return client;
  }

  // The qualifier is needed: inside the class the plain name finds this member, which takes no
  // port. Here `testing` means ostrel::testing, which is also why googletest's own names are
  // written with a leading `::`.
  std::unique_ptr<WsClient> ConnectFoxglove() const { return testing::ConnectFoxglove(m_port); }

  // Parsing with an error code turns a malformed body into a test failure that prints it, where
  // the other overload would throw. A body that is not an object comes back as an empty one, on
  // which a caller's at() then throws.
  json::object Status() const {
    const HttpResult res = HttpGet(m_port, "/status");
    EXPECT_EQ(res.status, 200);
    boost::system::error_code ec;
    json::value doc = json::parse(res.body, ec);
    EXPECT_FALSE(ec) << res.body;
    return doc.is_object() ? doc.get_object() : json::object{};
  }

 private:
  InstanceHandle m_instance;
  unsigned int m_port = 0;
};

/// The entry named `path` in a snapshot or update, or null.
const json::object* EntryIn(const json::object& message, std::string_view path) {
  // The result points into `message` and is valid only as long as that message is neither
  // destroyed nor assigned anew. A message without an `entries` array makes at() or as_array()
  // throw; null means only that no entry has this path.
  for (const json::value& entry : message.at("entries").as_array()) {
    if (entry.at("path").as_string() == path) return &entry.as_object();
  }
  return nullptr;
}

class PersistenceServerTest : public ::testing::Test {
 protected:
  // Must stay declared before m_file, whose initializer uses it: members are initialized in the
  // order of declaration. googletest builds a new fixture for each test, so no test finds
  // another's file.
  korvane::testing::ScratchFolder m_folder{"ostrel-persistence-server"};
  std::string m_file = m_folder / "ostrel.ini";
};

// The flag is changed in three ways: along with a value, on its own, and by the process. After
// each change the second connection has to hear of it, so the test shows a broadcast and not just
// an answer to the writer.
TEST_F(PersistenceServerTest, AClientSetsTheFlagAndEveryClientSeesIt) {
  PersistentServer server{m_file};
  auto writer = server.Connect();
  auto watcher = server.Connect();
  // Subscribing before the first set means the entry arrives as an update; a later subscription
  // would find it in the snapshot instead.
  ASSERT_TRUE(watcher->Call(R"({"op":"subscribe","id":1,"prefix":"tuning"})", 1));

  // A set with the flag: the update carries it, as do a get and a new snapshot.
  auto reply = writer->Call(
      R"({"op":"set","id":2,"path":"tuning/kP","type":"double","value":0.5,"persistent":true})", 2);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->at("op"), "ack");
  auto update = watcher->ReadOp("update");
  ASSERT_TRUE(update);
  const json::object* entry = EntryIn(*update, "tuning/kP");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->at("persistent"), true);
  EXPECT_TRUE(server.tree().GetEntry("tuning/kP").IsPersistent());

  reply = writer->Call(R"({"op":"get","id":3,"path":"tuning/kP"})", 3);
  ASSERT_TRUE(reply);
  // The whole text is compared, so the order of the keys counts too. 5E-1 is how Boost.JSON writes
  // 0.5. `writable` is false here, where the process has added no listener for remote changes to
  // the entry.
  EXPECT_EQ(
      json::serialize(*reply),
      R"({"op":"value","id":3,"path":"tuning/kP","type":"double","value":5E-1,"persistent":true,"writable":false})");
  reply = writer->Call(R"({"op":"subscribe","id":4,"prefix":"tuning"})", 4);
  ASSERT_TRUE(reply);
  ASSERT_TRUE(EntryIn(*reply, "tuning/kP"));
  EXPECT_EQ(EntryIn(*reply, "tuning/kP")->at("persistent"), true);

  // Only the flag, cleared: the value stays, and the watcher hears of the entry again,
  // now without the flag.
  reply = writer->Call(R"({"op":"persist","id":5,"path":"tuning/kP","persistent":false})", 5);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->at("op"), "ack");
  update = watcher->ReadOp("update");
  ASSERT_TRUE(update);
  // The old pointer led into the previous update, which the assignment above has replaced, so the
  // entry must be looked up again.
  entry = EntryIn(*update, "tuning/kP");
  ASSERT_TRUE(entry);
  // An unmarked entry leaves the key out instead of carrying false, so a client has to read its
  // absence as not persistent.
  EXPECT_FALSE(entry->contains("persistent"));
  EXPECT_EQ(entry->at("value"), 0.5);
  EXPECT_FALSE(server.tree().GetEntry("tuning/kP").IsPersistent());

  // The process's own mark reaches the clients the same way.
  server.tree().GetEntry("tuning/kP").SetPersistent();
  update = watcher->ReadOp("update");
  ASSERT_TRUE(update);
  ASSERT_TRUE(EntryIn(*update, "tuning/kP"));
  EXPECT_EQ(EntryIn(*update, "tuning/kP")->at("persistent"), true);
}

TEST_F(PersistenceServerTest, RequestsAboutTheFlagThatCannotBeCarriedOutAreRefused) {
  PersistentServer server{m_file};
  server.tree().GetEntry("held").SetDouble(1);
  // The process takes clients' writes of held, and only publishes output.
  server.tree().GetEntry("held").AddListener([](const EntryNotification&) {}, kNotifyRemote);
  // Like `held` this is a double of 1; the listener is all that sets the two apart, and the last
  // two cases get read_only because of it.
  server.tree().GetEntry("output").SetDouble(1);
  server.tree().GetEntry("empty");  // made, no value
  auto client = server.Connect();
  const struct {
    const char* request;
    const char* code;
  } cases[] = {
      {R"({"op":"persist","id":1,"path":"nowhere","persistent":true})", "unknown_path"},
      {R"({"op":"persist","id":1,"path":"empty","persistent":true})", "unknown_path"},
      {R"({"op":"persist","id":1,"path":"held"})", "bad_message"},
      {R"({"op":"persist","id":1,"path":"held","persistent":1})", "bad_message"},
      {R"({"op":"persist","id":1,"persistent":true})", "bad_message"},
      {R"({"op":"persist","id":1,"path":"","persistent":true})", "bad_path"},
      {R"({"op":"set","id":1,"path":"held","type":"double","value":2,"persistent":"yes"})",
       "bad_message"},
      {R"({"op":"set","id":1,"path":"held","type":"string","value":"x","persistent":true})",
       "type_mismatch"},
      // An output's value is the process's to give, so it cannot be kept for it.
      {R"({"op":"persist","id":1,"path":"output","persistent":true})", "read_only"},
      {R"({"op":"set","id":1,"path":"output","type":"double","value":1,"persistent":true})",
       "read_only"},
  };
  // All requests can share id 1 because they go out one at a time, each waiting for its reply
  // before the next is sent.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    const auto reply = client->Call(c.request, 1);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->at("op"), "error");
    EXPECT_EQ(reply->at("code"), c.code);
  }
  EXPECT_FALSE(server.tree().GetEntry("held").IsPersistent()) << "no refused request marks it";
  EXPECT_FALSE(server.tree().GetEntry("output").IsPersistent());
  // One case sent the value 2 with a malformed flag. Finding 1.0 here shows that such a set is
  // refused as a whole, and not applied without its flag.
  EXPECT_EQ(server.tree().GetEntry("held").GetValue()->GetDouble(), 1.0);
}

TEST_F(PersistenceServerTest, PersistentEntriesAreBackAfterARestartAndNoOthersAreSaved) {
  {
    PersistentServer server{m_file};
    auto client = server.Connect();
    ASSERT_TRUE(client->Call(
        R"({"op":"set","id":1,"path":"tuning/note","type":"string","value":"two\nlines","persistent":true})",
        1));
    // Set without the flag, so it must be missing from the file. Waiting for the reply makes sure
    // the server has handled the set before the block ends and the save is made.
    ASSERT_TRUE(client->Call(
        R"({"op":"set","id":2,"path":"tuning/scratch","type":"double","value":3})", 2));
    Entry kD = server.tree().GetEntry("tuning/kD");
    // Negative zero equals 0.0 in a comparison, so a lost sign would go unnoticed by EXPECT_EQ;
    // the file's text and std::signbit below are what check it.
    kD.SetDouble(-0.0);
    kD.SetPersistent();
    Entry dropped = server.tree().GetEntry("tuning/dropped");
    dropped.SetBoolean(true);
    dropped.SetPersistent();
    // Marked and then cleared before the save: what counts is the flag at the time of saving, not
    // that the entry once had it.
    dropped.ClearPersistent();
  }  // the instance goes: its shutdown makes the last save

  // The entries stand in path order, not in the order they were made: the note was set before kD.
  // The line break inside the string is written as an escape, which keeps each entry on one line.
  EXPECT_EQ(FileText(m_file),
            "[ostrel-persistent 1]\n"
            "\"tuning/kD\" = double -0.0\n"
            "\"tuning/note\" = string \"two\\nlines\"\n");

  PersistentServer again{m_file};
  Entry note = again.tree().GetEntry("tuning/note");
  ASSERT_TRUE(note.GetValue());
  EXPECT_EQ(note.GetValue()->GetString(), "two\nlines");
  EXPECT_TRUE(note.IsPersistent());
  ASSERT_TRUE(again.tree().GetEntry("tuning/kD").GetValue());
  EXPECT_TRUE(std::signbit(again.tree().GetEntry("tuning/kD").GetValue()->GetDouble()));
  // GetEntry makes an entry that does not exist yet, so having a handle proves nothing; only the
  // missing value shows that the file did not bring it back.
  EXPECT_FALSE(again.tree().GetEntry("tuning/scratch").GetValue());
  EXPECT_FALSE(again.tree().GetEntry("tuning/dropped").GetValue());

  // The first client finds them in its snapshot, marked.
  auto client = again.Connect();
  const auto snapshot = client->Call(R"({"op":"subscribe","id":1,"prefix":"tuning"})", 1);
  ASSERT_TRUE(snapshot);
  ASSERT_TRUE(EntryIn(*snapshot, "tuning/note"));
  EXPECT_EQ(EntryIn(*snapshot, "tuning/note")->at("persistent"), true);
}

// The store's own refusal of a loaded entry keeps the file whole aside, with one line for
// it: without that, the next save writes the process's value over the line, and no copy keeps
// what the file held.
TEST_F(PersistenceServerTest, AnEntryTheStoreDoesNotTakeIsReportedAndTheFileKeptWhole) {
  const std::string held =
      "[ostrel-persistent 1]\n\"tuning/good\" = double 1.5\n\"tuning/own\" = double 2.0\n";
  { std::ofstream{m_file} << held; }
  ::testing::internal::CaptureStderr();
  {
    PersistentServer server{m_file,
                            [](Instance tree) { tree.GetEntry("tuning/own").SetBoolean(true); }};
    EXPECT_EQ(server.tree().GetEntry("tuning/good").GetValue()->GetDouble(), 1.5);
    EXPECT_TRUE(server.tree().GetEntry("tuning/own").GetValue()->GetBoolean());
  }
  const std::string errors = ::testing::internal::GetCapturedStderr();
  std::string aside;
  // The rest of the copy's name is not fixed, so it is found by its beginning and then put into
  // the expected message.
  for (const auto& item : std::filesystem::directory_iterator{m_folder.path()}) {
    if (item.path().filename().string().starts_with("ostrel.ini.bad-")) aside = item.path();
  }
  ASSERT_FALSE(aside.empty()) << errors;
  EXPECT_EQ(FileText(aside), held);
  const std::string file = std::filesystem::absolute(m_file).string();
  EXPECT_EQ(errors, "ostrel: persistence: " + file +
                        " could not be read whole (line 3: the process has already given "
                        "tuning/own a boolean, which it keeps: the saved double is not loaded); it "
                        "is kept as " +
                        aside + " and the 1 entry that could be read is loaded\n");
  // Nothing in the test marks tuning/own, yet it is saved: the line in the file makes the entry
  // persistent even though its value is not taken. The saved 2.0 is now only in the copy set
  // aside.
  EXPECT_EQ(FileText(m_file),
            "[ostrel-persistent 1]\n\"tuning/good\" = double 1.5\n\"tuning/own\" = boolean true\n");
}

// What the file brings back holds to the table's text rule, so that no client is cut off by
// it: a path that is not UTF-8 is skipped, a string that is not is loaded repaired. The
// clients are Beast's, which drop a connection on a text frame that is not UTF-8.
TEST_F(PersistenceServerTest, TheFileCannotBringBackAByteThatCutsAClientOff) {
  std::string text = "[ostrel-persistent 1]\n";
  for (const auto& bad : testkit::kBadUtf8) {
    // Each byte is written as an escape, so the file itself is plain ASCII and the bad bytes
    // appear only when the loader decodes it.
    std::string escaped;
    for (const char c : bad.bytes) {
      // Backslash, x, two digits and the final null make five. Without the cast, where char is
      // signed, byte 0x80 would print as ffffff80 and be cut to \xff, turning every byte from 0x80
      // up into the same one.
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(c));
      escaped += hex;
    }
    // Each bad string is used twice: as a value under a good path, which must load repaired, and
    // as part of a path, which must be skipped.
    text += "\"text/" + std::string{bad.name} + "\" = string \"" + escaped + "\"\n";
    text += "\"names/" + escaped + "\" = boolean true\n";
  }
  { std::ofstream{m_file} << text; }
  ::testing::internal::CaptureStderr();
  PersistentServer server{m_file};
  const std::string errors = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(errors.find("is not valid UTF-8"), std::string::npos) << errors;
  auto ours = server.Connect();
  auto fox = server.ConnectFoxglove();
  const auto snapshot = ours->Call(R"({"op":"subscribe","id":1,"prefix":""})", 1);
  ASSERT_TRUE(snapshot) << ours->LastError();
  ASSERT_TRUE(fox->Send(R"({"op":"getParameters","id":"all","parameterNames":[]})"));
  std::optional<json::object> all;
  // Other messages may arrive before the answer, so they are read past until one has the id of the
  // request. The loop also ends when Read gives nothing, which the assertion below then reports.
  while ((all = fox->Read()) && !(all->contains("id") && all->at("id") == "all")) {
  }
  ASSERT_TRUE(all) << fox->LastError();
  for (const auto& bad : testkit::kBadUtf8) {
    SCOPED_TRACE(bad.name);
    const std::string path = "text/" + std::string{bad.name};
    const json::object* entry = EntryIn(*snapshot, path);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->at("value").as_string(), bad.repaired);
    EXPECT_TRUE(entry->at("persistent").as_bool());
  }
  // One entry for each bad string accounts for the text/ paths alone, so an equal count shows that
  // no names/ path was loaded.
  EXPECT_EQ(snapshot->at("entries").as_array().size(), std::size(testkit::kBadUtf8));
  EXPECT_EQ(all->at("parameters").as_array().size(), std::size(testkit::kBadUtf8));
  // An answer after the snapshot shows that the connection outlived the frame with the repaired
  // strings.
  const auto pong = ours->Call(R"({"op":"ping","id":2})", 2);
  EXPECT_TRUE(pong && pong->at("op") == "pong");
}

TEST_F(PersistenceServerTest, StopServerSavesAndStatusSaysWhereWhatAndWhen) {
  PersistentServer server{m_file};
  json::object persistence = server.Status().at("persistence").as_object();
  EXPECT_EQ(persistence.at("file").as_string(), std::filesystem::absolute(m_file).string());
  EXPECT_EQ(persistence.at("enabled"), true);
  EXPECT_EQ(persistence.at("entries"), 0);
  // Null until the first save; the wait below relies on this to tell that one has been made.
  EXPECT_TRUE(persistence.at("last_save").is_null());
  EXPECT_EQ(persistence.at("last_error"), "");

  Entry entry = server.tree().GetEntry("a");
  entry.SetDouble(1);
  entry.SetPersistent();
  // The change is saved soon by itself; /status then tells when, in UTC.
  ASSERT_TRUE(testkit::WaitUntil(
      std::chrono::seconds{20},
      [&] { return !server.Status().at("persistence").at("last_save").is_null(); },
      std::chrono::milliseconds{20}));
  persistence = server.Status().at("persistence").as_object();
  EXPECT_EQ(persistence.at("entries"), 1);
  EXPECT_EQ(persistence.at("saves"), 1);
  const std::string lastSave{persistence.at("last_save").as_string()};
  // The moment differs from run to run, so only the form is checked: 24 characters, with three
  // digits of milliseconds, ending in Z.
  EXPECT_EQ(lastSave.size(), std::string{"2024-06-11T14:22:33.250Z"}.size()) << lastSave;
  EXPECT_EQ(lastSave.back(), 'Z');
  entry.SetDouble(1);  // no change: nothing more to save
  // Stops the server but keeps the instance, so `entry` stays usable and the same instance can be
  // started again below.
  StopServer(server.instance());
  EXPECT_EQ(FileText(m_file), "[ostrel-persistent 1]\n\"a\" = double 1.0\n");

  // Started again in the same process: the file is read again and /status counts it.
  ServerOptions options;
  options.port = 0;
  options.persistFilename = m_file;
  StartServer(server.instance(), options);
  ASSERT_TRUE(GetServerStatus(server.instance()).running);
  EXPECT_EQ(entry.GetValue()->GetDouble(), 1.0);
  EXPECT_TRUE(entry.IsPersistent());
}

TEST_F(PersistenceServerTest, ASecondServerOnTheSameFileRunsWithPersistenceOffAndSaysSo) {
  PersistentServer first{m_file};
  Entry kept = first.tree().GetEntry("kept");
  kept.SetDouble(1);
  kept.SetPersistent();

  ::testing::internal::CaptureStderr();
  {
    PersistentServer second{m_file};
    // Capture began before the second server was built, since the message is written while it
    // starts. It ends here, so later output is not part of the comparison.
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "ostrel: persistence: another server is using " +
                       std::filesystem::absolute(m_file).string() + " (it holds " +
                       std::filesystem::absolute(m_file).string() +
                       ".lock): this one runs with persistence off\n");
    // The constructor has already checked that this server is running, so a file in use costs it
    // persistence and nothing else.
    const json::object persistence = second.Status().at("persistence").as_object();
    EXPECT_EQ(persistence.at("enabled"), false);
    EXPECT_NE(persistence.at("last_error").as_string().find("another server"), std::string::npos);
    Entry other = second.tree().GetEntry("other");
    // A marked entry gives the second server something it would save if persistence were on; the
    // final comparison shows that it never reached the file.
    other.SetDouble(2);
    other.SetPersistent();
  }  // the second one's stop writes nothing

  StopServer(first.instance());
  EXPECT_EQ(FileText(m_file), "[ostrel-persistent 1]\n\"kept\" = double 1.0\n");
}

TEST_F(PersistenceServerTest, TheLibrarysShutdownAtProcessExitMakesTheLastSave) {
  // The shutdown at exit can only be observed from outside, so the helper program runs as a child
  // and the file is read once it has ended. Its exit code is 2 for wrong arguments and 1 if the
  // server did not start, so 0 means that the entry was set and marked.
  const auto result = korvane::testing::ChildProcess::Run({OSTREL_PERSIST_AT_EXIT, m_file},
                                                          std::chrono::seconds{60});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(FileText(m_file), "[ostrel-persistent 1]\n\"kept/at exit\" = double 42.0\n");
}

TEST(PersistenceOptions, TheEnvironmentMovesTheFileOrTurnsItOff) {
  const char* before = std::getenv("OSTREL_PERSIST_FILE");
  // The test overwrites the variable and leaves it unset at the end without restoring it, so it
  // stops at once if one was set outside.
  ASSERT_EQ(before, nullptr) << "the test sets the variable itself";
  const struct {
    // Null and a string take different paths below: null removes the variable, and the name passed
    // in, ostrel.ini, must then come back unchanged.
    const char* value;  // null: unset
    const char* file;
  } cases[] = {{nullptr, "ostrel.ini"}, {"/elsewhere/robot.ini", "/elsewhere/robot.ini"}, {"", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    if (c.value) {
      ::setenv("OSTREL_PERSIST_FILE", c.value, 1);
    } else {
      ::unsetenv("OSTREL_PERSIST_FILE");
    }
    EXPECT_EQ(ServerOptionsFromEnvironment("ostrel.ini", nullptr, 0).persistFilename, c.file);
  }
  ::unsetenv("OSTREL_PERSIST_FILE");
}

}  // namespace
}  // namespace ostrel::testing
