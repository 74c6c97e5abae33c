// The C++ side of the tests with readers and a writer we did not write (@mcap/core on Node):
//   mcap_interop write FILE zstd|none MANIFEST   writes the scripted recording, and what it
//                                                 holds as JSON to MANIFEST
//   mcap_interop run-until-killed FILE            writes a message a millisecond with chunks
//                                                 closed by age, printing "written N" once N
//                                                 messages are on disk; stops by itself
//                                                 after 60 s (exit 1)
//   mcap_interop dump FILE [--start NS] [--end NS] [--topic T]...
//                                                 prints what McapReader reads, as JSON
// Timestamps are JSON strings (they need all 64 bits); data is the message's text.
#include <boost/json.hpp>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "ScriptedRecording.h"
#include "mcap/McapReader.h"
#include "mcap/McapWriter.h"

namespace mcap = ostrel::detail::mcap;
namespace json = boost::json;

namespace {

// Copies the map into an object with one string member per entry; channel and metadata records
// both nest their maps through here.
json::object ToJson(const mcap::StringMap& map) {
  json::object out;
  for (const auto& [key, value] : map) out[key] = value;
  return out;
}

json::object ToJson(const mcap::Schema& s) {
  return {{"id", s.id}, {"name", s.name}, {"encoding", s.encoding}, {"data", s.data}};
}

json::object ToJson(const mcap::Channel& c) {
  return {{"id", c.id},
          {"schemaId", c.schemaId},
          {"topic", c.topic},
          {"messageEncoding", c.messageEncoding},
          {"metadata", ToJson(c.metadata)}};
}

// The two times go out as strings, since a JavaScript number is exact only up to 2^53. The channel
// id and the sequence are at most 32 bits wide and stay numbers.
json::object ToJson(const mcap::Message& m) {
  return {{"channelId", m.channelId},
          {"sequence", m.sequence},
          {"logTime", std::to_string(m.logTime)},
          {"publishTime", std::to_string(m.publishTime)},
          {"data", m.data}};
}

json::object ToJson(const mcap::Metadata& m) {
  return {{"name", m.name}, {"metadata", ToJson(m.metadata)}};
}

// Overload resolution picks the ToJson that matches the element type, so one template serves the
// schema, channel, message and metadata lists. An empty list gives an empty array, not null.
template <typename T>
json::array ToJsonArray(const T& items) {
  json::array out;
  for (const auto& item : items) out.push_back(ToJson(item));
  return out;
}

// Drops the map's keys and keeps the values. Nothing is lost for schemas and channels, because
// their objects carry the id themselves.
template <typename Map>
json::array ValuesToJson(const Map& map) {
  json::array out;
  for (const auto& entry : map) out.push_back(ToJson(entry.second));
  return out;
}

// Returns the exit status, so a caller can report and leave in one statement. The line goes to
// stderr, which keeps stdout for the JSON of dump and the progress lines of run-until-killed.
int Fail(const std::string& line) {
  std::cerr << "mcap_interop: " << line << "\n";
  return 1;
}

// The manifest is built from what WriteScript returns and is written only after the recording
// succeeded, so a failed recording leaves no new manifest behind.
int Write(const std::string& path, const std::string& compression, const std::string& manifest) {
  mcap::testing::ScriptOptions options;
  options.compression = compression == "zstd" ? mcap::Compression::kZstd : mcap::Compression::kNone;
  auto script = mcap::testing::WriteScript(path, options);
  if (!script) return Fail(script.error().message);
  const json::object out{{"schemas", ToJsonArray(script->schemas)},
                         {"channels", ToJsonArray(script->channels)},
                         {"messages", ToJsonArray(script->messages)},
                         {"metadata", ToJsonArray(script->metadata)}};
  std::FILE* file = std::fopen(manifest.c_str(), "w");
  if (file == nullptr) return Fail("cannot write " + manifest);
  const std::string text = json::serialize(out);
  std::fwrite(text.data(), 1, text.size(), file);
  std::fclose(file);
  return 0;
}

// Rotates messages over three channels and prints a count whenever the file has grown. Each
// message's sequence is the loop counter, and the same number is in its data, so a reader can tell
// which messages survived the kill.
int RunUntilKilled(const std::string& path) {
  using Clock = std::chrono::steady_clock;
  // A steady clock, so that setting the system time cannot make a chunk look older or younger than
  // it is. It is used only for the age of chunks; the messages carry made-up times.
  const auto nowNs = [] {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
            .count());
  };
  mcap::WriterOptions options;
  // 100 ms. With a sleep of at least 1 ms between messages, a chunk closed by age holds about a
  // hundred messages or fewer.
  options.chunk.maxAgeNs = 100'000'000;
  auto writer = mcap::McapWriter::Open(path, options);
  if (!writer) return Fail(writer.error().message);
  const auto schema = writer->AddSchema(
      "Count", "jsonschema", R"({"type":"object","properties":{"i":{"type":"integer"}}})");
  std::vector<std::uint16_t> channels;
  for (const char* topic : {"/sim/PWM/PWM0", "/sim/PWM/PWM1", "/sim/DIO/DIO0"}) {
    channels.push_back(writer->AddChannel(schema.value(), topic, "json").value());
  }
  const auto end = Clock::now() + std::chrono::seconds{60};
  for (std::uint32_t i = 0; Clock::now() < end; ++i) {
    // Taken before the write, because growth of this number is the only sign here that the write
    // also closed a chunk; a message that merely joins the open chunk leaves it unchanged.
    const std::uint64_t before = writer->BytesWritten();
    const std::string data = R"({"i":)" + std::to_string(i) + "}";
    // One second plus a millisecond per message: i = 250 gives 1'250'000'000. The factor is
    // widened first, since a 32-bit product would wrap from i = 4295 on.
    const std::uint64_t t = 1'000'000'000 + std::uint64_t{i} * 1'000'000;
    if (mcap::Status s = writer->Write({channels[i % 3], i, t, t, data}, nowNs()); !s) {
      return Fail(s.error().message);
    }
    // A chunk is written right after a message is added, so every message so far is on disk.
    if (writer->BytesWritten() != before) {
      std::printf("written %llu\n", static_cast<unsigned long long>(writer->MessageCount()));
      // A pipe makes stdout fully buffered, and a killed process never flushes it, so without this
      // the last counts would be lost.
      std::fflush(stdout);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds{1});
  }
  return 1;
}

