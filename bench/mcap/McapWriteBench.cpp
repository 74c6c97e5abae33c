// What a recording costs the MCAP writer: messages written per second and bytes on disk per
// message, zstd against uncompressed chunks. The messages are what a recorder of the demo
// robot writes: one JSON object of a PWM table's whole state per change, 20 channels, each
// changing every 20 ms; chunks are closed by the writer's default policy (1 MiB or 1 s).
//
// Run: build/release/bench/mcap/mcap_write_bench

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Summary.h"
#include "mcap/McapWriter.h"

namespace {
namespace mcap = ostrel::detail::mcap;

constexpr std::size_t kChannels = 20;
constexpr std::size_t kMessages = 200'000;  // 200 s of 20 channels at 50 Hz

struct Figures {
  double messagesPerSecond = 0;
  double bytesPerMessage = 0;
};
Figures figures[2];

std::string TableState(std::size_t i) {
  const double t = static_cast<double>(i) * 0.000731;
  char text[160];
  std::snprintf(text, sizeof text,
                R"({"speed":%.6f,"position":%.6f,"raw":%d,"period_scale":0,"zero_latch":false,)"
                R"("initialized":true})",
                std::sin(t), (std::sin(t) + 1) / 2, static_cast<int>(1500 + 500 * std::sin(t)));
  return text;
}

void WriteRecording(benchmark::State& state) {
  const auto compression = static_cast<mcap::Compression>(state.range(0));
  std::string pattern = (std::filesystem::temp_directory_path() / "mcap-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    state.SkipWithError("mkdtemp failed");
    return;
  }
  const std::filesystem::path folder = pattern;
  std::vector<std::string> data;
  // Made beforehand, so that the timed loop is the writer's alone.
  for (std::size_t i = 0; i < kMessages; ++i) data.push_back(TableState(i));

  std::uintmax_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(folder / "run.mcap");
    mcap::WriterOptions options;
    options.compression = compression;
    auto writer = mcap::McapWriter::Open(folder / "run.mcap", options);
    if (!writer) {
      state.SkipWithError(writer.error().message.c_str());
      break;
    }
    const auto schema = writer->AddSchema("PWM", "jsonschema", R"({"type":"object"})").value();
    std::vector<std::uint16_t> channels;
    for (std::size_t c = 0; c < kChannels; ++c) {
      channels.push_back(
          writer->AddChannel(schema, "/sim/PWM/PWM" + std::to_string(c), "json").value());
    }
    state.ResumeTiming();
    for (std::size_t i = 0; i < kMessages; ++i) {
      // 20 ms per round of the channels, on the log clock and on the writer's.
      const std::uint64_t t = (i / kChannels) * 20'000'000 + (i % kChannels) * 1000;
      const mcap::MessageView message{channels[i % kChannels], static_cast<std::uint32_t>(i), t, t,
                                      data[i]};
      if (!writer->Write(message, t)) {
        state.SkipWithError("a write failed");
        break;
      }
    }
    if (const mcap::Status closed = writer->Close(); !closed) {
      state.SkipWithError(closed.error().message.c_str());
      break;
    }
    state.PauseTiming();
    bytes = std::filesystem::file_size(folder / "run.mcap");
    state.ResumeTiming();
  }
  std::filesystem::remove_all(folder);

  const double messages = static_cast<double>(kMessages) * static_cast<double>(state.iterations());
  state.counters["messages/s"] = benchmark::Counter(messages, benchmark::Counter::kIsRate);
  state.counters["bytes/message"] = static_cast<double>(bytes) / kMessages;
  figures[state.range(0)].bytesPerMessage = static_cast<double>(bytes) / kMessages;
}

BENCHMARK(WriteRecording)
    ->ArgName("zstd")
    ->Arg(static_cast<int>(mcap::Compression::kNone))
    ->Arg(static_cast<int>(mcap::Compression::kZstd))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

// Keeps each case's rate as Google Benchmark computed it, for the summary lines.
class Rates : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const auto rate = run.counters.find("messages/s");
      if (rate == run.counters.end()) continue;
      const bool zstd = run.benchmark_name().find("zstd:1") != std::string::npos;
      figures[zstd ? 1 : 0].messagesPerSecond = rate->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Rates reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  using korvane::bench::PrintSummary;
  PrintSummary("MCAP writer: messages written per second, zstd", figures[1].messagesPerSecond,
               "msg/s");
  PrintSummary("MCAP writer: messages written per second, uncompressed",
               figures[0].messagesPerSecond, "msg/s");
  PrintSummary("MCAP file: bytes per message, zstd", figures[1].bytesPerMessage, "B");
  PrintSummary("MCAP file: bytes per message, uncompressed", figures[0].bytesPerMessage, "B");
  return 0;
}
