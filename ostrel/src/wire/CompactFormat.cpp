/*
 * Turns the fields of compact messages into bytes and back. The Append functions add to the end of
 * the caller's string; a record is its tag, then the id, then the payload. CompactReader walks the
 * same layout with one cursor, so fields must be read in the order written. Its first failure
 * sticks: every later read fails too, so a caller may check once after several reads.
 */
#include "wire/CompactFormat.h"

#include <cstring>

namespace ostrel::detail::wire {

void AppendByte(std::string& out, std::uint8_t byte) { out.push_back(static_cast<char>(byte)); }

void AppendVarint(std::string& out, std::uint64_t value) {
  // 300 becomes 0xAC 0x02: the low seven bits 0x2C with the high bit set, then 2. Zero skips the
  // loop and still takes one byte.
  while (value >= 0x80) {
    out.push_back(static_cast<char>(static_cast<std::uint8_t>(value) | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<char>(value));
}

void AppendDouble(std::string& out, double value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  // Shifting the bits out keeps the byte order the same on every host.
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>(bits >> (8 * i)));
}

void AppendBytes(std::string& out, std::string_view bytes) {
  AppendVarint(out, bytes.size());
  out.append(bytes);
}

// A persistent double gives 0x20 | 0x08 | 0x02 = 0x2A.
std::uint8_t ValueTag(const Value& value, bool persistent) {
  std::uint8_t tag = kTagValue | (persistent ? kTagPersistent : 0);
  switch (value.type()) {
    case OSTREL_BOOLEAN:
      return tag | (value.GetBoolean() ? kTagTrue : kTagFalse);
    case OSTREL_DOUBLE:
      return tag | kTagDouble;
    default:
      return tag | kTagString;
  }
}

void AppendValueRecord(std::string& out, std::uint64_t id, const Value& value, bool persistent) {
  AppendByte(out, ValueTag(value, persistent));
  AppendVarint(out, id);
  // A boolean adds nothing after the id, since its tag already holds it.
  if (value.IsDouble()) AppendDouble(out, value.GetDouble());
  if (value.IsString()) AppendBytes(out, value.GetString());
}

void AppendAnnounce(std::string& out, std::uint64_t id, std::string_view path, bool writable) {
  AppendByte(out, kTagAnnounce | (writable ? kTagWritable : 0));
  AppendVarint(out, id);
  AppendBytes(out, path);
}

bool CompactReader::Byte(std::uint8_t& out) noexcept {
  if (m_failed || m_at >= m_data.size()) return Fail();
  out = static_cast<std::uint8_t>(m_data[m_at++]);
  return true;
}

bool CompactReader::Varint(std::uint64_t& out) noexcept {
  std::uint64_t value = 0;
  for (int shift = 0; shift < 70; shift += 7) {
    std::uint8_t byte = 0;
    if (!Byte(byte)) return false;
    // The tenth byte holds the 64th bit alone.
    if (shift == 63 && byte > 1) return Fail();
    value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) {
      out = value;
      return true;
    }
  }
  return Fail();
}

bool CompactReader::Double(double& out) noexcept {
  if (m_failed || m_data.size() - m_at < 8) return Fail();
  std::uint64_t bits = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    bits |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(m_data[m_at + i])) << (8 * i);
  }
  m_at += 8;
  std::memcpy(&out, &bits, sizeof out);
  return true;
}

bool CompactReader::Bytes(std::string_view& out) noexcept {
  std::uint64_t length = 0;
  if (!Varint(length)) return false;
  // The subtraction cannot wrap, as m_at never passes the size; m_at + length could, for a huge
  // length.
  if (length > m_data.size() - m_at) return Fail();
  out = m_data.substr(m_at, static_cast<std::size_t>(length));
  m_at += static_cast<std::size_t>(length);
  return true;
}

std::shared_ptr<Value> CompactReader::ValueOfType(std::uint8_t type) {
  switch (type & kTagTypeBits) {
    case kTagFalse:
    case kTagTrue:
      // A boolean reads no bytes, so an earlier failure has to be checked for here.
      return m_failed ? nullptr : Value::MakeBoolean((type & kTagTypeBits) == kTagTrue);
    case kTagDouble: {
      double d = 0.0;
      return Double(d) ? Value::MakeDouble(d) : nullptr;
    }
    default: {
      std::string_view text;
      return Bytes(text) ? Value::MakeString(text) : nullptr;
    }
  }
}

}  // namespace ostrel::detail::wire
