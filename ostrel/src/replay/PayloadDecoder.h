#pragma once

// One recorded JSON message turned back into the entries it sets: the inverse of the live
// Foxglove endpoint's payload (channels/ChannelCatalog.h, EncodeChannelPayload).
//
// The topic names the table ("/sim/PWM/PWM0"; "/" is the root), the payload's keys the
// fields below it, nested objects the tables below those (a key with a trailing '/' is a
// table whose name is also an entry's). Each value is read as its schema says: a double
// from any number or from "NaN", "Infinity" and "-Infinity", read with the exact number
// parser so that it arrives bit for bit; a boolean from true or false; a string from a
// JSON string. A field the schema does not describe, or whose JSON does not fit its type,
// is reported and left out, never guessed; the other fields are still set.
//
// Not thread-safe: one decoder keeps one parser's memory, for one caller at a time.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel/Value.h"
#include "replay/SchemaReader.h"
#include "wire/ExactJson.h"

namespace ostrel::detail::replay {

struct DecodedEntry {
  /// The entry's normalised path: "sim/PWM/PWM0/speed".
  std::string path;
  std::shared_ptr<Value> value;
};

struct DecodedPayload {
  /// The entries the message sets, in the order of its keys.
  std::vector<DecodedEntry> entries;
  /// One line for each field that was left out, or for a message that is no JSON object.
  std::vector<std::string> problems;
};

class PayloadDecoder {
 public:
  /// Decodes the message `payload` of the channel on `topic` whose schema gave `fields`.
  /// Never throws.
  DecodedPayload Decode(std::string_view topic, const FieldTree& fields, std::string_view payload);

 private:
  wire::ExactJsonParser m_parser{kRecordedJsonDepth};
};

}  // namespace ostrel::detail::replay
