/*
 * Reads option values strictly and wraps those readings as CLI11 validators. Each number validator
 * parses the text, compares the result with inclusive bounds and words a refusal that quotes the
 * text as given. The name validator instead rewrites the text to the value behind the matched
 * name. The validators keep copies of their bounds and wording, so they can outlive the call that
 * made them.
 */
#include "OptionChecks.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

namespace korvane::cli {
namespace {

// Folds A to Z only, whatever the locale; other bytes, UTF-8 included, pass unchanged.
std::string Lower(std::string_view text) {
  std::string lower{text};
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  });
  return lower;
}

// The shortest text that reads back as `value`, for the bounds in messages ("0.001", "1").
std::string NumberText(double value) {
  char text[32];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
  return ec == std::errc{} ? std::string(text, end) : std::to_string(value);
}

std::string Refusal(std::string_view given, const std::string& what, const std::string& low,
                    const std::string& high) {
  return "'" + std::string{given} + "' is not " + what + " between " + low + " and " + high;
}

// from_chars reads no leading '+'; one is allowed before a digit or a '.'.
std::string_view WithoutPlus(std::string_view text) {
  // A '+' before another sign stays, so \"+-5\" is still refused by from_chars instead of being
  // read as -5. A lone \"+\" stays too and fails the same way.
  if (text.size() > 1 && text.front() == '+' && text[1] != '+' && text[1] != '-') {
    text.remove_prefix(1);
  }
  return text;
}

}  // namespace

std::optional<double> ParseFiniteNumber(std::string_view text) {
  const std::string_view digits = WithoutPlus(text);
  if (digits.empty()) return std::nullopt;
  // Decimal and exponent forms only: from_chars would also read "inf" and "nan".
  const bool plain = std::all_of(digits.begin(), digits.end(), [](char c) {
    return (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E';
  });
  if (!plain) return std::nullopt;
  double value = 0.0;
  const char* last = digits.data() + digits.size();
  const auto [end, ec] = std::from_chars(digits.data(), last, value, std::chars_format::general);
  // The character check lets malformed text such as \"1e\" through; from_chars reads 1 and stops
  // at the 'e', so `end != last` refuses it. \"1e999\" fails through `ec` as out of range.
  if (ec != std::errc{} || end != last || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<std::uint64_t> ParseWholeNumber(std::string_view text) {
  const std::string_view digits = WithoutPlus(text);
  if (digits.empty() || digits.front() < '0' || digits.front() > '9') return std::nullopt;
  std::uint64_t value = 0;
  const char* last = digits.data() + digits.size();
  const auto [end, ec] = std::from_chars(digits.data(), last, value);
  // \"2.5\" stops at the '.' and is refused rather than cut to 2; 18446744073709551616, one past
  // the maximum, sets `ec`.
  if (ec != std::errc{} || end != last) return std::nullopt;
  return value;
}

CLI::Validator NumberBetween(double low, double high, const std::string& what) {
  // CLI11 takes an empty result as acceptance and any other text as the error message.
  return CLI::Validator(
      [low, high, what](std::string& text) -> std::string {
        const auto value = ParseFiniteNumber(text);
        if (value && *value >= low && *value <= high) return {};
        return Refusal(text, what, NumberText(low), NumberText(high));
      },
      "");
}

CLI::Validator WholeNumberBetween(std::uint64_t low, std::uint64_t high, const std::string& what) {
  return CLI::Validator(
      [low, high, what](std::string& text) -> std::string {
        const auto value = ParseWholeNumber(text);
        if (value && *value >= low && *value <= high) return {};
        return Refusal(text, what, std::to_string(low), std::to_string(high));
      },
      "");
}

CLI::Validator OneOfNames(std::vector<std::pair<std::string, std::string>> choices,
                          const std::string& what) {
  std::vector<std::string> names;
  names.reserve(choices.size());
  for (const auto& choice : choices) names.push_back(choice.first);
  // Built before `choices` is moved into the lambda below, and once for all later refusals.
  const std::string accepted = AlternativesText(names);
  return CLI::Validator(
      [choices = std::move(choices), what, accepted](std::string& text) -> std::string {
        const std::string lower = Lower(text);
        for (const auto& [name, value] : choices) {
          if (Lower(name) == lower) {
            // CLI11 passes the validator's argument by reference, so this replaces what the option
            // goes on to convert. Where two names differ only in case, the first one wins.
            text = value;
            return {};
          }
        }
        return "'" + text + "' is not " + what + ": give " + accepted;
      },
      "");
}

std::string AlternativesText(const std::vector<std::string>& items) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // With three items, i = 1 adds \", \" and i = 2, the last, adds \" or \"; two items get only
    // \" or \". One item stands alone, and an empty list gives empty text.
    if (i != 0) text += i + 1 == items.size() ? " or " : ", ";
    text += items[i];
  }
  return text;
}

}  // namespace korvane::cli
