// Feeds one client message to the request decoder and encodes every reply the server could
// send for it. The decoder is one for the whole run, as a session's is for its messages,
// and must decode each message exactly as a fresh one does. Each reply must be exactly one JSON
// object that echoes the request's id, and a set's value, written back the way the server writes
// it, must decode to the very same value: the same bits for a double, the same bytes for a string.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <boost/json.hpp>

#include "server/http/StatusJson.h"
#include "server/json/Protocol.h"
#include "wire/ExactJson.h"
#include "wire/ValueJson.h"

namespace {
namespace json = boost::json;
using namespace ostrel;
using namespace ostrel::detail::server;
using ostrel::detail::wire::AppendString;
using ostrel::detail::wire::AppendValue;
using ostrel::detail::wire::ParseJsonExact;

[[noreturn]] void Fail(std::string_view what, std::string_view text) {
  std::fprintf(stderr, "decode fuzzer: %.*s: %.*s\n", static_cast<int>(what.size()), what.data(),
               static_cast<int>(text.size()), text.data());
  std::abort();
}

// `text` parsed as one JSON object whose "op" is `op`, and whose "id" is written as `id`
// (absent when `id` is empty).
json::object CheckReply(const std::string& text, std::string_view op, std::string_view id) {
  json::value doc;
  std::string error;
  if (!ParseJsonExact(text, doc, error)) Fail("reply is not valid JSON (" + error + ")", text);
  if (!doc.is_object()) Fail("reply is not a JSON object", text);
  json::object& obj = doc.get_object();
  const json::value* gotOp = obj.if_contains("op");
  if (gotOp == nullptr || !gotOp->is_string() || gotOp->get_string() != op) {
    Fail("reply has the wrong op", text);
  }
  const json::value* gotId = obj.if_contains("id");
  if (id.empty() != (gotId == nullptr)) Fail("reply's id is missing or unasked for", text);
  if (gotId != nullptr && (!gotId->is_number() || json::serialize(*gotId) != id)) {
    Fail("reply's id differs from the request's", text);
  }
  return std::move(obj);
}

bool SameValue(const Value& a, const Value& b) {
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case OSTREL_BOOLEAN:
      return a.GetBoolean() == b.GetBoolean();
    case OSTREL_STRING:
      return a.GetString() == b.GetString();
    case OSTREL_DOUBLE: {
      // NaN travels as the string "NaN": its payload is not part of the protocol.
      const double x = a.GetDouble();
      const double y = b.GetDouble();
      if (std::isnan(x) || std::isnan(y)) return std::isnan(x) && std::isnan(y);
      std::uint64_t bx = 0;
      std::uint64_t by = 0;
      std::memcpy(&bx, &x, sizeof bx);
      std::memcpy(&by, &y, sizeof by);
      return bx == by;
    }
    case OSTREL_UNASSIGNED:
      break;
  }
  return false;
}

// A reply's JSON value as a Value of `type`, the way the protocol writes each type.
std::shared_ptr<Value> ValueOf(OSTREL_Type type, const json::value& v, std::string_view reply) {
  if (type == OSTREL_BOOLEAN && v.is_bool()) return Value::MakeBoolean(v.get_bool());
  if (type == OSTREL_STRING && v.is_string()) return Value::MakeString(v.get_string());
  if (type == OSTREL_DOUBLE && v.is_double()) return Value::MakeDouble(v.get_double());
  // A double whose shortest form is an integer may be written as one.
  if (type == OSTREL_DOUBLE && v.is_int64()) {
    return Value::MakeDouble(static_cast<double>(v.get_int64()));
  }
  if (type == OSTREL_DOUBLE && v.is_uint64()) {
    return Value::MakeDouble(static_cast<double>(v.get_uint64()));
  }
  if (type == OSTREL_DOUBLE && v.is_string()) {
    if (v.get_string() == "NaN") return Value::MakeDouble(std::nan(""));
    if (v.get_string() == "Infinity") return Value::MakeDouble(HUGE_VAL);
    if (v.get_string() == "-Infinity") return Value::MakeDouble(-HUGE_VAL);
  }
  Fail("a value is not written as its type says", reply);
}

