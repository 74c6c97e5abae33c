// Every tree our recorders can record replays as it was: trees generated from seeds (deep
// to the path limit, wide, every value type, names with every character a name may hold)
// are recorded by the in-process recorder and by the network one, each file is replayed
// into a fresh instance, and the instance holds the tree again: the same paths, types and
// values, doubles bit for bit.

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ostrel/HandleFunctions.h"
#include "ostrel/Recording.h"
#include "ostrel/Replay.h"
#include "ostrel/ServerOptions.h"
#include "ostrel/client/Client.h"
#include "ostrel/client/Recorder.h"
#include "testkit/ScratchFolder.h"

namespace ostrel {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kMaxPath = 255;

// Every character a name may hold, one to a string: printable ASCII but '/', and characters
// of two, three and four UTF-8 bytes.
std::vector<std::string> NameCharacters() {
  std::vector<std::string> characters;
  for (char c = 0x20; c < 0x7F; ++c) {
    if (c != '/') characters.emplace_back(1, c);
  }
  for (const char* wide : {"é", "ß", "€", "中", "😀"}) characters.emplace_back(wide);
  return characters;
}

// A value's text for messages: its type and, for doubles, its bits.
std::string Shown(const Value& v) {
  switch (v.type()) {
    case OSTREL_BOOLEAN:
      return v.GetBoolean() ? "boolean true" : "boolean false";
    case OSTREL_DOUBLE:
      return "double " + std::to_string(std::bit_cast<std::uint64_t>(v.GetDouble()));
    case OSTREL_STRING:
      return "string \"" + std::string{v.GetString()} + "\"";
    default:
      return "no value";
  }
}

using Tree = std::map<std::string, std::shared_ptr<Value>>;

class TreeMaker {
 public:
  explicit TreeMaker(std::uint32_t seed) : m_random{seed} {}

  Tree Make() {
    Tree tree;
    const auto chars = NameCharacters();
    // Each character alone as an entry's name, and inside longer names of a table.
    for (std::size_t i = 0; i < chars.size(); ++i) {
      tree["sim/chars/" + chars[i]] = AnyValue();
      tree["sim/chars/mixed/" + chars[i] + chars[(i + 7) % chars.size()] + "x"] = AnyValue();
    }
    // A table whose name is also an entry's.
    tree["sim/both/x"] = AnyValue();
    tree["sim/both/x/y"] = AnyValue();
    // Deep: tables as deep as the path limit allows, and 16 to 40 names deep.
    std::string deep = "sim/deep";
    // Names of one character (up to four bytes) while there is room for one more after
    // them, then a last name that fills the path to its limit.
    while (deep.size() + 5 + 2 <= kMaxPath) deep += "/" + chars[Below(chars.size() - 1)];
    deep += "/" + std::string(kMaxPath - deep.size() - 1, 'z');
    EXPECT_EQ(deep.size(), kMaxPath);
    tree[deep] = AnyValue();
    for (int depth = 16; depth <= 40; depth += 8) {
      std::string path = "sim/DeepPWM/DeepPWM" + std::to_string(depth);
      for (int i = 0; i < depth; ++i) path += "/n" + std::to_string(Below(3));
      tree[path] = AnyValue();
    }
    // Wide: one table of many entries.
    for (int i = 0; i < 300; ++i) tree["sim/wide/W/e" + std::to_string(i)] = AnyValue();
    // Anywhere: a root entry, numbered tables and random places.
    tree["note"] = AnyValue();
    tree["sim/PWM/PWM3/speed"] = AnyValue();
    for (int i = 0; i < 60; ++i) {
      std::string path = "r";
      const std::size_t names = 1 + Below(6);
      for (std::size_t n = 0; n < names; ++n) {
        std::string name;
        for (std::size_t c = 1 + Below(4); c > 0; --c) name += chars[Below(chars.size() - 1)];
        path += "/" + name;
      }
      // A path that names a table of another's is an entry beside that table: both kept.
      tree[path] = AnyValue();
    }
    return tree;
  }

 private:
  std::size_t Below(std::size_t bound) {
    return std::uniform_int_distribution<std::size_t>{0, bound}(m_random);
  }

  std::shared_ptr<Value> AnyValue() {
    static const double doubles[] = {0.0,
                                     -0.0,
                                     0.1 + 0.2,
                                     -1.5e-300,
                                     std::numeric_limits<double>::denorm_min(),
                                     std::numeric_limits<double>::max(),
                                     std::numeric_limits<double>::infinity(),
                                     -std::numeric_limits<double>::infinity(),
                                     std::numeric_limits<double>::quiet_NaN(),
                                     4294967296.0,
                                     1e21};
    static const char* strings[] = {
        "", "red", "teleop \"quoted\" \\ back", "line\nbreak\ttab", "ü€😀中", "NaN", "{\"json\":1}"};
    switch (Below(2)) {
      case 0:
        return Value::MakeDouble(doubles[Below(std::size(doubles) - 1)]);
      case 1:
        return Value::MakeBoolean(Below(1) == 1);
      default:
        return Value::MakeString(strings[Below(std::size(strings) - 1)]);
    }
  }

