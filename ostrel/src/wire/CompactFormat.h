#pragma once

// The compact encoding of the table protocol (docs/protocol.md, "The compact encoding"):
// the same messages as the JSON one, in binary WebSocket frames, each entry's path told once
// with a numeric id and its values then sent by id. What both ends share is here: the
// subprotocol names, the message kinds and record tags, and the byte-level writer and
// reader of its fields. Pure functions; the reader never reads past its input and never
// allocates on a length it reads.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ostrel/Value.h"

namespace ostrel::detail::wire {

/// The subprotocol a client offers for the compact encoding, and the one for asking for the
/// JSON encoding by name (offering none also gets JSON).
inline constexpr std::string_view kCompactSubprotocol = "ostrel.compact.v1";
inline constexpr std::string_view kJsonSubprotocol = "ostrel.json.v1";
/// Every subprotocol of this protocol starts so: an offer of another version is answered
/// with a refusal that names the ones this side speaks.
inline constexpr std::string_view kSubprotocolFamily = "ostrel.";

/// The first byte of every message.
enum class CompactKind : std::uint8_t {
  // server -> client
  kHello = 0x01,
  kSnapshot = 0x02,
  kUpdate = 0x03,
  kAck = 0x04,
  kValue = 0x05,
  kPong = 0x06,
  kError = 0x07,
  // client -> server
  kSubscribe = 0x41,
  kUnsubscribe = 0x42,
  kSet = 0x43,
  kGet = 0x44,
  kPersist = 0x45,
  kPing = 0x46,
};

/// Record tags of the entries in a snapshot, an update or a value reply. An announcement
/// (0x10, 0x11 when the entry is writable) gives an id its path; a value record (0x20 to
/// 0x2B) carries a value by id. A value record's low two bits are its type; bit 3 is the
/// entry's persistent mark; bit 2, in a set only, says that the mark is given.
inline constexpr std::uint8_t kTagAnnounce = 0x10;
inline constexpr std::uint8_t kTagWritable = 0x01;
inline constexpr std::uint8_t kTagValue = 0x20;
inline constexpr std::uint8_t kTagFalse = 0x00;
inline constexpr std::uint8_t kTagTrue = 0x01;
inline constexpr std::uint8_t kTagDouble = 0x02;
inline constexpr std::uint8_t kTagString = 0x03;
inline constexpr std::uint8_t kTagTypeBits = 0x03;
inline constexpr std::uint8_t kTagMarkGiven = 0x04;
inline constexpr std::uint8_t kTagPersistent = 0x08;

/// Appends the fields of a message to `out`.
void AppendByte(std::string& out, std::uint8_t byte);
/// Unsigned LEB128: seven bits a byte, least significant first, the high bit set on every
/// byte but the last; at most 10 bytes.
void AppendVarint(std::string& out, std::uint64_t value);
/// The IEEE 754 binary64 bits, little-endian: every double, NaN payloads included, exactly.
void AppendDouble(std::string& out, double value);
/// Its length in bytes as a varint, then the bytes.
void AppendBytes(std::string& out, std::string_view bytes);

/// A value record's tag for `value` (boolean, double or string), with the persistent mark.
std::uint8_t ValueTag(const Value& value, bool persistent);
/// A whole value record: its tag, the entry's id and the value's bytes.
void AppendValueRecord(std::string& out, std::uint64_t id, const Value& value, bool persistent);
/// An announcement of entry `id` at `path`.
void AppendAnnounce(std::string& out, std::uint64_t id, std::string_view path, bool writable);

/// Reads the fields of one message, front to back. Every read fails (returns false, and
/// leaves the reader failed) rather than go past the end.
class CompactReader {
 public:
  explicit CompactReader(std::string_view data) noexcept : m_data{data} {}

  bool Byte(std::uint8_t& out) noexcept;
  /// Fails on more than 10 bytes or a value beyond 64 bits.
  bool Varint(std::uint64_t& out) noexcept;
  bool Double(double& out) noexcept;
  /// A view into the message: its length is checked against what is left before it is used.
  bool Bytes(std::string_view& out) noexcept;
  /// The value of a value record with type bits `type`; null (and failed) when it cannot be
  /// read. A string's bytes are the caller's to check as UTF-8 (IsValidUtf8).
  std::shared_ptr<Value> ValueOfType(std::uint8_t type);

  bool AtEnd() const noexcept { return m_at == m_data.size(); }
  bool Failed() const noexcept { return m_failed; }
  /// What is left, for a message whose rest is a list of records.
  std::size_t Left() const noexcept { return m_data.size() - m_at; }

 private:
  bool Fail() noexcept {
    m_failed = true;
    return false;
  }

  std::string_view m_data;
  std::size_t m_at = 0;
  bool m_failed = false;
};

}  // namespace ostrel::detail::wire
