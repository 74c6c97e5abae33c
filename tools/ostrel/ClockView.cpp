/*
 * Turns entries of the clock table into a ClockView, and the view into text. ApplyClockUpdate maps
 * paths to fields; ReadClock runs it on a fresh view, and callers run it again on a view they hold
 * to bring in later changes. ParseSteps stands apart and checks a step count typed by the user.
 */
#include "ClockView.h"

#include <cmath>
#include <cstdio>

#include "OptionChecks.h"
#include "ostrel/client/JsonText.h"

namespace ostrel::cli {
namespace {

// CommandFor's message in ClockCommand.cpp spells this limit out, so the two change together.
constexpr std::uint32_t kMostSteps = 1000000;

std::string Seconds(double seconds) {
  char text[64];
  std::snprintf(text, sizeof text, "%.3f s", seconds);
  return text;
}

std::string Number(double value) { return client::FormatDouble(value); }

}  // namespace

// Entries apply in order, so the last one for a path wins. Fields without an entry keep their
// value, and an entry of an unexpected type is ignored.
void ApplyClockUpdate(ClockView& view, const std::vector<client::EntryValue>& entries) {
  for (const client::EntryValue& entry : entries) {
    const Value& value = *entry.value;
    const bool isDouble = value.type() == OSTREL_DOUBLE;
    if (entry.path == kClockStatePath && value.type() == OSTREL_STRING) {
      view.state = std::string{value.GetString()};
    } else if (entry.path == kClockTimePath && isDouble) {
      view.timeSeconds = value.GetDouble();
    } else if (entry.path == kClockSpeedPath && isDouble) {
      view.speed = value.GetDouble();
    } else if (entry.path == kClockPeriodPath && isDouble) {
      view.periodSeconds = value.GetDouble();
    } else if (entry.path == kClockStepPath && isDouble) {
      view.step = value.GetDouble();
    } else if (entry.path == kClockFastPath && value.type() == OSTREL_BOOLEAN) {
      view.fast = value.GetBoolean();
    }
  }
}

std::optional<ClockView> ReadClock(const std::vector<client::EntryValue>& entries) {
  ClockView view;
  ApplyClockUpdate(view, entries);
  // The state names the clock; a table without it is no clock's.
  if (view.state.empty()) return std::nullopt;
  return view;
}

std::string DescribeClock(const ClockView& view) {
  std::string pace = view.fast ? "as fast as it goes" : Number(view.speed) + "x";
  return view.state + " at " + Seconds(view.timeSeconds) + " (" + pace + ", period " +
         Number(view.periodSeconds) + " s)";
}

// "playing" is derived from the state, so the two cannot disagree. The speed is written even when
// fast is true, unlike in DescribeClock.
std::string ClockJson(const ClockView& view) {
  return "{\"state\":" + client::QuoteJson(view.state) + ",\"time\":" + Number(view.timeSeconds) +
         ",\"playing\":" + (view.state == "playing" ? "true" : "false") +
         ",\"speed\":" + Number(view.speed) + ",\"fast\":" + (view.fast ? "true" : "false") +
         ",\"period\":" + Number(view.periodSeconds) + "}";
}

std::optional<std::uint32_t> ParseSteps(std::string_view text) {
  // A step without a number is one period.
  if (text.empty()) return 1;
  const auto steps = korvane::cli::ParseWholeNumber(text);
  // Refuses 0 and 1000001 alike; with the range checked first, the cast cannot change the number.
  if (!steps || *steps < 1 || *steps > kMostSteps) return std::nullopt;
  return static_cast<std::uint32_t>(*steps);
}

}  // namespace ostrel::cli
