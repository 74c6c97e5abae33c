#include "server/json/Protocol.h"

#include <boost/json.hpp>

#include "server/Limits.h"
#include "wire/ExactJson.h"
#include "wire/ProtocolLimits.h"
#include "wire/ValueJson.h"

namespace ostrel::detail::server {
namespace json = boost::json;
using wire::AppendDouble;
using wire::AppendString;
using wire::AppendValue;
using wire::CheckPath;
using wire::kMaxMessageBytes;
using wire::kProtocolVersion;
using wire::NormalizePath;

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
  }
  return "bad_message";
}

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

// A request from its parsed document.
std::variant<Request, RequestError> DecodeDocument(const json::value& doc) {
  if (!doc.is_object()) return Fail(ErrorCode::kBadJson, {}, "message must be a JSON object");
  const json::object& obj = doc.get_object();

  Request req;
  if (const json::value* id = obj.if_contains("id")) {
    if (id->is_int64()) {
      req.id = std::to_string(id->get_int64());
    } else if (id->is_uint64()) {
      req.id = std::to_string(id->get_uint64());
    } else {
      return Fail(ErrorCode::kBadMessage, {}, "field \"id\" must be an integer");
    }
  }

  std::string error;
  const json::string* op = RequiredString(obj, "op", error);
  if (op == nullptr) return Fail(ErrorCode::kBadMessage, req.id, error);

  const std::string_view name = *op;
  if (name == "ping") {
    req.op = Op::kPing;
    return req;
  }
  if (name == "subscribe" || name == "unsubscribe") {
    req.op = name == "subscribe" ? Op::kSubscribe : Op::kUnsubscribe;
    const json::string* prefix = RequiredString(obj, "prefix", error);
    if (prefix == nullptr) return Fail(ErrorCode::kBadMessage, req.id, error);
    req.prefix = NormalizePath(*prefix);
    if (auto bad = CheckPath(req.prefix, true)) return Fail(ErrorCode::kBadPath, req.id, *bad);
    return req;
  }
  if (name == "get" || name == "set") {
    req.op = name == "get" ? Op::kGet : Op::kSet;
    const json::string* path = RequiredString(obj, "path", error);
    if (path == nullptr) return Fail(ErrorCode::kBadMessage, req.id, error);
    if (req.op == Op::kGet) {
      req.path = NormalizePath(*path);
      if (auto bad = CheckPath(req.path, false)) return Fail(ErrorCode::kBadPath, req.id, *bad);
      return req;
    }
    const json::string* type = RequiredString(obj, "type", error);
    if (type == nullptr) return Fail(ErrorCode::kBadMessage, req.id, error);
    const json::value* value = obj.if_contains("value");
    if (value == nullptr) return Fail(ErrorCode::kBadMessage, req.id, "missing field \"value\"");
    req.path = NormalizePath(*path);
    if (auto bad = CheckPath(req.path, false)) return Fail(ErrorCode::kBadPath, req.id, *bad);
    const OSTREL_Type t = TypeFromName(*type);
    if (t == OSTREL_UNASSIGNED) {
      return Fail(ErrorCode::kUnknownType, req.id,
                  "unknown type " + QuotedForMessage(*type) +
                      " (use \"boolean\", \"double\" or \"string\")");
    }
    req.value = wire::ValueFromJson(t, *value);
    if (!req.value) {
      return Fail(ErrorCode::kBadValue, req.id,
                  "value of type " + std::string{TypeName(t)} + " must be " +
                      std::string{wire::AcceptedJsonFor(t)});
    }
    return req;
  }
  return Fail(
      ErrorCode::kUnknownOp, req.id,
      "unknown op " + QuotedForMessage(name) + " (use subscribe, unsubscribe, set, get or ping)");
}

}  // namespace

std::variant<Request, RequestError> RequestDecoder::Decode(std::string_view text) {
  // The request keeps nothing of the document: it is let go of before the next message.
  json::value doc;
  std::string parseError;
  if (!m_parser.Parse(text, doc, parseError)) {
    return Fail(ErrorCode::kBadJson, {}, "message is not valid JSON: " + parseError);
  }
  return DecodeDocument(doc);
}

std::variant<Request, RequestError> DecodeRequest(std::string_view text) {
  return RequestDecoder{}.Decode(text);
}

