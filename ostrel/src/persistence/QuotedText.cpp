/*
 * Turns raw bytes into one-line quoted text and back. Writing copies readable characters, whole
 * UTF-8 sequences included, and falls back to hex escapes for the rest. Reading undoes this and
 * consumes its input only on success, so a caller can take one quoted text after another from the
 * same view. Error messages show the offending text through the same writer, which keeps them on
 * one line.
 */
#include "persistence/QuotedText.h"

#include <cstddef>

#include "wire/Utf8.h"

namespace ostrel::detail::persistence {
namespace {

constexpr char kHex[] = "0123456789abcdef";

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Always two digits, so the reader knows where the escape ends even when another hex digit
// follows: byte 0x1B becomes \x1b.
void AppendHexByte(std::string& out, unsigned char byte) {
  out += "\\x";
  out += kHex[byte >> 4];
  out += kHex[byte & 0x0F];
}

}  // namespace

void AppendQuoted(std::string& out, std::string_view bytes) {
  out += '"';
  for (std::size_t i = 0; i < bytes.size();) {
    const char c = bytes[i];
    // Plain char may be signed; bytes from 0x80 up would then be negative and pass the test for
    // below 0x20.
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          AppendHexByte(out, byte);
        } else if (byte < 0x80) {
          out += c;
        } else if (const std::size_t length = wire::Utf8CharLength(bytes, i)) {
          out.append(bytes.substr(i, length));
          // The whole character is consumed here, so the ++i after the switch must be skipped.
          i += length;
          continue;
        } else {
          AppendHexByte(out, byte);
        }
    }
    ++i;
  }
  out += '"';
}

// On an error `rest` is left as it was. Bytes from 0x80 up are taken without a UTF-8 check.
Result<std::string> ReadQuoted(std::string_view& rest) {
  std::string bytes;
  if (rest.empty() || rest.front() != '"') {
    return Error{"expected a double quote"};
  }
  std::size_t i = 1;
  for (;;) {
    if (i >= rest.size()) {
      return Error{"the quoted text has no closing quote"};
    }
    const char c = rest[i];
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"') break;
    if (byte < 0x20 || byte == 0x7F) {
      std::string escape;
      AppendHexByte(escape, byte);
      return Error{"a control character stands unescaped in quoted text (write it as " + escape +
                   ")"};
    }
    if (c != '\\') {
      bytes += c;
      ++i;
      continue;
    }
    if (i + 1 >= rest.size()) {
      return Error{"a backslash ends the line"};
    }
    const char escaped = rest[i + 1];
    i += 2;
    switch (escaped) {
      case '"':
      case '\\':
        bytes += escaped;
        continue;
      case 'n':
        bytes += '\n';
        continue;
      case 'r':
        bytes += '\r';
        continue;
      case 't':
        bytes += '\t';
        continue;
      case 'x': {
        const int high = i < rest.size() ? HexDigit(rest[i]) : -1;
        const int low = i + 1 < rest.size() ? HexDigit(rest[i + 1]) : -1;
        if (high < 0 || low < 0) {
          return Error{"bad escape: \\x takes two hex digits"};
        }
        // For \x1b: 1 * 16 + 11 = 27.
        bytes += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
      default: {
        std::string shown{"\\"};
        shown += escaped;
        return Error{"bad escape " + ShownText(shown) + R"( (known: \" \\ \n \r \t \xHH))"};
      }
    }
  }
  rest.remove_prefix(i + 1);
  return bytes;
}

std::string ShownText(std::string_view text, std::size_t limit) {
  std::string out;
  if (text.size() <= limit) {
    AppendQuoted(out, text);
    return out;
  }
  // text[limit] exists, since the text is longer than the limit. With limit 40 and a two-byte
  // character at 39 and 40, the cut moves back to 39. Escapes are added after the cut, so the
  // result can exceed the limit.
  std::size_t cut = limit;
  // Never cut inside a UTF-8 sequence, so that the cut text keeps its characters.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  AppendQuoted(out, text.substr(0, cut));
  out += "...";
  return out;
}

}  // namespace ostrel::detail::persistence
