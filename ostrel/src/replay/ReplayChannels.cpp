/*
 * Sorts a recording's channels into those replay can play and those it skips with a reason. Each
 * channel meets the checks in turn, encodings, topic path, then schema, and the first to fail
 * supplies the one reason given. A channel that passes them all keeps the field tree read from its
 * schema.
 */
#include "replay/ReplayChannels.h"

#include <optional>

#include "wire/Paths.h"

namespace ostrel::detail::replay {
namespace {

std::string Quoted(std::string_view text) { return "\"" + std::string{text} + "\""; }

// Why a channel is no JSON channel with a JSON Schema, or nullopt.
std::optional<std::string> EncodingProblem(const ChannelDescription& c) {
  if (c.messageEncoding != "json") {
    return "message encoding " + Quoted(c.messageEncoding) + ", not json";
  }
  // Tested before the schema encoding so that a channel with no schema at all gets this reason,
  // and not one quoting an empty encoding. A channel with only a schema name goes on to the next
  // check.
  if (c.schemaEncoding.empty() && c.schemaName.empty() && c.schema.empty()) {
    return std::string{"a JSON channel without a schema, so its types are unknown"};
  }
  if (c.schemaEncoding != "jsonschema") {
    return "schema encoding " + Quoted(c.schemaEncoding) + ", not jsonschema";
  }
  return std::nullopt;
}

}  // namespace

ChannelChoice ChooseChannels(std::span<const ChannelDescription> channels) {
  ChannelChoice choice;
  for (const ChannelDescription& c : channels) {
    if (auto problem = EncodingProblem(c)) {
      choice.skipped.push_back({c.id, c.topic, std::move(*problem)});
      continue;
    }
    // The topic names the channel's table: a path a client must be able to name too.
    if (auto problem = wire::CheckPath(wire::NormalizePath(c.topic), true)) {
      choice.skipped.push_back(
          {c.id, c.topic, "its topic names no table of the tree: " + *problem});
      continue;
    }
    auto read = ReadSchema(c.schema);
    if (!read) {
      choice.skipped.push_back(
          {c.id, c.topic, "schema " + Quoted(c.schemaName) + ": " + read.error().reason});
      continue;
    }
    choice.playable.push_back({c.id, c.topic, c.schemaName, std::move(read).value()});
  }
  return choice;
}

std::string SkippedLine(const SkippedChannel& channel) {
  return "skipped channel " + std::to_string(channel.id) + " (" + channel.topic +
         "): " + channel.reason;
}

}  // namespace ostrel::detail::replay
