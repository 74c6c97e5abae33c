#pragma once

// A recording written through McapWriter from a script the tests know in full: five
// channels on three schemas (and one without), messages of varied lengths whose log times
// now and then step back (so that chunks overlap in time), and two Metadata records. What
// was written comes back, for the tests to compare a reader's view with. Also used by the
// program that writes files for readers we did not write, so it needs no test framework.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "mcap/McapWriter.h"
#include "mcap/MessageCursor.h"

namespace ostrel::detail::mcap::testing {

struct ScriptOptions {
  Compression compression = Compression::kZstd;
  std::size_t messages = 600;
  /// Writes the open chunk after every `flushEvery` messages (0: only as the policy says).
  std::size_t flushEvery = 0;
  ChunkPolicy::Limits limits{1024, 50'000'000};
  /// Whether some log times step back (2.5 ms before the message written before).
  bool stepsBack = true;
};

struct Script {
  std::vector<Schema> schemas;
  std::vector<Channel> channels;
  std::vector<Message> messages;  // in the order written
  std::vector<Metadata> metadata;
};

/// The channel that has messages only among the first 40.
inline constexpr std::uint16_t kEarlyChannel = 5;

/// Writes the script's recording to `path`; returns what was written.
inline Result<Script> WriteScript(const std::filesystem::path& path, const ScriptOptions& options) {
  Script script;
  script.schemas = {
      {1, "PWM", "jsonschema", R"({"type":"object","properties":{"speed":{"type":"number"}}})"},
      {2, "DIO", "jsonschema", R"({"type":"object","properties":{"value":{"type":"boolean"}}})"},
      {3, "Encoder", "jsonschema",
       R"({"type":"object","properties":{"count":{"type":"integer"}}})"},
  };
  script.channels = {
      {1, 1, "/sim/PWM/PWM0", "json", {}},
      {2, 1, "/sim/PWM/PWM1", "json", {}},
      {3, 2, "/sim/DIO/DIO0", "json", {{"writable", "true"}}},
      {4, 3, "/sim/Encoder/Encoder0", "json", {}},
      {kEarlyChannel, 0, "/notes", "json", {}},
  };
  WriterOptions writerOptions;
  writerOptions.compression = options.compression;
  writerOptions.chunk = options.limits;
  auto writer = McapWriter::Open(path, writerOptions);
  if (!writer) return writer.error();
  for (const Schema& s : script.schemas) {
    auto id = writer->AddSchema(s.name, s.encoding, s.data);
    if (!id || id.value() != s.id) return Error{"schema " + s.name + " got another id"};
  }
  for (const Channel& c : script.channels) {
    auto id = writer->AddChannel(c.schemaId, c.topic, c.messageEncoding, c.metadata);
    if (!id || id.value() != c.id) return Error{"channel " + c.topic + " got another id"};
  }
  const auto addMetadata = [&](Metadata m) {
    script.metadata.push_back(m);
    return writer->WriteMetadata(m);
  };
  if (Status s = addMetadata({"korvane", {{"version", "0.1.0"}, {"update_rate_hz", "20"}}}); !s) {
    return s.error();
  }
  for (std::size_t i = 0; i < options.messages; ++i) {
    Message m;
    m.channelId = i < 40 && i % 8 == 0 ? kEarlyChannel : static_cast<std::uint16_t>(1 + i % 4);
    m.sequence = static_cast<std::uint32_t>(i);
    m.logTime = 1'000'000'000 + i * 1'000'000 - (options.stepsBack && i % 7 == 3 ? 2'500'000 : 0);
    m.publishTime = m.logTime + 5;
    m.data = R"({"i":)" + std::to_string(i) + R"(,"pad":")" + std::string(i % 13, 'x') + R"("})";
    if (Status s = writer->Write(m.View(), i * 1'000'000); !s) return s.error();
    script.messages.push_back(std::move(m));
    if (options.flushEvery != 0 && (i + 1) % options.flushEvery == 0) {
      if (Status s = writer->FlushChunk(); !s) return s.error();
    }
    if (i == options.messages / 2) {
      if (Status s = addMetadata({"recorder", {{"dropped", "0"}}}); !s) return s.error();
    }
  }
  if (Status s = writer->Close(); !s) return s.error();
  return script;
}

/// The messages as a reader gives them: by log time, in written order among equal times.
inline std::vector<Message> InLogTimeOrder(std::vector<Message> messages) {
  std::stable_sort(messages.begin(), messages.end(),
                   [](const Message& a, const Message& b) { return a.logTime < b.logTime; });
  return messages;
}

inline std::vector<Message> ReadAll(MessageCursor& cursor) {
  std::vector<Message> out;
  while (auto message = cursor.Next()) out.push_back(std::move(*message));
  return out;
}

}  // namespace ostrel::detail::mcap::testing