  std::mt19937 m_random;
};

void Publish(InstanceHandle instance, const Tree& tree) {
  for (const auto& [path, value] : tree) {
    ASSERT_TRUE(SetEntryValue(GetEntry(instance, path), value)) << path;
  }
}

// The in-process recorder: the server starts recording with the tree as it is, and ends
// the file as it stops.
void RecordInProcess(const Tree& tree, const std::string& file) {
  const InstanceHandle instance = CreateInstance();
  Publish(instance, tree);
  ServerOptions options;
  options.port = 0;
  options.recordFile = file;
  StartServer(instance, options);
  const RecordingStatus recording = GetRecordingStatus(instance);
  EXPECT_TRUE(recording.recording) << recording.error;
  StopServer(instance);
  EXPECT_EQ(GetRecordingStatus(instance).error, "");
  DestroyInstance(instance);
}

// The network recorder: a client records the server's snapshot and stops.
void RecordOverTheNetwork(const Tree& tree, const std::string& file) {
  const InstanceHandle instance = CreateInstance();
  Publish(instance, tree);
  StartServer(instance, "", "", 0);
  const ServerStatus status = GetServerStatus(instance);
  ASSERT_TRUE(status.running) << status.error;
  client::Client client;
  auto hello = client.Connect("127.0.0.1", static_cast<std::uint16_t>(status.port), 5s);
  ASSERT_TRUE(hello) << hello.error().message;
  const client::RecordOutcome outcome = client::Record(
      client, {file, "", false, true}, [](const auto&) { return false; }, 5s);
  EXPECT_FALSE(outcome.fileError) << *outcome.fileError;
  EXPECT_FALSE(outcome.connectionError) << outcome.connectionError->message;
  client.Close();
  StopServer(instance);
  DestroyInstance(instance);
}

// The tree a replay of `file` holds at the recording's end, without its own replay/ table.
Tree Replayed(const std::string& file, std::vector<std::string>& notes) {
  const InstanceHandle instance = CreateInstance();
  Tree tree;
  {
    auto replay = Replay::Open(instance, file, {.paused = true});
    if (!replay) {
      ADD_FAILURE() << replay.error().message;
      DestroyInstance(instance);
      return tree;
    }
    notes = (*replay)->Notes();
    (*replay)->Seek((*replay)->Status().durationSeconds);
    for (const EntryInfo& e : GetEntryInfo(instance, "")) {
      if (e.name.rfind("replay/", 0) != 0 && e.value) tree[e.name] = e.value;
    }
  }
  DestroyInstance(instance);
  return tree;
}

void ExpectSameTree(const Tree& replayed, const Tree& recorded) {
  for (const auto& [path, value] : recorded) {
    const auto found = replayed.find(path);
    if (found == replayed.end()) {
      ADD_FAILURE() << "missing: " << path;
      continue;
    }
    const bool same = value->type() == OSTREL_DOUBLE && found->second->type() == OSTREL_DOUBLE
                          ? std::bit_cast<std::uint64_t>(value->GetDouble()) ==
                                std::bit_cast<std::uint64_t>(found->second->GetDouble())
                          : *value == *found->second;
    EXPECT_TRUE(same) << path << ": recorded " << Shown(*value) << ", replayed "
                      << Shown(*found->second);
  }
  for (const auto& [path, value] : replayed) {
    EXPECT_TRUE(recorded.contains(path)) << "not recorded: " << path;
  }
}

struct Recorder {
  const char* name;
  void (*record)(const Tree&, const std::string&);
};

// Before replay parsed schemas and payloads as deeply as a path may go, every table 16 or
// more names deep was skipped ("the schema is not valid JSON: too deep").
TEST(RecordedTrees, EveryGeneratedTreeReplaysAsItWasRecordedByEitherRecorder) {
  korvane::testing::ScratchFolder folder{"ostrel-recorded-trees"};
  const Recorder recorders[] = {{"in-process", RecordInProcess}, {"network", RecordOverTheNetwork}};
  for (const std::uint32_t seed : {1u, 2u, 3u}) {
    const Tree tree = TreeMaker{seed}.Make();
    for (const Recorder& recorder : recorders) {
      SCOPED_TRACE(std::string{recorder.name} + " recorder, seed " + std::to_string(seed));
      const std::string file =
          folder / (std::string{recorder.name} + std::to_string(seed) + ".mcap");
      ASSERT_NO_FATAL_FAILURE(recorder.record(tree, file));
      std::vector<std::string> notes;
      const Tree replayed = Replayed(file, notes);
      EXPECT_EQ(notes, std::vector<std::string>{});
      ExpectSameTree(replayed, tree);
    }
  }
}

}  // namespace
}  // namespace ostrel
