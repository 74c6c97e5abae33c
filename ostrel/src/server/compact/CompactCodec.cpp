/*
 * Turns binary messages into requests and answers into binary messages. Decoding walks one reader
 * over the message: kind byte, request id, the fields that kind needs, then a check that nothing
 * is left; the first failure ends it with a RequestError. Each encoder starts a string with its
 * kind byte, replies put the request id next, and the fields follow by position, without names.
 * Only UpdateBuilder keeps anything between calls: Add grows one message until Finish hands it
 * out.
 */
#include "server/compact/CompactCodec.h"

#include <charconv>

#include "wire/CompactFormat.h"
#include "wire/Paths.h"
#include "wire/ProtocolLimits.h"
#include "wire/Utf8.h"

namespace ostrel::detail::server::compact {
namespace {

using wire::AppendAnnounce;
using wire::AppendByte;
using wire::AppendBytes;
using wire::AppendValueRecord;
using wire::AppendVarint;
using wire::CompactKind;
using wire::CompactReader;

RequestError Refuse(ErrorCode code, std::string id, std::string message) {
  return RequestError{code, std::move(id), std::move(message)};
}

// The start of a message of kind `kind`.
std::string Start(CompactKind kind) {
  std::string out;
  AppendByte(out, static_cast<std::uint8_t>(kind));
  return out;
}

// A reply's request id, from the decimal text the request carries (empty: 0, which only a
// reply to a request without an id could carry, and a compact request always has one).
std::uint64_t IdOf(std::string_view id) {
  // from_chars leaves the value untouched when it cannot parse a number, so this 0 is what empty
  // text yields.
  std::uint64_t value = 0;
  std::from_chars(id.data(), id.data() + id.size(), value);
  return value;
}

std::string StartReply(CompactKind kind, std::string_view id) {
  std::string out = Start(kind);
  AppendVarint(out, IdOf(id));
  return out;
}

// The default stands for ping: DecodeRequest turns unknown kinds away before it asks for a name.
const char* KindName(CompactKind kind) {
  switch (kind) {
    case CompactKind::kSubscribe:
      return "subscribe";
    case CompactKind::kUnsubscribe:
      return "unsubscribe";
    case CompactKind::kSet:
      return "set";
    case CompactKind::kGet:
      return "get";
    case CompactKind::kPersist:
      return "persist";
    default:
      return "ping";
  }
}

// A path or prefix field: UTF-8, normalised, and by the path rules.
bool ReadPath(CompactReader& in, bool prefix, std::string& out, std::optional<RequestError>& error,
              const std::string& id) {
  std::string_view raw;
  // False with `error` unset means the bytes ran out; false with `error` set means the path itself
  // was refused. The caller picks its answer by that difference.
  if (!in.Bytes(raw)) return false;
  if (!wire::IsValidUtf8(raw)) {
    error =
        Refuse(ErrorCode::kBadPath, id, std::string{prefix ? "prefix" : "path"} + " is not UTF-8");
    return false;
  }
  // Normalised before the check, so the path rules judge the very text the request keeps.
  out = wire::NormalizePath(raw);
  if (auto bad = wire::CheckPath(out, prefix)) {
    error = Refuse(ErrorCode::kBadPath, id, *bad);
    return false;
  }
  return true;
}

}  // namespace

std::variant<Request, RequestError> DecodeRequest(std::string_view message) {
  CompactReader in{message};
  std::uint8_t first = 0;
  // No id has been read at this point, so the error carries an empty one and EncodeError writes it
  // without an id.
  if (!in.Byte(first)) return Refuse(ErrorCode::kBadMessage, {}, "empty message");
  const auto kind = static_cast<CompactKind>(first);
  Request req;
  switch (kind) {
    case CompactKind::kSubscribe:
      req.op = Op::kSubscribe;
      break;
    case CompactKind::kUnsubscribe:
      req.op = Op::kUnsubscribe;
      break;
    case CompactKind::kSet:
      req.op = Op::kSet;
      break;
    case CompactKind::kGet:
      req.op = Op::kGet;
      break;
    case CompactKind::kPersist:
      req.op = Op::kPersist;
      break;
    case CompactKind::kPing:
      req.op = Op::kPing;
      break;
    default:
      return Refuse(ErrorCode::kUnknownOp, {},
                    "unknown message kind " + std::to_string(first) +
                        " (use 0x41 to 0x46: subscribe, unsubscribe, set, get, persist, ping)");
  }
  const std::string what = KindName(kind);
  std::uint64_t id = 0;
  if (!in.Varint(id)) return Refuse(ErrorCode::kBadMessage, {}, what + " without a request id");
  // Kept as decimal text because Request is shared by the encodings; IdOf turns it back for the
  // reply, so 300 becomes "300" and then the varint 300 again.
  req.id = std::to_string(id);
  std::optional<RequestError> error;
  // Captures by reference, so it sees an error ReadPath sets later. That error wins; without one
  // the field was simply cut short.
  const auto cut = [&](const char* field) {
    return error ? std::move(*error)
                 : Refuse(ErrorCode::kBadMessage, req.id, what + " cut short in its " + field);
  };
  switch (req.op) {
    case Op::kSubscribe:
    case Op::kUnsubscribe:
      if (!ReadPath(in, true, req.prefix, error, req.id)) return cut("prefix");
      break;
    case Op::kGet:
      if (!ReadPath(in, false, req.path, error, req.id)) return cut("path");
      break;
    case Op::kPersist: {
      if (!ReadPath(in, false, req.path, error, req.id)) return cut("path");
      std::uint8_t flag = 0;
      if (!in.Byte(flag)) return cut("persistent flag");
      if (flag > 1) {
        return Refuse(ErrorCode::kBadMessage, req.id, "persistent flag must be 0 or 1");
      }
      req.persistent = flag == 1;
      break;
    }
    case Op::kSet: {
      if (!ReadPath(in, false, req.path, error, req.id)) return cut("path");
      std::uint8_t tag = 0;
      if (!in.Byte(tag)) return cut("value");
      // The high four bits must mark a value; the low four carry the type and the persistent bits,
      // read separately below.
      if ((tag & 0xF0) != wire::kTagValue) {
        return Refuse(ErrorCode::kUnknownType, req.id,
                      "unknown value tag " + std::to_string(tag) +
                          " (use 0x20 false, 0x21 true, 0x22 double, 0x23 string)");
      }
      // Without the mark bit `persistent` stays empty, which differs from false: the request then
      // says nothing about the flag.
      if ((tag & wire::kTagMarkGiven) != 0) req.persistent = (tag & wire::kTagPersistent) != 0;
      req.value = in.ValueOfType(tag & wire::kTagTypeBits);
      if (!req.value) return cut("value");
      if (req.value->IsString() && !wire::IsValidUtf8(req.value->GetString())) {
        return Refuse(ErrorCode::kBadValue, req.id, "a string value must be UTF-8");
      }
      break;
    }
    case Op::kPing:
      break;
  }
  // Leftover bytes refuse the whole request, even if every field was good: a ping with two bytes
  // after its id gets "ping followed by 2 bytes too many".
  if (!in.AtEnd()) {
    return Refuse(ErrorCode::kBadMessage, req.id,
                  what + " followed by " + std::to_string(in.Left()) + " bytes too many");
  }
  return req;
}

std::string EncodeHello(const HelloInfo& hello) {
  std::string out = Start(CompactKind::kHello);
  AppendVarint(out, wire::kProtocolVersion);
  AppendBytes(out, hello.server);
  AppendVarint(out, hello.clientId);
  wire::AppendDouble(out, hello.updateRate);
  AppendVarint(out, wire::kMaxMessageBytes);
  AppendVarint(out, hello.maxEntries);
  AppendVarint(out, hello.maxSubscriptions);
  AppendVarint(out, hello.maxClients);
  return out;
}

std::string EncodeSnapshot(std::string_view id, std::string_view prefix,
                           const std::vector<EntryInfo>& entries,
                           const std::vector<std::uint32_t>& indices) {
  std::string out = StartReply(CompactKind::kSnapshot, id);
  AppendBytes(out, prefix);
  // No count precedes the records, so an entry without a value can be left out. The index must
  // still advance with it, since indices[i] belongs to entries[i].
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const EntryInfo& e = entries[i];
    if (!e.value) continue;
    // The announcement ties the index to the path and comes first, because the value record after
    // it names the entry by index alone.
    AppendAnnounce(out, indices[i], e.name, (e.listenerFlags & kNotifyRemote) != 0);
    AppendValueRecord(out, indices[i], *e.value, e.persistent);
  }
  return out;
}

