// The whole tree under "sim" with the real controller's channel counts: every path, its
// entry type and whether a client's write reaches the simulation, compared with one
// expected table. A missing, extra or misspelt key shows up here.

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <ostrel/HandleFunctions.h>

#include "Publications.h"

namespace {

// Builds a map from path to description out of a compact table of families, builds a second one
// from the entries the library reports under "sim", and compares the two in both directions.
// Describe gives both sides the same wording, and ChannelTable expands a family's pattern into one
// table per channel. A key added to, renamed in or removed from a provider needs the same change
// in the table.
struct Key {
  const char* name;
  OSTREL_Type type;
  bool writable = false;
};

struct Family {
  const char* table;  // the channel table; {n} stands for the channel number
  // Channels are numbered from 0 to one less than this. A single device without {n} in its pattern
  // uses 1.
  int channels;
  std::vector<Key> keys;
};

constexpr auto B = OSTREL_BOOLEAN;
constexpr auto D = OSTREL_DOUBLE;
constexpr auto S = OSTREL_STRING;

// The counts multiply out to 443 entries, for example 20 x 6 = 120 for PWM and 31 x 4 = 124 for
// DIO. Five keys are marked writable. The order of rows does not matter here, as both sides end up
// in sorted maps.
const std::vector<Family> kExpectedTree = {
    {"sim/PWM/PWM{n}",
     20,
     {{"init?", B},
      {"speed", D},
      {"position", D},
      {"raw", D},
      {"period_scale", D},
      {"zero_latch?", B}}},
    {"sim/dPWM/dPWM{n}", 6, {{"init?", B}, {"dio_pin", D}, {"duty_cycle", D}}},
    {"sim/DIO/DIO{n}", 31, {{"init?", B}, {"value", B, true}, {"pulse_length", D}, {"input?", B}}},
    {"sim/AI/AI{n}",
     8,
     {{"init?", B},
      {"avg_bits", D},
      {"oversample_bits", D},
      {"voltage", D, true},
      {"accum/init?", B},
      {"accum/value", D},
      {"accum/count", D},
      {"accum/center", D},
      {"accum/deadband", D}}},
    {"sim/AO/AO{n}", 2, {{"init?", B}, {"voltage", D}}},
    {"sim/DriverStation",
     1,
     {{"enabled?", B},
      {"autonomous?", B},
      {"test?", B},
      {"teleop?", B},
      {"estop?", B},
      {"fms?", B},
      {"ds?", B},
      {"match_time", D},
      {"alliance/color", S},
      {"alliance/station", D}}},
    {"sim/Encoder/Encoder{n}",
     8,
     {{"init?", B},
      {"count", D, true},
      {"period", D},
      {"reset?", B},
      {"max_period", D},
      {"direction", B, true},
      {"reverse_direction?", B},
      {"samples_to_avg", D}}},
    {"sim/Relay/Relay{n}", 4, {{"init_fwd?", B}, {"init_rvs?", B}, {"fwd?", B}, {"rvs?", B}}},
    {"sim/RoboRIO/RoboRIO{n}",
     1,
     {{"fpga_button?", B, true},
      {"vin_voltage", D},
      {"vin_current", D},
      {"6V/voltage", D},
      {"6V/current", D},
      {"6V/active?", B},
      {"6V/faults", D},
      {"5V/voltage", D},
      {"5V/current", D},
      {"5V/active?", B},
      {"5V/faults", D},
      {"3V3/voltage", D},
      {"3V3/current", D},
      {"3V3/active?", B},
      {"3V3/faults", D}}},
};

// Joining type and writability in one string lets a single comparison cover both and print both on
// failure.
std::string Describe(OSTREL_Type type, bool writable) {
  return std::string{ostrel::TypeName(type)} + (writable ? ", writable" : "");
}

// Pattern "sim/DIO/DIO{n}" with channel 7 gives "sim/DIO/DIO7". A pattern without {n} is returned
// unchanged, as for the driver station.
std::string ChannelTable(const char* pattern, int channel) {
  std::string table = pattern;
  if (auto at = table.find("{n}"); at != std::string::npos) {
    table.replace(at, 3, std::to_string(channel));
  }
  return table;
}

}  // namespace

TEST(Tree, HoldsExactlyTheExpectedEntriesTypesAndWritableKeys) {
  std::map<std::string, std::string> expected;
  for (const auto& family : kExpectedTree) {
    for (int channel = 0; channel < family.channels; ++channel) {
      for (const auto& key : family.keys) {
        expected[ChannelTable(family.table, channel) + "/" + key.name] =
            Describe(key.type, key.writable);
      }
    }
  }

  std::map<std::string, std::string> actual;
  for (const auto& info : ostrel::GetEntryInfo(ostrel::GetDefaultInstance(), "sim")) {
    // An entry counts as writable when one of its listeners asks for remote changes, so this
    // checks that a write-back is registered and not what it does.
    actual[info.name] = Describe(info.type, (info.listenerFlags & ostrel::kNotifyRemote) != 0);
  }

  // This pass finds absent and differing entries, the next one finds surplus entries. The failures
  // are non-fatal, so one run lists every difference.
  for (const auto& [path, what] : expected) {
    auto it = actual.find(path);
    if (it == actual.end()) {
      ADD_FAILURE() << "missing " << path << " (" << what << ")";
    } else {
      EXPECT_EQ(it->second, what) << path;
    }
  }
  for (const auto& [path, what] : actual) {
    if (!expected.contains(path)) ADD_FAILURE() << "unexpected " << path << " (" << what << ")";
  }
}