// Writes the value as a set request of its own, as a client echoing the server would, and
// checks that it decodes to the same path and value.
void CheckSetReadsBack(const Request& req, const std::string& valueReply) {
  std::string echo = "{\"op\":\"set\",\"path\":";
  AppendString(echo, req.path);
  echo += ",\"type\":\"";
  echo += TypeName(req.value->type());
  echo += "\",\"value\":";
  AppendValue(echo, *req.value);
  echo += '}';
  const auto again = DecodeRequest(echo);
  const Request* back = std::get_if<Request>(&again);
  if (back == nullptr) Fail("a set written back is refused", echo);
  if (back->path != req.path) Fail("a set's path does not read back", echo);
  if (!back->value || !SameValue(*back->value, *req.value)) {
    Fail("a set's value does not read back", echo);
  }

  // The value reply a get would bring, read as a client reads it.
  const json::object reply = CheckReply(valueReply, "value", req.id);
  if (reply.at("path") != json::value(req.path))
    Fail("a value reply names another path", valueReply);
  if (reply.at("type") != json::value(TypeName(req.value->type()))) {
    Fail("a value reply names another type", valueReply);
  }
  if (!SameValue(*ValueOf(req.value->type(), reply.at("value"), valueReply), *req.value)) {
    Fail("a value reply's value differs from the set's", valueReply);
  }
}

void CheckRequest(const Request& req) {
  CheckReply(EncodeAck(req.id), "ack", req.id);
  CheckReply(EncodePong(req.id), "pong", req.id);
  // Every error reply the server builds from a request's own text.
  CheckReply(EncodeError(ErrorCode::kUnknownPath, req.id, "no entry " + req.path), "error", req.id);
  CheckReply(EncodeError(ErrorCode::kTypeMismatch, req.id,
                         TypeMismatchMessage(req.path, OSTREL_BOOLEAN, OSTREL_STRING)),
             "error", req.id);

  const std::string& name = req.op == Op::kSet || req.op == Op::kGet ? req.path : req.prefix;
  std::vector<EntryInfo> entries(1);
  entries[0].name = name;
  entries[0].value = req.value ? req.value : Value::MakeBoolean(true);
  entries[0].listenerFlags = kNotifyRemote;
  CheckReply(EncodeSnapshot(req.id, req.prefix, entries), "snapshot", req.id);
  UpdateBuilder update;
  update.Add(name, *entries[0].value, std::nullopt);
  update.Add(name, *entries[0].value, true);
  CheckReply(update.Finish(), "update", "");

  ClientStatus client;
  client.peer = "127.0.0.1:1";
  client.subscriptions = {req.prefix, name};
  StatusInfo status{"ostrel/fuzz", 0.05, 1, {client}};
  const std::string statusText = EncodeStatus(status);
  json::value doc;
  std::string error;
  if (!ParseJsonExact(statusText, doc, error) || !doc.is_object()) {
    Fail("status is not one JSON object", statusText);
  }

  if (req.op == Op::kSet) {
    if (!req.value) Fail("a set decoded without a value", req.path);
    CheckSetReadsBack(req, EncodeValueReply(req.id, req.path, *req.value, false));
  }
}

// Whether a reused decoder's result is the fresh one's.
bool SameDecoding(const std::variant<Request, RequestError>& a,
                  const std::variant<Request, RequestError>& b) {
  if (a.index() != b.index()) return false;
  if (const auto* ea = std::get_if<RequestError>(&a)) {
    const auto& eb = std::get<RequestError>(b);
    return ea->code == eb.code && ea->id == eb.id && ea->message == eb.message;
  }
  const auto& ra = std::get<Request>(a);
  const auto& rb = std::get<Request>(b);
  if (ra.op != rb.op || ra.id != rb.id || ra.prefix != rb.prefix || ra.path != rb.path ||
      ra.persistent != rb.persistent) {
    return false;
  }
  if (!ra.value || !rb.value) return !ra.value && !rb.value;
  return SameValue(*ra.value, *rb.value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text{reinterpret_cast<const char*>(data), size};
  static RequestDecoder decoder;
  const auto decoded = decoder.Decode(text);
  if (!SameDecoding(decoded, DecodeRequest(text))) {
    Fail("a reused decoder decodes otherwise than a fresh one", text);
  }
  if (const auto* error = std::get_if<RequestError>(&decoded)) {
    if (error->message.empty()) Fail("a refusal without a message", text);
    if (error->message.find('\n') != std::string::npos)
      Fail("a refusal of more than one line", text);
    CheckReply(EncodeError(error->code, error->id, error->message), "error", error->id);
  } else {
    CheckRequest(std::get<Request>(decoded));
  }
  return 0;
}