std::string EncodeAck(std::string_view id) { return StartReply(CompactKind::kAck, id); }

std::string EncodePong(std::string_view id) { return StartReply(CompactKind::kPong, id); }

std::string EncodeError(const RequestError& error) {
  std::string out = Start(CompactKind::kError);
  // A byte tells whether an id follows. An id of 0 could not stand for "none", as a client may
  // send 0 itself.
  AppendByte(out, error.id.empty() ? 0 : 1);
  if (!error.id.empty()) AppendVarint(out, IdOf(error.id));
  AppendBytes(out, ErrorCodeName(error.code));
  AppendBytes(out, error.message);
  return out;
}

std::string EncodeValueReply(std::string_view id, const EntryAnswer& entry) {
  std::string out = StartReply(CompactKind::kValue, id);
  AppendAnnounce(out, entry.index, entry.path, entry.writable);
  // The answer's value must not be null here; unlike EncodeSnapshot, nothing checks it.
  AppendValueRecord(out, entry.index, *entry.value, entry.persistent);
  return out;
}

void UpdateBuilder::Add(std::uint32_t index, std::string_view path, const Value& value,
                        std::optional<bool> writable, bool persistent) {
  // The first Add writes the kind byte, so empty text means that no entry has been added since the
  // last Finish.
  if (m_text.empty()) AppendByte(m_text, static_cast<std::uint8_t>(CompactKind::kUpdate));
  if (writable) AppendAnnounce(m_text, index, path, *writable);
  AppendValueRecord(m_text, index, value, persistent);
}

std::string UpdateBuilder::Finish() {
  std::string out = std::move(m_text);
  // With nothing added the result is still a message, made of the kind byte alone.
  if (out.empty()) AppendByte(out, static_cast<std::uint8_t>(CompactKind::kUpdate));
  // A moved-from string has unspecified content; clearing it lets the next Add see an empty text
  // and write the kind byte again.
  m_text.clear();
  return out;
}

}  // namespace ostrel::detail::server::compact