// Opens the file, runs one query and prints a single JSON object with the messages, the summary
// data and any damage. A damaged file that still opens is dumped with status 0; the damage shows
// in the output.
int Dump(const std::string& path, const std::vector<std::string>& args) {
  mcap::ReadOptions query;
  std::vector<std::string> topics;
  // Options come as name and value pairs: "--start 5 --topic /a" sets start to 5 and adds /a. The
  // bound i + 1 keeps the value's index inside the list. A repeated --topic adds up, while a
  // repeated --start or --end replaces the earlier one.
  for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
    if (args[i] == "--start") query.start = std::stoull(args[i + 1]);
    if (args[i] == "--end") query.end = std::stoull(args[i + 1]);
    if (args[i] == "--topic") topics.push_back(args[i + 1]);
  }
  auto reader = mcap::McapReader::Open(path);
  if (!reader) return Fail(reader.error().message);
  // Set only when a topic was named, so that without --topic the query keeps its default for
  // channels.
  if (!topics.empty()) query.channels = reader->ChannelIds(topics);
  auto cursor = reader->Messages(query);
  // The cursor is read to its end before its damage is asked for below, so that what it met on the
  // way can be reported.
  json::array messages;
  while (auto message = cursor.Next()) messages.push_back(ToJson(*message));

  // The return type is spelled out because the two returns differ, a null and an object, and could
  // not be deduced as one type.
  const auto damage = [](const std::optional<mcap::Damage>& d) -> json::value {
    if (!d) return nullptr;
    return json::object{{"offset", d->offset}, {"reason", d->reason}};
  };
  const mcap::Statistics& s = reader->statistics();
  // JSON member names must be strings, so the channel ids become text. The counts are text as
  // well, like the other 64-bit values.
  json::object counts;
  for (const auto& [channel, count] : s.channelMessageCounts) {
    counts[std::to_string(channel)] = std::to_string(count);
  }
  // Boost.JSON turns a braced list of string and value pairs into an object, which is how the
  // nested header and statistics take their shape.
  const json::object out{
      {"usedSummary", reader->UsedSummary()},
      {"damage", damage(reader->damage())},
      {"cursorDamage", damage(cursor.damage())},
      {"header", {{"profile", reader->header().profile}, {"library", reader->header().library}}},
      {"schemas", ValuesToJson(reader->schemas())},
      {"channels", ValuesToJson(reader->channels())},
      {"metadata", ToJsonArray(reader->metadata())},
      {"statistics",
       {{"messageCount", std::to_string(s.messageCount)},
        {"schemaCount", s.schemaCount},
        {"channelCount", s.channelCount},
        {"metadataCount", s.metadataCount},
        {"chunkCount", s.chunkCount},
        {"messageStartTime", std::to_string(s.messageStartTime)},
        {"messageEndTime", std::to_string(s.messageEndTime)},
        {"channelMessageCounts", counts}}},
      {"messages", messages}};
  std::cout << json::serialize(out) << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 4 && args[0] == "write") return Write(args[1], args[2], args[3]);
  if (args.size() == 2 && args[0] == "run-until-killed") return RunUntilKilled(args[1]);
  // The options after the file are optional, hence a minimum here where the other two commands
  // need an exact count. A command line that matches none of the three falls through to the usage
  // line and status 1.
  if (args.size() >= 2 && args[0] == "dump") {
    return Dump(args[1], {args.begin() + 2, args.end()});
  }
  return Fail(
      "usage: mcap_interop write FILE zstd|none MANIFEST | run-until-killed FILE | "
      "dump FILE [--start NS] [--end NS] [--topic T]...");
}
