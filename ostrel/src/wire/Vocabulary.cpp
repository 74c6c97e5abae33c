/*
 * Spells error codes and builds the opening and field names of a JSON message by appending to one
 * string. No state is kept besides that text: its last character decides whether a comma is due.
 */
#include "wire/Vocabulary.h"

namespace ostrel::detail::wire {

std::string_view ErrorCodeName(ErrorCode code) noexcept {
  switch (code) {
    case ErrorCode::kBadJson:
      return "bad_json";
    case ErrorCode::kBadMessage:
      return "bad_message";
    case ErrorCode::kUnknownOp:
      return "unknown_op";
    case ErrorCode::kBadValue:
      return "bad_value";
    case ErrorCode::kUnknownType:
      return "unknown_type";
    case ErrorCode::kTypeMismatch:
      return "type_mismatch";
    case ErrorCode::kUnknownPath:
      return "unknown_path";
    case ErrorCode::kBadPath:
      return "bad_path";
    case ErrorCode::kTooManyEntries:
      return "too_many_entries";
    case ErrorCode::kTooManySubscriptions:
      return "too_many_subscriptions";
    case ErrorCode::kReadOnly:
      return "read_only";
    case ErrorCode::kPersistenceOff:
      return "persistence_off";
  }
  // Reached only by a value outside the enumerators, which still gets a code from the list.
  return "bad_message";
}

void AppendField(std::string& out, std::string_view name) {
  // After StartMessage with "ping", adding "id" and 7 gives {"op":"ping","id":7 with the comma
  // placed here.
  if (!out.empty() && out.back() != '{') out += ',';
  out += '"';
  // Copied unescaped, so a name must hold no quote or backslash.
  out += name;
  out += "\":";
}

void StartMessage(std::string& out, std::string_view op) {
  out += '{';
  AppendField(out, kFieldOp);
  out += '"';
  out += op;
  out += '"';
}

}  // namespace ostrel::detail::wire
