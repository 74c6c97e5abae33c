/*
 * Turns a double into text and back without losing a bit, including a NaN's sign and fraction,
 * which ordinary number text drops. AppendExactDouble hands non-NaN values to the wire formatter
 * and spells NaNs itself; ReadExactDouble sorts the text into infinity, NaN or decimal number.
 */
#include "persistence/DoubleText.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include "wire/ValueJson.h"

namespace ostrel::detail::persistence {
namespace {

constexpr std::uint64_t kSignBit = std::uint64_t{1} << 63;
constexpr std::uint64_t kExponentBits = std::uint64_t{0x7FF} << 52;
constexpr std::uint64_t kFractionBits = (std::uint64_t{1} << 52) - 1;
// The fraction of the quiet NaN that arithmetic and std::numeric_limits produce.
constexpr std::uint64_t kQuietFraction = std::uint64_t{1} << 51;

constexpr std::string_view kNaN = "NaN";
constexpr std::string_view kInfinity = "Infinity";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Whether `text` is a decimal number: -?D+(.D+)?([eE][+-]?D+)?
bool IsDecimalNumber(std::string_view text) {
  std::size_t i = 0;
  const auto digits = [&] {
    const std::size_t start = i;
    while (i < text.size() && IsDigit(text[i])) ++i;
    return i > start;
  };
  if (i < text.size() && text[i] == '-') ++i;
  if (!digits()) return false;
  if (i < text.size() && text[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (!digits()) return false;
  }
  // Leftover characters fail the whole text: "1.5x" stops at 3 of 4.
  return i == text.size();
}

// Reads "NaN" or "NaN(0x<hex>)" (the sign already taken off) into a NaN's bits.
std::optional<double> ReadNaN(std::string_view text, bool negative) {
  text.remove_prefix(kNaN.size());
  std::uint64_t fraction = kQuietFraction;
  if (!text.empty()) {
    // "(0x)" has 4 characters, so the minimum of 5 guarantees a hex digit.
    if (!text.starts_with("(0x") || !text.ends_with(')') || text.size() < 5) return std::nullopt;
    const std::string_view hex = text.substr(3, text.size() - 4);
    const auto [end, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), fraction, 16);
    if (ec != std::errc{} || end != hex.data() + hex.size()) return std::nullopt;
    // Zero would be an infinity; more than 52 bits no fraction holds.
    if (fraction == 0 || fraction > kFractionBits) return std::nullopt;
  }
  // An exponent of all ones with a nonzero fraction is a NaN: "NaN(0x1)" becomes
  // 0x7FF0000000000001.
  return std::bit_cast<double>((negative ? kSignBit : 0) | kExponentBits | fraction);
}

}  // namespace

void AppendExactDouble(std::string& out, double value) {
  if (!std::isnan(value)) {
    wire::AppendDoubleText(out, value, wire::IntegralForm::kMarked);
    return;
  }
  const auto bits = std::bit_cast<std::uint64_t>(value);
  if (bits & kSignBit) out += '-';
  out += kNaN;
  const std::uint64_t fraction = bits & kFractionBits;
  // Plain "NaN" stands for this fraction, which is also ReadNaN's default; the two must stay the
  // same.
  if (fraction == kQuietFraction) return;
  // A 52-bit fraction takes at most 13 hex digits, so to_chars cannot run out of room.
  char hex[16];
  const auto end = std::to_chars(hex, hex + sizeof hex, fraction, 16).ptr;
  out += "(0x";
  out.append(hex, end);
  out += ')';
}

std::optional<double> ReadExactDouble(std::string_view text) {
  const bool negative = text.starts_with('-');
  const std::string_view unsigned_text = negative ? text.substr(1) : text;
  if (unsigned_text == kInfinity) {
    return negative ? -std::numeric_limits<double>::infinity()
                    : std::numeric_limits<double>::infinity();
  }
  if (unsigned_text.starts_with(kNaN)) return ReadNaN(unsigned_text, negative);
  // std::from_chars alone would also take "inf", "nan", ".5" and "1.", which this format refuses.
  if (!IsDecimalNumber(text)) return std::nullopt;
  // std::from_chars rounds correctly, so the shortest form reads back bit for bit.
  double value = 0.0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A number too large for a double, such as "1e999", fails here and does not become infinity.
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace ostrel::detail::persistence
