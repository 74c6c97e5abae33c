#pragma once

// Which of a recording's channels replay can play: JSON messages (message encoding "json")
// with a JSON Schema (schema encoding "jsonschema") that the tree can hold
// (SchemaReader.h), on a topic that is a path the protocol takes. Every other channel is
// skipped, with one line that says which and why, for the replay to print once.
//
// Pure: the channels' descriptions in, the choice out.

#include <span>
#include <string>
#include <vector>

#include "replay/MessageSource.h"
#include "replay/SchemaReader.h"

namespace ostrel::detail::replay {

/// A channel as a recording describes it (the schema fields empty when it has none).
struct ChannelDescription {
  ChannelId id = 0;
  std::string topic;
  std::string messageEncoding;
  std::string schemaName;
  std::string schemaEncoding;
  std::string schema;
};

struct PlayableChannel {
  ChannelId id = 0;
  std::string topic;
  std::string schemaName;
  FieldTree fields;
};

struct SkippedChannel {
  ChannelId id = 0;
  std::string topic;
  std::string reason;
};

struct ChannelChoice {
  /// In the order given.
  std::vector<PlayableChannel> playable;
  std::vector<SkippedChannel> skipped;
};

ChannelChoice ChooseChannels(std::span<const ChannelDescription> channels);

/// The line to print for a skipped channel: "skipped channel 3 (/camera): message encoding
/// "protobuf", not json".
std::string SkippedLine(const SkippedChannel& channel);

}  // namespace ostrel::detail::replay
