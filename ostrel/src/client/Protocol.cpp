/*
 * Turns client requests into JSON text and server frames into ServerMessage values, keeping no
 * state between calls. A request starts as an open object from Head, gains fields through AddField
 * and is closed by its encoder, so everything passed as a field must already be JSON text.
 * Decoding parses the whole frame first, then reads op and id, and lets op choose which other
 * fields are read. The first broken rule ends decoding with a kProtocol error, and no partly
 * filled message is returned.
 */
#include "client/Protocol.h"

#include <utility>

#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include "ostrel/client/JsonText.h"
#include "wire/ExactJson.h"
#include "wire/ProtocolLimits.h"
#include "wire/ValueJson.h"
#include "wire/Vocabulary.h"

namespace ostrel::client::detail {
namespace {

namespace json = boost::json;
namespace wire = ostrel::detail::wire;
using wire::kProtocolVersion;
using wire::NumberFromJson;

// `{"op":"<op>","id":<id>`; the caller adds the request's fields and closes it.
std::string Head(std::string_view op, std::int64_t id) {
  // The object is left open on purpose: a request without its final brace is not valid JSON, so
  // every encoder below appends '}' last.
  std::string text;
  wire::StartMessage(text, op);
  wire::AppendField(text, wire::kFieldId);
  text += std::to_string(id);
  return text;
}

// Appends the field `"<name>":<json>` to the request in `text`.
void AddField(std::string& text, std::string_view name, std::string_view json) {
  wire::AppendField(text, name);
  text += json;
}

// A whole request whose one field besides its op and id is `"<name>":<json>`.
std::string OneFieldRequest(std::string_view op, std::int64_t id, std::string_view name,
                            std::string_view json) {
  std::string text = Head(op, id);
  AddField(text, name, json);
  return text + '}';
}

// The second member, the error's code, stays empty: the failure was found here, not reported by
// the server under a code.
Error Malformed(std::string message) {
  return Error{ErrorKind::kProtocol, {}, "server sent an invalid message: " + std::move(message)};
}

// Null when the key is absent. The pointer leads into `obj`, so it must not outlive the parsed
// document.
const json::value* Field(const json::object& obj, std::string_view key) {
  return obj.if_contains(json::string_view{key.data(), key.size()});
}

// A missing field and one of another type both give nullopt. Callers that need the field turn that
// into an error; the others supply a default with value_or.
std::optional<std::string> StringField(const json::object& obj, std::string_view key) {
  const json::value* v = Field(obj, key);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return std::string{v->get_string()};
}

// Accepts both integer kinds, since a count above the int64 maximum can only be held as uint64. A
// negative number gives nullopt instead of wrapping: -1 would otherwise become
// 18446744073709551615. Doubles are refused too.
std::optional<std::uint64_t> AsCount(const json::value& v) {
  if (v.is_int64() && v.get_int64() >= 0) return static_cast<std::uint64_t>(v.get_int64());
  if (v.is_uint64()) return v.get_uint64();
  return std::nullopt;
}

// The fields path, type, value and (when present) persistent and writable of `obj`.
Result<EntryValue> DecodeEntry(const json::object& obj) {
  // The path is read first so that each later error can name the entry, and the type before the
  // value because the type decides how the value is read.
  EntryValue entry;
  auto path = StringField(obj, wire::kFieldPath);
  if (!path) return Malformed("an entry without a string \"path\"");
  entry.path = std::move(*path);
  auto typeName = StringField(obj, wire::kFieldType);
  if (!typeName) return Malformed("entry " + entry.path + " has no string \"type\"");
  entry.type = TypeFromName(*typeName);
  // TypeFromName answers OSTREL_UNASSIGNED for a name it does not know, so no decoded entry ever
  // has that type.
  if (entry.type == OSTREL_UNASSIGNED) {
    return Malformed("entry " + entry.path + " has the unknown type \"" + *typeName + "\"");
  }
  const json::value* raw = Field(obj, wire::kFieldValue);
  if (raw == nullptr) return Malformed("entry " + entry.path + " has no \"value\"");
  // Null means that the JSON does not fit the declared type; the error then quotes the JSON as it
  // was received.
  entry.value = wire::ValueFromJson(entry.type, *raw);
  if (!entry.value) {
    return Malformed("entry " + entry.path + " has a value that is not a " + *typeName + ": " +
                     json::serialize(*raw));
  }
  // An absent flag leaves the entry's member untouched, so "not told" stays distinct from false. A
  // flag that is present but not a boolean fails the entry.
  if (const json::value* w = Field(obj, wire::kFieldWritable)) {
    if (!w->is_bool()) return Malformed("entry " + entry.path + " has a non-boolean \"writable\"");
    entry.writable = w->get_bool();
  }
  if (const json::value* p = Field(obj, wire::kFieldPersistent)) {
    if (!p->is_bool()) {
      return Malformed("entry " + entry.path + " has a non-boolean \"persistent\"");
    }
    entry.persistent = p->get_bool();
  }
  return entry;
}

// All or nothing: one bad entry rejects the whole message. An empty array is valid and gives an
// empty list. `op` only serves the error texts.
Result<std::vector<EntryValue>> DecodeEntries(const json::object& obj, std::string_view op) {
  const json::value* list = Field(obj, wire::kFieldEntries);
  if (list == nullptr || !list->is_array()) {
    return Malformed(std::string{op} + " without an \"entries\" array");
  }
  std::vector<EntryValue> entries;
  entries.reserve(list->get_array().size());
  for (const json::value& item : list->get_array()) {
    if (!item.is_object()) return Malformed(std::string{op} + " entry that is not an object");
    auto entry = DecodeEntry(item.get_object());
    if (!entry) return std::move(entry).error();
    entries.push_back(std::move(entry).value());
  }
  return entries;
}

// Only "protocol" is required. The other fields are optional, and one that is missing or of the
// wrong type falls back to a default or is skipped.
Result<HelloInfo> DecodeHello(const json::object& obj) {
  HelloInfo hello;
  const json::value* protocol = Field(obj, wire::kFieldProtocol);
  if (protocol == nullptr || !protocol->is_int64()) {
    return Malformed("hello without an integer \"protocol\"");
  }
  hello.protocol = static_cast<int>(protocol->get_int64());
  // The versions must be equal, so an older server is refused just as a newer one is, before any
  // other field is read.
  if (hello.protocol != kProtocolVersion) {
    return Error{ErrorKind::kProtocol,
                 {},
                 "server speaks protocol " + std::to_string(protocol->get_int64()) +
                     ", this client speaks " + std::to_string(kProtocolVersion)};
  }
  hello.server = StringField(obj, wire::kFieldServer).value_or("");
  if (const json::value* id = Field(obj, wire::kFieldClientId))
    hello.clientId = AsCount(*id).value_or(0);
  if (const json::value* rate = Field(obj, wire::kFieldUpdateRate)) {
    hello.updateRate = NumberFromJson(*rate).value_or(0.0);
  }
  if (const json::value* types = Field(obj, wire::kFieldTypes);
      types != nullptr && types->is_array()) {
    // Items that are not strings are passed over, so the list may be shorter than the array sent.
    for (const json::value& t : types->get_array()) {
      if (t.is_string()) hello.types.emplace_back(t.get_string());
    }
  }
  if (const json::value* limits = Field(obj, wire::kFieldLimits);
      limits != nullptr && limits->is_object()) {
    const json::object& l = limits->get_object();
    // A limit that is missing, negative or not an integer reads as 0: for -5, AsCount gives
    // nullopt and value_or makes it 0.
    const auto count = [&l](std::string_view key) -> std::size_t {
      const json::value* v = Field(l, key);
      return v != nullptr ? static_cast<std::size_t>(AsCount(*v).value_or(0)) : 0;
    };
    hello.limits.maxMessageBytes = count(wire::kFieldMaxMessageBytes);
    hello.limits.maxEntries = count(wire::kFieldMaxEntries);
    hello.limits.maxSubscriptions = count(wire::kFieldMaxSubscriptions);
    hello.limits.maxClients = count(wire::kFieldMaxClients);
  }
  return hello;
}

}  // namespace

std::string EncodeSubscribe(std::int64_t id, std::string_view prefix) {
  return OneFieldRequest(wire::kOpSubscribe, id, wire::kFieldPrefix, QuoteJson(prefix));
}

std::string EncodeUnsubscribe(std::int64_t id, std::string_view prefix) {
  return OneFieldRequest(wire::kOpUnsubscribe, id, wire::kFieldPrefix, QuoteJson(prefix));
}

// The type field carries what the value text alone cannot: ValueToJson writes the double 3.0 as 3,
// which looks like an integer.
std::string EncodeSet(std::int64_t id, std::string_view path, const Value& value,
                      std::optional<bool> persistent) {
  std::string text = Head(wire::kOpSet, id);
  AddField(text, wire::kFieldPath, QuoteJson(path));
  AddField(text, wire::kFieldType, QuoteJson(TypeName(value.type())));
  AddField(text, wire::kFieldValue, ValueToJson(value));
  // Without a flag the field is left out altogether, which is not the same request as sending
  // false.
  if (persistent) AddField(text, wire::kFieldPersistent, *persistent ? "true" : "false");
  return text + '}';
}

std::string EncodePersist(std::int64_t id, std::string_view path, bool persistent) {
  std::string text = Head(wire::kOpPersist, id);
  AddField(text, wire::kFieldPath, QuoteJson(path));
  AddField(text, wire::kFieldPersistent, persistent ? "true" : "false");
  return text + '}';
}

std::string EncodeGet(std::int64_t id, std::string_view path) {
  return OneFieldRequest(wire::kOpGet, id, wire::kFieldPath, QuoteJson(path));
}

std::string EncodePing(std::int64_t id) { return Head(wire::kOpPing, id) + '}'; }

Result<ServerMessage> DecodeServerMessage(std::string_view text) {
  json::value doc;
  std::string parseError;
  if (!wire::ParseJsonExact(text, doc, parseError)) {
    return Malformed("not JSON (" + parseError + ")");
  }
  // Strings, numbers, booleans and null are all called "scalar" in the error.
  if (!doc.is_object())
    return Malformed("a JSON " + std::string{doc.is_array() ? "array" : "scalar"} +
                     " instead of an object");
  const json::object& obj = doc.get_object();
  ServerMessage msg;
  auto op = StringField(obj, wire::kFieldOp);
  if (!op) return Malformed("a message without a string \"op\"");
  msg.op = std::move(*op);
  // The id is optional, and msg.id stays empty without one. When present it must fit int64, the
  // type in which requests write their ids.
  if (const json::value* id = Field(obj, wire::kFieldId)) {
    if (!id->is_int64()) return Malformed(msg.op + " with a non-integer \"id\"");
    msg.id = id->get_int64();
  }

  if (msg.op == wire::kOpHello) {
    msg.kind = ServerMessage::Kind::kHello;
    auto hello = DecodeHello(obj);
    if (!hello) return std::move(hello).error();
    msg.hello = std::move(hello).value();
  } else if (msg.op == wire::kOpSnapshot || msg.op == wire::kOpUpdate) {
    // Snapshots and updates share one layout and differ only in kind. A missing prefix becomes
    // empty and is no error.
    msg.kind =
        msg.op == wire::kOpUpdate ? ServerMessage::Kind::kUpdate : ServerMessage::Kind::kSnapshot;
    auto entries = DecodeEntries(obj, msg.op);
    if (!entries) return std::move(entries).error();
    msg.entries = std::move(entries).value();
    msg.prefix = StringField(obj, wire::kFieldPrefix).value_or("");
  } else if (msg.op == wire::kOpValue) {
    msg.kind = ServerMessage::Kind::kValue;
    // The entry's fields lie beside op in the message itself, not in a nested object, so the whole
    // message is decoded as one entry.
    auto entry = DecodeEntry(obj);
    if (!entry) return std::move(entry).error();
    msg.value = std::move(entry).value();
  } else if (msg.op == wire::kOpAck) {
    msg.kind = ServerMessage::Kind::kAck;
  } else if (msg.op == wire::kOpPong) {
    msg.kind = ServerMessage::Kind::kPong;
  } else if (msg.op == wire::kOpError) {
    msg.kind = ServerMessage::Kind::kError;
    // The code is required because callers can act on it; the message is only for display, so the
    // code stands in when it is missing.
    auto code = StringField(obj, wire::kFieldCode);
    if (!code) return Malformed("error without a string \"code\"");
    msg.errorCode = std::move(*code);
    msg.errorMessage = StringField(obj, wire::kFieldMessage).value_or(msg.errorCode);
  }
  // An op that matched no branch arrives here with kind still kOther and its name in msg.op, so a
  // server may send new ops without failing the client.
  return msg;
}

}  // namespace ostrel::client::detail