namespace {

// `{"op":"<op>"` plus `,"id":<id>` when the request had one; the caller closes the object.
std::string StartReply(std::string_view op, std::string_view id) {
  std::string out = "{\"op\":\"";
  out += op;
  out += '"';
  if (!id.empty()) {
    out += ",\"id\":";
    out += id;
  }
  return out;
}

void AppendEntryStart(std::string& out, std::string_view path, const Value& value) {
  out += "{\"path\":";
  AppendString(out, path);
  out += ",\"type\":\"";
  out += TypeName(value.type());
  out += "\",\"value\":";
  AppendValue(out, value);
}

void AppendEntryEnd(std::string& out, std::optional<bool> writable) {
  if (writable) out += *writable ? ",\"writable\":true" : ",\"writable\":false";
  out += '}';
}

void AppendEntry(std::string& out, std::string_view path, const Value& value,
                 std::optional<bool> writable) {
  AppendEntryStart(out, path, value);
  AppendEntryEnd(out, writable);
}

}  // namespace

std::string EncodeHello(const HelloInfo& hello) {
  std::string out = "{\"op\":\"hello\",\"protocol\":" + std::to_string(kProtocolVersion);
  out += ",\"server\":";
  AppendString(out, hello.server);
  out += ",\"client_id\":" + std::to_string(hello.clientId);
  out += ",\"update_rate\":";
  AppendDouble(out, hello.updateRate);
  out += ",\"types\":[\"boolean\",\"double\",\"string\"],\"limits\":{";
  out += "\"max_message_bytes\":" + std::to_string(kMaxMessageBytes);
  out += ",\"max_entries\":" + std::to_string(hello.maxEntries);
  out += ",\"max_subscriptions\":" + std::to_string(hello.maxSubscriptions);
  out += ",\"max_clients\":" + std::to_string(hello.maxClients);
  out += "}}";
  return out;
}

std::string EncodeSnapshot(std::string_view id, std::string_view prefix,
                           const std::vector<EntryInfo>& entries) {
  std::string out = StartReply("snapshot", id);
  out += ",\"prefix\":";
  AppendString(out, prefix);
  out += ",\"entries\":[";
  bool first = true;
  for (const EntryInfo& e : entries) {
    if (!e.value) continue;
    if (!first) out += ',';
    first = false;
    AppendEntry(out, e.name, *e.value, (e.listenerFlags & kNotifyRemote) != 0);
  }
  out += "]}";
  return out;
}

std::string EncodeAck(std::string_view id) { return StartReply("ack", id) + '}'; }

std::string EncodePong(std::string_view id) { return StartReply("pong", id) + '}'; }

std::string EncodeError(ErrorCode code, std::string_view id, std::string_view message) {
  std::string out = StartReply("error", id);
  out += ",\"code\":\"";
  out += ErrorCodeName(code);
  out += "\",\"message\":";
  AppendString(out, message);
  out += '}';
  return out;
}

std::string EncodeValueReply(std::string_view id, std::string_view path, const Value& value,
                             bool writable) {
  std::string out = StartReply("value", id);
  out += ',';
  std::string entry;
  AppendEntry(entry, path, value, writable);
  out.append(entry, 1);  // the entry's fields without its opening brace close the reply
  return out;
}

std::string TypeMismatchMessage(std::string_view path, OSTREL_Type held, OSTREL_Type given) {
  std::string out{path};
  out += " holds a ";
  out += TypeName(held);
  out += ", not a ";
  out += TypeName(given);
  return out;
}

namespace {
constexpr std::string_view kUpdateStart = "{\"op\":\"update\",\"entries\":[";
}  // namespace

void UpdateBuilder::NextEntry() {
  m_text += m_count == 0 ? kUpdateStart : ",";
  ++m_count;
}

void UpdateBuilder::Add(std::string_view path, const Value& value, std::optional<bool> writable) {
  NextEntry();
  AppendEntry(m_text, path, value, writable);
}

void UpdateBuilder::AddEncoded(std::string_view start, std::optional<bool> writable) {
  NextEntry();
  m_text += start;
  AppendEntryEnd(m_text, writable);
}

std::string EncodeEntryStart(std::string_view path, const Value& value) {
  std::string out;
  AppendEntryStart(out, path, value);
  return out;
}

std::string UpdateBuilder::Finish() {
  std::string out = std::move(m_text);
  if (m_count == 0) out = kUpdateStart;
  out += "]}";
  m_text.clear();
  m_count = 0;
  return out;
}

}  // namespace ostrel::detail::server
