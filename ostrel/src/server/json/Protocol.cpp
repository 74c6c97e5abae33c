/*
 * Turns client text into checked requests and server answers into JSON text. Decoding parses the
 * document, then DecodeDocument takes the fields the op needs and returns either a complete
 * Request or a RequestError, with the id once that is known. Encoding appends to a string: replies
 * begin with StartReply, which leaves the object open for the caller to close. An entry is written
 * in two halves, so that its start can be shared between clients while its end differs;
 * UpdateBuilder joins such entries into one message and can be used again after Finish.
 */
#include "server/json/Protocol.h"

#include <boost/json.hpp>

#include "server/Limits.h"
#include "wire/ExactJson.h"
#include "wire/ProtocolLimits.h"
#include "wire/ValueJson.h"
#include "wire/Vocabulary.h"

namespace ostrel::detail::server {
namespace json = boost::json;
using wire::AppendDouble;
using wire::AppendField;
using wire::AppendString;
using wire::AppendValue;
using wire::CheckPath;
using wire::kMaxMessageBytes;
using wire::kProtocolVersion;
using wire::NormalizePath;
using wire::StartMessage;

namespace {

RequestError Fail(ErrorCode code, std::string id, std::string message) {
  return RequestError{code, std::move(id), std::move(message)};
}

// A name the client sent, quoted and escaped as a JSON string, so that control characters
// in it cannot break the error message's one line.
std::string QuotedForMessage(std::string_view name) {
  std::string out;
  wire::AppendString(out, name);
  return out;
}

// A string field that must be present; nullptr with `error` set otherwise.
const json::string* RequiredString(const json::object& obj, std::string_view key,
                                   std::string& error) {
  // The returned pointer refers into obj, so it holds only as long as the document does; callers
  // copy what they keep.
  const json::value* v = obj.if_contains(key);
  if (v == nullptr) {
    error = "missing field \"" + std::string{key} + "\"";
    return nullptr;
  }
  if (!v->is_string()) {
    error = "field \"" + std::string{key} + "\" must be a string";
    return nullptr;
  }
  return &v->get_string();
}

// A set's value that no double can hold, when the document has one.
const wire::OutOfRangeNumber* OutOfRangeValue(const std::vector<wire::OutOfRangeNumber>& numbers) {
  for (const wire::OutOfRangeNumber& n : numbers) {
    // A pointer of one step matches just the message's own value field; a number nested deeper has
    // a longer pointer.
    if (n.pointer == "/" + std::string{wire::kFieldValue}) return &n;
  }
  return nullptr;
}

// What is wrong with the "persistent" field: missing, or not true or false.
std::string PersistentFieldError(bool missing) {
  const std::string field = "field \"" + std::string{wire::kFieldPersistent} + "\"";
  return missing ? "missing " + field : field + " must be true or false";
}

// A request from its parsed document, whose numbers out of a double's range are `outOfRange`.
std::variant<Request, RequestError> DecodeDocument(
    const json::value& doc, const std::vector<wire::OutOfRangeNumber>& outOfRange) {
  if (!doc.is_object()) return Fail(ErrorCode::kBadJson, {}, "message must be a JSON object");
  const json::object& obj = doc.get_object();

  Request req;
  // The id is optional and kept as decimal text: 42 becomes "42", which replies repeat, while "42"
  // in quotes or 4.5 is refused. That refusal carries no id, as there is none to repeat. The
  // unsigned case takes integers above the int64 range.
  if (const json::value* id = obj.if_contains(wire::kFieldId)) {
    if (id->is_int64()) {
      req.id = std::to_string(id->get_int64());
    } else if (id->is_uint64()) {
      req.id = std::to_string(id->get_uint64());
    } else {
      return Fail(ErrorCode::kBadMessage, {},
                  "field \"" + std::string{wire::kFieldId} + "\" must be an integer");
    }
  }

  std::string error;
  // From here on errors carry the id, if there was one, so the client can match them to its
  // request.
  const json::string* op = RequiredString(obj, wire::kFieldOp, error);
  if (op == nullptr) return Fail(ErrorCode::kBadMessage, req.id, error);

  const std::string_view name = *op;
  if (name == wire::kOpPing) {
    req.op = Op::kPing;
    return req;
  }
  if (name == wire::kOpSubscribe || name == wire::kOpUnsubscribe) {
    req.op = name == wire::kOpSubscribe ? Op::kSubscribe : Op::kUnsubscribe;
    const json::string* prefix = RequiredString(obj, wire::kFieldPrefix, error);
    if (prefix == nullptr) return Fail(ErrorCode::kBadMessage, req.id, error);
    // The check and the session's later comparisons work on the normalized form, not on the text
    // as sent.
    req.prefix = NormalizePath(*prefix);
    if (auto bad = CheckPath(req.prefix, true)) return Fail(ErrorCode::kBadPath, req.id, *bad);
    return req;
  }
  if (name == wire::kOpPersist) {
    req.op = Op::kPersist;
    const json::string* path = RequiredString(obj, wire::kFieldPath, error);
    if (path == nullptr) return Fail(ErrorCode::kBadMessage, req.id, error);
    req.path = NormalizePath(*path);
    if (auto bad = CheckPath(req.path, false)) return Fail(ErrorCode::kBadPath, req.id, *bad);
    // Here the flag is the point of the request, so leaving it out is an error; for a set it may
    // be missing.
    const json::value* flag = obj.if_contains(wire::kFieldPersistent);
    if (flag == nullptr || !flag->is_bool()) {
      return Fail(ErrorCode::kBadMessage, req.id, PersistentFieldError(flag == nullptr));
    }
    req.persistent = flag->get_bool();
    return req;
  }
  if (name == wire::kOpGet || name == wire::kOpSet) {
    req.op = name == wire::kOpGet ? Op::kGet : Op::kSet;
    const json::string* path = RequiredString(obj, wire::kFieldPath, error);
    if (path == nullptr) return Fail(ErrorCode::kBadMessage, req.id, error);
    if (req.op == Op::kGet) {
      req.path = NormalizePath(*path);
      if (auto bad = CheckPath(req.path, false)) return Fail(ErrorCode::kBadPath, req.id, *bad);
      return req;
    }
    const json::string* type = RequiredString(obj, wire::kFieldType, error);
    if (type == nullptr) return Fail(ErrorCode::kBadMessage, req.id, error);
    // A JSON null counts as present here; whether it fits the type is for ValueFromJson to decide.
    const json::value* value = obj.if_contains(wire::kFieldValue);
    if (value == nullptr) {
      return Fail(ErrorCode::kBadMessage, req.id,
                  "missing field \"" + std::string{wire::kFieldValue} + "\"");
    }
    req.path = NormalizePath(*path);
    // The path is judged before the type, so a set with both wrong gets the path error.
    if (auto bad = CheckPath(req.path, false)) return Fail(ErrorCode::kBadPath, req.id, *bad);
    const OSTREL_Type t = TypeFromName(*type);
    if (t == OSTREL_UNASSIGNED) {
      return Fail(ErrorCode::kUnknownType, req.id,
                  "unknown type " + QuotedForMessage(*type) +
                      " (use \"boolean\", \"double\" or \"string\")");
    }
    // Must come before the conversion, which is given just the parsed value. 1e400 sent as a
    // double is refused here; for another type the range does not matter and ValueFromJson judges
    // the value.
    if (const auto* beyond = OutOfRangeValue(outOfRange); beyond && t == OSTREL_DOUBLE) {
      // Stored as infinity or zero, it would not be the number the client wrote.
      return Fail(ErrorCode::kBadValue, req.id, "value " + wire::OutOfRangeReason(*beyond));
    }
    req.value = wire::ValueFromJson(t, *value);
    if (!req.value) {
      return Fail(ErrorCode::kBadValue, req.id,
                  "value of type " + std::string{TypeName(t)} + " must be " +
                      std::string{wire::AcceptedJsonFor(t)});
    }
    if (const json::value* flag = obj.if_contains(wire::kFieldPersistent)) {
      if (!flag->is_bool())
        return Fail(ErrorCode::kBadMessage, req.id, PersistentFieldError(false));
      req.persistent = flag->get_bool();
    }
    return req;
  }
  return Fail(ErrorCode::kUnknownOp, req.id,
              "unknown op " + QuotedForMessage(name) +
                  " (use subscribe, unsubscribe, set, get, persist or ping)");
}

}  // namespace

std::variant<Request, RequestError> RequestDecoder::Decode(std::string_view text) {
  // The request keeps nothing of the document: it is let go of before the next message.
  json::value doc;
  std::string parseError;
  if (!m_parser.Parse(text, doc, parseError)) {
    return Fail(ErrorCode::kBadJson, {}, "message is not valid JSON: " + parseError);
  }
  // The out-of-range numbers go along because the parsed document alone does not show that a
  // number was changed to fit a double.
  return DecodeDocument(doc, m_parser.OutOfRange());
}

std::variant<Request, RequestError> DecodeRequest(std::string_view text) {
  return RequestDecoder{}.Decode(text);
}

namespace {

// `{"op":"<op>"` plus `,"id":<id>` when the request had one; the caller closes the object.
std::string StartReply(std::string_view op, std::string_view id) {
  std::string out;
  StartMessage(out, op);
  if (!id.empty()) {
    AppendField(out, wire::kFieldId);
    // The decoder makes ids from integers, so the text is valid JSON without quotes or escaping.
    out += id;
  }
  return out;
}

// Leaves the object open: AppendEntryEnd must follow to add the flags and the brace. Nothing here
// depends on the client, which is what lets the text be shared.
void AppendEntryStart(std::string& out, std::string_view path, const Value& value) {
  out += '{';
  AppendField(out, wire::kFieldPath);
  AppendString(out, path);
  AppendField(out, wire::kFieldType);
  AppendString(out, TypeName(value.type()));
  AppendField(out, wire::kFieldValue);
  AppendValue(out, value);
}

// Writes persistent only when it is true, and writable only when it has a value: nullopt leaves
// the field out, while false is written as false.
void AppendEntryEnd(std::string& out, std::optional<bool> writable, bool persistent) {
  if (persistent) {
    AppendField(out, wire::kFieldPersistent);
    out += "true";
  }
  if (writable) {
    AppendField(out, wire::kFieldWritable);
    out += *writable ? "true" : "false";
  }
  out += '}';
}

void AppendEntry(std::string& out, std::string_view path, const Value& value,
                 std::optional<bool> writable, bool persistent) {
  AppendEntryStart(out, path, value);
  AppendEntryEnd(out, writable, persistent);
}

}  // namespace

std::string EncodeHello(const HelloInfo& hello) {
  std::string out;
  StartMessage(out, wire::kOpHello);
  AppendField(out, wire::kFieldProtocol);
  out += std::to_string(kProtocolVersion);
  AppendField(out, wire::kFieldServer);
  AppendString(out, hello.server);
  AppendField(out, wire::kFieldClientId);
  out += std::to_string(hello.clientId);
  AppendField(out, wire::kFieldUpdateRate);
  AppendDouble(out, hello.updateRate);
  AppendField(out, wire::kFieldTypes);
  out += "[\"boolean\",\"double\",\"string\"]";
  AppendField(out, wire::kFieldLimits);
  out += '{';
  AppendField(out, wire::kFieldMaxMessageBytes);
  out += std::to_string(kMaxMessageBytes);
  AppendField(out, wire::kFieldMaxEntries);
  out += std::to_string(hello.maxEntries);
  AppendField(out, wire::kFieldMaxSubscriptions);
  out += std::to_string(hello.maxSubscriptions);
  AppendField(out, wire::kFieldMaxClients);
  out += std::to_string(hello.maxClients);
  out += "}}";
  return out;
}

std::string EncodeSnapshot(std::string_view id, std::string_view prefix,
                           const std::vector<EntryInfo>& entries) {
  std::string out = StartReply(wire::kOpSnapshot, id);
  AppendField(out, wire::kFieldPrefix);
  AppendString(out, prefix);
  AppendField(out, wire::kFieldEntries);
  out += '[';
  bool first = true;
  for (const EntryInfo& e : entries) {
    // Skipped before the comma is decided: if the first of three entries has no value, the second
    // is written without a comma and the third with one.
    if (!e.value) continue;
    if (!first) out += ',';
    first = false;
    // Writable is a plain bool here, so each entry written carries it, unlike in updates.
    AppendEntry(out, e.name, *e.value, (e.listenerFlags & kNotifyRemote) != 0, e.persistent);
  }
  out += "]}";
  return out;
}

std::string EncodeAck(std::string_view id) { return StartReply(wire::kOpAck, id) + '}'; }

std::string EncodePong(std::string_view id) { return StartReply(wire::kOpPong, id) + '}'; }

std::string EncodeError(ErrorCode code, std::string_view id, std::string_view message) {
  std::string out = StartReply(wire::kOpError, id);
  AppendField(out, wire::kFieldCode);
  AppendString(out, ErrorCodeName(code));
  AppendField(out, wire::kFieldMessage);
  AppendString(out, message);
  out += '}';
  return out;
}

std::string EncodeValueReply(std::string_view id, std::string_view path, const Value& value,
                             bool writable, bool persistent) {
  std::string out = StartReply(wire::kOpValue, id);
  out += ',';
  // Built apart, since AppendEntry opens an object of its own. With the reply so far as {R and the
  // entry as {E}, the result is {R,E}: one object, closed once.
  std::string entry;
  AppendEntry(entry, path, value, writable, persistent);
  out.append(entry, 1);  // the entry's fields without its opening brace close the reply
  return out;
}

namespace {

// `{"op":"update","entries":[`, made once.
const std::string& UpdateStart() {
  // The language runs this initializer once, even if threads arrive together; later calls return
  // the same string by reference.
  static const std::string start = [] {
    std::string out;
    StartMessage(out, wire::kOpUpdate);
    AppendField(out, wire::kFieldEntries);
    out += '[';
    return out;
  }();
  return start;
}

}  // namespace

void UpdateBuilder::NextEntry() {
  // The count tells which entry is the first. Three entries give the opening text once and two
  // commas; the closing waits for Finish.
  if (m_count == 0) {
    m_text += UpdateStart();
  } else {
    m_text += ',';
  }
  ++m_count;
}

void UpdateBuilder::Add(std::string_view path, const Value& value, std::optional<bool> writable,
                        bool persistent) {
  NextEntry();
  AppendEntry(m_text, path, value, writable, persistent);
}

// The start is copied into the message at once, so the view needs to live no longer than the call.
// It must be an entry still open, as EncodeEntryStart leaves it, because the end is added here.
void UpdateBuilder::AddEncoded(std::string_view start, std::optional<bool> writable,
                               bool persistent) {
  NextEntry();
  m_text += start;
  AppendEntryEnd(m_text, writable, persistent);
}

std::string EncodeEntryStart(std::string_view path, const Value& value) {
  std::string out;
  AppendEntryStart(out, path, value);
  return out;
}

std::string UpdateBuilder::Finish() {
  std::string out = std::move(m_text);
  // Without entries the message is still whole, with an empty list.
  if (m_count == 0) out = UpdateStart();
  out += "]}";
  // A moved-from string has no specified content, so it is cleared; the zero count makes the next
  // entry write the opening again.
  m_text.clear();
  m_count = 0;
  return out;
}

}  // namespace ostrel::detail::server
