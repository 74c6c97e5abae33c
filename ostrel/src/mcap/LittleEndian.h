#pragma once

// The primitive field types of MCAP records, little-endian: integers, String (uint32 byte
// length, then the bytes) and length-prefixed Bytes. ByteWriter appends them to a buffer;
// ByteReader takes them from one and remembers whether any read ran past its end, so that a
// record's decoder reads every field and checks once.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ostrel::detail::mcap {

class ByteWriter {
 public:
  explicit ByteWriter(std::string& out) noexcept : m_out{out} {}

  void U8(std::uint8_t v) { m_out.push_back(static_cast<char>(v)); }
  void U16(std::uint16_t v) { Put(v, 2); }
  void U32(std::uint32_t v) { Put(v, 4); }
  void U64(std::uint64_t v) { Put(v, 8); }
  /// A String or uint32-length-prefixed Bytes.
  void String(std::string_view s) {
    U32(static_cast<std::uint32_t>(s.size()));
    Raw(s);
  }
  /// uint64-length-prefixed Bytes.
  void Bytes64(std::string_view s) {
    U64(s.size());
    Raw(s);
  }
  void Raw(std::string_view s) { m_out.append(s); }

  /// Reserves a uint32 length to be filled in by EndLength32 once what it covers is written;
  /// returns where it is.
  std::size_t BeginLength32() {
    U32(0);
    return m_out.size();
  }
  void EndLength32(std::size_t begin) { Patch(begin - 4, m_out.size() - begin, 4); }
  /// The same with a uint64 length.
  std::size_t BeginLength64() {
    U64(0);
    return m_out.size();
  }
  void EndLength64(std::size_t begin) { Patch(begin - 8, m_out.size() - begin, 8); }

 private:
  void Put(std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) {
      m_out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
  }
  void Patch(std::size_t at, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) {
      m_out[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
    }
  }

  std::string& m_out;
};

class ByteReader {
 public:
  explicit ByteReader(std::string_view in) noexcept : m_in{in} {}

  std::uint8_t U8() { return static_cast<std::uint8_t>(Get(1)); }
  std::uint16_t U16() { return static_cast<std::uint16_t>(Get(2)); }
  std::uint32_t U32() { return static_cast<std::uint32_t>(Get(4)); }
  std::uint64_t U64() { return Get(8); }
  /// A String or uint32-length-prefixed Bytes, viewing the reader's input.
  std::string_view String() { return Take(U32()); }
  /// uint64-length-prefixed Bytes.
  std::string_view Bytes64() { return Take(U64()); }
  /// The bytes not read yet, all of them.
  std::string_view Rest() { return Take(m_in.size() - m_pos); }

  /// Whether every read so far found its bytes.
  bool ok() const noexcept { return m_ok; }
  bool AtEnd() const noexcept { return m_pos == m_in.size(); }

 private:
  std::uint64_t Get(std::size_t bytes) {
    if (!m_ok || m_in.size() - m_pos < bytes) {
      m_ok = false;
      return 0;
    }
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < bytes; ++i) {
      v |= std::uint64_t{static_cast<unsigned char>(m_in[m_pos + i])} << (8 * i);
    }
    m_pos += bytes;
    return v;
  }
  std::string_view Take(std::uint64_t bytes) {
    if (!m_ok || m_in.size() - m_pos < bytes) {
      m_ok = false;
      return {};
    }
    const auto view = m_in.substr(m_pos, static_cast<std::size_t>(bytes));
    m_pos += static_cast<std::size_t>(bytes);
    return view;
  }

  std::string_view m_in;
  std::size_t m_pos = 0;
  bool m_ok = true;
};

}  // namespace ostrel::detail::mcap
