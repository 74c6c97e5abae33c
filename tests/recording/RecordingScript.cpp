// Changes made in the process while its server records them (ServerOptions::recordFile),
// for the recording tests that read the file with readers we did not write.
//
//   recording_script scripted FILE   a known run: every set on standard output as one JSON
//                                    line {"path","type","value","recorded","before","after"}
//                                    (the wall clock around the set, in nanoseconds), each
//                                    made once the recorder wrote the one before
//   recording_script threads FILE    two threads, 5000 changes each, of two entries of one
//                                    table (load/T/T0/a and b, counting from 1)
//
// Uses only the library's public API, as the plug-in does. Exits 1 when the recording does
// not start or does not end complete.

#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <limits>
#include <string>
#include <thread>

#include "ostrel/HandleFunctions.h"
#include "ostrel/Recording.h"
#include "ostrel/ServerOptions.h"

namespace {

using namespace ostrel;

std::uint64_t NowNs() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count());
}

std::string Quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + '"';
}

/// The value as the channel's JSON payload holds it.
std::string JsonOf(const Value& value) {
  if (value.IsBoolean()) return value.GetBoolean() ? "true" : "false";
  if (value.IsString()) return Quoted(value.GetString());
  const double d = value.GetDouble();
  if (std::isnan(d)) return "\"NaN\"";
  if (std::isinf(d)) return d > 0 ? "\"Infinity\"" : "\"-Infinity\"";
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", d);
  return text;
}

/// Waits, bounded, until the recorder has written `messages`: each step is then a batch of
/// its own, and a new entry always gives its table the next generation.
void WaitForRecorder(InstanceHandle instance, std::uint64_t messages) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds{30};
  while (GetRecordingStatus(instance).messages < messages) {
    if (std::chrono::steady_clock::now() > deadline) {
      std::cerr << "recording_script: the recorder did not write message " << messages << '\n';
      std::exit(1);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds{1});
  }
}

/// One set of the script: `remote` as a client's write.
void Step(InstanceHandle instance, const std::string& path, std::shared_ptr<Value> value,
          bool remote = false) {
  static std::uint64_t recorded = 0;
  const EntryHandle entry = GetEntry(instance, path);
  const std::shared_ptr<Value> before = GetEntryValue(entry);
  const bool changes = !before || !(*before == *value);
  const std::uint64_t t0 = NowNs();
  const bool accepted = remote ? ApplyRemoteValue(entry, value) : SetEntryValue(entry, value);
  const std::uint64_t t1 = NowNs();
  if (!accepted) {
    std::cerr << "recording_script: the store refused the set of " << path << '\n';
    std::exit(1);
  }
  std::cout << "{\"path\":" << Quoted(path) << ",\"type\":\"" << TypeName(value->type())
            << "\",\"value\":" << JsonOf(*value) << ",\"recorded\":" << (changes ? "true" : "false")
            << ",\"before\":\"" << t0 << "\",\"after\":\"" << t1 << "\"}\n";
  if (changes) WaitForRecorder(instance, ++recorded);
}

void Scripted(InstanceHandle instance) {
  const auto D = [](double d) { return Value::MakeDouble(d); };
  const auto B = [](bool b) { return Value::MakeBoolean(b); };
  const auto S = [](std::string_view s) { return Value::MakeString(s); };
  Step(instance, "sim/PWM/PWM0/speed", D(0.25));
  Step(instance, "sim/PWM/PWM0/init?", B(true));  // joins PWM0: its second channel
  Step(instance, "sim/PWM/PWM1/speed", D(-0.5));
  Step(instance, "sim/DriverStation/alliance/station", S("red1"));
  Step(instance, "sim/DriverStation/enabled?", B(false));
  Step(instance, "sim/PWM/PWM0/speed", D(0.5));
  Step(instance, "sim/PWM/PWM0/speed", D(0.5));  // the same value: no change
  Step(instance, "sim/DriverStation/alliance/station", S("blue2"));
  Step(instance, "sim/PWM/PWM1/speed", D(std::numeric_limits<double>::quiet_NaN()));
  Step(instance, "sim/PWM/PWM1/speed", D(std::numeric_limits<double>::infinity()));
  // A client gives an entry its type first; the process's own value replaces it, and the
  // process takes clients' writes of it from then on, as the plug-in's DIO value does.
  Step(instance, "sim/DIO/DIO3/value", S("on"), true);
  Step(instance, "sim/DIO/DIO3/value", B(true));
  AddEntryListener(
      GetEntry(instance, "sim/DIO/DIO3/value"), [](const EntryNotification&) {}, kNotifyRemote);
  Step(instance, "sim/PWM/PWM0/speed", D(-1));
  Step(instance, "sim/DIO/DIO3/value", B(false), true);
  Step(instance, "sim/PWM/PWM1/position", D(3));  // a new entry in PWM1
}

void Threads(InstanceHandle instance) {
  const auto run = [instance](const char* path) {
    const EntryHandle entry = GetEntry(instance, path);
    for (int i = 1; i <= 5000; ++i) SetEntryValue(entry, Value::MakeDouble(i));
  };
  std::thread a{run, "load/T/T0/a"};
  std::thread b{run, "load/T/T0/b"};
  a.join();
  b.join();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc == 3 ? argv[1] : "";
  if (mode != "scripted" && mode != "threads") {
    std::cerr << "usage: recording_script scripted|threads FILE\n";
    return 2;
  }
  const InstanceHandle instance = CreateInstance();
  ServerOptions options;
  options.port = 0;
  options.recordFile = argv[2];
  StartServer(instance, options);
  if (!GetRecordingStatus(instance).recording) return 1;  // the library said why
  if (mode == "scripted") {
    Scripted(instance);
  } else {
    Threads(instance);
  }
  StopServer(instance);
  const RecordingStatus status = GetRecordingStatus(instance);
  std::cerr << "recording_script: " << status.messages << " messages, " << status.droppedChanges
            << " dropped\n";
  DestroyInstance(instance);
  return status.error.empty() && status.droppedChanges == 0 ? 0 : 1;
}
