/*
 * Writes the client's requests as compact binary frames and reads the server's frames back into
 * ServerMessage. The encoders keep no state: each writes a kind byte, the request id and then the
 * fields of the operation. The decoder does keep state, a table from entry id to path that
 * announcement records fill and later value records use, so one decoder has to read all messages
 * of one connection in order. Known kinds are checked strictly, and a frame that is cut short, too
 * long or out of order becomes a kProtocol error.
 */
#include "client/CompactProtocol.h"

#include <limits>

#include "wire/CompactFormat.h"
#include "wire/ProtocolLimits.h"
#include "wire/Utf8.h"
#include "wire/Vocabulary.h"

namespace ostrel::client::detail {
namespace {

namespace wire = ostrel::detail::wire;
using wire::AppendByte;
using wire::AppendBytes;
using wire::AppendVarint;
using wire::CompactKind;
using wire::CompactReader;
using Kind = ServerMessage::Kind;

// The start common to all requests. Decode reads the same order, kind byte first and id second,
// from the replies that carry an id.
std::string Head(CompactKind kind, std::uint64_t id) {
  std::string out;
  AppendByte(out, static_cast<std::uint8_t>(kind));
  AppendVarint(out, id);
  return out;
}

std::string WithPath(CompactKind kind, std::uint64_t id, std::string_view path) {
  std::string out = Head(kind, id);
  AppendBytes(out, path);
  return out;
}

Error Malformed(std::string message) {
  return Error{ErrorKind::kProtocol, {}, "server sent an invalid message: " + std::move(message)};
}

// A message's id as the JSON one is read: a signed 64-bit number.
std::optional<std::int64_t> IdOf(std::uint64_t id) {
  // Compared before the cast, which would turn larger ids negative: 9223372036854775807 is
  // accepted, 9223372036854775808 gives no id.
  if (id > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(id);
}

// The empty name marks a kind that the server is not expected to send, including the client's own
// requests such as kSubscribe. Decode relies on it to recognise such messages.
const char* OpName(CompactKind kind) {
  switch (kind) {
    case CompactKind::kHello:
      return "hello";
    case CompactKind::kSnapshot:
      return "snapshot";
    case CompactKind::kUpdate:
      return "update";
    case CompactKind::kAck:
      return "ack";
    case CompactKind::kValue:
      return "value";
    case CompactKind::kPong:
      return "pong";
    case CompactKind::kError:
      return "error";
    default:
      return "";
  }
}

// Clamps instead of cutting off high bits. Where size_t has 32 bits, a limit of 5000000000 becomes
// 4294967295 and not 705032704.
std::size_t AsSize(std::uint64_t value) {
  return value > std::numeric_limits<std::size_t>::max() ? std::numeric_limits<std::size_t>::max()
                                                         : static_cast<std::size_t>(value);
}

}  // namespace

std::string EncodeCompactSubscribe(std::uint64_t id, std::string_view prefix) {
  return WithPath(CompactKind::kSubscribe, id, prefix);
}

std::string EncodeCompactUnsubscribe(std::uint64_t id, std::string_view prefix) {
  return WithPath(CompactKind::kUnsubscribe, id, prefix);
}

std::string EncodeCompactSet(std::uint64_t id, std::string_view path, const Value& value,
                             std::optional<bool> persistent) {
  std::string out = WithPath(CompactKind::kSet, id, path);
  // A missing `persistent` and a false one give the same tag here; kTagMarkGiven, set below, is
  // what tells them apart.
  std::uint8_t tag = wire::ValueTag(value, persistent.value_or(false));
  if (persistent) tag |= wire::kTagMarkGiven;
  AppendByte(out, tag);
  // Only doubles and strings add bytes. For a boolean the tag is the whole value.
  if (value.IsDouble()) wire::AppendDouble(out, value.GetDouble());
  if (value.IsString()) AppendBytes(out, value.GetString());
  return out;
}

std::string EncodeCompactPersist(std::uint64_t id, std::string_view path, bool persistent) {
  std::string out = WithPath(CompactKind::kPersist, id, path);
  AppendByte(out, persistent ? 1 : 0);
  return out;
}

std::string EncodeCompactGet(std::uint64_t id, std::string_view path) {
  return WithPath(CompactKind::kGet, id, path);
}

std::string EncodeCompactPing(std::uint64_t id) { return Head(CompactKind::kPing, id); }

// Reads the kind, then the id where the kind has one, then the fields. The strings are copied out
// of `message`, so the result does not depend on its buffer.
Result<ServerMessage> CompactDecoder::Decode(std::string_view message) {
  CompactReader in{message};
  std::uint8_t first = 0;
  if (!in.Byte(first)) return Malformed("an empty binary message");
  const auto kind = static_cast<CompactKind>(first);
  ServerMessage msg;
  msg.op = OpName(kind);
  // An unknown kind is not an error: the message comes back with an op such as "kind 200" and
  // nothing more read, and the caller decides what to do with it.
  if (msg.op.empty()) {
    msg.op = "kind " + std::to_string(first);
    return msg;
  }
  const auto cut = [&msg](const char* field) {
    return Malformed(msg.op + " cut short in its " + field);
  };
  // Hello and update carry no id. An error may or may not have one, so its case reads a flag byte
  // first.
  const bool hasId = kind == CompactKind::kSnapshot || kind == CompactKind::kAck ||
                     kind == CompactKind::kValue || kind == CompactKind::kPong;
  if (hasId) {
    std::uint64_t id = 0;
    if (!in.Varint(id)) return cut("id");
    msg.id = IdOf(id);
    if (!msg.id) return Malformed(msg.op + " with an id beyond a signed 64-bit number");
  }
  switch (kind) {
    case CompactKind::kHello: {
      msg.kind = Kind::kHello;
      std::uint64_t protocol = 0;
      std::string_view server;
      std::uint64_t values[5] = {};
      // The order of these reads is the order of the fields in the frame, with the update rate
      // between the client id and the four limits. Each read moves the reader on, so they cannot
      // be rearranged.
      if (!in.Varint(protocol) || !in.Bytes(server) || !in.Varint(values[0]) ||
          !in.Double(msg.hello.updateRate) || !in.Varint(values[1]) || !in.Varint(values[2]) ||
          !in.Varint(values[3]) || !in.Varint(values[4])) {
        return cut("fields");
      }
      // Compared in 64 bits, so that a huge number cannot be narrowed into a matching version.
      if (protocol != static_cast<std::uint64_t>(wire::kProtocolVersion)) {
        return Error{ErrorKind::kProtocol,
                     {},
                     "server speaks protocol " + std::to_string(protocol) +
                         ", this client speaks " + std::to_string(wire::kProtocolVersion)};
      }
      if (!wire::IsValidUtf8(server)) return Malformed("hello whose server name is not UTF-8");
      msg.hello.protocol = wire::kProtocolVersion;
      msg.hello.server = std::string{server};
      msg.hello.clientId = values[0];
      // The compact hello carries no list of types, so the list is filled in here.
      msg.hello.types = {"boolean", "double", "string"};
      msg.hello.limits.maxMessageBytes = AsSize(values[1]);
      msg.hello.limits.maxEntries = AsSize(values[2]);
      msg.hello.limits.maxSubscriptions = AsSize(values[3]);
      msg.hello.limits.maxClients = AsSize(values[4]);
      break;
    }
    case CompactKind::kAck:
      msg.kind = Kind::kAck;
      break;
    case CompactKind::kPong:
      msg.kind = Kind::kPong;
      break;
    case CompactKind::kError: {
      msg.kind = Kind::kError;
      std::uint8_t withId = 0;
      // The flag has to be 0 or 1; another value is refused, since it would leave open whether an
      // id follows.
      if (!in.Byte(withId) || withId > 1) return cut("id");
      if (withId == 1) {
        std::uint64_t id = 0;
        if (!in.Varint(id)) return cut("id");
        msg.id = IdOf(id);
        if (!msg.id) return Malformed("error with an id beyond a signed 64-bit number");
      }
      std::string_view code;
      std::string_view text;
      if (!in.Bytes(code) || !in.Bytes(text)) return cut("code or message");
      if (!wire::IsValidUtf8(code) || !wire::IsValidUtf8(text))
        return Malformed("error that is not UTF-8");
      msg.errorCode = std::string{code};
      // An error without a text shows its code, so errorMessage is empty only if both are.
      msg.errorMessage = text.empty() ? msg.errorCode : std::string{text};
      break;
    }
    // All three kinds hold a list of records up to the end of the frame. Only a snapshot has a
    // prefix before it.
    case CompactKind::kSnapshot:
    case CompactKind::kUpdate:
    case CompactKind::kValue: {
      msg.kind = kind == CompactKind::kSnapshot ? Kind::kSnapshot
                 : kind == CompactKind::kUpdate ? Kind::kUpdate
                                                : Kind::kValue;
      if (kind == CompactKind::kSnapshot) {
        std::string_view prefix;
        if (!in.Bytes(prefix)) return cut("prefix");
        if (!wire::IsValidUtf8(prefix)) return Malformed("snapshot whose prefix is not UTF-8");
        msg.prefix = std::string{prefix};
      }
      // Writability comes with an announcement; the value record after it carries it.
      bool announced = false;  // the record before was the announcement of `announcedId`
      std::uint64_t announcedId = 0;
      // Keeps its value after use, but is read only while `announced` is true.
      bool writable = false;
      // For example, an announcement of id 5 with path "sim/a" followed by a value of id 5 gives
      // one entry with path and writability. A later update needs only the value record of id 5,
      // and the path comes from m_paths.
      while (!in.AtEnd()) {
        std::uint8_t tag = 0;
        std::uint64_t id = 0;
        if (!in.Byte(tag) || !in.Varint(id)) return cut("records");
        // An announcement must be followed directly by the value of the same id: after announcing
        // 5, both another announcement and a value of 6 are refused. The mask 0xFE ignores the
        // lowest bit, so that an announcement is recognised whichever way that bit is set.
        if (announced && ((tag & 0xFE) == wire::kTagAnnounce || id != announcedId)) {
          return Malformed("an announcement of entry id " + std::to_string(announcedId) +
                           " not followed by its value");
        }
        if ((tag & 0xFE) == wire::kTagAnnounce) {
          std::string_view path;
          if (!in.Bytes(path)) return cut("records");
          if (!wire::IsValidUtf8(path)) return Malformed("an entry path that is not UTF-8");
          // Kept for the later messages of the connection. Announcing an id again replaces its
          // path.
          m_paths[id] = std::string{path};
          announced = true;
          announcedId = id;
          writable = (tag & wire::kTagWritable) != 0;
          continue;
        }
        // The upper four bits have to mark a value record. kTagMarkGiven belongs to the client's
        // set request and is refused in a record from the server.
        if ((tag & 0xF0) != wire::kTagValue || (tag & wire::kTagMarkGiven) != 0) {
          return Malformed("unknown record tag " + std::to_string(tag));
        }
        // Without an announcement there is no path to report the value under.
        const auto known = m_paths.find(id);
        if (known == m_paths.end()) {
          return Malformed("a value of entry id " + std::to_string(id) + ", never announced");
        }
        EntryValue entry;
        entry.path = known->second;
        entry.value = in.ValueOfType(tag & wire::kTagTypeBits);
        // A null value means that its bytes could not be read as the type in the tag.
        if (!entry.value) return cut("records");
        if (entry.value->IsString() && !wire::IsValidUtf8(entry.value->GetString())) {
          return Malformed("entry " + entry.path + " has a string value that is not UTF-8");
        }
        entry.type = entry.value->type();
        entry.persistent = (tag & wire::kTagPersistent) != 0;
        // A value without an announcement says nothing about writability, so the field keeps its
        // initial state.
        if (announced) entry.writable = writable;
        announced = false;
        msg.entries.push_back(std::move(entry));
      }
      // The check inside the loop needs a following record; this one catches an announcement at
      // the very end of the frame.
      if (announced) return Malformed(msg.op + " announcing an entry without its value");
      // A value reply holds exactly one entry, which moves to `value`, where Client::Get reads it;
      // `entries` is left empty.
      if (msg.kind == Kind::kValue) {
        if (msg.entries.size() != 1) return Malformed("value reply without exactly one entry");
        msg.value = std::move(msg.entries.front());
        msg.entries.clear();
      }
      // The loop has read to the end, so the check for leftover bytes below is not needed here.
      return msg;
    }
    default:
      break;
  }
  // Hello, ack, pong and error have a fixed set of fields, so anything after them makes the frame
  // invalid.
  if (!in.AtEnd()) return Malformed(msg.op + " followed by bytes too many");
  return msg;
}

}  // namespace ostrel::client::detail
